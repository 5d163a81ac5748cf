/*
 * Runs the outline's add, group, delete, copy and paste commands against a small show, with a fake
 * engine, scripted alerts and an in-memory record of the views. A command reads the clicked row
 * and the selection, changes the show and the tree model together, and then sets the selection,
 * informs the engine and saves. Tests therefore set the expansion first, then the selection, then
 * run the command. Results are checked on the rows, the show's own lists, the engine's calls and
 * the number of saves.
 */
#include "shell/main_window/OutlineCommands.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <map>

#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionGroup.h"
#include "model/MapPoint.h"
#include "model/OutputSystemType.h"
#include "shell/ShellFixture.h"
#include "shell/main_window/ConversionTreeModel.h"
#include "shell/main_window/EngineFake.h"
#include "shell/main_window/ModelViews.h"
#include "shell/main_window/OutlineTestTree.h"
#include "shell/main_window/MainWindowController.h"

namespace pelomar {
namespace {

using test::allRows;
using test::conversion;
using test::group;
using test::labelOf;
using test::ModelViews;

// root: [A: [a1, B: [b1]], c1, P (pan/tilt primary)], shadow S of P in the list only.
class OutlineCommandsTest : public test::ShellFixture {
protected:
    OutlineCommandsTest() {
        test::coreApplication();
        // Linking makes two conversions. Both go into the show's list, but only the primary is a
        // child of the root, so the shadow has no row.
        auto [primary, shadow] =
            Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, nullptr, nullptr, nullptr, nullptr, 0, {});
        P = primary;
        S = shadow;
        P->setLabel("P");
        show.rootGroup()->setChildren({A->identifier, c1->identifier(), P->identifier()});
        A->setChildren({a1->identifier(), B->identifier});
        B->setChildren({b1->identifier()});
        show.setConversionGroups({A, B});
        show.setConversions({a1, b1, c1, P, S});
        reload();
        device.setDisplayMode(Device::DisplayMode::edit);
    }

    // Needed whenever a test changes children or lists on the show directly, since the model does
    // not see such changes by itself.
    void reload() {
        model.reload(show.rootGroup(), show.conversionGroups(), show.conversions());
    }
    void expandAll() {
        for (const auto& g : show.conversionGroups())
            for (Outline outline : {Outline::edit, Outline::show}) views.setGroupExpanded(outline, g->identifier, true);
    }
    // Finds labels among the visible rows only, so groups must be expanded before a nested row can
    // be selected; a label inside a collapsed group selects nothing. The selection keeps the order
    // of the given labels, which lets tests pass rows out of outline order.
    void selectLabels(std::vector<std::string> labels) {
        std::vector<Uuid> rows;
        const VisibleRows shown(model.tree(), views.expanded[Outline::edit]);
        for (const std::string& label : labels)
            for (std::size_t row = 0; row < shown.size(); ++row)
                if (labelOf(shown.at(row)) == label) rows.push_back(shown.at(row).identifier());
        views.selection[Outline::edit] = rows;
    }
    // Every row of the tree, checked against a fresh load of the show.
    std::vector<std::string> rowsNow() {
        const OutlineTree fresh(show.rootGroup(), show.conversionGroups(), show.conversions());
        EXPECT_EQ(allRows(model.tree()), allRows(fresh)) << "the rows follow the show";
        return allRows(model.tree());
    }
    std::vector<std::string> selectedLabels() {
        std::vector<std::string> labels;
        // Identifiers that no longer have a row are passed over, so a selection left on deleted
        // items reads as empty.
        for (const Uuid& identifier : views.selection[Outline::edit])
            if (const OutlineNode* node = model.tree().find(identifier)) labels.push_back(labelOf(*node));
        return labels;
    }

