/*
 * Checks the output-system tab's pane on a show in memory, with a recording engine and a counting
 * store. A committed field is brought into range, written to a system of the show and logged; the
 * pane then restarts that system's outputs and stores the show, except that a rate edit restarts
 * nothing. The tests read this back from the model, the cells, the log, the engine's calls and the
 * store's count. Reading the log, the calls or the count also empties it, so earlier effects must
 * be taken before new ones are checked.
 */
#include "shell/settings/OutputSystemsPane.h"

#include <gtest/gtest.h>

#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/OutputSystemType.h"
#include "model/Settings.h"
#include "shell/ports/ShowStore.h"
#include "shell/settings/SettingsEngine.h"
#include "support/CountingShowStore.h"
#include "support/LogFolderFixture.h"

namespace pelomar::test {
namespace {

using OutputLines = std::vector<std::string>;

// Records the output restart step by step, as the engine is asked.
class RecordingOutputEngine final : public SettingsEngine {
public:
    // Recorded so that an input restart would show up: no expected list holds "input".
    void restartInputSystem(const std::shared_ptr<InputSystem>&) override { calls.push_back("input"); }
    void outputSystemsChanged() override { calls.push_back("notify"); }
    void startSACNOutputs(const std::shared_ptr<OutputSystem>& system) override {
        // The title goes into the entry so that a restart of the wrong system fails the
        // comparison, not just a wrong order.
        calls.push_back("sACN outputs " + std::string(title(system->type())));
    }
    void startOSCAndUDPOutputs(const std::shared_ptr<OutputSystem>& system) override {
        calls.push_back("OSC and UDP outputs " + std::string(title(system->type())));
    }
    void refreshOutputs() override { calls.push_back("refresh"); }
    // Hands over the calls and leaves the list empty, so the next check sees only what came after.
    OutputLines taken() { return std::exchange(calls, {}); }
    OutputLines calls;
};

// The steps one output restart must make, in this order: the change is told first, both kinds of
// output are started for the same system, and the refresh comes last.
OutputLines restartOf(const char* typeTitle) {
    return {"notify", std::string("sACN outputs ") + typeTitle, std::string("OSC and UDP outputs ") + typeTitle,
            "refresh"};
}

class OutputSystemsPaneTest : public ::testing::Test {
protected:
    OutputSystemsPaneTest() {
        // The file's order is not the table's.
        auto systems = OutputSystem::addMissingSystems({});
        std::reverse(systems.begin(), systems.end());
        show.setOutputSystems(systems);
        // Sorts the reversed systems into table order. The newLines() after it drops what the
        // setup logged, so a test starts with an empty log.
        pane.reload();
        newLines();
    }
    // Finds a row by type, so most tests need not know the sort order. A miss marks the test as
    // failed but does not stop it, and the caller carries on with row 0.
    std::size_t rowOf(OutputSystemType type) {
        for (std::size_t row = 0; row < pane.rowCount(); ++row)
            if (pane.systemAt(row)->type() == type) return row;
        ADD_FAILURE() << "no row";
        return 0;
    }
    // The cast gives null if the row held another kind of system; callers use the result without a
    // check.
    std::shared_ptr<OutputSystem_SACN> sacn() {
        return std::dynamic_pointer_cast<OutputSystem_SACN>(pane.systemAt(rowOf(OutputSystemType::sAcn)));
    }
    // Returns the messages since the last call that carry one of the three tags. The mark moves
    // past the skipped ones too, so no message is looked at twice.
    OutputLines newLines() {
        auto all = log.messages();
        OutputLines fresh;
        for (std::size_t i = seen; i < all.size(); ++i)
            if (all[i].starts_with("[User]") || all[i].starts_with("[Settings]") || all[i].starts_with("[System]"))
                fresh.push_back(all[i]);
        seen = all.size();
        return fresh;
    }
    // Selects the row and commits a field of it.
    bool commit(OutputSystemType type, const char* identifier, const std::string& text) {
        const std::size_t row = rowOf(type);
        // Needed first, since commitText refuses every field while no row is selected.
        pane.setSelectedRow(row);
        return pane.commitText(identifier, text, OutputPaneTable::systems, row);
    }

