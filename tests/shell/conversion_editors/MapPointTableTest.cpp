/*
 * Drives the map point table's controller and its Qt model together: points are put in a
 * conversion, open() builds and loads the table, and cell edits, buttons and the pasteboard then
 * act on it. The fixture is at once the test and the view handed to the controller, so the
 * selection, the clicked row and the started edit are members that tests set or read. Edits end in
 * the conversion's list of shared points, which may be sorted, logged and saved on the way. Checks
 * compare that list, its order and the identity of its points with what the table shows.
 */
#include "shell/conversion_editors/MapPointTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include "ConversionEditorFakes.h"
#include "shell/ports/OutlineCellRoles.h"
#include "shell/ports/Pasteboard.h"
#include "support/QtCoreTestApplication.h"
#include "support/ShellFakes.h"

namespace pelomar {
namespace {

class MapPointTableTest : public ::testing::Test, public test::EditorFixture, public test::RecordingMapPointTable {
protected:
    MapPointTableTest() {
        test::qtCoreApplication();
        // The starting point is a one-dimensional X map, where inputX orders the rows and can be
        // edited. A test for another kind of table changes these two settings.
        conversion->setConversionType(ConversionType::map);
        conversion->setDimensions(Dimensions::oneX);
    }

    MapPointListController& open(MapPointTableKind kind = MapPointTableKind::map) {
        table = std::make_unique<MapPointListController>(
            *this, kind, conversion,
            MapPointListController::Services{.show = [this]() -> Settings& { return show; },
                                             .store = store,
                                             .alerts = alerts,
                                             .pasteboard = pasteboard});
        // Attached before reload() so that the tester also watches the rows come in. In Fatal mode
        // a model that breaks Qt's rules ends the program instead of failing one check.
        tester = std::make_unique<QAbstractItemModelTester>(&table->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        table->reload();
        return *table;
    }
    // Points at these inputX values (output 0), in this order.
    void points(std::initializer_list<double> inputs) {
        MapPointList list;
        for (double x : inputs) list.push_back(std::make_shared<MapPoint>(x, 0, 0, 0));
        conversion->setMapPoints(std::move(list));
    }
    // A distance table keeps its distance in inputX too, so this list serves both kinds of table.
    std::vector<double> inputs() const {
        std::vector<double> result;
        for (const auto& point : *conversion->mapPoints()) result.push_back(point->inputX());
        return result;
    }
    std::shared_ptr<MapPoint> at(std::size_t row) const { return conversion->mapPoints()->at(row); }
    int columnOf(MapPointColumn column) const {
        for (int c = 0; c < table->model().columnCount(); ++c)
            if (table->model().column(c) == column) return c;
        // A distance table has just two columns, so the wanted one may be absent; -1 then names no
        // cell.
        return -1;
    }
    // The edit a table cell hands the model, as the delegate does.
    void type(int row, MapPointColumn column, const char* text) {
        // The call goes straight to setData() without asking flags() first, so the model itself
        // has to refuse a cell that may not be edited.
        table->model().setData(table->model().index(row, columnOf(column)), QString(text), Qt::EditRole);
    }
    std::size_t mapPointLines() const { return countLogged("[Settings] [Conversion] " + conversion->logContext() + " : MapPoints"); }

    test::ScriptedAlerts alerts;
    Pasteboard pasteboard{"test"};
    std::unique_ptr<MapPointListController> table;
    // Declared after the table, so it is destroyed before the model it watches.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(MapPointTableTest, AddPutsTheBlankPointWhereTheOrderSays) {
    struct Case {
        const char* name;
        ConversionType type;
        Dimensions dimensions;
        std::initializer_list<double> before;
        MapPointTableKind kind;
        int row;
    };
    // The blank point is all zeros, so in an ordered table its row follows from where 0 sorts:
    // after -5, after an equal 0, and before a distance of 10. A twoXY map is not sorted, so the
    // point goes to the end, row 2 of three.
    const Case cases[] = {
        {"empty oneX", ConversionType::map, Dimensions::oneX, {}, MapPointTableKind::map, 0},
        {"between -5 and 10", ConversionType::map, Dimensions::oneX, {-5, 10}, MapPointTableKind::map, 1},
        {"after 0", ConversionType::map, Dimensions::oneX, {0, 10}, MapPointTableKind::map, 1},
        {"twoXY last", ConversionType::map, Dimensions::twoXY, {5, -5}, MapPointTableKind::map, 2},
        {"distance beside 10 and 20", ConversionType::sourceTargetDistance, Dimensions::threeXYZ, {10, 20},
         MapPointTableKind::distance, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conversion->setConversionType(c.type);
        conversion->setDimensions(c.dimensions);
        points(c.before);
        const std::size_t lines = mapPointLines();
        const std::size_t saves = store.count();
        open(c.kind).addMapPoint();
        const std::size_t count = c.before.size() + 1;
        ASSERT_EQ(conversion->mapPoints()->size(), count);
        EXPECT_EQ(at(static_cast<std::size_t>(c.row))->values(), MapPoint::Values{});
        EXPECT_EQ(table->model().rowCount(), static_cast<int>(count));
        // In "after 0" rows 0 and 1 hold equal values once the point is added, so the check of
        // values passes for either row; the selection is what tells that it went to row 1.
        EXPECT_EQ(selected, std::vector<int>{c.row});
        EXPECT_EQ(mapPointLines(), lines + 1);
        EXPECT_EQ(store.count(), saves + 1);
    }
    EXPECT_EQ(countLogged("[User] [Button] Add Map Point"), std::size(cases));
}

TEST_F(MapPointTableTest, TypedCellsFollowTheColumnAndTheKind) {
    struct Case {
        const char* name;
        ConversionType type;
        bool integerOutput;
        const char* text;
        double stored;
        const char* shown;
    };
    // Numbers are held and rounded by conversion type and flag: 49.5 becomes 50, 1234.5 becomes
    // 1235. A plain output stores 1234.5678 in full but shows three decimals. "++inf" is a
    // relative entry whose sum with 7 is infinite, so it is dropped like a typed "nan".
    const Case cases[] = {
        {"intensity 250", ConversionType::mapIntensity, false, "250", 100, "100"},
        {"intensity -5", ConversionType::mapIntensity, false, "-5", 0, "0"},
        {"intensity 49.5", ConversionType::mapIntensity, false, "49.5", 50, "50"},
        {"intensity -0.5", ConversionType::mapIntensity, false, "-0.5", 0, "0"},
        {"integer 70000", ConversionType::map, true, "70000", 65535, "65535"},
        {"integer 1234.5", ConversionType::map, true, "1234.5", 1235, "1235"},
        {"plain 1234.5678", ConversionType::map, false, "1234.5678", 1234.5678, "1234.568"},
        {"nan keeps", ConversionType::map, false, "nan", 7, "7"},
        {"inf keeps", ConversionType::map, false, "++inf", 7, "7"},
        {"overflow keeps", ConversionType::map, false, "1e999", 7, "7"},
        {"distance intensity 33.5", ConversionType::sourceTargetDistanceIntensity, false, "33.5", 34, "34"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conversion->setConversionType(c.type);
        conversion->setIntegerOutput(c.integerOutput);
        // The output starts at 7, which the three "keeps" cases expect to find again; the save
        // takes place for them as well.
        conversion->setMapPoints({std::make_shared<MapPoint>(0, 0, 0, 7)});
        const bool distance = c.type == ConversionType::sourceTargetDistanceIntensity;
        open(distance ? MapPointTableKind::distance : MapPointTableKind::map);
        const std::size_t saves = store.count();
        type(0, MapPointColumn::output, c.text);
        EXPECT_EQ(at(0)->output(), c.stored);
        // A negative zero compares equal to 0, so for "intensity -0.5" it is this text that rules
        // out "-0".
        EXPECT_EQ(table->model().text(0, MapPointColumn::output), c.shown);
        EXPECT_EQ(store.count(), saves + 1);
    }
}

TEST_F(MapPointTableTest, ACommitMovesTheEditedPointAndReselectsIt) {
    points({-5, 0, 5, 20});
    open();
    // Held by pointer so the check below can tell that the same object moved, not that an equal
    // point took its place.
    const std::shared_ptr<MapPoint> moved = at(1);
    // Another row selected: the typed value still goes to the edited row's point.
    selected = {3};
    const std::size_t lines = mapPointLines();
    // Row 1 holds 0, so the entry gives 10, which sorts after 5: the point goes from row 1 to row
    // 2 and the selection follows it.
    type(1, MapPointColumn::inputX, "++10");
    EXPECT_EQ(inputs(), (std::vector<double>{-5, 5, 10, 20}));
    EXPECT_EQ(at(2), moved);
    EXPECT_EQ(selected, std::vector<int>{2});
    EXPECT_EQ(mapPointLines(), lines + 1);

    // None selected: the same.
    selected.clear();
    type(0, MapPointColumn::output, "12");
    EXPECT_EQ(at(0)->output(), 12);
    EXPECT_EQ(selected, std::vector<int>{0});
    // An output alone still sorts and stores the list; equal inputs keep their order.
    EXPECT_EQ(mapPointLines(), lines + 2);
    points({3, 3, 3});
    open();
    // Shared pointers compare by address, so points of equal value that changed places would be
    // noticed here.
    const MapPointList before = *conversion->mapPoints();
    type(1, MapPointColumn::inputX, "3");
    EXPECT_EQ(*conversion->mapPoints(), before);
}

TEST_F(MapPointTableTest, OnlyTheOrderingInputCanBeEdited) {
    // With two dimensions no single input orders the rows, so X, Y and Z are locked and shown in
    // the secondary colour, while the output stays open to typing.
    conversion->setDimensions(Dimensions::twoXY);
    points({4});
    MapPointTableModel& model = open().model();
    for (MapPointColumn column : {MapPointColumn::inputX, MapPointColumn::inputY, MapPointColumn::inputZ}) {
        const QModelIndex cell = model.index(0, columnOf(column));
        EXPECT_FALSE(model.flags(cell).testFlag(Qt::ItemIsEditable));
        EXPECT_EQ(cell.data(kTextColourRole).toInt(), static_cast<int>(CellTextColour::secondary));
    }
    EXPECT_TRUE(model.flags(model.index(0, columnOf(MapPointColumn::output))).testFlag(Qt::ItemIsEditable));
    const std::size_t lines = mapPointLines();
    type(0, MapPointColumn::inputX, "9");
    EXPECT_EQ(at(0)->inputX(), 4);
    type(0, MapPointColumn::output, "9");
    EXPECT_EQ(at(0)->output(), 9);
    EXPECT_EQ(mapPointLines(), lines) << "a two-dimensional map keeps its order unstored";

    // A double click selects the row; typing starts only where it may.
    table->doubleClick(0, columnOf(MapPointColumn::inputY));
    EXPECT_EQ(selected, std::vector<int>{0});
    EXPECT_FALSE(edited);
    table->doubleClick(0, columnOf(MapPointColumn::output));
    EXPECT_EQ(edited, (std::pair{0, columnOf(MapPointColumn::output)}));
}

TEST_F(MapPointTableTest, TheDistanceTableSortsByDistance) {
    conversion->setConversionType(ConversionType::sourceTargetDistance);
    points({10, 20});
    // The blank point lands at row 0, giving 0, 10, 20. Typing 15 there moves it between the other
    // two, to row 1.
    open(MapPointTableKind::distance).addMapPoint();
    EXPECT_EQ(table->model().columnCount(), 2);
    EXPECT_EQ(table->model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Distance");
    type(0, MapPointColumn::distance, "15");
    EXPECT_EQ(inputs(), (std::vector<double>{10, 15, 20}));
    EXPECT_EQ(selected, std::vector<int>{1});

    // A pan/tilt conversion's table shows no rows and adds none.
    conversion->setConversionType(ConversionType::sourceTargetPanTilt);
    open(MapPointTableKind::distance).addMapPoint();
    EXPECT_EQ(table->model().rowCount(), 0);
    EXPECT_EQ(conversion->mapPoints()->size(), 3u);
}

TEST_F(MapPointTableTest, AnOutputThatIsNoNumberShowsItsOwnText) {
    // Integer output normally shows a whole number; nan and inf have none, so neither may be
    // turned into one for display.
    conversion->setIntegerOutput(true);
    conversion->setMapPoints({std::make_shared<MapPoint>(0, 0, 0, std::numeric_limits<double>::quiet_NaN()),
                              std::make_shared<MapPoint>(1, 0, 0, std::numeric_limits<double>::infinity())});
    open();
    EXPECT_EQ(table->model().text(0, MapPointColumn::output), "nan");
    EXPECT_EQ(table->model().text(1, MapPointColumn::output), "inf");
    // A relative entry against it is refused, so nothing new is stored.
    conversion->setIntegerOutput(false);
    type(0, MapPointColumn::output, "++1");
    EXPECT_TRUE(std::isnan(at(0)->output()));
}

TEST_F(MapPointTableTest, RemovalConfirmsThenSelectsTheRowAbove) {
    struct Case {
        const char* name;
        std::vector<int> selection;
        std::optional<int> clicked;
        const char* answer;
        std::vector<double> left;
        std::vector<int> selectedAfter;
    };
    // A click outside the selection acts on that row alone: with 1 and 2 selected and 5 clicked,
    // just 5 goes. A click inside takes the whole selection. Afterwards the row above the topmost
    // removed one is selected, so removing 1 to 3 selects 0 and removing 5 selects 4. Nothing lies
    // above row 0, so removing that row leaves no selection.
    const Case cases[] = {
        {"rows 2 to 4 of 10", {1, 2, 3}, std::nullopt, "Remove", {0, 4, 5, 6, 7, 8, 9}, {0}},
        {"the top row", {0}, std::nullopt, "Remove", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
        {"context click outside", {1, 2}, 5, "Remove", {0, 1, 2, 3, 4, 6, 7, 8, 9}, {4}},
        {"context click inside", {1, 2}, 2, "Remove", {0, 3, 4, 5, 6, 7, 8, 9}, {0}},
        {"cancel", {1, 2}, std::nullopt, "Cancel", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        points({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        open();
        selected = c.selection;
        clicked = c.clicked;
        // The answer has to be set up first, since removeMapPoints() runs the alert before it
        // returns.
        alerts.answer(c.answer);
        const std::size_t saves = store.count();
        const std::size_t actions = countLogged("[User] [Action] Remove Map Points");
        table->removeMapPoints();
        EXPECT_EQ(inputs(), c.left);
        // Model and conversion must hold the same pointers in the same order, after Cancel too.
        EXPECT_EQ(table->model().points(), *conversion->mapPoints());
        EXPECT_EQ(selected, c.selectedAfter);
        const bool removed = std::string(c.answer) == "Remove";
        EXPECT_EQ(store.count(), saves + (removed ? 1 : 0));
        EXPECT_EQ(countLogged("[User] [Action] Remove Map Points"), actions + (removed ? 1 : 0));
    }
    EXPECT_TRUE(logged("[User] [Action] Remove Map Points indexes 3 indexes"));
    EXPECT_TRUE(logged("[User] [Action] Remove Map Points indexes 1 indexes"));
    // The button line is written whatever the answer, so Cancel has one as well; the action line
    // belongs to a removal that took place.
    EXPECT_EQ(countLogged("[User] [Button] Remove Map Points"), std::size(cases));
    ASSERT_FALSE(alerts.shown.empty());
    EXPECT_EQ(alerts.shown.front().title, "Remove map point?");
    EXPECT_EQ(alerts.shown.front().text, "Are you sure you wish to remove this map point? This cannot be undone.");
}

TEST_F(MapPointTableTest, RemovalIsByIdentityWhenTheListMovesUnderTheAlert) {
    points({0, 1, 2});
    open();
    selected = {2};
    const std::shared_ptr<MapPoint> doomed = at(2);
    // While the alert is up another point goes in at the top.
    struct Reorder final : AlertPanel {
        std::function<void()> meanwhile;
        // Changes the list first and then returns 0, the choice that removes, so the change falls
        // between the question and the removal.
        std::size_t runModal(const Alert&) override {
            meanwhile();
            return 0;
        }
        TextPromptAnswer runModal(const Alert&, const TextField&) override { return {}; }
    } reorder;
    // The list becomes -1, 0, 1, 2, so the selected point moves from row 2 to row 3. Removal by
    // the remembered row would take the point at 1 and leave -1, 0, 2.
    reorder.meanwhile = [&] {
        MapPointList list{std::make_shared<MapPoint>(-1, 0, 0, 0)};
        const MapPointList current = *conversion->mapPoints();
        list.insert(list.end(), current.begin(), current.end());
        conversion->setMapPoints(std::move(list));
    };
    // A second controller over the same view, because the one from open() was given the scripted
    // alerts. It works from the same selected rows.
    MapPointListController controller(*this, MapPointTableKind::map, conversion,
                                      {.show = [this]() -> Settings& { return show; },
                                       .store = store,
                                       .alerts = reorder,
                                       .pasteboard = pasteboard});
    controller.reload();
    controller.removeMapPoints();
    EXPECT_EQ(inputs(), (std::vector<double>{-1, 0, 1}));
    EXPECT_EQ(controller.model().points(), *conversion->mapPoints());
    EXPECT_EQ(std::count(conversion->mapPoints()->begin(), conversion->mapPoints()->end(), doomed), 0);
}

TEST_F(MapPointTableTest, CopyAndPasteCarryIdentifiers) {
    points({0, 1, 2, 3});
    open();
    // No rows: the line, and the pasteboard as it was.
    pasteboard.setString("kept");
    table->copyMapPoints();
    EXPECT_TRUE(logged("[User] [Button] Copy Map Points"));
    EXPECT_EQ(pasteboard.string(), "kept");

    // Not in row order: the copied text must follow rows 0, 2, 3, whatever the order of selection.
    selected = {3, 0, 2};
    table->copyMapPoints();
    const std::string expected = at(0)->identifier().toString() + "," + at(2)->identifier().toString() + "," +
                                 at(3)->identifier().toString();
    EXPECT_EQ(pasteboard.string(), expected);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), ','), 2);
    EXPECT_TRUE(std::none_of(expected.begin(), expected.end(), [](char ch) { return std::islower(ch); }));

    // Pasted twice: two sets of copies under new identifiers, each after the points of equal
    // input and selected, in the map's order.
    table->pasteMapPoints();
    // The copies of 0, 2 and 3 go in behind their equals, giving 0 0 1 2 2 3 3 with the new ones
    // at rows 1, 4 and 6. The second paste gives 0 0 0 1 2 2 2 3 3 3 with the new ones at 2, 6 and
    // 9.
    EXPECT_EQ(selected, (std::vector<int>{1, 4, 6}));
    table->pasteMapPoints();
    EXPECT_EQ(inputs(), (std::vector<double>{0, 0, 0, 1, 2, 2, 2, 3, 3, 3}));
    EXPECT_EQ(selected, (std::vector<int>{2, 6, 9}));
    std::vector<Uuid> identifiers;
    for (const auto& point : *conversion->mapPoints()) identifiers.push_back(point->identifier());
    // Sorting puts equal identifiers side by side, so finding no equal neighbours shows that the
    // ten are distinct.
    std::sort(identifiers.begin(), identifiers.end());
    EXPECT_EQ(std::adjacent_find(identifiers.begin(), identifiers.end()), identifiers.end());
    EXPECT_EQ(countLogged("[User] [Button] Paste Map Points"), 2u);

    // One damaged identifier: the other pastes. Deleted sources: nothing, not even the line.
    const std::shared_ptr<MapPoint> source = at(9);
    pasteboard.setString("not-a-uuid," + source->identifier().toString());
    table->pasteMapPoints();
    EXPECT_EQ(conversion->mapPoints()->size(), 11u);
    // Well formed, but it names no point in the show, so the list stays at 11.
    pasteboard.setString(Uuid::generate().toString());
    table->pasteMapPoints();
    pasteboard.setString("nothing here");
    table->pasteMapPoints();
    EXPECT_EQ(conversion->mapPoints()->size(), 11u);
    EXPECT_EQ(countLogged("[User] [Button] Paste Map Points"), 3u);

    // In a two-dimensional map the copies are the last rows.
    conversion->setDimensions(Dimensions::twoXY);
    pasteboard.setString(at(0)->identifier().toString());
    table->pasteMapPoints();
    // The list ended in 3 before, so a 0 at the end shows that the copy was appended and not
    // sorted in.
    EXPECT_EQ(inputs().back(), 0);
    EXPECT_EQ(selected, std::vector<int>{11});
}

TEST_F(MapPointTableTest, PointsFromAnotherConversionPasteInShowOrder) {
    auto other = std::make_shared<Conversion>(false);
    other->setMapPoints({std::make_shared<MapPoint>(0, 0, 7, 1), std::make_shared<MapPoint>(0, 0, 3, 2)});
    // Paste finds its sources by identifier through the show, so the other conversion has to be
    // part of it.
    show.setConversions({conversion, other});
    conversion->setDimensions(Dimensions::oneZ);
    points({});
    open();
    // Named in the other order: taken in the show's, then sorted by Z.
    pasteboard.setString(other->mapPoints()->at(1)->identifier().toString() + "," +
                         other->mapPoints()->at(0)->identifier().toString());
    table->pasteMapPoints();
    ASSERT_EQ(conversion->mapPoints()->size(), 2u);
    // The output travels with its inputs: Z 3 came with 2 and Z 7 with 1, and a oneZ map puts the
    // smaller Z first.
    EXPECT_EQ(at(0)->values(), (MapPoint::Values{0, 0, 3, 2}));
    EXPECT_EQ(at(1)->values(), (MapPoint::Values{0, 0, 7, 1}));
    EXPECT_EQ(selected, (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace pelomar