    std::shared_ptr<ConversionGroup> A = group("A"), B = group("B");
    std::shared_ptr<Conversion> a1 = conversion("a1"), b1 = conversion("b1"), c1 = conversion("c1"), P, S;
    ConversionTreeModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    ModelViews views{model};
    test::EngineFake engine;
    int saves = 0;
    int activeReloads = 0;
    std::vector<std::pair<std::int64_t, bool>> summaries;
    // The controller's save callback and saveShow below raise the same counter, so expected save
    // counts cover both routes.
    OutlineController controller{{views, device, [this] { ++saves; }, [](ConversionList) {},
                                  [](std::int64_t, bool) {}, [this] { return show.conversions(); }}};
    // The commands keep hold of the model, views and controller, so they are declared after all of
    // these and destroyed before them.
    OutlineCommands commands{{
        .model = model,
        .views = views,
        .outline = controller,
        .device = device,
        .show = [this]() -> Settings& { return show; },
        .engine = [this]() -> ConversionOutputEngine* { return &engine; },
        .saveShow = [this] { ++saves; },
        .updateSummary = [this](std::int64_t count, bool recount) { summaries.emplace_back(count, recount); },
        .reloadActive = [this] { ++activeReloads; },
        .pasteboard = pasteboard,
        .alerts = alerts,
    }};
};

TEST_F(OutlineCommandsTest, AddPutsTheConversionNextToWhatTheUserIsOn) {
    struct Case {
        const char* name;
        std::vector<std::string> selected;
        bool expandA;
        std::optional<std::string> clicked;
        std::vector<std::string> rows;
    };
    // The expected rows include collapsed groups' children, so a conversion placed after collapsed
    // A is listed below A's whole subtree and without a leading dot. The dots tell the depth:
    // "..Label" lies in B, right after the clicked b1.
    const std::vector<Case> cases{
        {"nothing selected: end of the top level", {}, false, {},
         {"A", ".a1", ".B", "..b1", "c1", "P", "Label"}},
        {"a conversion inside a group: right after it", {"a1"}, true, {},
         {"A", ".a1", ".Label", ".B", "..b1", "c1", "P"}},
        {"an expanded group: its first child", {"A"}, true, {},
         {"A", ".Label", ".a1", ".B", "..b1", "c1", "P"}},
        {"a collapsed group: right after it", {"A"}, false, {},
         {"A", ".a1", ".B", "..b1", "Label", "c1", "P"}},
        {"three selected: the bottom-most", {"A", "c1", "a1"}, true, {},
         {"A", ".a1", ".B", "..b1", "c1", "Label", "P"}},
        {"clicked outside the selection: the clicked row", {"c1"}, true, "b1",
         {"A", ".a1", ".B", "..b1", "..Label", "c1", "P"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Uuid> before = show.rootGroup()->children();
        std::vector<Uuid> beforeA = A->children(), beforeB = B->children();
        ConversionList conversionsBefore = show.conversions();
        views.expanded.clear();
        // B is opened along with A, as b1 would otherwise have no visible row to be clicked.
        if (c.expandA)
            for (const auto& g : {A, B}) views.setGroupExpanded(Outline::edit, g->identifier, true);
        selectLabels(c.selected);
        views.clicked[Outline::edit] = std::nullopt;
        if (c.clicked) views.clicked[Outline::edit] = model.tree().find(b1->identifier())->identifier();
        const std::shared_ptr<Conversion> made = commands.addConversion(AddKind::array);
        EXPECT_EQ(rowsNow(), c.rows);
        // The new conversion becomes the whole selection, whatever was selected before, and is
        // scrolled into view.
        EXPECT_EQ(views.selection[Outline::edit], (std::vector<Uuid>{made->identifier()}));
        EXPECT_EQ(views.scrolled[Outline::edit], made->identifier());
        // Back to the fixture's tree for the next case.
        show.rootGroup()->setChildren(before);
        A->setChildren(beforeA);
        B->setChildren(beforeB);
        show.setConversions(conversionsBefore);
        reload();
    }
    // One save for each added conversion; putting the fixture back does not go through the
    // commands.
    EXPECT_EQ(saves, static_cast<int>(cases.size()));
}

TEST_F(OutlineCommandsTest, AddKindsSetTheirTypeTemplateAndExitTime) {
    // The console's sneak time becomes the exit time divided by 1000: 500 gives 0.5.
    show.console()->setSneakTime(500);
    struct Case {
        AddKind kind;
        const char* line;
        ConversionType type;
        bool linear;
        bool intensity;
    };
    // The map kinds are linear and the array kinds are not, while the two intensity kinds alone
    // get the intensity output. New conversions start disabled. Added rows may pile up here,
    // because each check looks only at the conversion just made.
    for (const Case& c : std::vector<Case>{
             {AddKind::array, "[Button] Add Conversion (Array)", ConversionType::array, false, false},
             {AddKind::map, "[Button] Add Conversion (Map)", ConversionType::map, true, false},
             {AddKind::mapIntensity, "[Button] Add Conversion (Map Intensity)", ConversionType::mapIntensity, true, true},
             {AddKind::arrayIntensity, "[Button] Add Conversion (Array Intensity)", ConversionType::arrayIntensity,
              false, true}}) {
        SCOPED_TRACE(c.line);
        const std::shared_ptr<Conversion> made = commands.addConversion(c.kind);
        EXPECT_EQ(made->conversionType(), c.type);
        EXPECT_EQ(made->linear(), c.linear);
        EXPECT_EQ(made->output() == Conversion::kIntensityOutput, c.intensity);
        EXPECT_DOUBLE_EQ(made->exitTime(), 0.5);
        EXPECT_FALSE(made->enabled());
        EXPECT_TRUE(logged("[User] " + std::string(c.line)));
    }
}

TEST_F(OutlineCommandsTest, AddingAPanTiltPairListsThePrimaryAndHandsTheShadowFirst) {
    const std::shared_ptr<Conversion> primary = commands.addConversion(AddKind::threeD);
    // The command returns the primary, and the show finds its partner from it.
    const std::shared_ptr<Conversion> shadow = show.conversion(*primary);
    ASSERT_TRUE(shadow);
    EXPECT_TRUE(shadow->shadow());
    EXPECT_EQ(rowsNow(), (std::vector<std::string>{"A", ".a1", ".B", "..b1", "c1", "P", "Label"}));
    // Primaries before shadows in the list: the new primary last of them, its shadow last.
    const ConversionList list = show.conversions();
    // The list was a1, b1, c1, P, S. The new primary goes in before S at index 4, which pushes S
    // to 5, and the new shadow is appended at 6.
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[4], primary);
    EXPECT_EQ(list[6], shadow);
    // Default addresses: the shadow's output 3, the primary's 1, both universe 1.
    using Calls = std::vector<std::pair<std::string, std::vector<std::uint16_t>>>;
    // The engine receives the halves in the reverse of their list order, shadow first.
    ASSERT_EQ(engine.cached.size(), 2u);
    EXPECT_EQ(engine.cached[0], shadow);
    EXPECT_EQ(engine.cached[1], primary);
    // Calls(6) is a list of six empty entries, used only for its size: the pair makes six engine
    // calls in all.
    EXPECT_EQ(engine.calls.size(), Calls(6).size());
}

// A selected group is treated differently from addConversion: the new group becomes its last child
// even while it is collapsed, and the parent is then opened so that the new row can be seen.
// Opening it reaches the Edit and Show views as well as the group's own flag.
TEST_F(OutlineCommandsTest, AddGroupGoesAfterAConversionOrLastIntoAGroupWhichThenOpens) {
    expandAll();
    selectLabels({"a1"});
    commands.addConversionGroup();
    EXPECT_EQ(rowsNow(), (std::vector<std::string>{"A", ".a1", ".Label", ".B", "..b1", "c1", "P"}));
    views.expanded.clear();
    selectLabels({"A"});  // collapsed
    const std::shared_ptr<ConversionGroup> inA = commands.addConversionGroup();
    EXPECT_EQ(rowsNow(), (std::vector<std::string>{"A", ".a1", ".Label", ".B", "..b1", ".Label", "c1", "P"}));
    EXPECT_TRUE(views.expanded[Outline::edit].contains(A->identifier));
    EXPECT_TRUE(views.expanded[Outline::show].contains(A->identifier));
    EXPECT_TRUE(A->expanded());
    EXPECT_EQ(views.selection[Outline::edit], (std::vector<Uuid>{inA->identifier}));
    // With nothing selected the new group goes to the end of the top level, and to the end of the
    // show's group list.
    views.selection.clear();
    const std::shared_ptr<ConversionGroup> last = commands.addConversionGroup();
    EXPECT_EQ(show.rootGroup()->children().back(), last->identifier);
    EXPECT_EQ(show.conversionGroups().back(), last);
    EXPECT_EQ(saves, 3);
}

TEST_F(OutlineCommandsTest, GroupFromSelectionTakesThePlaceOfTheTopmostRow) {
    expandAll();
    // B with its own child, and c1 from another parent: B moves with b1 inside it.
    selectLabels({"B", "b1", "c1"});
    // B is the topmost selected row, at position 1 in A, so the new group takes that place and c1
    // is brought in from the top level. b1 is selected too but is not listed as a child of its
    // own, since it already moves inside B.
    const std::shared_ptr<ConversionGroup> made = commands.addConversionGroupFromSelection();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->children(), (std::vector<Uuid>{B->identifier, c1->identifier()}));
    EXPECT_EQ(rowsNow(), (std::vector<std::string>{"A", ".a1", ".Label", "..B", "...b1", "..c1", "P"}));
    EXPECT_EQ(A->children(), (std::vector<Uuid>{a1->identifier(), made->identifier}));
    EXPECT_FALSE(made->expanded());
    EXPECT_EQ(views.selection[Outline::edit], (std::vector<Uuid>{made->identifier}));
    // Two moves and a new group still make a single save.
    EXPECT_EQ(saves, 1);

    // A clicked row outside the selection is grouped alone; outside Edit nothing happens.
    views.clicked[Outline::edit] = P->identifier();
    commands.addConversionGroupFromSelection();
    EXPECT_EQ(rowsNow(), (std::vector<std::string>{"A", ".a1", ".Label", "..B", "...b1", "..c1", "Label", ".P"}));
    // The refusal in Show mode returns null and adds no save, so the count stays at 2.
    device.setDisplayMode(Device::DisplayMode::show);
    EXPECT_EQ(commands.addConversionGroupFromSelection(), nullptr);
    EXPECT_EQ(saves, 2);
}

// The second argument holds identifiers already gathered; they open the result unchanged, and c1
// stays in the show although it is named there. Children are added before their group, which gives
// a1, b1, B, P, A. B's link back to A must not start A again, so A appears once, at the end. The
// shadow leaves the show with P but is not among the returned identifiers.
TEST_F(OutlineCommandsTest, RemoveConversionGroupReturnsChildrenBeforeParentsAndTakesShadows) {
    // A: [a1, B: [b1], P], and B listing A back (a cyclic show from disk).
    A->setChildren({a1->identifier(), B->identifier, P->identifier()});
    B->setChildren({b1->identifier(), A->identifier});
    // The model is not reloaded for this cyclic tree, as only the show is examined.
    const std::vector<Uuid> removed = commands.edits().removeConversionGroup(A, {c1->identifier()});
    EXPECT_EQ(removed, (std::vector<Uuid>{c1->identifier(), a1->identifier(), b1->identifier(), B->identifier,
                                          P->identifier(), A->identifier}));
    EXPECT_EQ(show.conversions(), (ConversionList{c1}));
    EXPECT_TRUE(show.conversionGroups().empty());
    EXPECT_EQ(show.rootGroup()->children().size(), 3u) << "the caller cleans the parent";
}

TEST_F(OutlineCommandsTest, DeleteOfAGroupHoldingAPairAndANestedGroupRemovesOneRow) {
    A->setChildren({a1->identifier(), B->identifier, P->identifier()});
    show.rootGroup()->setChildren({A->identifier, c1->identifier()});
    reload();
    expandAll();
    // The alert counts the selection as the user made it, one group and one conversion, although
    // b1 would go with A anyway. The removal itself must then handle b1 only once.
    selectLabels({"A", "b1"});  // b1 goes with A
    alerts.answer("Remove");
    commands.deleteItems();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Remove conversion groups and conversions?");
    EXPECT_EQ(alerts.shown[0].text,
              "Are you sure you wish to remove 1 selected conversion groups, 1 selected conversions, and all nested "
              "items? This cannot be undone.");
    // The shadow has no row, so its absence from the show's list is checked separately.
    EXPECT_EQ(rowsNow(), (std::vector<std::string>{"c1"}));
    EXPECT_EQ(show.conversions(), (ConversionList{c1}));
    EXPECT_TRUE(show.conversionGroups().empty());
    EXPECT_EQ(activeReloads, 1);
    EXPECT_EQ(saves, 1);
    // The first removed row was the top one: the new top row is selected.
    EXPECT_EQ(selectedLabels(), (std::vector<std::string>{"c1"}));

    // The shadow's universes were counted out with the pair.
    int outputsCountedOut = 0;
    // Each matching call adds 1, the comparison's true. A count above 4 would mean that a
    // conversion, such as the doubly selected b1, was counted out twice.
    for (const auto& [call, universes] : engine.calls) outputsCountedOut += call == "-output";
    EXPECT_EQ(outputsCountedOut, 4) << "a1, b1, P and its shadow, each once";

    // Deleting the last row leaves no selection, never row -1.
    selectLabels({"c1"});
    alerts.answer("Remove");
    commands.deleteItems();
    EXPECT_EQ(rowsNow(), std::vector<std::string>{});
    EXPECT_TRUE(views.selection[Outline::edit].empty());
}

TEST_F(OutlineCommandsTest, DeleteSelectsTheRowAboveAndCancelChangesNothing) {
    // A and B are collapsed, so the visible rows are A, c1 and P, and the row above P is c1.
    selectLabels({"P"});
    alerts.answer("Cancel");
    commands.deleteItems();
    EXPECT_EQ(rowsNow().size(), 6u);
    EXPECT_EQ(show.conversions().size(), 5u);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(alerts.shown[0].title, "Remove conversions?");
    EXPECT_EQ(alerts.shown[0].text, "Are you sure you wish to remove 1 selected conversions? This cannot be undone.");

    // The cancelled removal left P selected, so the second attempt needs no new selection. The
    // list drops from five to three because the shadow goes with P.
    alerts.answer("Remove");
    commands.deleteItems();
    EXPECT_EQ(rowsNow(), (std::vector<std::string>{"A", ".a1", ".B", "..b1", "c1"}));
    EXPECT_EQ(show.conversions(), (ConversionList{a1, b1, c1}));
    EXPECT_EQ(selectedLabels(), (std::vector<std::string>{"c1"}));
}

// The function takes conversions before groups, while the text names groups first. "All nested
// items" is mentioned only when a group is among them, and a count of 1 still takes the plural.
TEST(RemovalAlertTest, CountsKeepThePluralAndTheGroupCountComesFirst) {
    struct Case {
        std::size_t conversions, groups;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, "Remove conversion groups?",
         "Are you sure you wish to remove 1 selected conversion groups, and all nested items? This cannot be undone."},
        {0, 4, "Remove conversion groups?",
         "Are you sure you wish to remove 4 selected conversion groups, and all nested items? This cannot be undone."},
        {1, 0, "Remove conversions?", "Are you sure you wish to remove 1 selected conversions? This cannot be undone."},
        {3, 2, "Remove conversion groups and conversions?",
         "Are you sure you wish to remove 2 selected conversion groups, 3 selected conversions, and all nested items? "
         "This cannot be undone."},
    };
    for (const Case& c : cases) {
        const Alert alert = removalAlert(c.conversions, c.groups);
        EXPECT_EQ(alert.title, c.title) << c.conversions << "/" << c.groups;
        EXPECT_EQ(alert.text, c.text) << c.conversions << "/" << c.groups;
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Remove", "Cancel"}));
    }
}