    // Declared first, so it exists before the show, the engine and the pane are built and outlives
    // them.
    LogFolderFixture log;
    std::size_t seen = 0;
    Settings show;
    Device device;
    test::CountingShowStore store;
    RecordingOutputEngine engine;
    // Declared last, as it works on the device, the store and the engine above. The show is
    // reached through a function, so the pane asks for it when it needs it.
    OutputSystemsPane pane{{.show = [this]() -> Settings& { return show; }, .device = device, .store = store, .engine = &engine}};
};

TEST_F(OutputSystemsPaneTest, RowsSortByTitleAndTheShowKeepsThatOrderWithoutAStore) {
    std::vector<OutputSystemType> types;
    for (const auto& system : show.outputSystems()) types.push_back(system->type());
    // The sort tells capitals from small letters: "UDP" comes before "sACN" because capitals rank
    // first. Ignoring case would put sACN second.
    EXPECT_EQ(types, (std::vector{OutputSystemType::osc, OutputSystemType::udp, OutputSystemType::sAcn}));
    EXPECT_EQ(pane.textCell(0, OutputColumn::type), (OutputTextCell{"OSC", "type", false, {}}));
    EXPECT_EQ(pane.textCell(2, OutputColumn::type).text, "sACN");
    // Sorting changes the order inside the show but must not count as an edit to be saved.
    EXPECT_EQ(store.taken(), 0u);

    pane.appeared();
    EXPECT_EQ(newLines(), (OutputLines{"[System] [Display] Output System Settings"}));
}

TEST_F(OutputSystemsPaneTest, CellsOfTheSystemsTable) {
    const std::size_t osc = rowOf(OutputSystemType::osc);
    EXPECT_EQ(pane.textCell(osc, OutputColumn::port), (OutputTextCell{"3002", "port", true, {}}));
    // The last text shows the accepted forms: an address, an address with a port, and both with a
    // leading number.
    EXPECT_EQ(pane.textCell(osc, OutputColumn::destinations),
              (OutputTextCell{"255.255.255.255", "destinations", true, "10.0.0.1, 10.0.0.2:5001 1:10.0.0.2:5002"}));
    EXPECT_EQ(pane.textCell(osc, OutputColumn::rate), (OutputTextCell{"50", "rate", true, {}}));
    // The sACN source has no port, destinations or rate to edit.
    const std::size_t sacnRow = rowOf(OutputSystemType::sAcn);
    for (OutputColumn column : {OutputColumn::port, OutputColumn::destinations, OutputColumn::rate})
        EXPECT_EQ(pane.textCell(sacnRow, column), OutputTextCell{}) << columnIdentifier(column);

    // A show file's port 0 shows empty, yet the field still takes a port.
    pane.systemAt(rowOf(OutputSystemType::udp))->setPort(0);
    EXPECT_EQ(pane.textCell(rowOf(OutputSystemType::udp), OutputColumn::port), (OutputTextCell{"", "port", true, {}}));

    EXPECT_EQ(pane.interfaceTitle(sacnRow), "Default");
    auto slots = device.interfaces();
    // The slots are shared with the device, so the pane sees the new names without a reload.
    slots[1]->setName("Stage Left");
    slots[2]->setName("Stage Right");
    // Stored as 2, 1 but shown as 1, 2. With several interfaces each name is cut to three
    // characters, so "Stage Left" and "Stage Right" both become "Sta" and only the number tells
    // them apart.
    pane.systemAt(osc)->storeInterfaceIdentifiers({2, 1});
    EXPECT_EQ(pane.interfaceTitle(osc), "1 - Sta, 2 - Sta");  // the device's order
    // An empty list means no interface at all and has its own title; it is not the same as
    // "Default".
    pane.systemAt(osc)->storeInterfaceIdentifiers({});
    EXPECT_EQ(pane.interfaceTitle(osc), OutputSystemsPane::kNoInterfaceTitle);

    pane.systemAt(osc)->setEnabled(true);
    EXPECT_TRUE(pane.isEnabled(osc));
    EXPECT_FALSE(pane.isEnabled(sacnRow));
}

// A port is kept within 1 to 65535, and each entry, even one that changes nothing, is written,
// logged, stored and followed by a restart.
TEST_F(OutputSystemsPaneTest, PortCommitTable) {
    struct Case {
        std::int64_t current;
        const char* text;
        std::int64_t stored;
        OutputLines lines;
    };
    // 70000 drops to 65535 and 0 rises to 1. A leading ++ adds to the current port, so 3002 and
    // "++2" give 3004. A number too large to read counts as no number and keeps the port.
    const Case cases[] = {
        {3002, "70000", 65535, {"[Settings] [OutputSystem] OSC : Port : \"65535\""}},
        {3002, "0", 1, {"[Settings] [OutputSystem] OSC : Port : \"1\""}},
        {3002, "++2", 3004, {"[Settings] [OutputSystem] OSC : Port : \"3004\""}},
        {3002, "3002", 3002, {"[Settings] [OutputSystem] OSC : Port : \"3002\""}},  // unchanged, still written
        // Not a number: the port stays, and is written and logged as any entry.
        {3002, "abc", 3002, {"[Settings] [OutputSystem] OSC : Port : \"3002\""}},
        {3002, "++99999999999999999999", 3002, {"[Settings] [OutputSystem] OSC : Port : \"3002\""}},
        // A port 0 that is kept still takes the lowest port.
        {0, "abc", 1, {"[Settings] [OutputSystem] OSC : Port : \"1\""}},
    };
    const auto system = pane.systemAt(rowOf(OutputSystemType::osc));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Sets the starting port on the model directly, and the newLines() after it clears the
        // log, so only the commit is measured.
        system->setPort(c.current);
        newLines();
        EXPECT_TRUE(commit(OutputSystemType::osc, "port", c.text));
        EXPECT_EQ(system->port(), c.stored);
        EXPECT_EQ(pane.textCell(rowOf(OutputSystemType::osc), OutputColumn::port).text, std::to_string(c.stored));
        EXPECT_EQ(newLines(), c.lines);
        EXPECT_EQ(engine.taken(), restartOf("OSC"));
        EXPECT_EQ(store.taken(), 1u);
    }
}

TEST_F(OutputSystemsPaneTest, RateCommitTableRestartsNothing) {
    struct Case {
        std::int64_t current;
        const char* text;
        std::int64_t stored;
        OutputLines lines;
    };
    // The range is 1 to 10000, and signs work from the current rate: 50 with "--100" would be -50
    // and becomes 1, while 50 with "++25" gives 75. Text that is no number keeps 50.
    const Case cases[] = {
        {50, "--100", 1, {"[Settings] [OutputSystem] UDP : Rate : \"1\""}},
        {50, "20000", 10000, {"[Settings] [OutputSystem] UDP : Rate : \"10000\""}},
        {50, "++25", 75, {"[Settings] [OutputSystem] UDP : Rate : \"75\""}},
        {50, "fast", 50, {"[Settings] [OutputSystem] UDP : Rate : \"50\""}},
    };
    const auto system = pane.systemAt(rowOf(OutputSystemType::udp));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        system->setRate(c.current);
        newLines();
        EXPECT_TRUE(commit(OutputSystemType::udp, "rate", c.text));
        EXPECT_EQ(system->rate(), c.stored);
        EXPECT_EQ(newLines(), c.lines);
        EXPECT_EQ(engine.taken(), OutputLines{});  // the loops read the rate as they re-arm
        EXPECT_EQ(store.taken(), 1u);
    }
}

