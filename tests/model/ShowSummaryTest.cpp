/*
 * Logs a summary of a show and compares the lines captured by the log fixture. One test pins the
 * whole text and order for a default show, the other fills a show with known numbers of objects
 * and checks the counts by line position. Both go through one filter that keeps the summary lines
 * and drops other messages.
 */
#include "model/ShowSummary.h"

#include <gtest/gtest.h>

#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "InputShowClassesAdded.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/Settings.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

// Keeps the order in which the messages were logged, which the tests rely on when they compare or
// index the lines.
std::vector<std::string> summaryLines(const test::LogFolderFixture& log) {
    std::vector<std::string> lines;
    for (const std::string& message : log.messages()) {
        if (message.starts_with("[System] Loaded ")) lines.push_back(message);
    }
    return lines;
}

TEST(ShowSummary, ADefaultShowOnAStandaloneMachine) {
    test::LogFolderFixture log;
    Settings show;
    logShowSummary(show, RunningMode::single);
    // A new Settings is not empty: it brings 12 input systems and 3 output systems of its own,
    // while the other counts start at zero.
    EXPECT_EQ(summaryLines(log), (std::vector<std::string>{
                                     "[System] Loaded 12 Input Systems",
                                     "[System] Loaded 0 User Input Systems",
                                     "[System] Loaded 0 Coordinates",
                                     "[System] Loaded 3 Output Systems",
                                     "[System] Loaded 0 Input System Variables",
                                     "[System] Loaded 0 Conversions",
                                     "[System] Loaded 0 Channels",
                                     "[System] Loaded 0 Fixtures",
                                     "[System] Loaded single Mode",
                                 }));
}

TEST(ShowSummary, CountsEveryInputSystemsVariablesAndNamesTheModeByItsCase) {
    test::LogFolderFixture log;
    Settings show;
    // Builds n separate variables, so that each system's share can be told apart in the sum.
    auto variables = [](int n) {
        std::vector<std::shared_ptr<InputSystemVariable>> list;
        for (int i = 0; i < n; ++i) list.push_back(std::make_shared<InputSystemVariable_SACN>());
        return list;
    };
    auto first = std::make_shared<InputSystem_SACN>();
    first->setVariables(variables(3));
    auto second = std::make_shared<InputSystem>();
    second->setVariables(variables(4));
    // Replaces the default systems, so the count falls from 12 to 2.
    show.setInputSystems({first, second});
    show.setConversions({std::make_shared<Conversion>(false), std::make_shared<Conversion>(true)});
    show.console()->setChannels({std::make_shared<Channel>()});
    // 3 variables of the first system and 4 of the second. The summary's line must give the same
    // 7, not the number of systems or one system's share.
    EXPECT_EQ(InputSystem::allVariables(showInputSystems(show)).size(), 7u);
    logShowSummary(show, RunningMode::backup);
    const std::vector<std::string> lines = summaryLines(log);
    // Checked with an assertion that ends the test, since the indexes below reach up to 8.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "[System] Loaded 2 Input Systems");
    EXPECT_EQ(lines[4], "[System] Loaded 7 Input System Variables");
    EXPECT_EQ(lines[5], "[System] Loaded 2 Conversions");
    // The noun stays plural for a count of one.
    EXPECT_EQ(lines[6], "[System] Loaded 1 Channels");
    EXPECT_EQ(lines[8], "[System] Loaded backup Mode");
}

}  // namespace
}  // namespace pelomar
