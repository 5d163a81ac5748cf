/*
 * Drives the interface chooser with single clicks and checks what each one leaves behind: the
 * system's stored interface list, the log lines, the store's saves and the delegate's calls. A
 * click goes in through useInterface() with a row, an on/off state and an extend flag, and acts on
 * the system set beforehand. The log, the store and the delegate keep accumulating through a test,
 * so checks on a single click compare against counts or a log position taken just before it.
 * Further tests cover output systems, both kinds of system set at once, and a chooser with no
 * system or no delegate.
 */
#include <gtest/gtest.h>

#include "inputs/types/InputSystem.h"
#include "model/Device.h"
#include "model/InputSystemType.h"
#include "model/OutputSystem.h"
#include "shell/ports/ShowStore.h"
#include "shell/settings/NetworkInterfaceChooser.h"
#include "support/CountingShowStore.h"
#include "support/LogFolderFixture.h"

namespace pelomar::test {
namespace {

// Records the identifiers as they are at the moment of the call, so a later click can't alter an
// earlier entry. Each entry also stands for one call, which lets the tests count them.
class RecordingChooserDelegate final : public NetworkInterfaceChooserDelegate {
public:
    void inputSystemInterfacesChanged(const std::shared_ptr<InputSystem>& system) override {
        inputs.push_back(system->interfaceIdentifiers());
    }
    void outputSystemInterfacesChanged(const std::shared_ptr<OutputSystem>& system) override {
        outputs.push_back(system->interfaceIdentifiers());
    }
    std::vector<std::vector<std::int64_t>> inputs;
    std::vector<std::vector<std::int64_t>> outputs;
};

using List = std::vector<std::int64_t>;

class NetworkInterfaceChooserTest : public ::testing::Test {
protected:
    // Type and stored list are set before the chooser gets the system. Each call replaces the
    // chooser's input system, and the returned pointer lets the test read the result directly.
    std::shared_ptr<InputSystem> inputOf(InputSystemType type, List stored) {
        auto system = std::make_shared<InputSystem>();
        system->setType(type);
        system->storeInterfaceIdentifiers(std::move(stored));
        chooser.setInputSystem(system);
        return system;
    }
    // The settings lines and user lines written since the log was last read.
    std::vector<std::string> newLines() {
        auto all = log.messages();
        std::vector<std::string> fresh;
        for (std::size_t i = seen; i < all.size(); ++i)
            if (all[i].starts_with("[User]") || all[i].starts_with("[Settings]")) fresh.push_back(all[i]);
        // Moves past the skipped lines too, so a call whose result is ignored simply discards
        // everything logged so far.
        seen = all.size();
        return fresh;
    }

