/*
 * Drives the table of a console's capture sets through its controller and item model, and checks
 * what an action leaves behind. A test fills the console, calls open(), acts, then compares the
 * console's list with the rows the view was told to select, the new log lines, the saves and the
 * network notifications. open() throws away the lines and saves made so far, so setup comes before
 * it. The notification count is not part of that reset.
 */
#include "shell/desk_sync/CaptureSetsController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include "shell/desk_sync/CaptureSetsFixture.h"

namespace pelomar {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Keeps just the last selection but every editor request in order. An empty selected can mean no
// call or a call without rows, so a test that must tell them apart fills it first.
struct RecordingSetsView final : CaptureSetsView {
    void selectRows(const std::vector<std::size_t>& rows, bool) override { selected = rows; }
    void showTargetsEditor(std::size_t row, std::shared_ptr<CaptureSet> set) override {
        editors.emplace_back(row, std::move(set));
    }
    std::vector<std::size_t> selected;
    std::vector<std::pair<std::size_t, std::shared_ptr<CaptureSet>>> editors;
};

class CaptureSetsControllerTest : public test::CaptureSetsFixture {
protected:
    void open() {
        controller->setView(&view);
        controller->viewDidLoad();
        skipLines();
        store.saves.clear();
    }
    // Labels name the starting row, so an expected order shows where each set came from. The sets
    // are appended, so a loop over cases empties the console first.
    void fiveSets() {
        for (const char* label : {"r0", "r1", "r2", "r3", "r4"}) addSet(ConversionTypeGroup::array, label);
        open();
    }
    void select(std::vector<std::size_t> rows) { controller->setSelectedRows(std::move(rows)); }

