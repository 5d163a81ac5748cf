/*
 * Tests how the toolbar and menu actions open a tool: turn the pane to a tab, set a mode if the
 * tool has one, announce the chosen conversions, then show the pane. The outline controller
 * supplies the conversions from fake views, and every outward call lands in one list, so the tests
 * check the order of the steps and not just that they happened. Openings that must stop early are
 * checked by what is absent from that list.
 */
#include "shell/main_window/ToolOpenings.h"

#include <gtest/gtest.h>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "shell/ShellFixture.h"
#include "shell/main_window/OutlineController.h"
#include "shell/main_window/OutlineFakeViews.h"

namespace pelomar {
namespace {

struct RecordingPane final : ToolsPane {
    void selectToolsTab(ToolsTab tab) override { calls.push_back("tab " + std::to_string(static_cast<int>(tab))); }
    void setToolsPaneVisible(bool visible) override { calls.push_back(visible ? "show" : "hide"); }
    // With missing unset the comparison is true for every tab, so the pane holds all tools until a
    // test names one that is absent.
    bool holdsTool(ToolsTab tab) const override { return tab != missing; }
    void setToolMode(const ToolTag& tag) override { calls.push_back("mode " + std::to_string(tag.tag)); }
    std::vector<std::string> calls;
    std::optional<ToolsTab> missing;
};

std::shared_ptr<Conversion> toolConversion(const std::string& label) {
    auto made = std::make_shared<Conversion>(false);
    made->setLabel(label);
    return made;
}

// root: [A: [a1], c1, c2], every group open.
class ToolOpeningsTest : public test::ShellFixture {
protected:
    // The fake views drop rows inside closed groups when selecting, so a1 could not stay selected
    // if A were closed in the edit outline.
    ToolOpeningsTest() { views.expanded[Outline::edit] = {A->identifier}; }
    // Returns a value only so that it can run as a member initialiser.
    bool wire() {
        A->setLabel("A");
        root->setChildren({A->identifier, c1->identifier(), c2->identifier()});
        A->setChildren({a1->identifier()});
        return true;
    }

    std::shared_ptr<ConversionGroup> root = std::make_shared<ConversionGroup>(), A = std::make_shared<ConversionGroup>();
    std::shared_ptr<Conversion> a1 = toolConversion("a1"), c1 = toolConversion("c1"), c2 = toolConversion("c2");
    ConversionList conversions{a1, c1, c2};
    // Must stay between the conversions and the tree: the tree reads the children lists when it is
    // built, and would be empty if they were set later.
    bool wired = wire();
    OutlineTree tree{root, {A}, conversions};
    test::FakeViews views{tree};
    std::vector<ConversionList> announced;
    OutlineController outlines{{views, device, [] {}, [](ConversionList) {}, [](std::int64_t, bool) {},
                                [this] { return conversions; }}};
    RecordingPane pane;
    int windowShown = 0;
    // The window and announce callbacks write to the pane's list too, which puts their calls in
    // one sequence with the pane's own.
    ToolOpenings openings{{outlines, pane, [this] {
                               ++windowShown;
                               pane.calls.push_back("window");
                           },
                           [this](ConversionList list) {
                               announced.push_back(list);
                               pane.calls.push_back("announce");
                           }}};
};

TEST_F(ToolOpeningsTest, QuickCalibrationShowsTheWindowThenAnnouncesTheCurrentModesSelection) {
    // Written straight into the map, past the filter in selectRows.
    views.selection[Outline::edit] = {A->identifier, c2->identifier()};
    openings.showQuickCalibration();
    EXPECT_EQ(pane.calls, (std::vector<std::string>{"window", "announce"}));
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced.back(), (ConversionList{c2})) << "groups are not announced";

