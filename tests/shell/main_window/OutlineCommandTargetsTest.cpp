/*
 * Checks how the outline's tree model changes the show, and which rows a command acts on. Inserts,
 * removals and moves go through ConversionTreeModel, which must update both its own rows and the
 * groups' child identifiers; each result is compared with a tree loaded afresh from the same root
 * and lists. The targeting tests turn a clicked row and selected rows into items or an insertion
 * point. The last tests cover picking objects by identifier and the order in which an added
 * conversion's universes reach the engine.
 */
#include "shell/main_window/OutlineCommandTargets.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/ConversionOutput.h"
#include "model/OutputSystemType.h"
#include "shell/main_window/ConversionTreeModel.h"
#include "shell/main_window/EngineFake.h"
#include "shell/main_window/OutlineTestTree.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

using test::allRows;
using test::conversion;
using test::group;
using test::labelOf;

// Walks the tree with an explicit stack and collects the identifiers of group nodes. The visiting
// order is not the outline's order, which does not matter because the result is a set. Used as the
// expanded set, it makes every row visible.
std::unordered_set<Uuid> everyGroup(const OutlineTree& tree) {
    std::unordered_set<Uuid> groups;
    std::vector<const OutlineNode*> stack(tree.topLevel().begin(), tree.topLevel().end());
    while (!stack.empty()) {
        const OutlineNode* node = stack.back();
        stack.pop_back();
        if (node->group) groups.insert(node->group->identifier);
        stack.insert(stack.end(), node->children.begin(), node->children.end());
    }
    return groups;
}

// root: [A: [a1, B: [b1]], c1, C: [c2, (unknown)]]
class OutlineStructureTest : public ::testing::Test {
protected:
    OutlineStructureTest() {
        test::coreApplication();
        root->setChildren({A->identifier, c1->identifier(), C->identifier});
        A->setChildren({a1->identifier(), B->identifier});
        B->setChildren({b1->identifier()});
        C->setChildren({c2->identifier(), unknown});
        // Loading comes after the children are set, because the rows are built from those
        // identifier lists.
        model.reload(root, groups, conversions);
    }

    const OutlineNode* find(const std::shared_ptr<ConversionGroup>& g) const { return model.tree().find(g->identifier); }
    const OutlineNode* find(const std::shared_ptr<Conversion>& c) const { return model.tree().find(c->identifier()); }
    // The model's tree must read as a fresh load of the show it changed.
    void expectInStepWithShow() const {
        const OutlineTree fresh(root, groups, conversions);
        EXPECT_EQ(allRows(model.tree()), allRows(fresh));
        for (const OutlineNode* node : model.tree().topLevel()) EXPECT_EQ(node->parent, nullptr);
    }

    test::LogFolderFixture logs;
    std::shared_ptr<ConversionGroup> root = group("Root"), A = group("A"), B = group("B"), C = group("C");
    std::shared_ptr<Conversion> a1 = conversion("a1"), b1 = conversion("b1"), c1 = conversion("c1"),
                                c2 = conversion("c2");
    // Belongs to no object in the lists. It gets no row but stays among C's children, so row
    // numbers and child positions differ there.
    Uuid unknown = Uuid::generate();
    ConversionGroupList groups{A, B, C};
    ConversionList conversions{a1, b1, c1, c2};
    ConversionTreeModel model;
    // Watches the model from before the first reload and aborts the run when the model breaks Qt's
    // rules for signals and indexes. It is declared after `model` because it reads it on
    // construction and has to be destroyed first.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(OutlineStructureTest, InsertsKeepTheShowAndTheRowsInStep) {
    auto n1 = conversion("n1"), n2 = conversion("n2");
    auto D = group("D");
    auto d1 = conversion("d1");
    D->setChildren({d1->identifier()});
    // The new objects join the lists before they are inserted, as the fresh tree used for
    // comparison finds objects only through these lists.
    conversions.insert(conversions.end(), {n1, n2, d1});
    groups.push_back(D);

    // Past C's last row: after its unknown identifier too.
    EXPECT_EQ(model.insertItems(find(C), 1, {{nullptr, n1}}, groups, conversions), 1u);
    EXPECT_EQ(C->children(), (std::vector<Uuid>{c2->identifier(), unknown, n1->identifier()}));
    // Both items go in at top-level row 1 in the order given, between A and c1, and the returned
    // count is the number inserted.
    EXPECT_EQ(model.insertItems(nullptr, 1, {{D, nullptr}, {nullptr, n2}}, groups, conversions), 2u);
    EXPECT_EQ(root->children(), (std::vector<Uuid>{A->identifier, D->identifier, n2->identifier(), c1->identifier(),
                                                   C->identifier}));
    expectInStepWithShow();
    EXPECT_EQ(allRows(model.tree()),
              (std::vector<std::string>{"A", ".a1", ".B", "..b1", "D", ".d1", "n2", "c1", "C", ".c2", ".n1"}));
    // An inserted group brings its children along: d1 was never passed as an item.
    EXPECT_EQ(model.rowCount(model.indexOf(D->identifier)), 1);

