/*
 * Shows capture sets as a flat table of four columns and passes edits on without storing them.
 * Cell contents are worked out from the set at each read, so after a set changes its row only has
 * to be announced as changed. Type and targets cells are described as controls, label and channels
 * as plain text.
 */
#include "shell/desk_sync/CaptureSetsModel.h"

#include "shell/ports/TableCellRoles.h"

namespace pelomar {
namespace {

// Has to agree with CaptureSetColumn, since column and section numbers are cast straight to it.
constexpr int kColumns = 4;

const char* columnTitle(CaptureSetColumn column) {
    switch (column) {
        case CaptureSetColumn::type: return "Type";
        case CaptureSetColumn::targets: return "Targets";
        case CaptureSetColumn::label: return "Label";
        case CaptureSetColumn::channels: return "Channels";
    }
    return "";
}

const char* columnIdentifier(CaptureSetColumn column) {
    switch (column) {
        case CaptureSetColumn::type: return "type";
        case CaptureSetColumn::targets: return "targets";
        case CaptureSetColumn::label: return "label";
        case CaptureSetColumn::channels: return "channels";
    }
    return "";
}

// An empty result marks a text cell, which data() then answers itself.
std::optional<CellControl> control(const CaptureSet& set, CaptureSetColumn column) {
    if (column == CaptureSetColumn::type) {
        CellControl popup{.kind = TableCellKind::popup, .identifier = "type"};
        for (const ConversionTypeGroupRow& row : conversionTypeGroupTable())
            popup.items.push_back({std::string(row.title), rawValue(row.group)});
        // Items and selection both use the group's raw value, the same number the commit callback
        // turns back into a group.
        popup.selectedTag = rawValue(set.type());
        return popup;
    }
    if (column == CaptureSetColumn::targets)
        return CellControl{.kind = TableCellKind::button, .identifier = "targets", .title = "Targets"};
    return std::nullopt;
}

}  // namespace

// The space goes in only once there is text, so ranges A and B give "A B" and no ranges give an
// empty text.
std::string channelText(const CaptureSet& set) {
    std::string text;
    for (const std::string& range : set.channelRanges()) text += (text.empty() ? "" : " ") + range;
    return text;
}

// Cells have no children; a valid parent therefore has no columns.
int CaptureSetsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant CaptureSetsModel::data(const QModelIndex& index, int role) const {
    // The check also covers the row's range, which the dereference of the set below depends on.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const Item set = at(static_cast<std::size_t>(index.row()));
    const auto column = static_cast<CaptureSetColumn>(index.column());
    // Control cells are answered here for all roles, so the lines below deal with label and
    // channels only.
    if (const std::optional<CellControl> cell = control(*set, column)) return tableCellData(*cell, role);
    if (role == kTableCellIdentifierRole) return QString(columnIdentifier(column));
    if (role == kTableCellEnabledRole) return true;
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    if (column == CaptureSetColumn::label) return QString::fromStdString(set->label());
    return QString::fromStdString(channelText(*set));
}

// The result is the callback's own, and no change is signalled here: the callback's owner does
// that through rowChanged(). Targets cells are refused although flags() marks them editable, as
// they hold a button and no value.
bool CaptureSetsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::EditRole || !commit_) return false;
    const auto column = static_cast<CaptureSetColumn>(index.column());
    if (column != CaptureSetColumn::type && column != CaptureSetColumn::label) return false;
    return commit_(static_cast<std::size_t>(index.row()), column, value);
}

QVariant CaptureSetsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The range is tested before the cast, so the title and identifier lookups get sections 0 to 3
    // only.
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    const auto column = static_cast<CaptureSetColumn>(section);
    if (role == Qt::DisplayRole) return QString(columnTitle(column));
    if (role == kTableCellIdentifierRole) return QString(columnIdentifier(column));
    return {};
}

Qt::ItemFlags CaptureSetsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;  // a drop below the last row
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return Qt::NoItemFlags;
    const auto column = static_cast<CaptureSetColumn>(index.column());
    Qt::ItemFlags flags = rowFlags();
    // Channels are text derived from the set's ranges, and setData() would refuse them.
    if (column != CaptureSetColumn::channels) flags |= Qt::ItemIsEditable;
    return flags;
}

}  // namespace pelomar