TEST_F(OutputSystemsPaneTest, DestinationsCommitTable) {
    struct Case {
        const char* text;
        std::string stored;
        std::vector<OutputSystem::Destination> list;
        OutputLines lines;
    };
    // A destination is an optional number, an address and an optional port; the broadcast default
    // names only the address.
    const std::vector<OutputSystem::Destination> broadcast{{std::nullopt, "255.255.255.255", std::nullopt}};
    const Case cases[] = {
        {"10.0.0.1, 10.0.0.2:5001 1:10.0.0.2:5002", "10.0.0.1, 10.0.0.2:5001 1:10.0.0.2:5002",
         {{std::nullopt, "10.0.0.1", std::nullopt}, {std::nullopt, "10.0.0.2", 5001}, {1, "10.0.0.2", 5002}},
         {"[Settings] [OutputSystem] OSC : Destinations : \"10.0.0.1, 10.0.0.2:5001 1:10.0.0.2:5002\""}},
        // Nothing usable: text and list stay and nothing is logged, yet it restarts and stores.
        {"nowhere", "255.255.255.255", broadcast, {}},
        {"", "255.255.255.255", broadcast, {}},
    };
    const auto system = pane.systemAt(rowOf(OutputSystemType::osc));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The text and the parsed list are set one by one, so both need resetting before each
        // case.
        system->setDestinationsString("255.255.255.255");
        system->setDestinations(broadcast);
        newLines();
        EXPECT_TRUE(commit(OutputSystemType::osc, "destinations", c.text));
        EXPECT_EQ(system->destinationsString(), c.stored);
        EXPECT_EQ(pane.textCell(rowOf(OutputSystemType::osc), OutputColumn::destinations).text, c.stored);
        EXPECT_EQ(system->destinations(), c.list);
        EXPECT_EQ(newLines(), c.lines);
        EXPECT_EQ(engine.taken(), restartOf("OSC"));
        EXPECT_EQ(store.taken(), 1u);
    }
}

