/*
 * Drives a ZoneTreeController and its outline model, and checks the zone tree, the selection, the
 * store and the engine calls after each edit. The fixture turns short strings into a tree of zones
 * two levels deep, then selects the coordinate in the editor, which gives the outline its content.
 * Tests must call zones() before they use tree_ or the helpers. Results are read twice over:
 * shape() reads the coordinate itself and rows() reads the model, so the two can be compared.
 * Removals ask through an alert, and a hook there changes the tree while the question is open.
 */
#include "shell/coordinate_editor/ZoneTreeController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMimeData>

#include "CoordinateEditorFakes.h"
#include "shell/ports/TableCellRoles.h"
#include "spatial/ZoneAction.h"
#include "support/LogFolderFixture.h"

namespace pelomar::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Labels = std::vector<std::string>;
using Rows = std::vector<std::size_t>;

// One coordinate whose root holds the top-level zones named, each with the children named
// after a "/" ("A/A1,A2"), selected so the outline shows them under a model tester.
class ZoneTreeTest : public CoordinateEditorFixture {
protected:
    // Each entry is a top-level label with optional children, so "A/A1,A2" gives A with two.
    // Labels must be unique in a test, since the helpers look zones up by label.
    void zones(const std::vector<std::string>& tree) {
        given({1});
        coordinate = row(0);
        const auto root = coordinate->rootZone();
        // Top-level zones are 10 wide and start 20 apart: the first spans 0 to 10, the second 20
        // to 30.
        double x = 0;
        for (const std::string& entry : tree) {
            const auto slash = entry.find('/');
            auto zone = Zone::make(root, 0, true, Dimensions::threeXYZ);
            zone->setLabel(entry.substr(0, slash));
            bounds(*zone, *root, x, x + 10);
            if (slash != std::string::npos) {
                std::string rest = entry.substr(slash + 1);
                // Children are 1 wide with gaps of 1 inside their parent: under the first zone
                // they span 1 to 2, then 3 to 4.
                double cx = x;
                while (!rest.empty()) {
                    const auto comma = rest.find(',');
                    auto child = Zone::make(zone, 0, true, Dimensions::threeXYZ);
                    child->setLabel(rest.substr(0, comma));
                    bounds(*child, *zone, cx + 1, cx + 2);
                    cx += 2;
                    // With no comma left the rest becomes empty, which ends the loop after the
                    // last child.
                    rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
                }
            }
            x += 20;
        }
        // The outline shows the zones of the selected coordinate, so the selection comes before
        // the model is taken and watched.
        editor->selectRows({0});
        tree_ = &editor->zones();
        tester = std::make_unique<QAbstractItemModelTester>(&tree_->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Saves and engine calls expected by the tests count from here, without those of the
        // setup.
        forget();
    }

    // Gives the zone a real extent on all three axes, so that validity in the tests turns on X
    // alone. The setters' results are dropped on purpose.
    static void bounds(Zone& zone, const Zone& parent, double low, double high) {
        (void)zone.setMinX(low, parent, Dimensions::threeXYZ);
        (void)zone.setMaxX(high, parent, Dimensions::threeXYZ);
        (void)zone.setMaxY(1, parent, Dimensions::threeXYZ);
        (void)zone.setMaxZ(1, parent, Dimensions::threeXYZ);
    }

    // Returns the first zone with this label at any depth, or null. Most helpers dereference the
    // result, so the label must exist.
    std::shared_ptr<Zone> named(const std::string& label) const {
        for (const auto& zone : coordinate->rootZone()->allZones())
            if (zone->label() == label) return zone;
        return nullptr;
    }
    void expand(const std::string& label) { tree_->setExpanded(*named(label), true); }
    // Top-level labels, a zone's children after "/".
    Labels shape() const {
        // Reads the coordinate's own tree, not the model, and goes two levels down, which is as
        // deep as zones() builds.
        Labels result;
        for (const auto& zone : coordinate->rootZone()->zones()) {
            std::string entry = zone->label();
            const auto children = zone->zones();
            for (std::size_t i = 0; i < children.size(); ++i) entry += (i ? "," : "/") + children[i]->label();
            result.push_back(entry);
        }
        return result;
    }
    // The model's rows as the view would show them, every zone expanded.
    Labels rows() const {
        Labels result;
        for (const auto& zone : tree_->model().allZones()) result.push_back(zone->label());
        return result;
    }
    // Goes by the rows an action would apply to, so a clicked row has to be cleared before this
    // shows the plain selection.
    Labels selected() const {
        Labels result;
        for (const auto& zone : tree_->actionItems()) result.push_back(zone->label());
        return result;
    }
    // Builds the same data a drag from the outline would carry. The caller owns the result, so the
    // tests put it in a unique_ptr.
    QMimeData* drag(const Labels& labels) const {
        QModelIndexList indexes;
        for (const std::string& label : labels) indexes << tree_->model().indexOf(*named(label));
        return tree_->model().mimeData(indexes);
    }
    // An empty label gives the invalid index, which in Qt's models stands for the root and so for
    // a drop among the top-level rows.
    QModelIndex at(const std::string& label) const {
        return label.empty() ? QModelIndex() : tree_->model().indexOf(*named(label));
    }

    std::shared_ptr<Coordinate> coordinate;
    // Belongs to the editor and is set by zones(); it is null until then.
    ZoneTreeController* tree_ = nullptr;
    // As a member of the derived fixture it is destroyed before the base's editor, whose model it
    // watches.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ZoneTreeTest, ANewZoneGoesIntoAnExpandedZoneOrBesideTheRowActedOn) {
    struct Case {
        const char* name;
        bool expandA;
        Rows selected;
        std::optional<std::size_t> clicked;
        Labels shape;
    };
    // Rows: A, (A1, A2 when expanded), B.
    const Case cases[] = {
        {"nothing selected: the last top-level zone", false, {}, std::nullopt, {"A/A1,A2", "B", "Label"}},
        {"a collapsed zone: right after it", false, {0}, std::nullopt, {"A/A1,A2", "Label", "B"}},
        {"an expanded zone: its first child", true, {0}, std::nullopt, {"A/Label,A1,A2", "B"}},
        {"a child: right after it", true, {1}, std::nullopt, {"A/A1,Label,A2", "B"}},
        {"a clicked row outside the selection", true, {0}, 3, {"A/A1,A2", "B", "Label"}},
    };
    // Each case builds the tree again, so the row numbers refer to the starting tree. In the last
    // case row 3 is B, and the new zone follows B although A is selected and expanded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zones({"A/A1,A2", "B"});
        if (c.expandA) expand("A");
        tree_->selectRows(c.selected);
        tree_->setClickedRow(c.clicked);
        tree_->addZone();
        tree_->setClickedRow(std::nullopt);  // the menu has closed
        EXPECT_EQ(shape(), c.shape);
        EXPECT_EQ(selected(), Labels{"Label"});
        // One refresh and one save for each added zone, whichever place it takes.
        EXPECT_THAT(engine.calls, ElementsAre("refreshZones 1"));
        EXPECT_EQ(store.saves.size(), 1u);
    }
}

