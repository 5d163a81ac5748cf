/*
 * Keeps a hidden flag per column for each of the three outlines and turns menu choices and stored
 * maps into those flags. A family stands for one menu: edit drives the Edit outline alone,
 * showActive drives the Show and Active outlines together, with the Show flags as the reference
 * when a state is read back. Both restore and toggle go by the columns a menu lists, so the
 * columns it leaves out keep the values they had after construction. After a change, toggle hands
 * the family's whole map to the device and then saves it.
 */
#include "shell/main_window/OutlineColumns.h"

#include <algorithm>
#include <string>

#include "shell/main_window/MainWindowController.h"

namespace pelomar {

namespace {

using enum OutlineColumn;

// Indexed by the enum value, so the order must match OutlineColumn entry for entry. The texts are
// the keys of the stored maps and differ from some enum names: chanParam is stored as
// "channelParameter", coordinateOverride as "coordinateIdentifierAddress".
constexpr std::array<std::string_view, kOutlineColumnCount> kIdentifiers{
    "typeState",     "enabled",        "label",       "channelParameter", "coordinateIdentifier",
    "coordinateIdentifierAddress",     "runningCoordinate", "deskControl", "controlAddress",
    "controlRange",  "logic",          "native",      "sneakOnEnable",    "sneakOnDisable",
    "exitTime",      "dimensions",     "dimensionGrid", "monitor",        "outputSystem",
    "outputAddress", "bit16",          "smoothing",   "output",           "notes",
};

constexpr std::array kEditHiddenByDefault{coordinateOverride, activeCoordinate, logic, native, smoothing};
// The two lists have opposite senses: the Edit list names what the defaults hide, while this one
// names what the Show/Active defaults leave visible, with the other listed columns hidden.
constexpr std::array kShowVisibleByDefault{label, activeCoordinate, notes};

bool contains(const auto& list, OutlineColumn column) {
    return std::find(list.begin(), list.end(), column) != list.end();
}

bool fixed(OutlineColumn column) { return column == typeState || column == enabled; }
// Never in the Show outline; in the Active outline as the layout has them.
bool showOnlyHidden(OutlineColumn column) { return column == dimensionGrid || column == smoothing; }

std::size_t at(OutlineColumn column) { return static_cast<std::size_t>(column); }

template <typename F>
void forEachColumn(F&& body) {
    for (std::size_t i = 0; i < kOutlineColumnCount; ++i) body(static_cast<OutlineColumn>(i));
}

}  // namespace

std::string_view columnIdentifier(OutlineColumn column) { return kIdentifiers[at(column)]; }

std::optional<OutlineColumn> columnFromIdentifier(std::string_view identifier) {
    auto found = std::find(kIdentifiers.begin(), kIdentifiers.end(), identifier);
    if (found == kIdentifiers.end()) return std::nullopt;
    // The distance from the start is the enum value: "label" is found at index 2, which is
    // OutlineColumn::label.
    return static_cast<OutlineColumn>(found - kIdentifiers.begin());
}

std::optional<ColumnsMenuChoice> columnsMenuChoiceFromIdentifier(std::string_view identifier) {
    if (identifier == "all") return ColumnsMenuChoice::all;
    if (identifier == "none") return ColumnsMenuChoice::none;
    if (identifier == "defaults") return ColumnsMenuChoice::defaults;
    if (identifier == "column") return ColumnsMenuChoice::column;
    return std::nullopt;
}

OutlineColumns::OutlineColumns(Device& device) : device_(device) {
    // The layout's own visibility, which the menus leave to the fixed columns.
    flags(Outline::show)[at(dimensionGrid)] = true;
    flags(Outline::show)[at(smoothing)] = true;
    flags(Outline::active)[at(dimensionGrid)] = true;
    flags(Outline::active)[at(smoothing)] = true;
}

OutlineColumns::Family OutlineColumns::familyOf(Device::DisplayMode mode) {
    return mode == Device::DisplayMode::edit ? Family::edit : Family::showActive;
}

OutlineColumns::Flags& OutlineColumns::flags(Outline outline) { return hidden_[static_cast<std::size_t>(outline)]; }
const OutlineColumns::Flags& OutlineColumns::flags(Outline outline) const {
    return hidden_[static_cast<std::size_t>(outline)];
}

bool OutlineColumns::hidden(Outline outline, OutlineColumn column) const { return flags(outline)[at(column)]; }

bool OutlineColumns::listed(Family family, OutlineColumn column) const {
    return !fixed(column) && (family == Family::edit || !showOnlyHidden(column));
}

std::vector<OutlineColumn> OutlineColumns::menuColumns(Family family) const {
    std::vector<OutlineColumn> columns;
    forEachColumn([&](OutlineColumn column) {
        if (listed(family, column)) columns.push_back(column);
    });
    return columns;
}

void OutlineColumns::setHidden(Family family, OutlineColumn column, bool hidden) {
    if (family == Family::edit) {
        flags(Outline::edit)[at(column)] = hidden;
    } else {
        // Writing both outlines here keeps their listed columns alike, which is what lets the Show
        // flag answer for the Active outline in toggle and map.
        flags(Outline::show)[at(column)] = hidden;
        flags(Outline::active)[at(column)] = hidden;
    }
}

void OutlineColumns::restore() {
    const Device::ColumnMap edit = device_.editColumns();
    const Device::ColumnMap show = device_.showColumns();
    // Goes by the menu's columns, so a stored value for typeState is ignored, as is one for
    // smoothing in the Show map, although map writes them.
    for (OutlineColumn column : menuColumns(Family::edit)) {
        auto stored = edit.find(std::string(columnIdentifier(column)));
        setHidden(Family::edit, column, stored != edit.end() ? stored->second : contains(kEditHiddenByDefault, column));
    }
    for (OutlineColumn column : menuColumns(Family::showActive)) {
        auto stored = show.find(std::string(columnIdentifier(column)));
        // This fallback is not the same as the menu's defaults: a label missing from the map is
        // hidden here, but choosing "defaults" makes it visible.
        setHidden(Family::showActive, column, stored == show.end() || stored->second);
    }
}

bool OutlineColumns::toggle(std::string_view itemIdentifier, std::optional<OutlineColumn> column) {
    const std::optional<ColumnsMenuChoice> choice = columnsMenuChoiceFromIdentifier(itemIdentifier);
    if (!choice) return false;
    const Family family = familyOf(device_.displayMode());
    const Outline reference = family == Family::edit ? Outline::edit : Outline::show;
    switch (*choice) {
        case ColumnsMenuChoice::all:
        case ColumnsMenuChoice::none:
            // The flag means hidden, so "all" passes false and "none" passes true.
            for (OutlineColumn listedColumn : menuColumns(family))
                setHidden(family, listedColumn, *choice == ColumnsMenuChoice::none);
            break;
        case ColumnsMenuChoice::defaults:
            for (OutlineColumn listedColumn : menuColumns(family))
                setHidden(family, listedColumn,
                          family == Family::edit ? contains(kEditHiddenByDefault, listedColumn)
                                                 : !contains(kShowVisibleByDefault, listedColumn));
            break;
        case ColumnsMenuChoice::column:
            if (!column || !listed(family, *column)) return false;
            setHidden(family, *column, !hidden(reference, *column));
            break;
    }
    if (family == Family::edit)
        device_.setEditColumns(map(family));
    else
        device_.setShowColumns(map(family));
    device_.save();
    return true;
}

Device::ColumnMap OutlineColumns::map(Family family) const {
    const Outline reference = family == Family::edit ? Outline::edit : Outline::show;
    Device::ColumnMap stored;
    // Takes in the columns no menu lists as well, so a stored map has 24 entries; for showActive
    // the values are those of the Show outline.
    forEachColumn([&](OutlineColumn column) { stored.emplace(columnIdentifier(column), hidden(reference, column)); });
    return stored;
}

}  // namespace pelomar
