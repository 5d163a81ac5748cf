/*
 * Tests the outline's data path: groups and conversions build an OutlineTree, VisibleRows flattens
 * it over a set of expanded groups, and SearchNavigator walks search results by their rows. Most
 * tests share one small show and compare whole lists of labels, with dots for depth, so a wrong
 * order or parent is visible in the failure. Edits to a tree are held to one rule: the changed
 * tree must equal one built afresh from the same groups. Repeated identifiers, cycles and unknown
 * children get cases of their own.
 */
#include "shell/main_window/OutlineTree.h"

#include <gtest/gtest.h>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "shell/main_window/OutlineSearch.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

std::shared_ptr<ConversionGroup> treeGroup(const std::string& label, bool expanded = false) {
    auto made = std::make_shared<ConversionGroup>();
    made->setLabel(label);
    made->setExpanded(expanded);
    return made;
}

std::shared_ptr<Conversion> treeConversion(const std::string& label, const std::string& notes = "") {
    auto made = std::make_shared<Conversion>(false);
    made->setLabel(label);
    made->setNotes(notes);
    return made;
}

std::vector<std::string> labels(const std::vector<std::shared_ptr<ConversionGroup>>& groups) {
    std::vector<std::string> result;
    for (const auto& g : groups) result.push_back(g->label());
    return result;
}

// root: [A: [a1, B: [b1]], c1, C: [c2]]
struct SmallShow {
    // Fully open, the rows are A 0, Spot 1 1, B 2, Wash 1 3, Lab 1 4, C 5 and AB 6; the row
    // numbers expected in the tests below come from this list.
    std::shared_ptr<ConversionGroup> root = treeGroup("Root"), A = treeGroup("A"), B = treeGroup("B"),
                                     C = treeGroup("C");
    std::shared_ptr<Conversion> a1 = treeConversion("Spot 1"), b1 = treeConversion("Wash 1", "cab"),
                                c1 = treeConversion("Lab 1"), c2 = treeConversion("AB");
    ConversionList conversions{a1, b1, c1, c2};
    // The groups and conversions are member initialisers, so their identifiers exist by the time
    // the children are listed here.
    SmallShow() {
        root->setChildren({A->identifier, c1->identifier(), C->identifier});
        A->setChildren({a1->identifier(), B->identifier});
        B->setChildren({b1->identifier()});
        // The generated identifier matches no group or conversion, which gives C a child that the
        // tree cannot resolve.
        C->setChildren({c2->identifier(), Uuid::generate()});
    }
    // The root is left out: the tree takes it separately and shows no row for it.
    ConversionGroupList groups() const { return {A, B, C}; }
};

std::vector<std::string> rowLabels(const VisibleRows& rows) {
    std::vector<std::string> result;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const OutlineNode& node = rows.at(i);
        result.push_back(std::string(node.depth, '.') + (node.group ? node.group->label() : node.conversion->label()));
    }
    return result;
}

