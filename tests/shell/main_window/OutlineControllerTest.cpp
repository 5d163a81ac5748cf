/*
 * Drives OutlineController through its public calls against FakeViews, then reads back the
 * selections, expansions, scrolls and texts the fake recorded. The fixtures build a small tree of
 * groups and conversions, let FakeViews read rows from it, and hand the controller a bundle of
 * views, device and callbacks. In the first fixture the callbacks append to members, so a test can
 * count saves and inspect published lists. The second feeds the same controller to free functions
 * that select conversions by matching values. Rows inside a collapsed group do not count as
 * visible, so many results depend on which groups a test has opened.
 */
#include "shell/main_window/OutlineController.h"

#include <gtest/gtest.h>

#include <map>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "shell/ShellFixture.h"
#include "shell/main_window/ActiveConversionsModel.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/main_window/OutlineFakeViews.h"
#include "shell/main_window/SelectMatching.h"

namespace pelomar {
namespace {

using test::FakeViews;

std::shared_ptr<ConversionGroup> outlineGroup(const std::string& label) {
    auto made = std::make_shared<ConversionGroup>();
    made->setLabel(label);
    return made;
}

// The constructor argument false makes an ordinary conversion; the shadow in the active list test
// is built with true.
std::shared_ptr<Conversion> outlineConversion(const std::string& label) {
    auto made = std::make_shared<Conversion>(false);
    made->setLabel(label);
    return made;
}

// root: [A: [a1, B: [b1]], c1]
class OutlineControllerTest : public test::ShellFixture {
protected:
    // Returns a bool so that it can initialise a member. Members initialise in declaration order,
    // so it runs after the groups and conversions exist and before the tree is built from them.
    bool wire() {
        root->setChildren({A->identifier, c1->identifier()});
        A->setChildren({a1->identifier(), B->identifier});
        B->setChildren({b1->identifier()});
        return true;
    }

    std::shared_ptr<ConversionGroup> root = outlineGroup("Root"), A = outlineGroup("A"), B = outlineGroup("B");
    std::shared_ptr<Conversion> a1 = outlineConversion("Spot 1"), b1 = outlineConversion("Wash 1"),
                                c1 = outlineConversion("Wash 2");
    ConversionList conversions{a1, b1, c1};
    // Must stay between the conversions and the tree: moved below it, the tree would be built from
    // groups whose child lists are still empty.
    bool wired = wire();
    OutlineTree tree{root, {A, B}, conversions};
    FakeViews views{tree};
    int saves = 0;
    std::vector<ConversionList> published;
    std::vector<std::pair<std::int64_t, bool>> summaries;
    // The first three callbacks record what the controller reports; the last hands it a fresh copy
    // of the list on request. They capture this, and the controller is declared last so the
    // members they touch are constructed before it and destroyed after it.
    OutlineController controller{{views, device, [this] { ++saves; },
                                  [this](ConversionList list) { published.push_back(std::move(list)); },
                                  [this](std::int64_t count, bool recount) { summaries.emplace_back(count, recount); },
                                  [this] { return conversions; }}};
};

// The flag on the group decides whether there is anything to save. Opening in Edit sets it and
// counts one save, repeating from Show finds it set and stays at 1, and closing from Show brings
// the count to 2.
TEST_F(OutlineControllerTest, ExpandingMirrorsIntoTheOtherTreeAndSavesOnlyOnAChange) {
    const OutlineNode& a = *tree.find(A->identifier);
    controller.groupExpansionChanged(Outline::edit, a, true);
    EXPECT_TRUE(A->expanded());
    EXPECT_TRUE(views.expanded[Outline::show].contains(A->identifier));
    EXPECT_EQ(saves, 1);
    // The mirrored notification, and a restored group, find the flag set already.
    controller.groupExpansionChanged(Outline::show, a, true);
    EXPECT_EQ(saves, 1);
    controller.groupExpansionChanged(Outline::show, a, false);
    EXPECT_FALSE(A->expanded());
    EXPECT_FALSE(views.expanded[Outline::edit].contains(A->identifier));
    EXPECT_EQ(saves, 2);
    controller.groupExpansionChanged(Outline::edit, *tree.find(c1->identifier()), true);
    EXPECT_EQ(saves, 2) << "a conversion row is no group";
}

TEST_F(OutlineControllerTest, SelectionPublishesConversionsOfTheCurrentModeAndCountsOnlyInEdit) {
    // Two rows are selected but A is a group, so the published list is just c1 and the count in
    // the summary is 1, not 2.
    views.selection[Outline::edit] = {A->identifier, c1->identifier()};
    controller.selectionChanged(Outline::edit);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.back(), (ConversionList{c1}));
    EXPECT_EQ(summaries.back(), std::make_pair(std::int64_t{1}, false));