TEST_F(OutlineCommandsTest, CopyListsTopmostItemsAndPasteMakesLinkedCopies) {
    expandAll();
    selectLabels({"A", "b1", "P"});
    commands.copy();
    // The copied text is the identifiers joined by commas. b1 is left out because A already covers
    // it; listing it would paste it a second time.
    EXPECT_EQ(pasteboard.string(), A->identifier.toString() + "," + P->identifier().toString());

    views.selection.clear();
    views.expanded.clear();
    commands.paste();
    const std::vector<std::string> rows = rowsNow();
    // With nothing selected the copies go to the end of the top level, in the order they were
    // copied.
    EXPECT_EQ(rows, (std::vector<std::string>{"A", ".a1", ".B", "..b1", "c1", "P", "A", ".a1", ".B", "..b1", "P"}));
    const std::vector<Uuid> top = show.rootGroup()->children();
    ASSERT_EQ(top.size(), 5u);
    EXPECT_EQ(views.selection[Outline::edit], (std::vector<Uuid>{top[3], top[4]}));

    // New identifiers throughout; the pasted pair names its own new shadow.
    const std::shared_ptr<Conversion> pastedP = model.tree().find(top[4])->conversion;
    EXPECT_NE(pastedP, P);
    const std::shared_ptr<Conversion> pastedS = show.conversion(*pastedP);
    ASSERT_TRUE(pastedS);
    EXPECT_NE(pastedS, S);
    EXPECT_TRUE(pastedS->shadow());
    // The five conversions grow by copies of a1, b1, P and the shadow to nine. Seven of these are
    // not shadows, so indexes 0 to 6 must hold none.
    EXPECT_EQ(show.conversions().size(), 9u);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_FALSE(show.conversions()[i]->shadow()) << "shadows last";
    // Groups: the subgroup's copy before its parent's.
    const ConversionGroupList groups = show.conversionGroups();
    ASSERT_EQ(groups.size(), 4u);
    // The two original groups keep the first places, so index 2 is the copied B and index 3 the
    // copied A.
    EXPECT_EQ(groups[2]->label(), "B");
    EXPECT_EQ(groups[3]->identifier, top[3]);
    EXPECT_FALSE(groups[3]->expanded());
    EXPECT_TRUE(logged("[User] [Button] Paste Conversion Groups / Conversions"));
    EXPECT_EQ(saves, 1);
}

