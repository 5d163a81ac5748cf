#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "model/Device.h"

namespace pelomar {

enum class Outline;

// The columns of the three conversion outlines, in model column order. Each column's
// identifier is its text in the stored maps and in the cells' controls.
enum class OutlineColumn : int {
    typeState, enabled, label, chanParam, coordinate, coordinateOverride, activeCoordinate, deskControl,
    controlAddress, controlRange, logic, native, sneakOnEnable, sneakOnDisable, exitTime, dimensions,
    dimensionGrid, monitor, outputSystem, outputAddress, bit16, smoothing, output, notes,
};
inline constexpr std::size_t kOutlineColumnCount = 24;

std::string_view columnIdentifier(OutlineColumn column);
// Exact, case-sensitive; any other text names no column.
std::optional<OutlineColumn> columnFromIdentifier(std::string_view identifier);

// The kinds of item of the columns menus, by their identifiers "all", "none", "defaults", "column".
enum class ColumnsMenuChoice { all, none, defaults, column };
std::optional<ColumnsMenuChoice> columnsMenuChoiceFromIdentifier(std::string_view identifier);

// Which columns of each outline are hidden, and the two menus that change them: the Edit menu
// for the Edit outline, the Show/Active menu for the Show outline and the Active outline
// together. The choice belongs to the machine: "editColumns" and "showColumns" in "Device.dat".
class OutlineColumns {
public:
    enum class Family { edit, showActive };

    explicit OutlineColumns(Device& device);

    // Applies the stored maps; a column the map lacks takes its default (the Show/Active
    // columns: hidden). The launch set-up calls it once.
    void restore();

    bool hidden(Outline outline, OutlineColumn column) const;
    // The columns that the family's menu lists, in column order; a menu item is on when its
    // column is visible (in the Show/Active menu: the Show outline's column).
    std::vector<OutlineColumn> menuColumns(Family family) const;

    // A menu item of the current display mode's family was chosen. "column" needs the item's
    // column; an unknown identifier, or a column the menu does not list, changes nothing.
    // Otherwise the family's whole map is stored and "Device.dat" rewritten. True when applied.
    bool toggle(std::string_view itemIdentifier, std::optional<OutlineColumn> column = std::nullopt);

    static Family familyOf(Device::DisplayMode mode);

private:
    using Flags = std::array<bool, kOutlineColumnCount>;
    Flags& flags(Outline outline);
    const Flags& flags(Outline outline) const;
    bool listed(Family family, OutlineColumn column) const;
    void setHidden(Family family, OutlineColumn column, bool hidden);
    Device::ColumnMap map(Family family) const;

    Device& device_;
    std::array<Flags, 3> hidden_{};
};

}  // namespace pelomar
