/*
 * Checks which outline columns are visible and how column toggles are stored. A stored map leads
 * from a column identifier to a hidden flag, so true means hidden. Edit has a map of its own,
 * while Show and Active share one, and the device's display mode picks the family that a toggle
 * changes. The fixture tests call restore() first to load the device's maps, then compare what
 * `columns` reports with what storedDevice() reads back.
 */
#include "shell/main_window/OutlineColumns.h"

#include <gtest/gtest.h>

#include "shell/ShellFixture.h"
#include "shell/main_window/MainWindowController.h"

namespace pelomar {
namespace {

using enum OutlineColumn;

class OutlineColumnsTest : public test::ShellFixture {
protected:
    // The identifiers of the columns of `outline` that are visible, in column order.
    std::vector<std::string> visible(Outline outline) const {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < kOutlineColumnCount; ++i) {
            // The cast relies on the enumerators running from 0 to kOutlineColumnCount - 1 without
            // gaps.
            const auto column = static_cast<OutlineColumn>(i);
            if (!columns.hidden(outline, column)) names.emplace_back(columnIdentifier(column));
        }
        return names;
    }

    OutlineColumns columns{device};
};

// Matching is exact: a wrong capital ("TypeState"), a trailing space ("notes ") and an
// enumerator's own name ("chanParam") all give nullopt. An identifier may differ from its
// enumerator, as activeCoordinate reads "runningCoordinate". The stored maps are keyed by these
// texts, so a renamed identifier no longer matches entries saved earlier.
TEST(OutlineColumnIdentifiers, TurnBackIntoColumnsExactly) {
    const std::vector<std::pair<std::string, std::optional<OutlineColumn>>> cases{
        {"channelParameter", chanParam},   {"chanParam", std::nullopt},
        {"TypeState", std::nullopt},       {"typeState", typeState},
        {"runningCoordinate", activeCoordinate}, {"notes ", std::nullopt},
        {"", std::nullopt},                {"notes", notes},
    };
    for (const auto& [text, column] : cases) EXPECT_EQ(columnFromIdentifier(text), column) << text;
    // The round trip fails for a column without an identifier of its own: if two shared one, the
    // way back could name only one of them.
    for (std::size_t i = 0; i < kOutlineColumnCount; ++i) {
        const auto column = static_cast<OutlineColumn>(i);
        EXPECT_EQ(columnFromIdentifier(columnIdentifier(column)), column);
    }
    EXPECT_EQ(columnsMenuChoiceFromIdentifier("column"), ColumnsMenuChoice::column);
    EXPECT_EQ(columnsMenuChoiceFromIdentifier(""), std::nullopt);
}

TEST_F(OutlineColumnsTest, FirstStartHidesTheDefaultColumnsOfEachFamily) {
    columns.restore();
    EXPECT_EQ(visible(Outline::edit),
              (std::vector<std::string>{"typeState", "enabled", "label", "channelParameter", "coordinateIdentifier",
                                        "deskControl", "controlAddress", "controlRange", "sneakOnEnable",
                                        "sneakOnDisable", "exitTime", "dimensions", "dimensionGrid", "monitor",
                                        "outputSystem", "outputAddress", "bit16", "output", "notes"}));
    const std::vector<std::string> showActive{"typeState", "enabled", "label", "runningCoordinate", "notes"};
    EXPECT_EQ(visible(Outline::show), showActive);
    EXPECT_EQ(visible(Outline::active), showActive);
    // The menu sizes count the columns a user may toggle, not those now visible. Show/Active
    // offers two fewer than Edit, and neither dimensionGrid nor smoothing is among its 20.
    EXPECT_EQ(columns.menuColumns(OutlineColumns::Family::edit).size(), 22u);
    const auto showMenu = columns.menuColumns(OutlineColumns::Family::showActive);
    EXPECT_EQ(showMenu.size(), 20u);
    EXPECT_EQ(std::count(showMenu.begin(), showMenu.end(), dimensionGrid), 0);
    EXPECT_EQ(std::count(showMenu.begin(), showMenu.end(), smoothing), 0);
}

TEST_F(OutlineColumnsTest, StoredMapsWinAndMissingEntriesTakeTheirFamilysRule) {
    // The flags say hidden, so label is hidden here and logic, hidden by default in Edit, becomes
    // visible.
    device.setEditColumns({{"label", true}, {"logic", false}});
    device.setShowColumns({{"monitor", false}, {"notes", true}, {"dimensionGrid", false}});
    columns.restore();
    EXPECT_TRUE(columns.hidden(Outline::edit, label));
    EXPECT_FALSE(columns.hidden(Outline::edit, logic));
    EXPECT_TRUE(columns.hidden(Outline::edit, native)) << "missing: hidden by default";
    EXPECT_FALSE(columns.hidden(Outline::edit, notes)) << "missing: visible by default";
    EXPECT_EQ(visible(Outline::show), (std::vector<std::string>{"typeState", "enabled", "monitor"}))
        << "a missing Show/Active entry hides the column; the Show outline never shows dimensionGrid";

    // An empty map does not bring the defaults back. Each listed column merely lacks an entry and
    // is hidden, which leaves the two columns that need none.
    device.setShowColumns({});
    columns.restore();
    EXPECT_EQ(visible(Outline::active), (std::vector<std::string>{"typeState", "enabled"}));
}

TEST_F(OutlineColumnsTest, EditTogglesChangeListedColumnsAndStoreEveryColumn) {
    columns.restore();
    // The display mode has not been changed here, and the toggle reaches the Edit family. Even
    // "none" leaves typeState and enabled on, since they are not in the menu.
    ASSERT_TRUE(columns.toggle("none"));
    EXPECT_EQ(visible(Outline::edit), (std::vector<std::string>{"typeState", "enabled"}));
    ASSERT_TRUE(columns.toggle("all"));
    EXPECT_EQ(visible(Outline::edit).size(), kOutlineColumnCount);
    // "column" flips the present state: notes was made visible by "all", so it is now hidden.
    ASSERT_TRUE(columns.toggle("column", notes));
    EXPECT_TRUE(columns.hidden(Outline::edit, notes));
    EXPECT_FALSE(columns.hidden(Outline::show, notes)) << "the other family is left alone";

    const auto stored = storedDevice()->editColumns();
    EXPECT_EQ(stored.size(), kOutlineColumnCount);
    EXPECT_EQ(stored.at("notes"), true);
    EXPECT_EQ(stored.at("typeState"), false);
    EXPECT_EQ(storedDevice()->showColumns(), device.showColumns()) << "showColumns untouched";

    // "defaults" undoes both directions: smoothing, shown by "all", is hidden again, and notes,
    // hidden above, returns.
    ASSERT_TRUE(columns.toggle("defaults"));
    EXPECT_TRUE(columns.hidden(Outline::edit, smoothing));
    EXPECT_FALSE(columns.hidden(Outline::edit, notes));
}

TEST_F(OutlineColumnsTest, AToggleInActiveModeChangesShowAndActiveAndStoresShowColumns) {
    columns.restore();
    // The mode decides the family, so a toggle made in Active must reach the Show outline too.
    device.setDisplayMode(Device::DisplayMode::active);
    const auto editBefore = device.editColumns();
    ASSERT_TRUE(columns.toggle("column", monitor));
    EXPECT_FALSE(columns.hidden(Outline::show, monitor));
    EXPECT_FALSE(columns.hidden(Outline::active, monitor));
    EXPECT_TRUE(columns.hidden(Outline::edit, activeCoordinate)) << "the Edit outline is left alone";

    const auto stored = storedDevice()->showColumns();
    EXPECT_EQ(stored.size(), kOutlineColumnCount) << "every column, the unlisted ones too";
    EXPECT_EQ(stored.at("monitor"), false);
    EXPECT_EQ(stored.at("dimensionGrid"), true);
    EXPECT_EQ(stored.at("smoothing"), true);
    EXPECT_EQ(stored.at("enabled"), false);
    EXPECT_EQ(storedDevice()->editColumns(), editBefore);

    ASSERT_TRUE(columns.toggle("all"));
    EXPECT_TRUE(columns.hidden(Outline::show, dimensionGrid)) << "never shown in the Show outline";
    ASSERT_TRUE(columns.toggle("defaults"));
    EXPECT_EQ(visible(Outline::show), (std::vector<std::string>{"typeState", "enabled", "label", "runningCoordinate",
                                                                "notes"}));
}

// Refused are unknown or wrongly capitalised items, "column" without a column, and columns the
// current family does not list.
TEST_F(OutlineColumnsTest, UnknownItemsAndUnlistedColumnsChangeAndStoreNothing) {
    columns.restore();
    device.setDisplayMode(Device::DisplayMode::show);
    const std::vector<std::pair<std::string, std::optional<OutlineColumn>>> refused{
        {"everything", std::nullopt}, {"", std::nullopt},          {"column", std::nullopt},
        {"column", smoothing},        {"column", typeState},       {"Column", notes},
    };
    for (const auto& [item, column] : refused) EXPECT_FALSE(columns.toggle(item, column)) << item;
    // The default Show map has just these three entries, while a toggle that succeeds stores every
    // column. A refused toggle that still wrote would therefore show up as a longer map.
    EXPECT_EQ(storedDevice()->showColumns(),
              (Device::ColumnMap{{"label", false}, {"runningCoordinate", false}, {"notes", false}}));
}

}  // namespace
}  // namespace pelomar