    views.selection[Outline::edit] = {A->identifier};
    controller.selectionChanged(Outline::show);
    EXPECT_TRUE(published.back().empty()) << "group rows alone publish an empty selection";
    EXPECT_EQ(summaries.size(), 1u) << "the Show outline leaves the summary alone";
}

// Going from Active to Show matches rows by identifier, not by number. b1 is row 0 of the Active
// list, while row 0 of the Show tree is A; with both groups open b1 is row 3, after A, a1 and B.
TEST_F(OutlineControllerTest, ShiftCarriesTheActiveSelectionIntoShowExpandingItsGroups) {
    device.setDisplayMode(Device::DisplayMode::active);
    views.active = {b1, c1};
    views.selection[Outline::active] = {b1->identifier()};
    controller.changeDisplayMode(Device::DisplayMode::show, true);
    EXPECT_EQ(device.displayMode(), Device::DisplayMode::show);
    // Outer group before inner: B has no visible row until A is open, and b1 none until B is.
    EXPECT_EQ(views.expansions, (std::vector<std::pair<Outline, Uuid>>{{Outline::show, A->identifier},
                                                                        {Outline::show, B->identifier}}));
    EXPECT_EQ(views.selection[Outline::show], (std::vector<Uuid>{b1->identifier()}));
    EXPECT_EQ(views.scrolled.back(), std::make_pair(Outline::show, b1->identifier()));
    EXPECT_EQ(published.back(), (ConversionList{b1}));
    // One conversion is selected, yet the count is 0: outside Edit the selection is not counted,
    // and the flag asks for a recount instead.
    EXPECT_EQ(summaries.back(), std::make_pair(std::int64_t{0}, true));
    // The new mode must reach the stored device as well as the one in memory.
    EXPECT_EQ(storedDevice()->displayMode(), Device::DisplayMode::show);
    EXPECT_TRUE(logged("[User] [Button] Display Mode show"));
}

TEST_F(OutlineControllerTest, ModeChangesCarryRowsBetweenTreesOnlyWithShiftAndNeverIntoActive) {
    // With A open the Edit rows are A, a1, B, c1, numbered from 0, which puts B at 2. Show starts
    // with A closed and has just A and c1, rows 0 and 1.
    views.expanded[Outline::edit] = {A->identifier};
    views.selection[Outline::edit] = {B->identifier};  // row 2
    controller.changeDisplayMode(Device::DisplayMode::show, false);
    EXPECT_TRUE(views.selection[Outline::show].empty());
    controller.changeDisplayMode(Device::DisplayMode::edit, false);
    // Row 2 of the Show outline, whose A is collapsed, is nothing: the row numbers carry.
    controller.changeDisplayMode(Device::DisplayMode::show, true);
    EXPECT_TRUE(views.selection[Outline::show].empty());
    // With A open in both trees row 2 is B in each, so the same shift now lands on it. Edit kept
    // its own selection through the earlier changes, which is why it need not be set again.
    views.expanded[Outline::show] = {A->identifier};
    controller.changeDisplayMode(Device::DisplayMode::edit, false);
    controller.changeDisplayMode(Device::DisplayMode::show, true);
    EXPECT_EQ(views.selection[Outline::show], (std::vector<Uuid>{B->identifier}));
    // Shift is held here too, but Active is a flat list without group rows, and nothing is carried
    // into it.
    controller.changeDisplayMode(Device::DisplayMode::active, true);
    EXPECT_TRUE(views.selection[Outline::active].empty());
    const std::size_t shown = views.modes.size();
    controller.changeDisplayMode(Device::DisplayMode::active, true);
    EXPECT_EQ(views.modes.size(), shown) << "the current mode again does nothing";
}

TEST_F(OutlineControllerTest, SearchExpandsOrKeepsVisibleAndNavigationWithoutResultsDoesNothing) {
    // The second argument limits the search to visible rows. Matching ignores case, so "wash" fits
    // both Wash labels, but with A closed c1 is the single hit. One hit leaves nowhere to step to,
    // so the find buttons stay disabled.
    controller.searchForText("wash", true);  // Wash 1 sits in collapsed groups
    EXPECT_EQ(controller.search().results(), (ConversionList{c1}));
    EXPECT_EQ(views.findText, "1 results found");
    EXPECT_FALSE(views.findEnabled);
    EXPECT_EQ(views.selection[Outline::edit], (std::vector<Uuid>{c1->identifier()}));

    // Without the limit the hits come in tree order, b1 then c1. The first is selected at once,
    // which means opening the groups around it.
    controller.searchForText("wash", false);
    EXPECT_EQ(controller.search().results(), (ConversionList{b1, c1}));
    EXPECT_TRUE(views.expanded[Outline::edit].contains(B->identifier));
    EXPECT_EQ(views.selection[Outline::edit], (std::vector<Uuid>{b1->identifier()}));
    EXPECT_TRUE(views.findEnabled);
    // The position runs 0 to 1, wraps to 0, then steps back and wraps to 1. Selecting all hits
    // afterwards leaves it at 1, and the next steps rely on that.
    controller.findNext();
    EXPECT_EQ(views.selection[Outline::edit], (std::vector<Uuid>{c1->identifier()}));
    controller.findNext();  // wraps
    EXPECT_EQ(views.selection[Outline::edit], (std::vector<Uuid>{b1->identifier()}));
    controller.findPrevious();
    EXPECT_EQ(views.selection[Outline::edit], (std::vector<Uuid>{c1->identifier()}));
    controller.findAll();
    EXPECT_EQ(views.selection[Outline::edit], (std::vector<Uuid>{b1->identifier(), c1->identifier()}));

    // A result whose row has since gone: nothing is selected and nothing scrolls.
    views.expanded[Outline::edit].erase(A->identifier);
    const std::size_t scrolls = views.scrolled.size();
    const auto selected = views.selection[Outline::edit];
    // The position still moves to 0 although that hit has no row. The following step back
    // therefore wraps to 1 and reaches c1 rather than trying the hidden hit again.
    controller.findPrevious();  // Wash 1, inside the collapsed A
    EXPECT_EQ(views.scrolled.size(), scrolls);
    EXPECT_EQ(views.selection[Outline::edit], selected);
    controller.findPrevious();  // Wash 2, still a top-level row
    EXPECT_EQ(views.scrolled.size(), scrolls + 1);

    // All while every result sits in a collapsed group: nothing is left selected, so a
    // Delete that follows has no row to act on that was not found.
    controller.searchForText("wash 1", false);  // inside B inside A
    views.expanded[Outline::edit].clear();
    // c1 is selected by hand and does not match "wash 1". Had the old selection been kept when no
    // hit is visible, c1 would survive here.
    views.selection[Outline::edit] = {c1->identifier()};
    views.scrolled.clear();
    controller.findAll();
    EXPECT_TRUE(views.selection[Outline::edit].empty());
    EXPECT_TRUE(views.scrolled.empty());

    controller.searchForText("", false);
    EXPECT_EQ(views.findText, "0 results found") << "a cleared field counts none";
    views.selection[Outline::edit] = {c1->identifier()};
    // With an empty result list, stepping must return before computing a position and leave the
    // selection alone, while selecting all replaces it with the empty set.
    controller.findNext();
    controller.findPrevious();
    EXPECT_EQ(views.selection[Outline::edit], (std::vector<Uuid>{c1->identifier()})) << "no result to move to";
    controller.findAll();
    EXPECT_TRUE(views.selection[Outline::edit].empty()) << "All with no result selects nothing";
    EXPECT_TRUE(views.scrolled.empty());
}

TEST_F(OutlineControllerTest, TheColumnsButtonLogsAndPicksTheMenuOfTheModesFamily) {
    const std::pair<Device::DisplayMode, OutlineColumns::Family> cases[]{
        {Device::DisplayMode::edit, OutlineColumns::Family::edit},
        {Device::DisplayMode::show, OutlineColumns::Family::showActive},
        {Device::DisplayMode::active, OutlineColumns::Family::showActive},
    };
    for (const auto& [mode, family] : cases) {
        // The mode is set straight on the device, so the controller has to read it at each press
        // rather than remember the last change it made itself.
        device.setDisplayMode(mode);
        EXPECT_EQ(controller.showColumnsMenu(), family);
    }
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[User] [Button] Columns"), 3);
}

TEST_F(OutlineControllerTest, TheSelectMenuLogsAsItOpens) {
    controller.showSelectMenu();
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[User] [Button] Select"), 1);
}

// Desk state counts only under desk control. desk is under control and switched off there, so it
// drops out; deskOn is switched on and stays; plain also has the desk flag off but is not under
// control, so it stays. off fails on its own enabled flag. The result keeps the order of the
// input.
TEST(ActiveConversions, ListsEnabledConversionsInShowOrderWithoutShadows) {
    auto plain = outlineConversion("plain"), off = outlineConversion("off"), desk = outlineConversion("desk"),
         deskOn = outlineConversion("deskOn");
    auto shadow = std::make_shared<Conversion>(true);
    off->setEnabled(false);
    desk->setDeskControl(true);
    desk->setDeskEnabled(false);
    deskOn->setDeskControl(true);
    deskOn->setDeskEnabled(true);
    plain->setDeskEnabled(false);
    for (const auto& c : {plain, desk, deskOn, shadow}) c->setEnabled(true);
    EXPECT_EQ(activeConversions({deskOn, off, shadow, desk, plain}), (ConversionList{deskOn, plain}));
}

// root: [G: [p (pan/tilt, shadow at 1/12), y], x, q (pair, its shadow on 1/10), w]
class SelectMatchingTest : public test::ShellFixture {
protected:
    // The outputs separate the ways to match. q's own output is 5/5, so it can match 1/10 only
    // through its shadow, and w shares address 10 but sits in universe 2. The shadows are added to
    // no group and so have no row.
    bool wire() {
        p->setOutputUniverse(1);
        p->setOutputAddress(10);
        pShadow->setOutputUniverse(1);
        pShadow->setOutputAddress(12);
        x->setOutputUniverse(1);
        x->setOutputAddress(12);
        y->setOutputUniverse(1);
        y->setOutputAddress(10);
        q->setOutputUniverse(5);
        q->setOutputAddress(5);
        qShadow->setOutputUniverse(1);
        qShadow->setOutputAddress(10);
        w->setOutputUniverse(2);
        w->setOutputAddress(10);
        root->setChildren({G->identifier, x->identifier(), q->identifier(), w->identifier()});
        G->setChildren({p->identifier(), y->identifier()});
        return true;
    }

