/*
 * Drives a ZoneActionController through its methods and its table model, and checks the effect on
 * the zone's actions, the universe observers, the store, the log and the alerts. The fixture
 * builds two zones of one coordinate and opens the controller on zone A, with recording fakes
 * behind its services. Each test calls givenActions first, since that creates the zones, the
 * editor and the model tester and then empties the records. Edits land in the ZoneAction objects
 * of the zone, so tests read results from there or back through the model's cells.
 */
#include "shell/coordinate_editor/ZoneActionController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include "CoordinateEditorFakes.h"
#include "model/OutputSystem.h"
#include "shell/ports/Pasteboard.h"
#include "shell/ports/TableCellRoles.h"
#include "spatial/ZoneAction.h"
#include "support/LogFolderFixture.h"

namespace pelomar::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ActionRows = std::vector<std::size_t>;
using Col = ZoneActionColumn;
using Universes = std::map<std::uint16_t, int>;

// A deskUniverse of 0 leaves desk control off and the default universe in place; any other value
// sets the universe and turns desk control on.
std::shared_ptr<ZoneAction> action(const std::string& command, std::int64_t deskUniverse = 0) {
    auto made = std::make_shared<ZoneAction>();
    made->setCommand(command);
    if (deskUniverse) {
        made->setControlUniverse(deskUniverse);
        made->setDeskControl(true);
    }
    return made;
}

