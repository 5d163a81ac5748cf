/*
 * Exercises the editor of logic actions from the outside, as a table view and its menus would. The
 * fixture builds a show with two coordinates and a small zone tree; given then fills in the
 * actions, makes the controller and clears what the fakes recorded, so it must run before any
 * other helper. Tests read cell roles, write through setData or call commands such as add, paste
 * and drop. They then check the action list in the show, the selection, the engine calls, the
 * saves and the log.
 */
#include "shell/logic_editor/LogicActionController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "inputs/types/InputShowClasses.h"
#include "model/Settings.h"
#include "LogicEditorFakes.h"
#include "shell/ports/TableCellRoles.h"
#include "spatial/Coordinate.h"
#include "spatial/LogicAction.h"
#include "spatial/SpatialShow.h"
#include "spatial/Zone.h"
#include "support/CountingShowStore.h"
#include "support/LogFolderFixture.h"
#include "support/ShellFakes.h"

namespace pelomar::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Rows = std::vector<std::size_t>;
using L = LogicColumn;

// Runs `during` while the alert is up, then presses "Remove" or "Cancel".
class Alerts final : public AlertPanel {
public:
    // The alert is recorded before the hook runs, and the hook runs before the answer is returned,
    // so a test can change the show while the question is still open. Result 0 stands for Remove
    // and 1 for Cancel.
    std::size_t runModal(const Alert& alert) override {
        shown.push_back(alert);
        if (during) during();
        return cancel ? 1 : 0;
    }
    // Passes through the other overload, so a prompt is recorded and answered in the same way,
    // with an empty text.
    TextPromptAnswer runModal(const Alert& alert, const TextField&) override { return {runModal(alert), {}}; }
    bool cancel = false;
    std::function<void()> during;
    std::vector<Alert> shown;
};

// A show of actions labelled as given, with two coordinates ("Actor" with zones "Stage"
// and, below it, "Apron"; "Truss" with none), and the editor reloaded on it.
class LogicEditorTest : public ::testing::Test {
protected:
    LogicEditorTest() {
        addInputShowClasses();
        addSpatialShowClasses();
        actor->setLabel("Actor");
        truss->setLabel("Truss");
        stage = Zone::make(actor->rootZone(), 0, true, Dimensions::threeXYZ);
        stage->setLabel("Stage");
        // Made under the stage and not under the root zone, which gives the tree a second level
        // for the popup to indent.
        apron = Zone::make(stage, 0, true, Dimensions::threeXYZ);
        apron->setLabel("Apron");
        setShowCoordinates(show, {actor, truss});
    }

    // Replaces the actions and makes a controller for them. Each order equals the list position,
    // so the sort in reload leaves the labels as given.
    void given(const std::vector<std::string>& labels) {
        std::vector<std::shared_ptr<LogicAction>> actions;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            auto action = std::make_shared<LogicAction>();
            action->setLabel(labels[i]);
            action->setOrder(static_cast<std::int64_t>(i));
            actions.push_back(std::move(action));
        }
        setShowLogicActions(show, actions);
        editor = LogicActionController::make({.show = [this]() -> Settings& { return show; },
                                              .store = store,
                                              .engine = engine,
                                              .alerts = alerts,
                                              .pasteboard = pasteboard});
        // Watches the model before the first reload and aborts the run if a change is announced
        // wrongly.
        tester = std::make_unique<QAbstractItemModelTester>(&editor->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        editor->reload();
        // The reload may itself have told the engine or saved. Clearing both lists leaves the
        // effects of the test's own steps.
        engine.calls.clear();
        store.saves.clear();
    }