TEST_F(OutlineCommandsTest, PastedUnaddressedSACNConversionsAreReportedAndGetNoUniverseZero) {
    // As an sACN conversion with universe 0 and address 9999, the copy has no usable output
    // address. It is still pasted as a row, but no engine call may carry universe 0.
    c1->setOutputSystemType(OutputSystemType::sAcn);
    c1->setOutputUniverse(0);
    c1->setOutputAddress(9999);
    views.clicked[Outline::edit] = std::nullopt;
    // The second identifier matches nothing in the show and is passed over without stopping the
    // paste.
    pasteboard.writeIdentifiers(std::vector<Uuid>{c1->identifier(), Uuid::generate()});
    commands.paste();
    for (const auto& [call, universes] : engine.calls)
        EXPECT_EQ(std::count(universes.begin(), universes.end(), 0), 0) << call;
    EXPECT_TRUE(engine.activated.empty());
    const std::shared_ptr<Conversion> pasted = model.tree().find(show.rootGroup()->children().back())->conversion;
    EXPECT_TRUE(logged("[System] Pasted conversion " + pasted->logContext() +
                       " has no sACN output address; its output is not registered"));

    // Text of other kinds pastes nothing but still logs, clears the selection and saves.
    selectLabels({"c1"});
    // One well-formed identifier is enough for the paste to go through, even when it matches no
    // object.
    pasteboard.setString("not an identifier," + Uuid::generate().toString());
    commands.paste();
    EXPECT_TRUE(views.selection[Outline::edit].empty());
    EXPECT_EQ(saves, 2);
    // Text without a single identifier ends the paste before the save, so the count stays at 2.
    pasteboard.setString("nothing");
    commands.paste();
    EXPECT_EQ(saves, 2);
}

