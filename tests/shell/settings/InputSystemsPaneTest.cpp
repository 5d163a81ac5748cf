/*
 * Drives the table of input systems in the settings pane against a real show and device, with a
 * recording engine and a counting store. An edit follows one path: the pane changes the system,
 * logs the new value, has the engine restart that system and asks the store to save. Rows are
 * sorted by type name, so the tests look a row up by type instead of using fixed numbers.
 */
#include "shell/settings/InputSystemsPane.h"

#include <gtest/gtest.h>

#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Device.h"
#include "model/InputSystemType.h"
#include "model/Settings.h"
#include "shell/ports/ShowStore.h"
#include "shell/settings/SettingsEngine.h"
#include "support/CountingShowStore.h"
#include "support/LogFolderFixture.h"

namespace pelomar::test {
namespace {

using Identifiers = std::vector<std::int64_t>;

// Keeps the restarted systems themselves, so tests can compare pointers and see that exactly the
// edited system was restarted.
class RecordingSettingsEngine final : public SettingsEngine {
public:
    void restartInputSystem(const std::shared_ptr<InputSystem>& system) override { inputs.push_back(system); }
    void restartOutputSystem(const std::shared_ptr<OutputSystem>& system) override { outputs.push_back(system); }
    std::vector<std::shared_ptr<InputSystem>> inputs;
    std::vector<std::shared_ptr<OutputSystem>> outputs;
};

// The pane is the last member because its services refer to the show, device, store and engine
// declared before it.
class InputSystemsPaneTest : public ::testing::Test {
protected:
    InputSystemsPaneTest() {
        addInputShowClasses();
        // Starting from an empty list, this fills the show with a system for each missing type. It
        // has to come before the reload, which builds the rows from the show.
        setShowInputSystems(show, InputSystem::addMissingSystems({}));
        pane.reload();
        newLines();
    }
    // Searches the rows as they are sorted now. A type without a row is reported as a test
    // failure, and the 0 returned then only lets the caller go on.
    std::size_t rowOf(InputSystemType type) {
        for (std::size_t row = 0; row < pane.rowCount(); ++row)
            if (pane.systemAt(row)->type() == type) return row;
        ADD_FAILURE() << "no row";
        return 0;
    }
    std::vector<std::string> newLines() {
        auto all = log.messages();
        std::vector<std::string> fresh;
        for (std::size_t i = seen; i < all.size(); ++i)
            if (all[i].starts_with("[User]") || all[i].starts_with("[Settings]") || all[i].starts_with("[System]"))
                fresh.push_back(all[i]);
        // Moves the mark past everything read, including lines the filter left out, so no line is
        // returned twice.
        seen = all.size();
        return fresh;
    }