    // A group the outline holds already, the root itself, or a group twice: no second place.
    EXPECT_EQ(model.insertItems(find(C), 0, {{B, nullptr}, {root, nullptr}}, groups, conversions), 0u);
    auto E = group("E");
    groups.push_back(E);
    // The first E is placed and the second refused, so the count is 1 rather than 2.
    EXPECT_EQ(model.insertItems(find(C), 0, {{E, nullptr}, {E, nullptr}}, groups, conversions), 1u);
    // Rows go only into groups.
    EXPECT_EQ(model.insertItems(find(c1), 0, {{nullptr, n1}}, groups, conversions), 0u);
    expectInStepWithShow();
}

// Removal works on rows, so an identifier without a row survives: C loses c2 and keeps `unknown`.
// A removed group takes its nested rows with it, and a row number past the end changes nothing.
TEST_F(OutlineStructureTest, RemovalsTakeTheRowsAndTheirIdentifiersOnly) {
    model.removeItems(find(C), 0, 1);
    EXPECT_EQ(C->children(), (std::vector<Uuid>{unknown}));
    model.removeItems(nullptr, 0, 2);  // A with its subtree, c1
    EXPECT_EQ(root->children(), (std::vector<Uuid>{C->identifier}));
    expectInStepWithShow();
    EXPECT_EQ(find(B), nullptr);
    EXPECT_EQ(find(a1), nullptr);
    model.removeItems(nullptr, 5, 1);  // no such row
    EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(OutlineStructureTest, MovesWithinAndAcrossGroupsAndRefusesCycles) {
    struct Case {
        const char* name;
        std::function<bool()> move;
        bool moved;
        std::vector<std::string> rows;
    };
    // Each case starts from the tree the previous one left, so their order matters, and the
    // lambdas look their nodes up only when run. The target row is counted before the item is
    // taken out: A moves from row 0 to 2 and ends up at 1, between c1 and C. For c1 at row 1,
    // target 2 is therefore its own place, and the move reports false.
    const std::vector<Case> cases{
        {"down in its parent", [&] { return model.moveItem(*find(A), nullptr, 2); }, true,
         {"c1", "A", ".a1", ".B", "..b1", "C", ".c2"}},
        {"up in its parent", [&] { return model.moveItem(*find(C), nullptr, 0); }, true,
         {"C", ".c2", "c1", "A", ".a1", ".B", "..b1"}},
        {"onto its own place", [&] { return model.moveItem(*find(c1), nullptr, 2); }, false,
         {"C", ".c2", "c1", "A", ".a1", ".B", "..b1"}},
        {"into another group, at its end", [&] { return model.moveItem(*find(B), find(C), 1); }, true,
         {"C", ".c2", ".B", "..b1", "c1", "A", ".a1"}},
        {"into its own subtree", [&] { return model.moveItem(*find(C), find(B), 0); }, false,
         {"C", ".c2", ".B", "..b1", "c1", "A", ".a1"}},
        {"into itself", [&] { return model.moveItem(*find(B), find(B), 0); }, false,
         {"C", ".c2", ".B", "..b1", "c1", "A", ".a1"}},
        {"out to the top level", [&] { return model.moveItem(*find(b1), nullptr, 3); }, true,
         {"C", ".c2", ".B", "c1", "A", ".a1", "b1"}},
        {"into a conversion", [&] { return model.moveItem(*find(a1), find(c1), 0); }, false,
         {"C", ".c2", ".B", "c1", "A", ".a1", "b1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.move(), c.moved);
        EXPECT_EQ(allRows(model.tree()), c.rows);
        expectInStepWithShow();
    }
    // The unknown identifier stays with C, after the row it followed.
    EXPECT_EQ(C->children(), (std::vector<Uuid>{c2->identifier(), unknown, B->identifier}));
}

// rows: 0 A, 1 .a1, 2 .B, 3 ..b1, 4 c1, 5 C, 6 .c2 (C collapsed in some cases)
TEST_F(OutlineStructureTest, CommandTargetsFollowTheClickAndTheSelection) {
    std::unordered_set<Uuid> expanded = everyGroup(model.tree());
    const VisibleRows rows(model.tree(), expanded);
    auto labels = [](const std::vector<const OutlineNode*>& items) {
        std::vector<std::string> result;
        for (const OutlineNode* item : items) result.push_back(labelOf(*item));
        return result;
    };
    using Rows = std::vector<std::size_t>;
    // The selection comes as 5, 1, 3 and is returned in row order. A click inside the selection
    // stands for all of it, while a click on another row replaces it.
    EXPECT_EQ(labels(itemsForAction(rows, {std::nullopt, {5, 1, 3}})), (std::vector<std::string>{"a1", "b1", "C"}));
    EXPECT_EQ(labels(itemsForAction(rows, {3, {1, 3, 5}})), (std::vector<std::string>{"a1", "b1", "C"}));
    EXPECT_EQ(labels(itemsForAction(rows, {4, {1, 3, 5}})), (std::vector<std::string>{"c1"}));
    // A click below the last row falls back to the selection.
    EXPECT_EQ(labels(itemsForAction(rows, {40, {1}})), (std::vector<std::string>{"a1"}));
    EXPECT_TRUE(itemsForAction(rows, {}).empty());

    // Each function skips rows of the other kind and answers in row order, whereas rowsFor keeps
    // the order of the nodes it was given.
    EXPECT_EQ(conversionsAtRows(rows, Rows{5, 4, 0}), (ConversionList{c1}));
    EXPECT_EQ(groupsAtRows(rows, Rows{5, 4, 0}), (ConversionGroupList{A, C}));
    EXPECT_EQ(rowsFor(rows, {find(c2), find(A)}), (Rows{6, 0}));

    struct Case {
        const char* name;
        OutlinePointing pointing;
        bool collapseC;
        std::optional<InsertionPoint> point;
    };
    // An expanded group takes the item as its first child; a collapsed group or a conversion takes
    // it right after itself, in its parent. Collapsed C is top-level row 2, which gives position
    // 3. With several rows the bottom-most counts: of 4, 1 and 3 that is c1, top-level row 1,
    // hence position 2. Row 40 gives no point at all, though itemsForAction falls back to the
    // selection for the same click.
    const std::vector<Case> cases{
        {"nothing pointed at", {}, false, std::nullopt},
        {"expanded group", {std::nullopt, {5}}, false, InsertionPoint{find(C), 0}},
        {"collapsed group", {std::nullopt, {5}}, true, InsertionPoint{nullptr, 3}},
        {"conversion in a group", {std::nullopt, {3}}, false, InsertionPoint{find(B), 1}},
        {"bottom-most of the selection", {std::nullopt, {4, 1, 3}}, false, InsertionPoint{nullptr, 2}},
        {"clicked outside the selection", {1, {4}}, false, InsertionPoint{find(A), 1}},
        {"clicked inside the selection", {1, {1, 4}}, false, InsertionPoint{nullptr, 2}},
        {"clicked on no row", {40, {1}}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unordered_set<Uuid> shown = expanded;
        // Collapsing C hides only row 6 below it, so the row numbers used in the cases still hold.
        if (c.collapseC) shown.erase(C->identifier);
        EXPECT_EQ(insertionPoint(VisibleRows(model.tree(), shown), c.pointing, shown), c.point);
    }
}

// The identifiers ask for c before a, yet the result follows the object list, and an identifier
// that matches nothing is skipped.
TEST(ObjectsWithIdentifiers, KeepTheOrderOfTheObjects) {
    auto a = conversion("a"), b = conversion("b"), c = conversion("c");
    EXPECT_EQ(objectsWithIdentifiers(ConversionList{a, b, c}, {c->identifier(), a->identifier(), Uuid::generate()},
                                     [](const Conversion& x) { return x.identifier(); }),
              (ConversionList{a, c}));
}

TEST(AddConversionsToEngine, CountsUniversesInThenAsksForTheirLevelsReceiveFirst) {
    test::LogFolderFixture logs;
    auto sacn = conversion("sacn");
    sacn->setOutputSystemType(OutputSystemType::sAcn);
    sacn->setOutputUniverse(7);
    sacn->setOutputAddress(10);
    sacn->setDeskControl(true);
    sacn->setControlUniverse(3);
    using Calls = std::vector<std::pair<std::string, std::vector<std::uint16_t>>>;
    for (bool caches : {true, false}) {
        SCOPED_TRACE(caches ? "networking started" : "no output caches");
        test::EngineFake engine;
        engine.cachesPresent = caches;
        addConversionsToEngine({sacn}, &engine);
        // The control universe 3 and output universe 7 are both counted as inputs, and 7 as an
        // output as well. Levels are asked for after the counting, first for the inputs 3 and 7
        // and then for the output 7, which is why 7 appears twice. The calls are the same without
        // output caches; only `cached` stays empty.
        EXPECT_EQ(engine.calls, (Calls{{"input", {3, 7}}, {"output", {7}}, {"levels", {3, 7, 7}}}));
        EXPECT_EQ(engine.cached.size(), caches ? 1u : 0u);
        EXPECT_FALSE(sacn->changesInProgress());
    }
    addConversionsToEngine({sacn}, nullptr);  // no engine: nothing to reach
}

}  // namespace
}  // namespace pelomar