    // After the switch the edit selection still holds c2, so announcing c1 shows that the outline
    // is picked by the current display mode.
    device.setDisplayMode(Device::DisplayMode::show);
    views.selection[Outline::show] = {c1->identifier()};
    openings.showQuickCalibration();
    EXPECT_EQ(windowShown, 2);
    EXPECT_EQ(announced.back(), (ConversionList{c1}));
    const auto messages = logMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[User] [Button] Quick Cal"), 2);
}

TEST_F(ToolOpeningsTest, InputExtentsActsOnTheClickedRowOrTheSelectionAndOpensThePane) {
    struct Case {
        const char* name;
        std::vector<Uuid> selected;
        std::optional<Uuid> clicked;
        ConversionList expected;
    };
    // A click outside the selection acts on that row alone; a click inside it acts on the whole
    // selection, so clicking c2 with a1 and c2 selected gives both. A clicked group gives an empty
    // list, which is still announced and still opens the pane.
    const Case cases[] = {
        {"selection with a group", {A->identifier, c1->identifier()}, std::nullopt, {c1}},
        {"clicked row outside the selection", {c1->identifier()}, c2->identifier(), {c2}},
        {"clicked row inside the selection", {a1->identifier(), c2->identifier()}, c2->identifier(), {a1, c2}},
        {"clicked group alone", {c1->identifier()}, A->identifier, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        views.selection[Outline::edit] = c.selected;
        views.clicked[Outline::edit] = c.clicked;
        pane.calls.clear();
        openings.showModifyInputExtents();
        EXPECT_EQ(pane.calls, (std::vector<std::string>{"tab 3", "announce", "show"}));
        EXPECT_EQ(announced.back(), c.expected);
        std::vector<Uuid> rows;
        for (const auto& conversion : c.expected) rows.push_back(conversion->identifier());
        // The opening changes the selection as well: in the first case group A is dropped and only
        // c1 stays selected.
        EXPECT_EQ(views.selection[Outline::edit], rows) << "exactly the announced rows are selected";
    }
    EXPECT_EQ(windowShown, 0);
    EXPECT_TRUE(logged("[User] [Button] Modify Input Extents View"));

    pane.calls.clear();
    openings.closeToolsPopup();
    // Closing hides the pane before turning back to the first tab.
    EXPECT_EQ(pane.calls, (std::vector<std::string>{"hide", "tab 0"}));
}

// One tag numbering for both tools: a tag of the other tool only turns the tab, a tag outside
// the table or none opens nothing.
TEST_F(ToolOpeningsTest, TaggedControlsOpenTheirToolInTheTagsMode) {
    using Calls = std::vector<std::string>;
    // A null logLine marks a case that opens nothing: no log entry and no announcement, though the
    // tab may still turn.
    struct Case {
        const char* name;
        bool addressAction;
        std::optional<int> tag;
        Calls calls;
        const char* logLine;
    };
    const Case cases[] = {
        {"control address", true, 1, {"tab 2", "mode 1", "announce", "show"}, "[User] [Button] Modify Control Address"},
        {"output address", true, 2, {"tab 2", "mode 2", "announce", "show"}, "[User] [Button] Modify Output Address"},
        {"coordinate override", true, 3, {"tab 2", "mode 3", "announce", "show"},
         "[User] [Button] Modify Coordinate Override Address"},
        {"offset output", false, 21, {"tab 4", "mode 21", "announce", "show"}, "[User] [Button] Modify Output (Offset)"},
        {"absolute output", false, 22, {"tab 4", "mode 22", "announce", "show"},
         "[User] [Button] Modify Output (Absolute)"},
        {"output tag on the address action", true, 21, {"tab 2"}, nullptr},
        {"address tag on the output action", false, 3, {"tab 4"}, nullptr},
        {"tag outside the table", true, 5, {}, nullptr},
        {"tag outside the table, output", false, 5, {}, nullptr},
        {"no tag", false, std::nullopt, {}, nullptr},
    };
    views.selection[Outline::edit] = {c1->identifier()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pane.calls.clear();
        announced.clear();
        // The log grows over all the cases, so only messages after this count belong to the
        // current one.
        const std::size_t before = logMessages().size();
        c.addressAction ? openings.showModifyAddress(c.tag) : openings.showModifyOutput(c.tag);
        EXPECT_EQ(pane.calls, c.calls);
        const auto all = logMessages();
        const std::vector<std::string> messages(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        if (c.logLine) {
            EXPECT_EQ(messages, (std::vector<std::string>{c.logLine}));
            ASSERT_EQ(announced.size(), 1u);
            EXPECT_EQ(announced.back(), (ConversionList{c1}));
        } else {
            // Covers a tag of the other tool, where the tab has already turned, as well as tags
            // that are unknown or absent.
            EXPECT_TRUE(messages.empty());
            EXPECT_TRUE(announced.empty());
        }
    }
    // The same tag also carries what its tool needs: an address type for the address tags, and
    // offset or absolute for 21 and 22.
    EXPECT_EQ(toolTag(1)->addressType, AddressType::control);
    EXPECT_EQ(toolTag(3)->addressType, AddressType::coordinateIdentifier);
    EXPECT_EQ(toolTag(21)->offset, true);
    EXPECT_EQ(toolTag(22)->offset, false);
}

TEST_F(ToolOpeningsTest, OffsetVariablesOpensItsTabAndATabWithoutItsToolStops) {
    views.selection[Outline::edit] = {c2->identifier()};
    openings.showCreateOffsetVariables();
    // This tool has no tag, so no mode is set between the tab and the announcement.
    EXPECT_EQ(pane.calls, (std::vector<std::string>{"tab 1", "announce", "show"}));
    EXPECT_TRUE(logged("[User] [Button] Create Offset Variables View"));

    // The tab is turned before the pane is asked for its tool, so "tab 2" is still recorded; the
    // mode, log entry, announcement and showing are all left out.
    pane.missing = ToolsTab::addresses;
    pane.calls.clear();
    announced.clear();
    openings.showModifyAddress(2);
    EXPECT_EQ(pane.calls, (std::vector<std::string>{"tab 2"}));
    EXPECT_TRUE(announced.empty());
    EXPECT_FALSE(logged("[User] [Button] Modify Output Address"));
}

}  // namespace
}  // namespace pelomar