    LogFolderFixture log;
    std::size_t seen = 0;
    Device device;
    test::CountingShowStore store;
    RecordingChooserDelegate delegate;
    NetworkInterfaceChooser chooser{device, store};
};

// Expected once for every click, even when no system is set.
constexpr const char* kUse = "[User] [Button] Use Interface";

// One row of the click table: the list before, the click, and the list after. `logsChange`
// concerns only the [Settings] line, as saving and the delegate call are expected in every case.
struct Click {
    List stored;
    std::size_t row;
    bool on;
    bool extend;
    List expected;
    bool logsChange;
};

TEST_F(NetworkInterfaceChooserTest, ClickTableOnAnSacnInput) {
    // The row number is also the interface identifier, and 0 is Default. With {2} stored, an
    // extending click on row 4 gives {2, 4}, while a plain click on row 3 with {2, 4} stored gives
    // just {3}.
    const Click clicks[] = {
        {{1, 3}, 0, true, false, {0}, true},    // Default always gives [0]
        {{1, 3}, 0, true, true, {0}, true},
        {{0}, 0, false, false, {0}, true},      // Default cannot be turned off
        {{0}, 2, true, true, {2}, false},       // Ctrl-click drops the 0
        {{2}, 4, true, true, {2, 4}, false},
        {{2, 4}, 2, false, true, {4}, false},   // off with others left: no line
        {{2, 4}, 2, false, false, {4}, false},
        {{4}, 4, false, false, {0}, true},      // the last one off: back to Default
        {{2, 4}, 3, true, false, {3}, true},    // a plain click replaces
    };
    chooser.setDelegate(&delegate);
    for (const Click& click : clicks) {
        SCOPED_TRACE(testing::Message() << "row " << click.row << " on " << click.on << " extend " << click.extend);
        auto system = inputOf(InputSystemType::sAcn, click.stored);
        // Drops whatever the setup or the previous case logged, so that the later read holds only
        // this click's lines.
        newLines();
        const auto savesBefore = store.saves.size();
        const auto callsBefore = delegate.inputs.size();

        chooser.useInterface(click.row, click.on, click.extend);

        EXPECT_EQ(system->interfaceIdentifiers(), click.expected);
        std::vector<std::string> expectedLines{kUse};
        // In the table a line is logged when the click ends on Default or replaces the list, such
        // as "[3]". Extending the list or taking one of several interfaces off logs only the
        // button line.
        if (click.logsChange) {
            std::string list = "[";
            for (std::size_t i = 0; i < click.expected.size(); ++i)
                list += (i ? ", " : "") + std::to_string(click.expected[i]);
            expectedLines.push_back("[Settings] [InputSystem] sACN : InterfaceIdentifiers : \"" + list + "]\"");
        }
        EXPECT_EQ(newLines(), expectedLines);
        // Holds even where the list ends as it began, as when Default is switched off and stays
        // [0].
        EXPECT_EQ(store.saves.size(), savesBefore + 1);
        EXPECT_TRUE(store.saves.back());
        // Fatal on a mismatch, because back() on the next line needs an entry and must not read
        // one from an earlier case.
        ASSERT_EQ(delegate.inputs.size(), callsBefore + 1);
        EXPECT_EQ(delegate.inputs.back(), click.expected);
        EXPECT_TRUE(delegate.outputs.empty());
        // Each row is checked, so interfaces that were dropped must also show as unused.
        for (std::size_t row = 0; row < chooser.rowCount(); ++row) {
            const auto id = static_cast<std::int64_t>(row);
            EXPECT_EQ(chooser.isUsed(row), std::find(click.expected.begin(), click.expected.end(), id) != click.expected.end());
        }
    }
}

TEST_F(NetworkInterfaceChooserTest, CtrlClicksBuildTwoFourAndRestartOncePerClick) {
    chooser.setDelegate(&delegate);
    auto system = inputOf(InputSystemType::psn1, {0});
    chooser.useInterface(2, true, true);
    chooser.useInterface(4, true, true);
    EXPECT_EQ(system->interfaceIdentifiers(), (List{2, 4}));
    // The first click already drops the 0, so the delegate sees {2} and then {2, 4}, one call per
    // click.
    EXPECT_EQ(delegate.inputs, (std::vector<List>{{2}, {2, 4}}));
    EXPECT_EQ(store.saves, (std::vector<bool>{true, true}));
    EXPECT_EQ(chooser.advisoryText(), "Ctrl+Click to select multiple.");
}

TEST_F(NetworkInterfaceChooserTest, SingleInterfaceInputsIgnoreTheModifier) {
    for (InputSystemType type : {InputSystemType::osc, InputSystemType::user, InputSystemType::none}) {
        auto system = inputOf(type, {2});
        // The extend flag is set, yet 3 replaces 2 instead of giving {2, 3}. The advisory text is
        // empty for these types to match.
        chooser.useInterface(3, true, true);
        EXPECT_EQ(system->interfaceIdentifiers(), (List{3}));
        EXPECT_EQ(chooser.advisoryText(), "");
    }
}

TEST_F(NetworkInterfaceChooserTest, OutputSystemsLogUnderTheSingularKey) {
    chooser.setDelegate(&delegate);
    auto system = std::make_shared<OutputSystem>();
    system->setType(OutputSystemType::osc);
    chooser.setOutputSystem(system);
    // An OSC output offers multiple selection, unlike an OSC input.
    EXPECT_EQ(chooser.advisoryText(), "Ctrl+Click to select multiple.");
    newLines();
    chooser.useInterface(1, true, false);
    // Only the key is singular here; the value is still written as a list in brackets.
    EXPECT_EQ(newLines(), (std::vector<std::string>{kUse, "[Settings] [OutputSystem] OSC : InterfaceIdentifier : \"[1]\""}));
    EXPECT_EQ(delegate.outputs, (std::vector<List>{{1}}));
    EXPECT_TRUE(delegate.inputs.empty());
}

TEST_F(NetworkInterfaceChooserTest, AnInputSystemWinsOverAnOutputSystem) {
    auto output = std::make_shared<OutputSystem>();
    // Both systems are set at the same time. The click must reach the input alone, and the output
    // keeps the {0} it started with.
    chooser.setOutputSystem(output);
    auto input = inputOf(InputSystemType::sAcn, {0});
    chooser.useInterface(5, true, false);
    EXPECT_EQ(input->interfaceIdentifiers(), (List{5}));
    EXPECT_EQ(output->interfaceIdentifiers(), (List{0}));
}

TEST_F(NetworkInterfaceChooserTest, WithoutSystemOrDelegateTheShowIsStillStored) {
    // With no system there is nothing to change, so no [Settings] line appears, but the button
    // line and the save still happen.
    chooser.useInterface(2, true, false);
    EXPECT_EQ(store.saves, (std::vector<bool>{true}));
    EXPECT_EQ(newLines(), (std::vector<std::string>{kUse}));

    auto system = inputOf(InputSystemType::sAcn, {0});
    chooser.useInterface(2, true, false);  // no delegate: changed, stored, nothing restarted
    EXPECT_EQ(system->interfaceIdentifiers(), (List{2}));
    // Counts both clicks of this test, the one without a system and the one without a delegate.
    EXPECT_EQ(store.saves.size(), 2u);
}

TEST_F(NetworkInterfaceChooserTest, RowsShowTheDeviceInterfaces) {
    ASSERT_EQ(chooser.rowCount(), 6u);
    EXPECT_EQ(chooser.rowTitle(0), "Default");
    EXPECT_EQ(chooser.rowTitle(2), "2 - Interface 2");
    // Row 6 is one past the last of the six rows. It must give an empty title and count as unused.
    EXPECT_EQ(chooser.rowTitle(6), "");
    EXPECT_FALSE(chooser.isUsed(6));
}

}  // namespace
}  // namespace pelomar::test