TEST_F(OutlineCommandsTest, PasteIntoNeedsExactlyOneConversionAndHoldsIntensityTargetsToAHundred) {
    auto source = conversion("source");
    source->setConversionType(ConversionType::array);
    // The value 150 lies above the limit of 100 for intensity targets, so the two targets below
    // must end up with different results.
    source->setOutputCorner(5, 150);
    source->setInputMaxX(20);
    auto intensity = conversion("intensity");
    intensity->setConversionType(ConversionType::mapIntensity);
    ConversionList conversions = show.conversions();
    conversions.push_back(source);
    conversions.push_back(intensity);
    show.setConversions(conversions);
    show.rootGroup()->setChildren({c1->identifier(), intensity->identifier(), source->identifier()});
    reload();

    // The source must be exactly one conversion. Words that are not identifiers do not count, so
    // "id,word" still asks, while two identifiers, a group's identifier or a field group name with
    // a wrong capital stop before the alert.
    struct Case {
        const char* name;
        std::string text;
        std::string identifier;
        bool alerted;
    };
    const std::string id = source->identifier().toString();
    const std::vector<Case> cases{
        {"two identifiers", id + "," + c1->identifier().toString(), "inputOutput", false},
        {"one identifier and a word", id + ",word", "inputOutput", true},
        {"a group", A->identifier.toString(), "inputOutput", false},
        {"no such field group", id, "InputOutput", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.shown.clear();
        alerts.answer("Cancel");
        selectLabels({"c1"});
        pasteboard.setString(c.text);
        commands.pasteInto(c.identifier, "Paste Input/Output...");
        EXPECT_EQ(alerts.shown.size(), c.alerted ? 1u : 0u);
        // An answer is left over when a case shows no alert, and would otherwise be given to the
        // next one.
        alerts.script.clear();
    }
    // The title is built from the menu text: "Paste " and the dots are dropped, leaving "Offsets".
    EXPECT_EQ(pasteIntoAlert("Paste Offsets...").title, "Replace Offsets?");
    EXPECT_EQ(saves, 0);

    pasteboard.setString(id);
    selectLabels({"c1", "intensity"});
    alerts.answer("Replace");
    commands.pasteInto("inputOutput", "Paste Input/Output...");
    EXPECT_EQ(alerts.shown.back().text,
              "Are you sure you wish to replace the Input/Output of the selected conversions? This cannot be undone.");
    // c1 keeps 150, while the intensity conversion is held to 100. The limit covers outputs only,
    // so the input maximum of 20 arrives as it is. Both targets are changed under one alert and
    // one save.
    EXPECT_DOUBLE_EQ(c1->outputCorner(5), 150);
    EXPECT_DOUBLE_EQ(intensity->outputCorner(5), 100);
    EXPECT_DOUBLE_EQ(intensity->inputMaxX(), 20);
    EXPECT_TRUE(logged("[User] [Button] Paste Into Conversions"));
    EXPECT_EQ(saves, 1);
}

// For a map source the points are what is copied, so the target's corner keeps its 42. The target
// gets a point of its own rather than sharing the source's, and 250 stays 250 for the array target
// but becomes 100 for the intensity one.
TEST(CopyFieldGroup, MapPointsReplaceTheTargetsAndAreHeldToAHundredForIntensity) {
    test::LogFolderFixture logs;
    auto source = conversion("map");
    source->setConversionType(ConversionType::map);
    auto point = std::make_shared<MapPoint>();
    point->setOutput(250);
    source->setMapPoints({point});
    for (ConversionType type : {ConversionType::array, ConversionType::sourceTargetDistanceIntensity}) {
        auto target = conversion("target");
        target->setConversionType(type);
        target->setOutputCorner(0, 42);
        copyFieldGroup(*target, PasteIntoFieldGroup::inputOutput, *source);
        ASSERT_EQ(target->mapPoints()->size(), 1u);
        EXPECT_NE(target->mapPoints()->front(), point);
        EXPECT_DOUBLE_EQ(target->mapPoints()->front()->output(),
                         type == ConversionType::array ? 250 : 100);
        EXPECT_DOUBLE_EQ(target->outputCorner(0), 42) << "corners stay";
    }
}

}  // namespace
}  // namespace pelomar