    RecordingSetsView view;
    std::shared_ptr<CaptureSetsController> controller = CaptureSetsController::make({
        .show = [this]() -> Settings& { return show; },
        .store = store,
        .alerts = alerts,
        .network = network,
        .pasteboard = pasteboard,
    });
};

// The new row is the highest row acted on plus one: selection 2 and 5 gives 6, no selection gives
// the end at 7, and a clicked row 1 outside the selection wins over it and gives 2. A new array
// set starts with 27 entries, a map set with 1.
TEST_F(CaptureSetsControllerTest, AddsAfterTheRowsActedOnAndSelectsTheNewSetAlone) {
    struct Case {
        const char* name;
        std::vector<std::size_t> selected;
        std::optional<std::size_t> clicked;
        ConversionTypeGroup type;
        std::size_t row;
        std::size_t entries;
    } cases[] = {
        {"after the selection", {2, 5}, {}, ConversionTypeGroup::array, 6, 27},
        {"nothing selected appends", {}, {}, ConversionTypeGroup::map, 7, 1},
        {"a clicked row outside the selection", {2, 5}, 1, ConversionTypeGroup::array, 2, 27},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        console().setCaptureSets({});
        for (int i = 0; i < 7; ++i) addSet(ConversionTypeGroup::array, "s" + std::to_string(i));
        open();
        select(row.selected);
        controller->setClickedRow(row.clicked);
        // open() leaves this count alone, so it is reset here to see the one notification of this
        // add.
        network.consoleNotifications = 0;
        controller->addCaptureSet(row.type);
        const auto sets = console().captureSets();
        ASSERT_EQ(sets.size(), 8u);
        EXPECT_EQ(sets[row.row]->label(), "");
        EXPECT_EQ(sets[row.row]->type(), row.type);
        EXPECT_EQ(sets[row.row]->targets().size(), row.entries);
        EXPECT_EQ(sets[row.row]->dimensions(), Dimensions::threeXYZ);
        EXPECT_EQ(controller->model().at(row.row), sets[row.row]);
        EXPECT_THAT(view.selected, ElementsAre(row.row));
        EXPECT_THAT(newLines(), ElementsAre("[User] [Button] Add Capture Set"));
        EXPECT_EQ(store.taken(), 1u);
        EXPECT_EQ(network.consoleNotifications, 1);
    }
}

// A change to array fills the entries up to 27, while a change away from it sets the dimensions to
// oneX and drops no entry. Each of the four changes saves once and none notifies the network.
TEST_F(CaptureSetsControllerTest, TypeChangesFitTheEntriesToTheGroup) {
    const auto array = addSet(ConversionTypeGroup::array, "a");
    const auto map = addSet(ConversionTypeGroup::map, "m");
    map->setTargets({map->targets()[0], std::make_shared<TargetChannels>(), std::make_shared<TargetChannels>()});
    open();

    controller->changeType(0, ConversionTypeGroup::map);
    EXPECT_EQ(array->targets().size(), 27u);
    EXPECT_EQ(array->dimensions(), Dimensions::oneX);
    controller->changeType(0, ConversionTypeGroup::array);
    EXPECT_EQ(array->targets().size(), 27u);
    controller->changeType(1, ConversionTypeGroup::array);
    EXPECT_EQ(map->targets().size(), 27u);
    controller->changeType(1, ConversionTypeGroup::sourceTarget);
    EXPECT_EQ(map->dimensions(), Dimensions::oneX);
    EXPECT_EQ(map->targets().size(), 27u);
    EXPECT_EQ(store.taken(), 4u);
    EXPECT_EQ(network.consoleNotifications, 0);

    // A "3D" set opens the list editor, as a map set does.
    controller->showTargets(1);
    ASSERT_EQ(view.editors.size(), 1u);
    EXPECT_EQ(view.editors[0].second, map);
    EXPECT_THAT(view.selected, ElementsAre(1u));
}

// Row 3 is selected while rows 1, 2 and 4 are edited, so a commit that went by the selection would
// land in the wrong set. All three commits save, but just the two label changes notify.
TEST_F(CaptureSetsControllerTest, TheTypePopupAndLabelCommitTheirOwnRow) {
    fiveSets();
    select({3});
    auto& model = controller->model();
    EXPECT_TRUE(
        model.setData(model.index(1, static_cast<int>(CaptureSetColumn::label)), QString("Front"), Qt::EditRole));
    EXPECT_EQ(labels(), (std::vector<std::string>{"r0", "Front", "r2", "r3", "r4"}));
    EXPECT_TRUE(model.setData(model.index(2, static_cast<int>(CaptureSetColumn::label)), QString(), Qt::EditRole));
    EXPECT_EQ(console().captureSets()[2]->label(), "");
    model.setData(model.index(4, static_cast<int>(CaptureSetColumn::type)),
                  QVariant::fromValue<qlonglong>(rawValue(ConversionTypeGroup::map)), Qt::EditRole);
    EXPECT_EQ(console().captureSets()[4]->type(), ConversionTypeGroup::map);
    EXPECT_EQ(console().captureSets()[3]->type(), ConversionTypeGroup::array);
    EXPECT_EQ(store.taken(), 3u);
    EXPECT_EQ(network.consoleNotifications, 2);
}

// The logged target index counts the rows left after the dragged ones are taken out. Dropping rows
// 0 and 2 before row 4 leaves r1, r3, r4 and puts them at 4 - 2 = 2; a drop row of -1 means the
// end, here 5 - 2 = 3.
TEST_F(CaptureSetsControllerTest, ADropMovesTheDraggedSetsOnce) {
    struct Case {
        int dropRow;
        std::vector<std::string> labels;
        const char* line;
    } cases[] = {
        {4, {"r1", "r3", "r0", "r2", "r4"}, "[User] [Action] Move Capture Sets from indexes [0, 2] -> index 2"},
        {-1, {"r1", "r3", "r4", "r0", "r2"}, "[User] [Action] Move Capture Sets from indexes [0, 2] -> index 3"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.dropRow);
        console().setCaptureSets({});
        fiveSets();
        auto& model = controller->model();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Two cells of row 0 and one of row 2: a drag lists cells, and row 0 must still move once.
        // The caller owns the returned mime data, so a unique_ptr takes it.
        std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(0, 0), model.index(0, 2), model.index(2, 1)}));
        ASSERT_TRUE(model.dropMimeData(dragged.get(), Qt::MoveAction, row.dropRow, 0, {}));
        EXPECT_EQ(labels(), row.labels);
        std::vector<std::string> shown;
        for (const auto& set : model.rows()) shown.push_back(set->label());
        EXPECT_EQ(shown, row.labels);
        EXPECT_THAT(newLines(), ElementsAre(row.line));
        EXPECT_EQ(store.taken(), 1u);
    }
    // Plain text from elsewhere is no drag of ours.
    QMimeData foreign;
    foreign.setText(QString::fromStdString(console().captureSets()[0]->identifier().toString()));
    EXPECT_FALSE(controller->model().dropMimeData(&foreign, Qt::MoveAction, 4, 0, {}));
}