    std::vector<Uuid> selected(Outline outline = Outline::edit) { return views.selection[outline]; }

    std::shared_ptr<ConversionGroup> root = outlineGroup("Root"), G = outlineGroup("G");
    // The linked pair comes back as primary first, shadow second; the primary stands for both in
    // the tree and in selections.
    std::pair<std::shared_ptr<Conversion>, std::shared_ptr<Conversion>> pPair =
        Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, nullptr, nullptr, nullptr, nullptr, 0, {});
    std::pair<std::shared_ptr<Conversion>, std::shared_ptr<Conversion>> qPair =
        Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, nullptr, nullptr, nullptr, nullptr, 0, {});
    std::shared_ptr<Conversion> p = pPair.first, pShadow = pPair.second, q = qPair.first, qShadow = qPair.second;
    std::shared_ptr<Conversion> x = outlineConversion("x"), y = outlineConversion("y"), w = outlineConversion("w");
    // Includes the shadows, since matching has to see their outputs. Its order also sets the order
    // of the results.
    ConversionList conversions{p, x, y, q, w, pShadow, qShadow};
    bool wired = wire();
    OutlineTree tree{root, {G}, conversions};
    FakeViews views{tree};
    OutlineController controller{{views, device, [] {}, [](ConversionList) {}, [](std::int64_t, bool) {},
                                  [this] { return conversions; }}};
};