    LogFolderFixture log;
    std::size_t seen = 0;
    Settings show;
    Device device;
    test::CountingShowStore store;
    RecordingSettingsEngine engine;
    InputSystemsPane pane{{.show = [this]() -> Settings& { return show; }, .device = device, .store = store, .engine = &engine}};
};

TEST_F(InputSystemsPaneTest, RowsSortByTypeNameAndTheShowKeepsThatOrder) {
    std::vector<std::string> names;
    for (std::size_t row = 0; row < pane.rowCount(); ++row) names.push_back(pane.typeName(row));
    // The order compares characters by code, not by alphabet: capitals come before small letters,
    // so "PRG" precedes "PosiStageNet 1", "STS" precedes "Simotion", and "sACN" is last.
    const std::vector<std::string> expected{"EN-NET14", "Foy", "Mardeck", "OSC", "OTP-4", "PRG", "PosiStageNet 1",
                                            "PosiStageNet 2", "STS", "Simotion (Stage Tech)", "Spikemark (Watchout)", "sACN"};
    EXPECT_EQ(names, expected);
    // The show's own list is reordered too, not just the rows on screen.
    EXPECT_EQ(showInputSystems(show).front()->type(), InputSystemType::enNet14);
    EXPECT_TRUE(store.saves.empty());  // the re-sort stores nothing
}

TEST_F(InputSystemsPaneTest, PortCommitTable) {
    struct Case {
        InputSystemType type;
        const char* text;
        Identifiers stored;
        std::vector<std::string> lines;
    };
    // Port lists are trimmed, freed of duplicates and sorted: "3012, 3011 ,3012" gives 3011 and
    // 3012. OSC keeps a single port. Values are held between 1 and 65535, so 70000 becomes 65535
    // and -5 becomes 1. The STS cases build on each other: the last one keeps the 3003 stored just
    // before it, so their order matters.
    const Case cases[] = {
        {InputSystemType::enNet14, "3012, 3011 ,3012", {3011, 3012},
         {"[Settings] [InputSystem] EN-NET14 : Ports : \"[3011, 3012]\""}},
        {InputSystemType::osc, "9000, 8000", {8000}, {"[Settings] [InputSystem] OSC : Ports : \"[8000]\""}},
        {InputSystemType::sts, "70000", {65535}, {"[Settings] [InputSystem] STS : Ports : \"[65535]\""}},
        {InputSystemType::sts, "-5", {1}, {"[Settings] [InputSystem] STS : Ports : \"[1]\""}},
        {InputSystemType::sts, "+3003", {3003}, {"[Settings] [InputSystem] STS : Ports : \"[3003]\""}},
        {InputSystemType::sts, "nothing", {3003}, {}},  // kept, yet restarted and stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::size_t row = rowOf(c.type);
        pane.setSelectedRow(row);
        // The engine and store are shared by all the cases, so each case measures growth from
        // here.
        const auto restarts = engine.inputs.size();
        const auto saves = store.saves.size();
        EXPECT_TRUE(pane.commitText("port", c.text, InputPaneTable::systems));
        EXPECT_EQ(pane.systemAt(row)->ports(), c.stored);
        EXPECT_EQ(newLines(), c.lines);
        // The log writes a list with brackets and a blank, the cell joins two ports with a bare
        // comma; the one case with two ports is EN-NET14.
        EXPECT_EQ(pane.portText(row), pane.systemAt(row)->ports().size() == 2 ? "3011,3012" : std::to_string(c.stored[0]));
        // A missing restart has to stop the test, because back() on an empty list is undefined.
        ASSERT_EQ(engine.inputs.size(), restarts + 1);
        EXPECT_EQ(engine.inputs.back(), pane.systemAt(row));
        EXPECT_EQ(store.saves.size(), saves + 1);
    }
}

TEST_F(InputSystemsPaneTest, CommitsWithoutSelectionOrIdentifierWriteNothing) {
    const auto before = pane.systemAt(rowOf(InputSystemType::sts))->ports();
    // No system is selected yet, so there is nothing to write to. The second attempt below has a
    // selection but an empty column identifier.
    EXPECT_FALSE(pane.commitText("port", "4000", InputPaneTable::systems));
    pane.setSelectedRow(rowOf(InputSystemType::sts));
    EXPECT_FALSE(pane.commitText("", "4000", InputPaneTable::systems));
    EXPECT_EQ(pane.systemAt(rowOf(InputSystemType::sts))->ports(), before);
    EXPECT_TRUE(engine.inputs.empty());
    EXPECT_TRUE(store.saves.empty());
    EXPECT_TRUE(newLines().empty());
}

TEST_F(InputSystemsPaneTest, EnabledActsOnItsOwnRowAndRestartsIt) {
    // OSC is selected while the box of another row is clicked: the click must act on the row
    // passed in and leave the selected one alone.
    pane.setSelectedRow(rowOf(InputSystemType::osc));
    const std::size_t row = rowOf(InputSystemType::psn1);
    pane.changeEnabled(row, true);
    EXPECT_TRUE(pane.isEnabled(row));
    EXPECT_FALSE(pane.isEnabled(rowOf(InputSystemType::osc)));
    EXPECT_EQ(newLines(), (std::vector<std::string>{"[Settings] [InputSystem] PosiStageNet 1 : Enabled : \"true\""}));
    EXPECT_EQ(engine.inputs, (std::vector<std::shared_ptr<InputSystem>>{pane.systemAt(row)}));
    EXPECT_EQ(store.saves.size(), 1u);
}

TEST_F(InputSystemsPaneTest, InterfaceCellsAndTitles) {
    EXPECT_EQ(pane.interfaceTitle(rowOf(InputSystemType::sAcn)), "Default");
    // For these types the cell has no title at all, which is different from showing "Default".
    for (InputSystemType type : {InputSystemType::enNet14, InputSystemType::sts, InputSystemType::stageTech,
                                 InputSystemType::prg, InputSystemType::spikemark, InputSystemType::osc})
        EXPECT_FALSE(pane.interfaceTitle(rowOf(type))) << displayName(type);
    // The list holds shared pointers, so naming the entries through this copy renames the device's
    // own entries.
    auto slots = device.interfaces();
    slots[1]->setName("Stage Left");
    slots[2]->setName("Stage Right");
    const std::size_t row = rowOf(InputSystemType::foy);
    pane.systemAt(row)->storeInterfaceIdentifiers({1, 2});
    // Each title is the entry number and the first three letters of its name. Both names shorten
    // to "Sta", so only the number tells them apart.
    EXPECT_EQ(pane.interfaceTitle(row), "1 - Sta, 2 - Sta");
    EXPECT_EQ(pane.portText(rowOf(InputSystemType::sAcn)), "");
}

TEST_F(InputSystemsPaneTest, TheChooserRestartsItsSystemOnceAndStoresOnEveryClick) {
    const std::size_t row = rowOf(InputSystemType::sAcn);
    auto chooser = pane.makeInterfaceChooser(row);
    ASSERT_TRUE(chooser);
    // Opening the chooser selects the row it was opened from.
    EXPECT_EQ(pane.selectedRow(), row);
    EXPECT_EQ(newLines(), (std::vector<std::string>{"[User] [Button] Interface"}));

    chooser->useInterface(2, true, true);
    chooser->useInterface(4, true, true);
    // Looked up again by type instead of trusting the row number from before the clicks.
    const auto system = pane.systemAt(rowOf(InputSystemType::sAcn));
    EXPECT_EQ(system->interfaceIdentifiers(), (Identifiers{2, 4}));
    EXPECT_EQ(engine.inputs, (std::vector<std::shared_ptr<InputSystem>>{system, system}));
    // The pane stores after its restart, the chooser after telling the pane.
    EXPECT_EQ(store.saves.size(), 4u);
    EXPECT_EQ(newLines(), (std::vector<std::string>{"[User] [Button] Use Interface", "[User] [Button] Use Interface"}));
    EXPECT_EQ(pane.interfaceTitle(rowOf(InputSystemType::sAcn)), "2 - Int, 4 - Int");
}

}  // namespace
}  // namespace pelomar::test