TEST(VisibleRows, FlattenTheTreeOverTheExpandedGroups) {
    SmallShow s;
    const OutlineTree tree(s.root, s.groups(), s.conversions);
    const std::vector<std::pair<std::unordered_set<Uuid>, std::vector<std::string>>> cases{
        {{}, {"A", "Lab 1", "C"}},
        {{s.A->identifier}, {"A", ".Spot 1", ".B", "Lab 1", "C"}},
        {{s.B->identifier}, {"A", "Lab 1", "C"}},  // inside a collapsed group
        {{s.A->identifier, s.B->identifier, s.C->identifier},
         {"A", ".Spot 1", ".B", "..Wash 1", "Lab 1", "C", ".AB"}},  // an unknown child is left out
    };
    for (const auto& [expanded, expected] : cases) EXPECT_EQ(rowLabels(VisibleRows(tree, expanded)), expected);

    const VisibleRows rows(tree, {s.A->identifier});
    // With only A open the rows are A 0, Spot 1 1, B 2, so B has a row while b1, inside closed B,
    // has none.
    EXPECT_EQ(rows.rowOf(s.B->identifier), 2u);
    EXPECT_EQ(rows.rowOf(s.b1->identifier()), std::nullopt);
    // The conversions are given in the order of B, C, A, yet the groups come back as A, B, C.
    EXPECT_EQ(labels(tree.groupsHolding({s.b1, s.c2, s.a1})), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(OutlineTree, AnInsertNumbersTheLaterSiblingsAndKeepsEachFirstPlace) {
    SmallShow s;
    OutlineTree tree(s.root, s.groups(), s.conversions);
    // A new group with a conversion of its own, between A and c1.
    std::shared_ptr<ConversionGroup> D = treeGroup("D");
    std::shared_ptr<Conversion> d1 = treeConversion("Pin 1");
    D->setChildren({d1->identifier()});
    ConversionGroupList groups = s.groups();
    // The insert is handed lists that already hold D and d1, since D's own child is resolved from
    // its identifier.
    groups.push_back(D);
    ConversionList conversions = s.conversions;
    conversions.push_back(d1);
    tree.insert(nullptr, 1, {{D, nullptr}}, groups, conversions);
    EXPECT_EQ(rowLabels(VisibleRows(tree, {D->identifier})), (std::vector<std::string>{"A", "D", ".Pin 1", "Lab 1", "C"}));
    // Lab 1 and C shift from 1 and 2 to 2 and 3; an index left stale would show here.
    for (std::size_t i = 0; i < tree.topLevel().size(); ++i) EXPECT_EQ(tree.topLevel()[i]->indexInParent, i);
    ASSERT_NE(tree.find(d1->identifier()), nullptr);
    EXPECT_EQ(tree.find(d1->identifier())->parent, tree.find(D->identifier));
    EXPECT_EQ(tree.find(d1->identifier())->depth, 1u);

    // A conversion the tree holds already, inserted before its place: the new place is first.
    tree.insert(nullptr, 0, {{nullptr, s.c1}}, groups, conversions);
    // c1 now stands at the top level twice, and find must answer with the earlier place although
    // the later one was there first.
    EXPECT_EQ(tree.find(s.c1->identifier()), tree.topLevel().front());
    for (std::size_t i = 0; i < tree.topLevel().size(); ++i) EXPECT_EQ(tree.topLevel()[i]->indexInParent, i);
}

// Every place as the tree numbers it: depth, parent, index, and whether it is its
// identifier's first place; a changed tree must read as one built afresh from its groups.
std::vector<std::string> places(const OutlineTree& tree) {
    std::vector<std::string> result;
    std::vector<const OutlineNode*> stack(tree.topLevel().rbegin(), tree.topLevel().rend());
    while (!stack.empty()) {
        const OutlineNode* node = stack.back();
        stack.pop_back();
        const std::string label = node->group ? node->group->label() : node->conversion->label();
        const std::string parent = node->parent ? node->parent->group->label() : "-";
        result.push_back(std::string(node->depth, '.') + label + " in " + parent + " #" +
                         std::to_string(node->indexInParent) + (tree.find(node->identifier()) == node ? "" : " again"));
        // Ties the numbering to the lists: a node must be found at its own index among its
        // parent's children. A null parent asks for the top level.
        EXPECT_EQ(tree.childrenOf(node->parent)[node->indexInParent], node);
        stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
    }
    return result;
}

TEST(OutlineTree, RemovalsAndMovesNumberTheTreeAsAFreshBuildWould) {
    // With c1 also listed in B, a removal or a move can change which place of it comes first.
    for (const bool repeated : {false, true}) {
        SCOPED_TRACE(repeated ? "an identifier in two places" : "each identifier once");
        SmallShow s;
        // B comes before the top-level c1, so c1's first place starts out inside B. Moving B into
        // C, which follows c1, makes the top-level place the first.
        if (repeated) s.B->setChildren({s.b1->identifier(), s.c1->identifier()});
        // Built once per run and then only edited, so an error in one step carries into the
        // comparisons after it.
        OutlineTree tree(s.root, s.groups(), s.conversions);
        // Reads the children the groups have at the time of the call, so each step must change the
        // groups as well as the tree before comparing.
        auto fresh = [&] { return places(OutlineTree(s.root, s.groups(), s.conversions)); };
        auto without = [](std::vector<Uuid> list, std::size_t index) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
            return list;
        };

        // B (holding b1) into C, before c2: depths change below it.
        const OutlineNode* B = tree.find(s.B->identifier);
        s.A->setChildren(without(s.A->children(), 1));
        s.C->setChildren({s.B->identifier, s.c2->identifier()});
        // The tree is now A: [a1], c1, C: [B, c2]. B goes from depth 1 to 1 under a new parent,
        // and its siblings in both groups are numbered again.
        tree.move(B, tree.find(s.C->identifier), 0);
        EXPECT_EQ(places(tree), fresh());

        // c1 from the top level to the end of A, then A's first row to the top.
        s.root->setChildren({s.A->identifier, s.C->identifier});
        s.A->setChildren({s.a1->identifier(), s.c1->identifier()});
        // c1 is the second top-level row, and index 1 puts it after a1, the only row A has left.
        tree.move(tree.topLevel()[1], tree.find(s.A->identifier), 1);
        EXPECT_EQ(places(tree), fresh());
        s.A->setChildren({s.c1->identifier()});
        s.root->setChildren({s.a1->identifier(), s.A->identifier, s.C->identifier});
        // a1 leaves A for the front of the top level, so c1 becomes A's first row and A itself
        // moves to index 1.
        tree.move(tree.find(s.A->identifier)->children[0], nullptr, 0);
        EXPECT_EQ(places(tree), fresh());

        // C with B and b1 inside it, then A's only row.
        s.root->setChildren({s.a1->identifier(), s.A->identifier});
        // Takes one row at index 2 of the top level: a1 is 0, A is 1 and C is 2. Everything below
        // C must leave the lookup too, as the finds below check.
        tree.remove(nullptr, 2, 1);
        EXPECT_EQ(places(tree), fresh());
        EXPECT_EQ(tree.find(s.b1->identifier()), nullptr);
        EXPECT_EQ(tree.find(s.C->identifier), nullptr);
        EXPECT_EQ(tree.repeatsIdentifiers(), false) << "the second place of c1 went with B";
        s.A->setChildren({});
        tree.remove(tree.find(s.A->identifier), 0, 1);
        EXPECT_EQ(places(tree), fresh());
        // Holds in both runs, because the extra place of c1 inside B was already removed with C.
        EXPECT_EQ(tree.find(s.c1->identifier()), nullptr);
    }
}

TEST(VisibleRows, AnIdentifierInTwoPlacesHasTheRowOfItsFirstShownPlace) {
    SmallShow s;
    s.B->setChildren({s.b1->identifier(), s.c1->identifier()});  // c1 inside B and at the top level
    const OutlineTree tree(s.root, s.groups(), s.conversions);
    ASSERT_TRUE(tree.repeatsIdentifiers());
    // The row depends on what is open: with all closed the rows are A 0, Lab 1 1. With A and B
    // open, the place inside B comes at row 4, ahead of the top-level one at 5.
    EXPECT_EQ(VisibleRows(tree, {}).rowOf(s.c1->identifier()), 1u) << "B closed: the top-level place";
    EXPECT_EQ(VisibleRows(tree, {s.A->identifier, s.B->identifier}).rowOf(s.c1->identifier()), 4u) << "inside B";
    EXPECT_EQ(VisibleRows(tree, {}).rowOf(s.b1->identifier()), std::nullopt);

    // Without c1 in the list its identifier resolves to nothing, so both of its places vanish and
    // no identifier is repeated. C then moves up to row 4, straight after Wash 1.
    const OutlineTree once(s.root, s.groups(), ConversionList{s.a1, s.b1, s.c2});  // c1 is no conversion
    ASSERT_FALSE(once.repeatsIdentifiers());
    const VisibleRows rows(once, {s.A->identifier, s.B->identifier});
    EXPECT_EQ(rows.rowOf(s.b1->identifier()), 3u);
    EXPECT_EQ(rows.rowOf(s.C->identifier), 4u);
    EXPECT_EQ(rows.rowOf(s.c2->identifier()), std::nullopt) << "inside closed C";
    EXPECT_EQ(rows.rowOf(s.c1->identifier()), std::nullopt) << "no place";
}

TEST(VisibleRows, AGroupListedInsideItselfIsShownOnceAndLoggedOnce) {
    // Must exist before the tree is built, so that the messages from the build are caught.
    test::LogFolderFixture log;
    SmallShow s;
    // Two bad entries, B's own parent and B itself: both are left out of the rows, yet only one
    // error is expected for them.
    s.B->setChildren({s.b1->identifier(), s.A->identifier, s.B->identifier});
    const OutlineTree tree(s.root, s.groups(), s.conversions);
    EXPECT_EQ(rowLabels(VisibleRows(tree, {s.A->identifier, s.B->identifier})),
              (std::vector<std::string>{"A", ".Spot 1", ".B", "..Wash 1", "Lab 1", "C"}));
    const auto messages = log.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("[Error]") != std::string::npos; }),
              1);
}