TEST_F(SelectMatchingTest, OutputAddressLooksThroughBothHalvesAndSelectsPairsByTheirPrimary) {
    // Tag 2 matches by output address and may open groups; tag 22 is the same match limited to
    // visible rows. The selection follows the order of the conversion list, p, x, y, q, and not
    // the tree, where y comes before x.
    selectMatchingConversions(controller, 2, {p}, conversions);
    EXPECT_TRUE(views.expanded[Outline::edit].contains(G->identifier)) << "revealed";
    // p (1/10), x on the shadow's 1/12, y on 1/10, q through its shadow on 1/10; w on 2/10 is not.
    EXPECT_EQ(selected(), (std::vector<Uuid>{p->identifier(), x->identifier(), y->identifier(), q->identifier()}));
    EXPECT_EQ(matchingConversions(MatchOption::outputAddress, {p}, conversions), (ConversionList{p, x, y, q}));

    // The visible-only form leaves G closed and what is inside it unselected.
    views.expanded.clear();
    selectMatchingConversions(controller, 22, {p}, conversions);
    EXPECT_TRUE(views.expanded[Outline::edit].empty());
    EXPECT_EQ(selected(), (std::vector<Uuid>{x->identifier(), q->identifier()}));
}

TEST_F(SelectMatchingTest, DeskAddressPairsUniverseWithAddressAndUnknownTagsDoNothing) {
    // The sources hold 1/300 and 2/44. w at 1/44 has the universe of one and the address of the
    // other, so comparing the two numbers separately would let it in; they must match as a pair
    // from one source.
    x->setControlUniverse(1);
    x->setControlAddress(300);
    y->setControlUniverse(2);
    y->setControlAddress(44);
    w->setControlUniverse(1);
    w->setControlAddress(44);
    EXPECT_EQ(matchingConversions(MatchOption::deskAddress, {x, y}, conversions), (ConversionList{x, y}));

    views.selection[Outline::edit] = {w->identifier()};
    // An unknown tag must return before touching the views, so the earlier selection of w stays.
    // Tag 20 sits directly below the visible-only tags 21 and 22.
    for (std::int64_t tag : {0, 6, 13, 20, 26}) {
        selectMatchingConversions(controller, tag, {x}, conversions);
        EXPECT_EQ(selected(), (std::vector<Uuid>{w->identifier()})) << "tag " << tag;
    }
    selectMatchingConversions(controller, 21, {w}, conversions);
    EXPECT_EQ(selected(), (std::vector<Uuid>{w->identifier()})) << "1/44 is not 2/44";
}