    // Reads the show and not the table, so it tells what was really stored.
    std::vector<std::string> labels() const {
        std::vector<std::string> result;
        for (const auto& action : showLogicActions(show)) result.push_back(action->label());
        return result;
    }
    // Looks the action up afresh, so an index means the position at the time of the call. Past the
    // end, at throws.
    std::shared_ptr<LogicAction> action(std::size_t i) const { return showLogicActions(show).at(i); }
    // Makes a new index on each call, which keeps it right after rows have been inserted, moved or
    // removed.
    QModelIndex cell(std::size_t row, L column) const {
        return editor->model().index(static_cast<int>(row), static_cast<int>(column));
    }
    // A cell without this role gives an invalid variant, which counts as not enabled.
    bool enabled(std::size_t row, L column) const { return cell(row, column).data(kTableCellEnabledRole).toBool(); }
    std::vector<QString> titles(std::size_t row, L column) const {
        std::vector<QString> result;
        for (const QVariant& item : cell(row, column).data(kTableCellItemsRole).toList())
            result.push_back(item.toMap()["title"].toString());
        return result;
    }
    // The value of the item titled `title`, as the popup hands it in.
    QVariant item(std::size_t row, L column, const QString& title) const {
        for (const QVariant& each : cell(row, column).data(kTableCellItemsRole).toList())
            if (each.toMap()["title"].toString() == title) return each.toMap()["value"];
        // Marks the test as failed but lets it go on, with an invalid value as the result.
        ADD_FAILURE() << "no item " << title.toStdString();
        return {};
    }
    // Goes through setData as a popup would and expects it to be accepted. A failed ASSERT leaves
    // this helper but not the test that called it.
    void choose(std::size_t row, L column, const QString& title) {
        ASSERT_TRUE(editor->model().setData(cell(row, column), item(row, column, title)));
    }
    // Keeps the lines that begin with the prefix; searching backwards from position 0 can match at
    // the very start only.
    std::vector<std::string> userLines() const {
        std::vector<std::string> result;
        for (const std::string& line : log.messages())
            if (line.rfind("[User] ", 0) == 0) result.push_back(line);
        return result;
    }

    LogFolderFixture log;
    Settings show;
    std::shared_ptr<Coordinate> actor = std::make_shared<Coordinate>();
    std::shared_ptr<Coordinate> truss = std::make_shared<Coordinate>();
    std::shared_ptr<Zone> stage;
    std::shared_ptr<Zone> apron;
    RecordingLogicEngine engine;
    CountingShowStore store;
    Alerts alerts;
    Pasteboard pasteboard{"test"};
    std::shared_ptr<LogicActionController> editor;
    // Declared after the editor and so destroyed before it, while the model it watches still
    // exists.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(LogicEditorTest, TheExplicitReloadSortsByOrderAndStoresTheListWhileReadingRowsChangesNothing) {
    given({"a", "b", "c"});
    // Gives a the order 5 and both b and c the order 2. The tie keeps its list order, so sorting
    // yields b, c, a.
    action(0)->setOrder(5);
    action(1)->setOrder(2);
    action(2)->setOrder(2);
    EXPECT_EQ(editor->model().rowCount(), 3);
    EXPECT_THAT(labels(), ElementsAre("a", "b", "c")) << "a row count sorts nothing";
    EXPECT_TRUE(store.saves.empty());
    // This is the reload that sorts and saves. The table rows must match the new order as well as
    // the list in the show.
    editor->appeared();
    EXPECT_THAT(labels(), ElementsAre("b", "c", "a"));
    EXPECT_EQ(editor->model().at(0)->label(), "b");
    EXPECT_FALSE(store.saves.empty());
    // The engine holds its delegate weakly, so it has to be locked before it can be compared.
    EXPECT_EQ(engine.delegate.lock(), editor);
}