// One coordinate with two zones, "A" (edited) and "B" (another zone to paste from); the
// registry holds one observer per desk-controlled action in the show, as the engine would.
class ZoneActionTest : public CoordinateEditorFixture {
protected:
    // Replaces both zones and the editor, so a test may call it again inside a loop to start each
    // case from fresh actions.
    void givenActions(std::vector<std::shared_ptr<ZoneAction>> inA, std::vector<std::shared_ptr<ZoneAction>> inB = {}) {
        given({1});
        auto root = coordinates()[0]->rootZone();
        zoneA = Zone::make(root, 0, true, Dimensions::threeXYZ);
        zoneA->setLabel("A");
        zoneB = Zone::make(root, 1, true, Dimensions::threeXYZ);
        zoneB->setLabel("B");
        // Observers are registered here because setting actions directly on a zone bypasses the
        // controller. This must come before the lists are moved into the zones, which leaves inA
        // and inB without their contents.
        for (const auto& each : inA)
            if (each->deskControl()) engine.registry.addReceiveUniverse(static_cast<std::uint16_t>(each->controlUniverse()));
        for (const auto& each : inB)
            if (each->deskControl()) engine.registry.addReceiveUniverse(static_cast<std::uint16_t>(each->controlUniverse()));
        zoneA->setActions(std::move(inA));
        zoneB->setActions(std::move(inB));
        editor = std::make_unique<ZoneActionController>(
            ZoneActionController::Services{.show = [this]() -> Settings& { return show; },
                                           .store = store,
                                           .engine = engine,
                                           .alerts = acting,
                                           .pasteboard = pasteboard,
                                           .zoneChanged = [this](const Zone& z) { redrawn.push_back(z.label()); }},
            zoneA);
        // Watches the model of the controller just made, so the controller has to exist first.
        tester = std::make_unique<QAbstractItemModelTester>(&editor->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Drops what the setup itself recorded, so expectations on calls and saves count from the
        // test's first action.
        engine.registry.calls.clear();
        store.saves.clear();
    }

    // Gives the commands in the zone's stored order, which makes inserts, moves and removals
    // visible in one comparison.
    std::vector<std::string> commands() const {
        std::vector<std::string> result;
        for (const auto& each : zoneA->actions()) result.push_back(each->command());
        return result;
    }
    // Reads through the model as a view would, so formatting and roles are tested along with the
    // stored value.
    QVariant cell(std::size_t row, Col column, int role = Qt::DisplayRole) const {
        return editor->model().index(static_cast<int>(row), static_cast<int>(column)).data(role);
    }
    // Keeps just the lines that begin with "[User] "; rfind with position 0 can match at the start
    // of the line and nowhere else.
    std::vector<std::string> userLines() const {
        std::vector<std::string> result;
        for (const std::string& line : log.messages())
            if (line.rfind("[User] ", 0) == 0) result.push_back(line);
        return result;
    }

    LogFolderFixture log;
    std::shared_ptr<Zone> zoneA;
    std::shared_ptr<Zone> zoneB;
    std::unique_ptr<ZoneActionController> editor;
    // Declared after the editor, so it is destroyed before the model it watches.
    std::unique_ptr<QAbstractItemModelTester> tester;
    // Labels of the zones passed to zoneChanged, in call order; it stays empty when an edit does
    // not need the zone redrawn.
    std::vector<std::string> redrawn;
};

TEST_F(ZoneActionTest, ANewActionShowsItsDefaults) {
    givenActions({});
    editor->addZoneAction();
    EXPECT_EQ(cell(0, Col::direction).toString(), "Enter");
    EXPECT_EQ(cell(0, Col::command).toString(), "/eos/");
    EXPECT_EQ(cell(0, Col::sendCount).toString(), "2x");
    EXPECT_EQ(cell(0, Col::deskControl, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(cell(0, Col::controlAddress).toString(), "1/1");
    EXPECT_EQ(cell(0, Col::controlRange).toString(), "240-255");
    // The 24 items begin at "10-19", so levels below 10 belong to no band.
    EXPECT_EQ(cell(0, Col::controlRange, kTableCellItemsRole).toList().size(), 24);
    EXPECT_EQ(cell(0, Col::controlRange, kTableCellItemsRole).toList()[0].toMap()["title"].toString(), "10-19");
    EXPECT_EQ(cell(0, Col::sendCount, Qt::ToolTipRole).toString(), "Sends the command X times");
}

TEST_F(ZoneActionTest, AControlAddressIsAChannelOrRevertsToTheStoredOne) {
    struct Case {
        const char* text;
        std::int64_t universe;
        std::int64_t address;
    };
    // A plain number counts channels across universes of 512: 513 is one past the first universe
    // and gives 2/1, while 130560 is 255 * 512 and gives 255/512. One more would need universe
    // 256, so it is refused like the malformed texts, and 3/4 stays.
    const Case cases[] = {
        {"2/10", 2, 10},  {"513", 2, 1},   {"512", 1, 512},  {"130560", 255, 512}, {"130561", 3, 4},
        {"256/1", 3, 4},  {"1/513", 3, 4}, {"0", 3, 4},      {"1/2/3", 3, 4},      {"word", 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        givenActions({action("/a")});
        // 3/4 differs from the default 1/1, so a refused entry that fell back to the default would
        // show up.
        zoneA->actions()[0]->setControlUniverse(3);
        zoneA->actions()[0]->setControlAddress(4);
        editor->commitControlAddress(0, c.text);
        EXPECT_EQ(zoneA->actions()[0]->controlUniverse(), c.universe);
        EXPECT_EQ(zoneA->actions()[0]->controlAddress(), c.address);
        EXPECT_EQ(cell(0, Col::controlAddress).toString().toStdString(),
                  std::to_string(c.universe) + "/" + std::to_string(c.address));
        // Holds for refused text too: the commit saves whether or not the address changed.
        EXPECT_FALSE(store.saves.empty());
    }
}

TEST_F(ZoneActionTest, ABandChoiceStoresItsNumberAndAsksForTheLevelsAgain) {
    // Item 2 carries 3 and item 23 carries 24: the stored band is one more than the item's
    // position, so storing the position itself would fail here.
    for (const auto& [item, band] : {std::pair{2, 3}, std::pair{23, 24}}) {
        // The action is desk-controlled on universe 7, which is why the new band leads to a
        // request for that universe's levels.
        givenActions({action("/a", 7)});
        const QModelIndex index = editor->model().index(0, static_cast<int>(Col::controlRange));
        const QVariant value = index.data(kTableCellItemsRole).toList()[item].toMap()["value"];
        ASSERT_TRUE(editor->model().setData(index, value));
        EXPECT_EQ(zoneA->actions()[0]->controlRange(), band);
        EXPECT_THAT(engine.registry.calls, ElementsAre("request 7"));
    }
}

TEST_F(ZoneActionTest, AStoredCountOrBandThePopupsDoNotOfferSelectsNothingAndIsKept) {
    givenActions({action("/a")});
    // 9 and 30 are set directly on the action, as a loaded show might hold them. The popups then
    // have no selected item, and reading the cells must not replace the stored numbers.
    zoneA->actions()[0]->setSendCount(9);
    zoneA->actions()[0]->setControlRange(30);
    EXPECT_FALSE(cell(0, Col::sendCount, kTableCellSelectedRole).isValid());
    EXPECT_FALSE(cell(0, Col::controlRange, kTableCellSelectedRole).isValid());
    EXPECT_EQ(zoneA->actions()[0]->sendCount(), 9);
    editor->changeSendCount(0, 5);
    EXPECT_EQ(zoneA->actions()[0]->sendCount(), 5);
}

TEST_F(ZoneActionTest, DeskControlOnTwiceRegistersOnceAndOffReleasesIt) {
    givenActions({action("/a")});
    zoneA->actions()[0]->setControlUniverse(7);
    editor->changeDeskControl(0, true);
    // The second call changes nothing, so the count for universe 7 stays at 1; counting it again
    // would leave an observer behind after the single release below.
    editor->changeDeskControl(0, true);
    EXPECT_EQ(engine.registry.openObservers(), (Universes{{7, 1}}));
    editor->changeDeskControl(0, false);
    EXPECT_TRUE(engine.registry.openObservers().empty());
}

TEST_F(ZoneActionTest, AnEditGoesToTheRowItWasMadeInWhateverIsSelected) {
    givenActions({action("/a"), action("/b"), action("/c")});
    // Row 0 is selected while row 2 is edited. An edit that followed the selection would change
    // "/a" and universe 1 of the first action.
    editor->selectRows({0});
    auto& model = editor->model();
    ASSERT_TRUE(model.setData(model.index(2, static_cast<int>(Col::command)), "/typed"));
    ASSERT_TRUE(model.setData(model.index(2, static_cast<int>(Col::controlAddress)), "2/5"));
    EXPECT_THAT(commands(), ElementsAre("/a", "/b", "/typed"));
    EXPECT_EQ(zoneA->actions()[2]->controlUniverse(), 2);
    EXPECT_EQ(zoneA->actions()[0]->controlUniverse(), 1);
}

TEST_F(ZoneActionTest, TheTestButtonSendsTheCommandOnceWhileAnEnabledOSCSystemRuns) {
    struct Case {
        const char* name;
        const char* command;
        bool started;
        bool oscEnabled;
        std::vector<std::string> sent;
    };
    // A single "=" splits off an argument: a number is sent as a float, so 50 becomes 50.000000,
    // and a word is sent as a quoted string. With two equals signs the text goes out whole as the
    // address.
    const Case cases[] = {
        {"no argument", "/eos/", true, true, {"/eos/"}},
        {"a number", "/z/in=50", true, true, {"/z/in 50.000000"}},
        {"a word", "/z/in=go", true, true, {"/z/in \"go\""}},
        {"two equals signs", "/a=1=2", true, true, {"/a=1=2"}},
        {"networking stopped", "/eos/", false, true, {}},
        {"OSC output disabled", "/eos/", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        givenActions({action(c.command)});
        // The enabled UDP system stands first in the list, so the case with OSC disabled shows
        // that another enabled output is not enough.
        auto udp = std::make_shared<OutputSystem>();
        udp->setType(OutputSystemType::udp);
        udp->setEnabled(true);
        auto osc = std::make_shared<OutputSystem>();
        osc->setType(OutputSystemType::osc);
        osc->setEnabled(c.oscEnabled);
        show.setOutputSystems({udp, osc});
        engine.started = c.started;
        // The engine is shared by all cases, so lines sent by the one before must be dropped.
        engine.sent.clear();
        editor->testCommand(0);
        EXPECT_EQ(engine.sent, c.sent);
    }
}

TEST_F(ZoneActionTest, AddAndRemoveFollowTheRowsActedOn) {
    givenActions({action("/0"), action("/1"), action("/2"), action("/3")});
    editor->selectRows({1});
    // The clicked row wins over the selection: the new action goes after row 3, not after row 1,
    // and ends selected at row 4.
    editor->setClickedRow(3);
    editor->addZoneAction();
    EXPECT_THAT(commands(), ElementsAre("/0", "/1", "/2", "/3", "/eos/"));
    EXPECT_EQ(editor->selectedRows(), ActionRows{4});
    EXPECT_THAT(redrawn, ElementsAre("A"));
    // A clicked row would keep overriding the selection, so it is cleared before the removal
    // below.
    editor->setClickedRow(std::nullopt);

    // Rows 2 and 3 of five go, and the selection moves to row 1, just above the first one removed.
    editor->selectRows({2, 3});
    editor->removeZoneActions();
    EXPECT_THAT(commands(), ElementsAre("/0", "/1", "/eos/"));
    EXPECT_EQ(editor->selectedRows(), ActionRows{1});
    ASSERT_EQ(acting.shown.size(), 1u);
    EXPECT_EQ(acting.shown[0].title, "Remove zone action?");

    // No row lies above row 0, so the selection ends empty although two actions are left.
    editor->selectRows({0});
    editor->removeZoneActions();
    EXPECT_THAT(editor->selectedRows(), IsEmpty());
    // A removal writes two lines, one for the button and one with the number of rows taken; adding
    // writes just the button line.
    EXPECT_THAT(userLines(), ElementsAre("[User] [Button] Add Zone Action", "[User] [Button] Remove Zone Actions",
                                         "[User] [Action] Remove Zone Actions indexes 2 indexes",
                                         "[User] [Button] Remove Zone Actions",
                                         "[User] [Action] Remove Zone Actions indexes 1 indexes"));
}

TEST_F(ZoneActionTest, RemovalTargetsAreHeldByIdentifierAcrossTheAlert) {
    givenActions({action("/0"), action("/1"), action("/2")});
    editor->selectRows({1});
    // While the alert is up, another window puts an action in front.
    acting.during = [&] {
        // The new action goes in front and shifts the rest down by one, so row 1 now holds "/0".
        // Removing by row number would take that one instead of "/1".
        Zone::ActionList list{action("/new")};
        for (const auto& each : zoneA->actions()) list.push_back(each);
        zoneA->setActions(list);
    };
    editor->removeZoneActions();
    EXPECT_THAT(commands(), ElementsAre("/new", "/0", "/2"));
}

TEST_F(ZoneActionTest, RemovingReleasesOneObserverPerDeskControlledAction) {
    givenActions({action("/a", 7), action("/b"), action("/c", 7)});
    // Two actions share universe 7, so it has two observers and needs two releases. "/b" has no
    // desk control and must not cause a third.
    ASSERT_EQ(engine.registry.openObservers(), (Universes{{7, 2}}));
    editor->selectRows({0, 1, 2});
    editor->removeZoneActions();
    EXPECT_THAT(engine.registry.calls, ElementsAre("remove 7", "remove 7"));
    EXPECT_TRUE(engine.registry.openObservers().empty());
}

TEST_F(ZoneActionTest, CopyWritesUpperCaseIdentifiersAndPasteInsertsFreshCopiesFromAnyZone) {
    givenActions({action("/a")}, {action("/b0"), action("/b1", 7), action("/b2")});
    // Keeps zone B's actions at hand for comparing identifiers, as the originals must be neither
    // moved nor changed by the pastes.
    const auto b = zoneB->actions();
    // The copy is made in zone B's editor.
    ZoneActionController other({.show = [this]() -> Settings& { return show; },
                                .store = store,
                                .engine = engine,
                                .alerts = acting,
                                .pasteboard = pasteboard},
                               zoneB);
    other.selectRows({0, 1, 2});
    other.copy();
    const std::string text = *pasteboard.string();
    // The pasteboard text is the identifiers in row order, joined by commas without spaces.
    EXPECT_EQ(text, b[0]->identifier().toString() + "," + b[1]->identifier().toString() + "," +
                        b[2]->identifier().toString());
    EXPECT_EQ(text, QString::fromStdString(text).toUpper().toStdString());

    editor->paste();
    // The first paste fills rows 1 to 3 and the second rows 4 to 6, which end up selected. Pasting
    // twice proves that the copies get identifiers of their own.
    editor->paste();
    EXPECT_THAT(commands(), ElementsAre("/a", "/b0", "/b1", "/b2", "/b0", "/b1", "/b2"));
    EXPECT_EQ(editor->selectedRows(), (ActionRows{4, 5, 6}));
    std::set<Uuid> identifiers;
    for (const auto& each : zoneA->actions()) identifiers.insert(each->identifier());
    for (const auto& each : b) identifiers.insert(each->identifier());
    // One action of zone A, six pasted copies and three originals in B make ten; a reused
    // identifier would shrink the set.
    EXPECT_EQ(identifiers.size(), 1u + 6u + 3u);
    // "/b1" is the one desk-controlled action: its original and two copies make three observers.
    EXPECT_EQ(engine.registry.openObservers(), (Universes{{7, 3}})) << "each pasted copy joins with one observer";

    // Every action of the show leaves: the counts end at zero.
    editor->selectRows({0, 1, 2, 3, 4, 5, 6});
    editor->removeZoneActions();
    // The originals in B go through their own controller, so the last of the three observers is
    // released there.
    other.selectRows({0, 1, 2});
    other.removeZoneActions();
    EXPECT_TRUE(engine.registry.openObservers().empty());
}

TEST_F(ZoneActionTest, PasteKeepsOnlyThePiecesThatAreIdentifiers) {
    givenActions({}, {action("/one"), action("/two")});
    const auto b = zoneB->actions();
    // The pieces are split at commas and not trimmed: the space before the second identifier stops
    // it from being read, so just "/one" is pasted.
    pasteboard.setString("junk," + b[0]->identifier().toString() + ", " + b[1]->identifier().toString());
    editor->paste();
    EXPECT_THAT(commands(), ElementsAre("/one"));
    pasteboard.setString("junk");
    editor->paste();
    EXPECT_THAT(commands(), ElementsAre("/one"));
}

TEST_F(ZoneActionTest, ADropMovesTheDraggedRowsAndForeignTextMovesNothing) {
    givenActions({action("/first"), action("/second"), action("/third"), action("/fourth")});
    const auto list = zoneA->actions();
    // The drop row counts the list as it was before the move. Rows 0 and 2 both lie above row 4,
    // so the block lands at 4 - 2 = 2.
    EXPECT_TRUE(editor->drop({list[0]->identifier().toString(), list[2]->identifier().toString()}, 4));
    EXPECT_THAT(commands(), ElementsAre("/second", "/fourth", "/first", "/third"));
    EXPECT_EQ(editor->selectedRows(), (ActionRows{2, 3}));
    EXPECT_TRUE(redrawn.empty()) << "the count is unchanged";

    store.saves.clear();
    // Text that names no action is still accepted: drop returns true and saves, but the order
    // stays.
    EXPECT_TRUE(editor->drop({"some text from elsewhere"}, 1));
    EXPECT_THAT(commands(), ElementsAre("/second", "/fourth", "/first", "/third"));
    EXPECT_FALSE(store.saves.empty());
    // The log gives the row after the adjustment, hence 2 for a drop at 4; with nothing dragged
    // the row 1 is logged as it came.
    EXPECT_THAT(userLines(), ElementsAre("[User] [Action] Move Zone Actions from indexes [0, 2] -> index 2",
                                         "[User] [Action] Move Zone Actions from indexes [] -> index 1"));
}

}  // namespace
}  // namespace pelomar::test
