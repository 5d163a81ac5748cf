/*
 * Presents zone actions as table cells and passes edits out without changing an action itself. For
 * each column zoneActionControl() decides between popup, check box, button and plain text, and
 * data() answers from that choice. setData() checks the role and hands the value with its row and
 * column to the commit callback, whose owner writes the action and has the row redrawn. Column
 * numbers, enum values and the two name tables share one order.
 */
#include "shell/coordinate_editor/ZoneActionModel.h"

#include <array>

#include "shell/ports/TableCellRoles.h"
#include "spatial/ZoneAction.h"

namespace pelomar {

namespace {

// Both tables are indexed by the numeric value of ZoneActionColumn, so a new column needs its
// entry at the same place in each. A forgotten last entry still compiles and yields an empty name.
constexpr std::array<std::string_view, kZoneActionColumnCount> kActionColumnIdentifiers{
    "direction", "command", "sendCount", "test", "deskControl", "controlAddress", "controlRange"};
constexpr std::array<std::string_view, kZoneActionColumnCount> kActionColumnTitles{
    "Direction", "Command", "Sends", "Test", "Desk Control", "Control Address", "Control Range"};

// The highest band, and the last popup item; changeControlRange() in the controller accepts the
// same upper limit.
constexpr std::int64_t kBands = 24;

// The length is passed along because a string_view need not end in a null character.
QString toQString(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

}  // namespace

std::string_view zoneActionColumnIdentifier(ZoneActionColumn column) {
    return kActionColumnIdentifiers.at(static_cast<std::size_t>(column));
}

// Bands are ten levels wide: 5 gives 50-59 and 23 gives 230-239. The last one also takes the six
// levels left over up to 255.
std::string controlRangeTitle(std::int64_t band) {
    if (band >= kBands) return "240-255";
    return std::to_string(10 * band) + "-" + std::to_string(10 * band + 9);
}

// Universe 3 with address 120 reads 3/120, a form that commitControlAddress() accepts back when
// the field is edited.
std::string controlAddressText(const ZoneAction& action) {
    return std::to_string(action.controlUniverse()) + "/" + std::to_string(action.controlAddress());
}

// Starts out as a popup, which the check box and button cases override. No control means a text
// field, which data() fills itself.
std::optional<CellControl> zoneActionControl(const ZoneAction& action, ZoneActionColumn column) {
    CellControl control;
    control.identifier = std::string(zoneActionColumnIdentifier(column));
    control.kind = TableCellKind::popup;
    switch (column) {
        case ZoneActionColumn::direction:
            // The tag is the direction's numeric value; it comes back through the commit and is
            // turned into a direction again by changeDirection().
            for (const ZoneActionDirectionTitle& item : zoneActionDirectionTitles())
                control.items.push_back({std::string(item.title), static_cast<std::int64_t>(item.direction)});
            control.selectedTag = static_cast<std::int64_t>(action.direction());
            return control;
        case ZoneActionColumn::sendCount:
            for (std::int64_t n = ZoneAction::kMinSendCount; n <= ZoneAction::kMaxSendCount; ++n)
                control.items.push_back({std::to_string(n) + "x", n});
            control.selectedTag = action.sendCount();
            return control;
        case ZoneActionColumn::controlRange:
            for (std::int64_t band = 1; band <= kBands; ++band) control.items.push_back({controlRangeTitle(band), band});
            control.selectedTag = action.controlRange();
            return control;
        case ZoneActionColumn::deskControl:
            control.kind = TableCellKind::check;
            control.checked = action.deskControl();
            return control;
        case ZoneActionColumn::test:
            control.kind = TableCellKind::button;
            control.title = "Test";
            return control;
        case ZoneActionColumn::command:
        case ZoneActionColumn::controlAddress: return std::nullopt;
    }
    // Reached only by a value outside the enum. With no default case above, compilers can warn
    // when a new column is not handled.
    return std::nullopt;
}

int ZoneActionModel::columnCount(const QModelIndex& parent) const {
    // The table is flat: only the invalid root index has columns.
    return parent.isValid() ? 0 : static_cast<int>(kZoneActionColumnCount);
}

QVariant ZoneActionModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const std::shared_ptr<ZoneAction> action = at(static_cast<std::size_t>(index.row()));
    if (!action) return {};
    const auto column = static_cast<ZoneActionColumn>(index.column());
    if (const std::optional<CellControl> control = zoneActionControl(*action, column)) {
        // Answered before the general cell data, since this hint belongs to one column only.
        if (role == Qt::ToolTipRole && column == ZoneActionColumn::sendCount) return "Sends the command X times";
        return tableCellData(*control, role);
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // Only the command and control address columns get this far, so a two-way choice is
            // enough. Display and editing use the same text.
            return QString::fromStdString(column == ZoneActionColumn::command ? action->command()
                                                                              : controlAddressText(*action));
        case kTableCellEnabledRole: return true;
        case kTableCellIdentifierRole: return toQString(zoneActionColumnIdentifier(column));
        default: return {};
    }
}

bool ZoneActionModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid) || !commit_) return false;
    const auto column = static_cast<ZoneActionColumn>(index.column());
    // The check box answers only to the check state role and every other column only to the edit
    // role, a press on Test included.
    if (column == ZoneActionColumn::deskControl ? role != Qt::CheckStateRole : role != Qt::EditRole) return false;
    commit_(static_cast<std::size_t>(index.row()), column, value);
    // True means the value was handed over, not that it was accepted: the commit returns nothing
    // and may refuse it.
    return true;
}

QVariant ZoneActionModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The range check keeps the at() calls below from throwing.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return toQString(kActionColumnTitles.at(static_cast<std::size_t>(section)));
    if (role == kTableCellIdentifierRole)
        return toQString(kActionColumnIdentifiers.at(static_cast<std::size_t>(section)));
    return {};
}

Qt::ItemFlags ZoneActionModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;  // a drop below the last row
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return Qt::NoItemFlags;
    Qt::ItemFlags flags = rowFlags();
    const auto column = static_cast<ZoneActionColumn>(index.column());
    // A check box is toggled in place, so it is not marked editable; the test button is left
    // without that flag too.
    if (column == ZoneActionColumn::deskControl) return flags | Qt::ItemIsUserCheckable;
    if (column != ZoneActionColumn::test) flags |= Qt::ItemIsEditable;
    return flags;
}

Uuid ZoneActionModel::identifierOf(const ZoneAction& action) const { return action.identifier(); }

}  // namespace pelomar
