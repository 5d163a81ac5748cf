/*
 * Runs the logic editor's controller against a live network through NetworkLogicEngine and checks
 * what reaches the conversions. The fixture links three conversions to two logic actions and
 * clears the recorded reports once the editor has loaded. Each test then edits or removes by row
 * number and reads the result from the conversions, the log and the reports the main window would
 * get.
 */
#include "shell/logic_editor/LogicEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LiveNetworkFixture.h"
#include "model/Conversion.h"
#include "shell/logic_editor/LogicActionController.h"
#include "shell/ports/AlertPanel.h"
#include "spatial/LogicAction.h"
#include "support/CountingShowStore.h"
#include "support/LogFolderFixture.h"

namespace pelomar::test {
namespace {

using ::testing::ElementsAre;

class RemoveAlways final : public AlertPanel {
public:
    // Answers each alert with index 0 and an empty text, so a removal that asks first goes ahead
    // without a person at the screen.
    std::size_t runModal(const Alert&) override { return 0; }
    TextPromptAnswer runModal(const Alert& alert, const TextField&) override { return {runModal(alert), {}}; }
};

// The editor on a network whose main window is recorded; "Rule" gates "Front" and "Back",
// "Other" gates "Side".
class LogicEngineTest : public LiveNetworkFixture {
protected:
    LogicEngineTest() {
        rule->setLabel("Rule");
        other->setLabel("Other");
        for (const auto& [conversion, label, action] :
             {std::tuple{front, "Front", rule}, std::tuple{back, "Back", rule}, std::tuple{side, "Side", other}}) {
            conversion->setLabel(label);
            conversion->setLogicAction(action);
            // Starts off so that a later true can only come from the edit under test.
            conversion->setLogicIntensityEnabled(false);
        }
        // Side sits between the two conversions of Rule, so a removal has to pick by link and not
        // by a run of neighbours.
        show.setConversions({front, side, back});
        // Fixes the row numbers used below: Rule is row 0 and Other is row 1.
        setShowLogicActions(show, {rule, other});
        editor = LogicActionController::make(
            {.show = [this]() -> Settings& { return show; }, .store = store, .engine = port, .alerts = alerts});
        editor->reload();
        // Drops what the set-up itself reported, so the tests can compare the complete list of
        // calls.
        reports->calls.clear();
    }

    std::shared_ptr<LogicAction> rule = std::make_shared<LogicAction>();
    std::shared_ptr<LogicAction> other = std::make_shared<LogicAction>();
    std::shared_ptr<Conversion> front = std::make_shared<Conversion>(false);
    std::shared_ptr<Conversion> back = std::make_shared<Conversion>(false);
    std::shared_ptr<Conversion> side = std::make_shared<Conversion>(false);
    NetworkLogicEngine port{*network};
    CountingShowStore store;
    RemoveAlways alerts;
    std::shared_ptr<LogicActionController> editor;
};

TEST_F(LogicEngineTest, RemovingAnActionUnlinksEachConversionThatUsesItWithOneLine) {
    LogFolderFixture log;
    editor->selectRows({0});
    editor->removeLogicActions();
    std::vector<std::string> lines;
    for (const std::string& line : log.messages())
        if (line.find("LogicAction") != std::string::npos) lines.push_back(line);
    // One line for each unlinked conversion, in show order; a second write of the same null link
    // would add a line and fail here.
    EXPECT_THAT(lines, ElementsAre("[Settings] [Conversion] \"Front\" (" + front->identifier().toString() +
                                       ") : LogicAction : \"None\"",
                                   "[Settings] [Conversion] \"Back\" (" + back->identifier().toString() +
                                       ") : LogicAction : \"None\""));
    EXPECT_EQ(front->logicAction(), nullptr);
    EXPECT_EQ(back->logicAction(), nullptr);
    // Losing its action also turns a conversion's intensity back on; Side keeps both its link and
    // its false.
    EXPECT_TRUE(front->logicIntensityEnabled());
    EXPECT_TRUE(back->logicIntensityEnabled());
    EXPECT_EQ(side->logicAction(), other);
    EXPECT_FALSE(side->logicIntensityEnabled());
    EXPECT_EQ(showLogicActions(show), (std::vector<std::shared_ptr<LogicAction>>{other}));
}

TEST_F(LogicEngineTest, IntensityToControlEnablesTheConversionsAndTheReverseChangesNothing) {
    const auto controlItem = QVariant(static_cast<int>(LogicActionType::control));
    const auto intensityItem = QVariant(static_cast<int>(LogicActionType::intensity));
    editor->commit(0, LogicColumn::type, controlItem);
    EXPECT_TRUE(front->logicIntensityEnabled());
    EXPECT_TRUE(back->logicIntensityEnabled());
    EXPECT_FALSE(side->logicIntensityEnabled());
    // One report for Front and one for Back; Side hangs on Other and adds none.
    EXPECT_THAT(reports->calls, ElementsAre("conversion state", "conversion state"));

    // Switched off by hand first, because otherwise the true left by the first commit would hide
    // whether the way back to intensity touches it.
    front->setLogicIntensityEnabled(false);
    editor->commit(0, LogicColumn::type, intensityItem);
    EXPECT_FALSE(front->logicIntensityEnabled());
}

TEST_F(LogicEngineTest, AddingAndLabellingAskTheMainWindowToRedrawItsLogicColumn) {
    editor->addLogicAction();
    // The set-up fills rows 0 and 1, so row 2 exists only once the add has gone through.
    editor->commitLabel(2, "Renamed");
    EXPECT_THAT(reports->calls, ElementsAre("logic actions", "logic actions"));
    // The test sets no delegate itself: the editor got there through the port.
    EXPECT_EQ(network->logicActionDelegate(), editor);
}

}  // namespace
}  // namespace pelomar::test