TEST_F(OutputSystemsPaneTest, PriorityCommitTable) {
    pane.setSelectedRow(rowOf(OutputSystemType::osc));
    // Neither OSC nor UDP has additional settings; only the sACN system fills that table.
    EXPECT_TRUE(pane.additionalSettings().empty());
    pane.setSelectedRow(rowOf(OutputSystemType::udp));
    EXPECT_TRUE(pane.additionalSettings().empty());
    pane.setSelectedRow(rowOf(OutputSystemType::sAcn));
    std::vector<std::string> keys;
    for (const InputOutputSetting& row : pane.additionalSettings()) {
        keys.push_back(row.key);
        EXPECT_TRUE(row.editable);
    }
    // The order here is the order of the rows, and the same keys name the field in commitText and
    // changeCheck.
    EXPECT_EQ(keys, (std::vector<std::string>{"Priority", "Per Slot Priority", "Merge Output",
                                              "Backup takes over at higher Priority"}));
    EXPECT_EQ(settingValueText(pane.additionalSettings()[1].object), "150");

    struct Case {
        const char* key;
        const char* text;
        std::int64_t priority;
        std::int64_t perSlot;
        OutputLines lines;
    };
    // Both priorities stay within 1 to 200. From 50, "--250" would be -200 and becomes 1; from
    // 150, "++5" gives 155. Text without a number keeps the value but is still logged, restarted
    // and stored. The log names the second field "Per Slot (DD) Priority", unlike its key.
    const Case cases[] = {
        {"Priority", "250", 200, 150, {"[Settings] [OutputSystem] sACN : Priority : \"200\""}},
        {"Priority", "--250", 1, 150, {"[Settings] [OutputSystem] sACN : Priority : \"1\""}},
        {"Per Slot Priority", "250", 50, 200, {"[Settings] [OutputSystem] sACN : Per Slot (DD) Priority : \"200\""}},
        {"Per Slot Priority", "++5", 50, 155, {"[Settings] [OutputSystem] sACN : Per Slot (DD) Priority : \"155\""}},
        {"Priority", "high", 50, 150, {"[Settings] [OutputSystem] sACN : Priority : \"50\""}},
        {"Per Slot Priority", "", 50, 150, {"[Settings] [OutputSystem] sACN : Per Slot (DD) Priority : \"150\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.text);
        // Both values are reset and both are checked, so a commit that touched the other priority
        // would fail. These setters add no line to the list compared below.
        sacn()->setPriority(50);
        sacn()->setPerSlotPriority(150);
        // Row 3 of the settings table is where the field sits; the selected system is edited.
        EXPECT_TRUE(pane.commitText(c.key, c.text, OutputPaneTable::additionalSettings, 3));
        EXPECT_EQ(sacn()->priority(), c.priority);
        EXPECT_EQ(sacn()->perSlotPriority(), c.perSlot);
        EXPECT_EQ(newLines(), c.lines);
        EXPECT_EQ(engine.taken(), restartOf("sACN"));
        EXPECT_EQ(store.taken(), 1u);
    }
}

TEST_F(OutputSystemsPaneTest, ChecksActOnTheSelectedSystemAndEnabledOnItsOwnRow) {
    pane.setSelectedRow(rowOf(OutputSystemType::sAcn));
    pane.changeCheck("Merge Output", true);
    pane.changeCheck("Backup takes over at higher Priority", false);
    EXPECT_TRUE(sacn()->merge());
    EXPECT_FALSE(sacn()->backupHigherPriority());
    EXPECT_EQ(newLines(), (OutputLines{"[Settings] [OutputSystem] sACN : Merge : \"true\"",
                                       "[Settings] [OutputSystem] sACN : Backup Higher Priority : \"false\""}));
    // Each check box restarts the system by itself, so two changes give the four steps twice and
    // are not merged into one restart.
    OutputLines twice = restartOf("sACN");
    const OutputLines once = twice;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(engine.taken(), twice);
    EXPECT_EQ(store.taken(), 2u);

    // The box of a row that is not selected changes that row's system.
    pane.changeEnabled(rowOf(OutputSystemType::udp), true);
    EXPECT_TRUE(pane.systemAt(rowOf(OutputSystemType::udp))->enabled());
    // The sACN row is still selected, so this would be true if the box acted on the selection.
    EXPECT_FALSE(sacn()->enabled());
    EXPECT_EQ(newLines(), (OutputLines{"[Settings] [OutputSystem] UDP : Enabled : \"true\""}));
    EXPECT_EQ(engine.taken(), restartOf("UDP"));
    EXPECT_EQ(store.taken(), 1u);
}

TEST_F(OutputSystemsPaneTest, CommitsWithoutSelectionOrOnAFieldThatEditsNothingWriteNothing) {
    const auto osc = pane.systemAt(rowOf(OutputSystemType::osc));
    // No selected row: no field of either table writes.
    EXPECT_FALSE(pane.commitText("port", "4000", OutputPaneTable::systems, rowOf(OutputSystemType::osc)));
    EXPECT_FALSE(pane.commitText("Priority", "20", OutputPaneTable::additionalSettings, 0));
    // Returns nothing, so whether it was ignored shows only in merge() further down.
    pane.changeCheck("Merge Output", true);
    pane.setSelectedRow(rowOf(OutputSystemType::sAcn));
    EXPECT_FALSE(pane.commitText("", "4000", OutputPaneTable::systems, rowOf(OutputSystemType::sAcn)));
    // The sACN row's empty cells and the type cell edit nothing.
    EXPECT_FALSE(pane.commitText("port", "4000", OutputPaneTable::systems, rowOf(OutputSystemType::sAcn)));
    EXPECT_FALSE(pane.commitText("rate", "10", OutputPaneTable::systems, rowOf(OutputSystemType::sAcn)));
    EXPECT_FALSE(pane.commitText("type", "UDP", OutputPaneTable::systems, rowOf(OutputSystemType::osc)));
    // There are three rows, so 7 lies past the end and is refused, even with a valid field and a
    // selection.
    EXPECT_FALSE(pane.commitText("port", "4000", OutputPaneTable::systems, 7));
    EXPECT_EQ(osc->port(), 3002);
    EXPECT_EQ(sacn()->port(), 0);
    EXPECT_FALSE(sacn()->merge());
    // Covers all the refused edits above at once: none of them may restart, store or log.
    EXPECT_EQ(engine.taken(), OutputLines{});
    EXPECT_EQ(store.taken(), 0u);
    EXPECT_EQ(newLines(), OutputLines{});

    // A field edits its own row even when the selection has moved to another row.
    pane.setSelectedRow(rowOf(OutputSystemType::udp));
    EXPECT_TRUE(pane.commitText("port", "4000", OutputPaneTable::systems, rowOf(OutputSystemType::osc)));
    EXPECT_EQ(osc->port(), 4000);
    // The selected UDP system keeps its own port. In the systems table the row given decides,
    // while in the additional settings the selection does.
    EXPECT_EQ(pane.systemAt(rowOf(OutputSystemType::udp))->port(), 3004);
    EXPECT_EQ(engine.taken(), restartOf("OSC"));
}

TEST_F(OutputSystemsPaneTest, TheChooserRestartsItsSystemAndStoresOnEveryClick) {
    const std::size_t row = rowOf(OutputSystemType::udp);
    // A row past the end gives no chooser.
    EXPECT_EQ(pane.makeInterfaceChooser(7), nullptr);
    auto chooser = pane.makeInterfaceChooser(row);
    ASSERT_TRUE(chooser);
    // Nothing was selected before, so opening the chooser has selected its row.
    EXPECT_EQ(pane.selectedRow(), row);
    EXPECT_EQ(chooser->advisoryText(), "Ctrl+Click to select multiple.");
    EXPECT_EQ(newLines(), (OutputLines{"[User] [Button] Interface", "[User] [Button] Interface"}));

    // With true as the last argument a click leaves the other choices in place. The third click
    // passes false, so 3 replaces 2 and 4.
    chooser->useInterface(2, true, true);
    chooser->useInterface(4, true, true);
    chooser->useInterface(3, true, false);
    const auto system = pane.systemAt(rowOf(OutputSystemType::udp));
    EXPECT_EQ(system->interfaceIdentifiers(), (std::vector<std::int64_t>{3}));
    OutputLines restarts;
    // Three clicks mean three full restarts, including the two whose choice was replaced later.
    for (int click = 0; click < 3; ++click) {
        const OutputLines one = restartOf("UDP");
        restarts.insert(restarts.end(), one.begin(), one.end());
    }
    EXPECT_EQ(engine.taken(), restarts);
    // The pane stores after its restart, the chooser after telling the pane.
    EXPECT_EQ(store.taken(), 6u);
    // The clicks each log the button, but only the third, which replaced the choice, logs the
    // resulting list.
    EXPECT_EQ(newLines(), (OutputLines{"[User] [Button] Use Interface", "[User] [Button] Use Interface",
                                       "[User] [Button] Use Interface",
                                       "[Settings] [OutputSystem] UDP : InterfaceIdentifier : \"[3]\""}));
    // A single interface keeps its full name; the cut to three characters applies when several are
    // listed.
    EXPECT_EQ(pane.interfaceTitle(row), "3 - Interface 3");
}

// A whole double keeps its ".0", so it can be told from an integer, and 0.1 appears without
// rounding digits. A boolean has no text.
TEST(SettingValueText, ShowsEachKindOfValuePlainly) {
    EXPECT_EQ(settingValueText(std::string("239.0.0.1")), "239.0.0.1");
    EXPECT_EQ(settingValueText(std::int64_t{-12}), "-12");
    EXPECT_EQ(settingValueText(0.5), "0.5");
    EXPECT_EQ(settingValueText(1.0), "1.0");
    EXPECT_EQ(settingValueText(0.1), "0.1");
    EXPECT_EQ(settingValueText(true), "");
}

}  // namespace
}  // namespace pelomar::test