TEST_F(ZoneTreeTest, TheFirstZoneTakesTheDimensionsOfTheAxesBoundNow) {
    zones({});
    // X and Y get an input and Z gets none, so the first zone makes the coordinate
    // two-dimensional. The Z bounds then cannot be edited while the Y bounds can.
    coordinate->setXSystem(static_cast<std::int64_t>(InputSystemType::psn2));
    coordinate->setYSystem(static_cast<std::int64_t>(InputSystemType::psn2));
    tree_->addZone();
    EXPECT_EQ(coordinate->dimensions(), Dimensions::twoXY);
    const auto& model = tree_->model();
    const QModelIndex zone = model.indexOf(*named("Label"));
    EXPECT_EQ(model.data(zone).toString(), "Label");
    EXPECT_EQ(model.data(zone, kTableCellColorRole).toString(), "PMZoneNone");
    EXPECT_EQ(model.data(zone.siblingAtColumn(static_cast<int>(ZoneColumn::minX))).toString(), "0.0");
    EXPECT_EQ(model.data(zone.siblingAtColumn(static_cast<int>(ZoneColumn::actions))).toString(), "None");
    EXPECT_TRUE(model.flags(zone.siblingAtColumn(static_cast<int>(ZoneColumn::maxY))) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(zone.siblingAtColumn(static_cast<int>(ZoneColumn::minZ))) & Qt::ItemIsEditable);
}