TEST_F(LogicEditorTest, EachPopupIsEnabledByTheRuleItBelongsTo) {
    given({"rule"});
    struct Case {
        const char* name;
        std::shared_ptr<Coordinate> left;
        LogicAction::Equality equality;
        std::vector<bool> enabled;  // comparison, rightZone, axis, rightCoordinate, permit
    };
    using E = LogicAction::Equality;
    // Without a left coordinate everything but type and left coordinate is disabled. Inside and
    // outside need a zone; greater and less need an axis and a right coordinate. Comparison and
    // permit need just the left coordinate.
    const Case cases[] = {
        {"no left coordinate", nullptr, E::isIn, {false, false, false, false, false}},
        {"is inside", actor, E::isIn, {true, true, false, false, true}},
        {"is outside", actor, E::isNotIn, {true, true, false, false, true}},
        {"is greater than", actor, E::isGreaterThan, {true, false, true, true, true}},
        {"is less than", actor, E::isLessThan, {true, false, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        action(0)->setLeftCoordinate(c.left);
        action(0)->setEquality(c.equality);
        EXPECT_TRUE(enabled(0, L::type));
        EXPECT_TRUE(enabled(0, L::leftCoordinate));
        const std::vector<bool> got{enabled(0, L::comparison), enabled(0, L::rightZone),
                                    enabled(0, L::leftCoordinateAxis), enabled(0, L::rightCoordinate),
                                    enabled(0, L::permit)};
        EXPECT_EQ(got, c.enabled);
        // The editable flag has to agree with the enabled role, or a view could open a popup that
        // is drawn as disabled.
        EXPECT_EQ(editor->model().flags(cell(0, L::rightZone)).testFlag(Qt::ItemIsEditable), c.enabled[1]);
    }
    EXPECT_EQ(titles(0, L::leftCoordinate), (std::vector<QString>{"--", "Actor", "Truss"}));
    // The last case left "is less than" in place, where the zone popup is disabled, yet its items
    // are still listed. The root zone is not among them, and Apron, one level below Stage, is
    // indented by three spaces.
    EXPECT_EQ(titles(0, L::rightZone), (std::vector<QString>{"--", "Stage", "   Apron"}));
    EXPECT_EQ(titles(0, L::leftCoordinateAxis), (std::vector<QString>{"--", "X", "Y", "Z"}));

    // With no coordinates in the show, both popups are left with the empty choice.
    setShowCoordinates(show, {});
    action(0)->setLeftCoordinate(nullptr);
    EXPECT_EQ(titles(0, L::leftCoordinate), (std::vector<QString>{"--"}));
    EXPECT_EQ(titles(0, L::rightCoordinate), (std::vector<QString>{"--"}));
}

TEST_F(LogicEditorTest, CoordinateItemsNameTheCoordinateWhichIsFoundWhenChosen) {
    given({"rule"});
    // The value is fetched before the list changes, as with a popup that is already open. It holds
    // the identifier and not a position, which is what lets the choice survive a reorder.
    const QVariant trussItem = item(0, L::leftCoordinate, "Truss");
    EXPECT_EQ(trussItem.toString().toStdString(), truss->uniqueIdentifier().toString());
    // The list changes order while the popup is open: the item still names Truss.
    setShowCoordinates(show, {truss, actor});
    ASSERT_TRUE(editor->model().setData(cell(0, L::leftCoordinate), trussItem));
    EXPECT_EQ(action(0)->leftCoordinate(), truss);
    EXPECT_EQ(cell(0, L::leftCoordinate).data().toString(), "Truss");
    // One removed meanwhile is no choice.
    const QVariant actorItem = item(0, L::leftCoordinate, "Actor");
    setShowCoordinates(show, {truss});
    // The identifier no longer matches a coordinate in the show, so the rule keeps Truss instead
    // of being cleared. Clearing takes the "--" item, as the next step shows.
    editor->commit(0, L::leftCoordinate, actorItem);
    EXPECT_EQ(action(0)->leftCoordinate(), truss);
    choose(0, L::leftCoordinate, "--");
    EXPECT_EQ(action(0)->leftCoordinate(), nullptr);
}

TEST_F(LogicEditorTest, ZoneChoicesResolveInTheLeftCoordinatesTreeAndAnOtherTreesZoneShowsNone) {
    given({"rule"});
    choose(0, L::leftCoordinate, "Actor");
    choose(0, L::rightZone, "   Apron");
    EXPECT_EQ(action(0)->rightZone(), apron);
    EXPECT_EQ(action(0)->state(), LogicAction::State::zone);
    // Apron is not in the tree of Truss, so the cell shows "--" while the action still holds the
    // zone. What is displayed and what is stored differ here on purpose of the lookup, which runs
    // in the left coordinate's tree.
    choose(0, L::leftCoordinate, "Truss");
    EXPECT_EQ(action(0)->rightZone(), apron) << "the zone stays set";
    EXPECT_EQ(cell(0, L::rightZone).data().toString(), "--");
    choose(0, L::leftCoordinate, "Actor");
    choose(0, L::rightZone, "--");
    EXPECT_EQ(action(0)->rightZone(), nullptr);
    EXPECT_EQ(action(0)->state(), LogicAction::State::invalid);
    // Text that names no zone sets none, and it does no harm beyond that: the right zone is still
    // null.
    editor->commit(0, L::rightZone, QString("not an identifier"));
    EXPECT_EQ(action(0)->rightZone(), nullptr);
}

TEST_F(LogicEditorTest, ATypeChangeIsToldToTheEngineAndThePermitKeepsItsPlace) {
    given({"rule"});
    // The permit popup is disabled without a left coordinate, so the rule gets one first.
    action(0)->setLeftCoordinate(actor);
    choose(0, L::permit, "Inhibit");
    EXPECT_FALSE(action(0)->permit());
    choose(0, L::type, "Control");
    EXPECT_EQ(action(0)->logicType(), LogicActionType::control);
    // The titles change with the type but the stored flag does not: false reads "Inhibit" for
    // intensity and "Disable" for control.
    EXPECT_EQ(titles(0, L::permit), (std::vector<QString>{"Enable", "Disable"}));
    EXPECT_EQ(cell(0, L::permit).data().toString(), "Disable");
    choose(0, L::type, "Intensity");
    // Each call names the type the action had before the change. Choosing a permit adds no call of
    // its own.
    EXPECT_THAT(engine.calls, ElementsAre("typeChanged rule from intensity", "typeChanged rule from control"));
    choose(0, L::permit, "Uninhibit");
    EXPECT_TRUE(action(0)->permit());
}

TEST_F(LogicEditorTest, ALabelGoesToTheRowItWasTypedInWhateverIsSelected) {
    given({"a", "b", "c"});
    editor->selectRows({0});
    // Row 0 is selected but row 2 is edited. The text must go to the row of the index, and it is
    // saved and told to the engine once.
    ASSERT_TRUE(editor->model().setData(cell(2, L::label), "typed"));
    EXPECT_THAT(labels(), ElementsAre("a", "b", "typed"));
    EXPECT_THAT(engine.calls, ElementsAre("logicActionsChanged"));
    EXPECT_FALSE(store.saves.empty());
}

TEST_F(LogicEditorTest, AddInsertsAfterTheRowsActedOnAndRemoveSelectsTheRowAbove) {
    given({"0", "1", "2", "3", "4"});
    // With rows 1 and 3 selected the new action goes after the lower one, to index 4, and becomes
    // the selection. All orders are then renumbered from 0 to 5.
    editor->selectRows({1, 3});
    editor->addLogicAction();
    EXPECT_THAT(labels(), ElementsAre("0", "1", "2", "3", "Label", "4"));
    EXPECT_EQ(editor->selectedRows(), Rows{4});
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(action(i)->order(), static_cast<std::int64_t>(i));
    EXPECT_THAT(engine.calls, ElementsAre("logicActionsChanged"));

    editor->selectRows({2, 3});
    editor->removeLogicActions();
    EXPECT_THAT(labels(), ElementsAre("0", "1", "Label", "4"));
    // The first removed row was 2, so the row above it, 1, is selected.
    EXPECT_EQ(editor->selectedRows(), Rows{1});
    EXPECT_EQ(alerts.shown.back().title, "Remove logic actions?");
    // A removal is told to the engine once per action, in list order, and adds no further
    // logicActionsChanged.
    EXPECT_THAT(engine.calls, ElementsAre("logicActionsChanged", "removed 2", "removed 3"));
}

TEST_F(LogicEditorTest, ARightClickedRowGoesAloneUnderThePluralQuestionHeldByIdentifier) {
    given({"0", "1", "2", "3"});
    editor->selectRows({0, 1, 2});
    // The clicked row lies outside the selection, so it is acted on alone and rows 0 to 2 stay.
    // The question is worded in the plural all the same.
    editor->setClickedRow(3);
    // While the alert is up, the list changes.
    alerts.during = [&] { setShowLogicActions(show, {action(3), action(0), action(1), action(2)}); };
    editor->removeLogicActions();
    EXPECT_EQ(alerts.shown.back().text,
              "Are you sure you wish to remove these logic actions? This cannot be undone.");
    EXPECT_THAT(labels(), ElementsAre("0", "1", "2"));

    editor->setClickedRow(std::nullopt);
    editor->selectRows({0, 1});
    // Has to be reset: three actions are left, and the hook would ask for action(3) and throw.
    alerts.during = nullptr;
    editor->removeLogicActions();
    // Row 0 was among those removed, so there is no row above to select.
    EXPECT_THAT(editor->selectedRows(), IsEmpty());
    alerts.cancel = true;
    editor->selectRows({0});
    editor->removeLogicActions();
    // The cancelled removal leaves the last action where it is.
    EXPECT_THAT(labels(), ElementsAre("2"));
    editor->selectRows({});
    editor->removeLogicActions();
    EXPECT_EQ(alerts.shown.size(), 3u) << "nothing acted on asks nothing";
    EXPECT_EQ(alerts.shown[2].title, "Remove logic action?");
}

TEST_F(LogicEditorTest, CopyAndPasteInsertFreshCopiesAfterTheRowsActedOn) {
    given({"0", "1", "2", "3", "4", "5"});
    editor->copy();
    EXPECT_FALSE(pasteboard.string()) << "nothing acted on leaves the pasteboard";
    // Selected in the order 2, 0 but copied in list order, so the text holds the identifier of 0
    // before that of 2, joined by a comma.
    editor->selectRows({2, 0});
    editor->copy();
    EXPECT_EQ(*pasteboard.string(), action(0)->identifier().toString() + "," + action(2)->identifier().toString());
    editor->selectRows({5});
    editor->paste();
    EXPECT_THAT(labels(), ElementsAre("0", "1", "2", "3", "4", "5", "0", "2"));
    // A pasted action gets an identifier of its own, so that later lookups by identifier do not
    // confuse it with its source.
    EXPECT_NE(action(6)->identifier(), action(0)->identifier());
    EXPECT_EQ(editor->selectedRows(), (Rows{6, 7}));
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(action(i)->order(), static_cast<std::int64_t>(i));

    // Actions removed since the copy are left out.
    const std::string stale = *pasteboard.string();
    // Leaves the original "2" and the pasted copy of "0". The copied text names the originals, so
    // only "2" is found again; the copy of "0" has another identifier and does not count.
    setShowLogicActions(show, {action(2), action(6)});
    editor->reload();
    editor->selectRows({});
    pasteboard.setString(stale);
    // Nothing is selected, so the new copy goes to the end of the list.
    editor->paste();
    EXPECT_THAT(labels(), ElementsAre("2", "0", "2"));
    // Two copy lines, because the first copy is logged even though nothing was acted on.
    EXPECT_THAT(userLines(), ElementsAre("[User] [Button] Copy Logic Actions", "[User] [Button] Copy Logic Actions",
                                         "[User] [Button] Paste Logic Actions",
                                         "[User] [Button] Paste Logic Actions"));
}

TEST_F(LogicEditorTest, ADropMovesTheDraggedRowsAndForeignTextMovesNothing) {
    given({"0", "1", "2", "3", "4", "5"});
    // The drop index counts rows before the move. Both dragged rows lie above 4, so they land at 4
    // - 2 = 2, which is also the index that is logged.
    EXPECT_TRUE(editor->drop({action(1)->identifier().toString(), action(2)->identifier().toString()}, 4));
    EXPECT_THAT(labels(), ElementsAre("0", "3", "1", "2", "4", "5"));
    EXPECT_EQ(editor->selectedRows(), (Rows{2, 3}));
    // Index 6 is the end of the list. Taking row 0 out first makes it 5.
    EXPECT_TRUE(editor->drop({action(0)->identifier().toString()}, 6));
    EXPECT_THAT(labels(), ElementsAre("3", "1", "2", "4", "5", "0"));
    store.saves.clear();
    // Text that matches no identifier is still accepted: the order stays as it was, but the
    // selection is cleared, the show is saved and a move of no rows is logged.
    EXPECT_TRUE(editor->drop({"plain words"}, 2));
    EXPECT_THAT(labels(), ElementsAre("3", "1", "2", "4", "5", "0"));
    EXPECT_THAT(editor->selectedRows(), IsEmpty());
    EXPECT_FALSE(store.saves.empty());
    EXPECT_THAT(userLines(), ElementsAre("[User] [Action] Move Logic Actions from indexes [1, 2] -> index 2",
                                         "[User] [Action] Move Logic Actions from indexes [0] -> index 5",
                                         "[User] [Action] Move Logic Actions from indexes [] -> index 2"));
}

TEST_F(LogicEditorTest, AResultRedrawsTheActiveCellOfItsActionAloneAndNothingOnceItHasGone) {
    given({"0", "1", "2"});
    // The left coordinate and the zone together make this rule valid. The other two have neither,
    // so their active cells stay blank.
    action(1)->setLeftCoordinate(actor);
    action(1)->setRightZone(stage);
    QSignalSpy changed(&editor->model(), &QAbstractItemModel::dataChanged);
    action(1)->setLastResult(true);
    editor->reloadActiveState(*action(1));
    // One signal whose first and last index are the same cell, so a view redraws that cell and no
    // more.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), cell(1, L::active));
    EXPECT_EQ(changed[0][1].toModelIndex(), cell(1, L::active));
    EXPECT_EQ(cell(1, L::active).data(kTableCellColorRole).toString(), "PMGreen");
    // The colour is worked out when the cell is read, so it turns red without another
    // reloadActiveState.
    action(1)->setLastResult(false);
    EXPECT_EQ(cell(1, L::active).data(kTableCellColorRole).toString(), "PMRed");
    EXPECT_FALSE(cell(0, L::active).data(kTableCellKindRole).isValid()) << "an invalid rule shows nothing";

    // Holds on to the action, so it still exists after the show has let go of it.
    auto gone = action(2);
    editor->selectRows({2});
    editor->removeLogicActions();
    // Drops signals sent by the selection and the removal, so that what follows counts for the
    // late result alone.
    changed.clear();
    editor->reloadActiveState(*gone);
    EXPECT_TRUE(changed.empty());
}

}  // namespace
}  // namespace pelomar::test