// The channels of all entries are merged, sorted and freed of duplicates before runs are formed:
// 7, 1, 2 and 3, 5, 8, 2 become 1, 2, 3, 5, 7, 8 and show as 1>3 5 7>8. Two neighbours already
// make a run.
TEST_F(CaptureSetsControllerTest, ShowsEachSetsChannelsAsRuns) {
    const auto set = addSet(ConversionTypeGroup::array);
    setEntry(*set, 0, "1", {7, 1, 2});
    setEntry(*set, 5, "2", {3, 5, 8, 2});
    addSet(ConversionTypeGroup::map);
    open();
    auto& model = controller->model();
    const int channels = static_cast<int>(CaptureSetColumn::channels);
    EXPECT_EQ(model.data(model.index(0, channels)).toString(), "1>3 5 7>8");
    EXPECT_EQ(model.data(model.index(1, channels)).toString(), "");
    EXPECT_FALSE(model.flags(model.index(0, channels)) & Qt::ItemIsEditable);
}

TEST_F(CaptureSetsControllerTest, PastedSetsAreCopiesWithEntriesOfTheirOwn) {
    fiveSets();
    const auto r0 = console().captureSets()[0];
    setEntry(*r0, 0, "12", {3, 4});
    skipLines();
    select({0, 2});
    controller->copyCaptureSets();
    EXPECT_EQ(pasteboard.string(),
              r0->identifier().toString() + "," + console().captureSets()[2]->identifier().toString());

    select({4});
    controller->pasteCaptureSets();
    EXPECT_EQ(labels(), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4", "r0", "r2"}));
    const auto copy = console().captureSets()[5];
    EXPECT_NE(copy->identifier(), r0->identifier());
    EXPECT_EQ(copy->targets()[0]->target(), "12");
    EXPECT_THAT(view.selected, ElementsAre(5u, 6u));
    EXPECT_THAT(newLines(), ElementsAre("[User] [Button] Copy Capture Sets", "[User] [Button] Paste Capture Sets"));

    // Changing the copy's entry must not reach r0, which holds only if paste duplicates the entry
    // objects and not just the list of pointers to them.
    copy->removeChannels({3});
    copy->targets()[0]->setChannels({9});
    EXPECT_THAT(r0->targets()[0]->channels(), ElementsAre(3, 4));

    // Identifiers of sets that are gone paste nothing and log nothing.
    pasteboard.setString(Uuid::generate().toString() + ",no identifier");
    controller->pasteCaptureSets();
    EXPECT_EQ(console().captureSets().size(), 7u);
    EXPECT_THAT(newLines(), ElementsAre());
}

// The selection moves to the row above the first removed one: with rows 3 and 4 gone it is 2, and
// with row 0 gone it is empty.
TEST_F(CaptureSetsControllerTest, RemovesAfterConfirmingAndSelectsTheRowAbove) {
    struct Case {
        const char* name;
        std::vector<std::size_t> rows;
        const char* answer;
        std::vector<std::string> labels;
        std::vector<std::size_t> selected;
    } cases[] = {
        {"row 0", {0}, "Remove", {"r1", "r2", "r3", "r4"}, {}},
        {"the last two", {3, 4}, "Remove", {"r0", "r1", "r2"}, {2}},
        {"cancelled", {1}, "Cancel", {"r0", "r1", "r2", "r3", "r4"}, {1}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        console().setCaptureSets({});
        fiveSets();
        select(row.rows);
        // Filled beforehand because the view only records: after Cancel these rows must still be
        // there, and after removing row 0 the empty result proves that an empty selection was
        // sent.
        view.selected = row.rows;
        alerts.answer(row.answer);
        controller->removeCaptureSets();
        EXPECT_EQ(labels(), row.labels);
        EXPECT_EQ(view.selected, row.selected);
        EXPECT_EQ(alerts.shown.back().title, "Remove capture set?");
        const auto lines = newLines();
        EXPECT_EQ(lines.front(), "[User] [Button] Remove Capture Sets");
        // The button line comes before the question, so a cancelled removal logs that one line and
        // a confirmed one logs a second.
        EXPECT_EQ(lines.size(), std::string(row.answer) == "Remove" ? 2u : 1u);
    }
}

// The selection is kept by position, not by set: with r0 gone, rows 1 and 3 hold r2 and r4 where
// they held r1 and r3.
TEST_F(CaptureSetsControllerTest, TheLinksNewsReloadsKeepingTheSelectedRows) {
    fiveSets();
    auto& model = controller->model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    select({1, 3});
    auto sets = console().captureSets();
    sets.erase(sets.begin());
    console().setCaptureSets(sets);
    controller->consoleConnectionModelUpdated();
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_THAT(view.selected, ElementsAre(1u, 3u));
    ASSERT_EQ(network.consoleListeners.size(), 1u);
    // The network keeps a weak pointer, so being registered does not keep the controller alive.
    EXPECT_EQ(network.consoleListeners[0].lock(), controller);
}

}  // namespace
}  // namespace pelomar