TEST_F(ZoneTreeTest, BoundsTakeTheRelativeEntryForTheRowTypedInAndStayWhenInvalid) {
    zones({"A/A1", "B"});
    expand("A");
    // Row 2 is B, while the text is typed into A1 in row 1. The edit has to follow the typed row
    // and move the selection there.
    tree_->selectRows({2});
    const auto a1 = named("A1");
    // "++10" adds to the stored bound: A1 ends at 2, so it becomes 12.
    tree_->model().setData(tree_->model().indexOf(*a1, static_cast<int>(ZoneColumn::maxX)), "++10");
    EXPECT_EQ(a1->maxX(), 12.0);
    EXPECT_EQ(selected(), Labels{"A1"}) << "the typed row ends selected alone";
    // "nan" and "inf" are refused along with plain junk, because a bound that is not finite could
    // not be compared with the parent's.
    for (const char* kept : {"++", "nan", "inf", "abc"}) {
        tree_->commitText(a1, ZoneColumn::maxX, kept);
        EXPECT_EQ(a1->maxX(), 12.0) << kept;
    }
    // Outside its parent A (0...10): stored, marked invalid and drawn red.
    EXPECT_FALSE(a1->valid());
    EXPECT_EQ(tree_->model().data(tree_->model().indexOf(*a1, 1), kTableCellTextColorRole).toString(), "PMRed");
    // "--10" takes the 10 off again, 12 - 10 = 2, which puts A1 back inside A and clears the red.
    tree_->commitText(a1, ZoneColumn::maxX, "--10");
    EXPECT_TRUE(a1->valid());
    EXPECT_EQ(tree_->model().data(tree_->model().indexOf(*a1, 1), kTableCellTextColorRole).toString(), "");
    // Six entries give six refreshes: the two that changed the bound and the four that were
    // refused.
    EXPECT_THAT(engine.only("refreshZones"), ElementsAre("refreshZones 1", "refreshZones 1", "refreshZones 1",
                                                         "refreshZones 1", "refreshZones 1", "refreshZones 1"));
}

TEST_F(ZoneTreeTest, DroppedZonesLandTogetherAtTheDropRowCountedBeforeTheMove) {
    zones({"Z1", "Z2", "Z3", "Z4", "Z5"});
    std::unique_ptr<QMimeData> data(drag({"Z1", "Z3"}));
    // Row 4 is the gap before Z5 in the old order. Z1 and Z3 leave from above it, so they land at
    // rows 2 and 3 and keep their order.
    ASSERT_TRUE(tree_->model().dropMimeData(data.get(), Qt::MoveAction, 4, 0, {}));
    EXPECT_EQ(shape(), (Labels{"Z2", "Z4", "Z1", "Z3", "Z5"}));
    EXPECT_EQ(rows(), (Labels{"Z2", "Z4", "Z1", "Z3", "Z5"}));
    EXPECT_EQ(store.saves.size(), 1u);
    // The zone checks and the engine follow 300 ms later.
    EXPECT_THAT(engine.calls, IsEmpty());
    // Moves the test clock on by the delay and runs the main queue. The save was made at once, but
    // the engine hears of the move just here, and once.
    dispatch::runFor(clock, {&main}, ZoneTreeController::kRefreshDelay);
    EXPECT_THAT(engine.calls, ElementsAre("refreshZones 1"));
}