TEST(ExpansionOrder, OpensAncestorsFirstAndOnlyFlaggedGroups) {
    // root: [A: [B: [C]], D: [E]]
    auto root = treeGroup("Root"), A = treeGroup("A"), B = treeGroup("B"), C = treeGroup("C"), D = treeGroup("D"),
         E = treeGroup("E");
    root->setChildren({A->identifier, D->identifier});
    A->setChildren({B->identifier});
    B->setChildren({C->identifier});
    D->setChildren({E->identifier});
    struct Case {
        std::vector<std::shared_ptr<ConversionGroup>> flagged;
        std::vector<std::string> expected;
    };
    // Height counts the levels of groups below: A has two, B and D have one, C and E none. Higher
    // groups come first, so B, D, C, E puts D before C although they sit in different branches.
    const std::vector<Case> cases{
        {{}, {}},
        {{C, A, B}, {"A", "B", "C"}},
        {{C}, {"C"}},            // clear ancestors are not expanded
        {{E, C, D, B}, {"B", "D", "C", "E"}},  // equal heights keep the order first recorded
        {{root}, {}},            // the root is not in the group list
        {{root, C}, {"Root", "C"}},  // as an ancestor, for its own flag
    };
    for (const Case& c : cases) {
        // The groups are shared by the cases, so flags left from the case before must be cleared,
        // the root's included.
        for (const auto& g : {root, A, B, C, D, E}) g->setExpanded(false);
        for (const auto& g : c.flagged) g->setExpanded(true);
        // Stored order C, B, A, E, D: each group meets its ancestors above it.
        EXPECT_EQ(labels(expansionOrder(root, {C, B, A, E, D})), c.expected);
    }
}