// The third argument is 1 for visible rows and 0 for the whole list. p's shadow also has
// coordinate 7, yet p is not selected: unlike output addresses, coordinates are not looked up
// through the shadow.
TEST_F(SelectMatchingTest, CoordinateItemsSelectInTheCurrentOutlineAndRevealOnlyFromAll) {
    y->setCoordinateIdentifier(7);
    w->setCoordinateIdentifier(7);
    pShadow->setCoordinateIdentifier(7);
    views.active = {w, y};
    selectConversionsWithCoordinate(controller, 7, 1, conversions, Outline::edit);
    EXPECT_EQ(selected(), (std::vector<Uuid>{w->identifier()})) << "y stays hidden in G";
    EXPECT_TRUE(views.expanded[Outline::edit].empty());

    selectConversionsWithCoordinate(controller, 7, 0, conversions, Outline::edit);
    EXPECT_EQ(selected(), (std::vector<Uuid>{y->identifier(), w->identifier()}));

    // In the Active outline y is a row of its own with no group around it, so the visible form
    // finds it there. The result follows the conversion list, y before w, not the order of the
    // active rows.
    selectConversionsWithCoordinate(controller, 7, 1, conversions, Outline::active);
    EXPECT_EQ(selected(Outline::active), (std::vector<Uuid>{y->identifier(), w->identifier()}));

    selectConversionsWithCoordinate(controller, 9, 0, conversions, Outline::edit);
    EXPECT_TRUE(selected().empty()) << "no match clears the selection";
    // A missing coordinate differs from one without matches: 9 empties the Edit selection, while
    // this call returns early and leaves y and w selected in Active.
    selectConversionsWithCoordinate(controller, std::nullopt, 0, conversions, Outline::active);
    EXPECT_FALSE(selected(Outline::active).empty()) << "no coordinate, no change";
}

}  // namespace
}  // namespace pelomar