TEST_F(ZoneTreeTest, ADropOntoAZoneMakesTheDraggedZonesItsFirstChildren) {
    zones({"A/A1", "B", "C"});
    RecordingZoneView view;
    tree_->setView(&view);
    std::unique_ptr<QMimeData> data(drag({"B", "C"}));
    // Row -1 with a valid parent is Qt's way of saying the drop fell on the item itself, not
    // between its rows.
    ASSERT_TRUE(tree_->model().dropMimeData(data.get(), Qt::MoveAction, -1, 0, at("A")));
    EXPECT_EQ(shape(), (Labels{"A/B,C,A1"}));
    // The target is expanded so that the zones dropped into it can be seen.
    EXPECT_THAT(view.expanded, ElementsAre("A"));
    // The view is a local and the controller outlives it, so it has to be taken off before the
    // test returns.
    tree_->setView(nullptr);
}

TEST_F(ZoneTreeTest, DropsIntoThemselvesOrBelowAZoneTheyDoNotFitAreRefused) {
    zones({"A/A1", "B/B1", "C"});
    struct Case {
        const char* name;
        Labels dragged;
        const char* target;
        bool accepted;
    };
    // The rule behind the cases is two levels at most: a child zone takes no children, and a zone
    // that has children can go only among the top-level rows. A childless zone or a child moves
    // freely, except into itself.
    const Case cases[] = {
        {"a zone into itself", {"C"}, "C", false},
        {"a zone into its own child", {"A"}, "A1", false},
        {"a parent into another zone", {"A"}, "C", false},
        {"anything into a child zone", {"C"}, "B1", false},
        {"a childless zone into a zone", {"C"}, "A", true},
        {"a parent among the top-level rows", {"A"}, "", true},
        {"a child among the top-level rows", {"B1"}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMimeData> data(drag(c.dragged));
        // Asking does not move anything, so all cases can share one tree.
        EXPECT_EQ(tree_->model().canDropMimeData(data.get(), Qt::MoveAction, 0, 0, at(c.target)), c.accepted);
    }
    // Only the outline's own private type, and only UUID lines of it, count.
    QMimeData plain;
    // The identifier is a real one of this tree, so it is the plain text type alone that gets the
    // drop refused.
    plain.setText(QString::fromStdString(named("C")->identifier().toString()));
    EXPECT_FALSE(tree_->model().canDropMimeData(&plain, Qt::MoveAction, 0, 0, {}));
    QMimeData foreign;
    // The first line is no UUID and is skipped; the second is well formed but belongs to no zone
    // here. The drop is still accepted and leaves the tree as it was.
    foreign.setData(kZoneIdentifiersMimeType,
                    "not an identifier\n" + QByteArray::fromStdString(Uuid::generate().toString()));
    ASSERT_TRUE(tree_->model().dropMimeData(&foreign, Qt::MoveAction, 0, 0, {}));
    EXPECT_EQ(shape(), (Labels{"A/A1", "B/B1", "C"})) << "nothing of this coordinate was named";
}

TEST_F(ZoneTreeTest, RemovingAZoneAnnouncesItsChildrenFirstEachAlreadyGoneFromItsParent) {
    alertPanel = &acting;
    zones({"A/A1,A2", "B"});  // A stays collapsed: its children have no rows on screen
    std::vector<std::size_t> belowWhenTold;
    // Notes how many zones are still below the removed one when the engine is told. A gives 0 and
    // not 2, as both children have been taken off by then.
    engine.onZoneRemoved = [&](const Zone& zone) { belowWhenTold.push_back(zone.allZones().size()); };
    tree_->selectRows({0});
    tree_->removeZones();
    EXPECT_THAT(engine.only("zoneRemoved"), ElementsAre("zoneRemoved A1", "zoneRemoved A2", "zoneRemoved A"));
    EXPECT_THAT(belowWhenTold, ElementsAre(0, 0, 0)) << "a child's universes are released once, with the child";
    EXPECT_EQ(shape(), Labels{"B"});
    EXPECT_THAT(selected(), IsEmpty()) << "the top row went";
    EXPECT_EQ(acting.shown.back().title, "Remove zone?");
}

TEST_F(ZoneTreeTest, AZoneAndItsChildSelectedTogetherGoOnceAndTheRowAboveIsSelected) {
    alertPanel = &acting;
    zones({"A", "B/B1", "C"});
    expand("B");
    // Removing B already takes B1 with it, so B1's own place in the selection must not lead to a
    // second announcement or a second save.
    tree_->selectRows({1, 2});  // B and B1
    tree_->removeZones();
    EXPECT_THAT(engine.only("zoneRemoved"), ElementsAre("zoneRemoved B1", "zoneRemoved B"));
    EXPECT_EQ(shape(), (Labels{"A", "C"}));
    EXPECT_EQ(selected(), Labels{"A"});
    EXPECT_EQ(store.saves.size(), 1u);
}

TEST_F(ZoneTreeTest, RemovalTargetsAreFoundAgainAfterTheQuestion) {
    alertPanel = &acting;
    zones({"A", "B"});
    // Both zones are selected when the question opens, so each is a target until the hook takes B
    // away.
    tree_->selectRows({0, 1});
    // While the alert is up, another window takes B away and the outline is read again.
    acting.during = [this] {
        // After this B can no longer be found by its identifier, so just A is removed and
        // announced.
        coordinate->rootZone()->setZones({named("A")});
        tree_->reloadKeepingRows();
    };
    tree_->removeZones();
    EXPECT_THAT(engine.only("zoneRemoved"), ElementsAre("zoneRemoved A"));

    acting.during = {};
    acting.answer = "Cancel";
    // Starts over with a coordinate that is not selected. tree_ was taken before this, so the call
    // below goes through the editor.
    given({1});
    forget();
    editor->zones().removeZones();
    EXPECT_THAT(engine.calls, IsEmpty()) << "no coordinate selected: nothing, not even a line";
}

TEST_F(ZoneTreeTest, ThePickerStoresOnlyIntoTheZoneItWasOpenedFor) {
    LogFolderFixture log;
    zones({"A", "B"});
    // The picker keeps the identifier and not the row or the zone, so its choice can be matched to
    // the zone when it arrives.
    const Uuid a = named("A")->identifier();
    // Choosing 0 is stored and saved like any other color; together with the choice of 10 that
    // makes the two saves below.
    tree_->zoneColorSelected(0, a);
    EXPECT_EQ(named("A")->colorIndex(), 0);
    tree_->zoneColorSelected(10, a);
    EXPECT_EQ(named("A")->colorIndex(), 10);
    EXPECT_EQ(named("B")->colorIndex(), 0);
    EXPECT_EQ(log.messages().back(), "[Settings] [Zone] A : ColorIndex : \"10\"");
    EXPECT_EQ(store.saves.size(), 2u);

    // The zone went while the picker was open: nothing is stored.
    coordinate->rootZone()->setZones({named("B")});
    // The identifier no longer matches a zone of the coordinate. The choice must not fall to B,
    // and the save count stays at 2.
    tree_->zoneColorSelected(3, a);
    EXPECT_EQ(store.saves.size(), 2u);

    // A show written elsewhere may hold an index off the palette: drawn as none, kept.
    named("B")->setColorIndex(14);
    // The index was set behind the controller's back, so the outline is read again before its cell
    // is checked.
    tree_->reloadKeepingRows();
    EXPECT_EQ(tree_->model().data(at("B"), kTableCellColorRole).toString(), "PMZoneNone");
    EXPECT_EQ(named("B")->colorIndex(), 14);
}

TEST_F(ZoneTreeTest, TheActionsButtonCountsTheZonesActions) {
    zones({"A"});
    // Two default actions are enough, as the button shows their number in brackets; a zone without
    // actions shows "None".
    named("A")->setActions({std::make_shared<ZoneAction>(), std::make_shared<ZoneAction>()});
    tree_->reloadKeepingRows();
    EXPECT_EQ(tree_->model().data(at("A").siblingAtColumn(static_cast<int>(ZoneColumn::actions))).toString(), "[2]");
}

}  // namespace
}  // namespace pelomar::test