TEST(ExpansionOrder, AnUnlistedGroupAndACycleStillTerminate) {
    auto root = treeGroup("Root"), A = treeGroup("A", true), B = treeGroup("B", true), loose = treeGroup("Loose", true);
    A->setChildren({B->identifier});
    B->setChildren({A->identifier});
    root->setChildren({A->identifier});
    // A and B are each the other's child, so following parents without a stop would never end. The
    // loose group has no parent, and is still returned, after the others although it was passed
    // first.
    EXPECT_EQ(labels(expansionOrder(root, {loose, A, B})), (std::vector<std::string>{"A", "B", "Loose"}));
}

TEST(SearchMatcher, IgnoresCaseInLabelsThenNotes) {
    SmallShow s;
    // Wash 1 matches only through its notes, "cab"; the others match by label. Results keep the
    // order of the conversion list.
    EXPECT_EQ(conversionsMatchingText(s.conversions, "ab"), (ConversionList{s.b1, s.c1, s.c2}));
    EXPECT_EQ(conversionsMatchingText(s.conversions, "SPOT"), (ConversionList{s.a1}));
    EXPECT_TRUE(conversionsMatchingText(s.conversions, "zz").empty());
    // The label starts with a capital É and the search with a small é, which differ in their UTF-8
    // bytes, so folding ASCII letters alone would miss it.
    auto accented = treeConversion("\xC3\x89tage");  // "Étage"
    EXPECT_EQ(conversionsMatchingText({accented}, "\xC3\xA9t"), (ConversionList{accented}));
    // The shadow of a pair has no row to walk to, so it is neither found nor counted.
    auto shadow = std::make_shared<Conversion>(true);
    shadow->setLabel("Lab 1");
    EXPECT_EQ(conversionsMatchingText({s.c1, shadow}, "lab"), (ConversionList{s.c1}));
}

TEST(SearchNavigator, WrapsBothWaysOverTheResults) {
    SmallShow s;
    const OutlineTree tree(s.root, s.groups(), s.conversions);
    const VisibleRows rows(tree, {s.A->identifier, s.B->identifier, s.C->identifier});
    SearchNavigator navigator;
    // The results sit at rows 3, 4 and 6, and a new search starts on the first of them.
    navigator.search(s.conversions, "ab", false, rows);  // Wash 1, Lab 1, AB
    EXPECT_EQ(navigator.resultsCountText(), "3 results found");
    // The buttons need both edit mode and more than one result, as the single match further down
    // shows.
    EXPECT_TRUE(navigator.findButtonsEnabled(Device::DisplayMode::edit));
    EXPECT_FALSE(navigator.findButtonsEnabled(Device::DisplayMode::show));
    EXPECT_EQ(navigator.currentRow(rows), 3u);
    EXPECT_EQ(navigator.previous(rows), 6u) << "before the first: the last";
    EXPECT_EQ(navigator.next(rows), 3u) << "after the last: the first";
    EXPECT_EQ(navigator.next(rows), 4u);
    EXPECT_EQ(navigator.allRows(rows), (std::vector<std::size_t>{3, 4, 6}));

    navigator.search(s.conversions, "lab", false, rows);
    EXPECT_EQ(navigator.resultsCountText(), "1 results found") << "the plural for one as well";
    EXPECT_FALSE(navigator.findButtonsEnabled(Device::DisplayMode::edit)) << "one result";
    // With one result, wrapping either way lands on the same row, so both directions answer 4.
    EXPECT_EQ(navigator.next(rows), 4u);
    EXPECT_EQ(navigator.previous(rows), 4u);
}

TEST(SearchNavigator, VisibleOnlyAndRowlessResultsSelectNothing) {
    SmallShow s;
    const OutlineTree tree(s.root, s.groups(), s.conversions);
    const VisibleRows collapsed(tree, {});
    SearchNavigator navigator;
    // With every group closed the rows are A, Lab 1 and C, so of the three matches only Lab 1
    // remains.
    navigator.search(s.conversions, "ab", true, collapsed);
    EXPECT_EQ(navigator.results(), (ConversionList{s.c1})) << "matches in collapsed groups are not results";

    navigator.search(s.conversions, "ab", false, collapsed);
    EXPECT_EQ(navigator.results().size(), 3u);
    EXPECT_EQ(navigator.currentRow(collapsed), std::nullopt) << "Wash 1 has no row: nothing selected, no scroll";
    // Steps go through the results, not the rows: the second result, Lab 1, is at row 1. The
    // third, AB, is inside closed C, so that step gives no row instead of skipping on.
    EXPECT_EQ(navigator.next(collapsed), 1u);
    EXPECT_EQ(navigator.next(collapsed), std::nullopt);
    EXPECT_EQ(navigator.allRows(collapsed), (std::vector<std::size_t>{1}));

    for (const std::string text : {"", "nothing at all"}) {
        navigator.search(s.conversions, text, false, collapsed);
        EXPECT_EQ(navigator.resultsCountText(), "0 results found") << "a cleared field counts none";
        EXPECT_EQ(navigator.next(collapsed), std::nullopt);
        EXPECT_EQ(navigator.previous(collapsed), std::nullopt);
        // With no results there is nothing to wrap over, so stepping either way must leave the
        // position at 0.
        EXPECT_EQ(navigator.position(), 0u);
        EXPECT_TRUE(navigator.allRows(collapsed).empty());
    }
}

}  // namespace
}  // namespace pelomar
