/*
 * Feeds two Qt tables from lists of conversions and their synced flags. Both models keep the list
 * last handed to them but read labels, values and inputs from the conversions when a cell is asked
 * for, so a repaint picks up current data. Cells drawn as controls answer every role through
 * tableCellData; plain text cells answer the display role and report themselves enabled. Changes
 * enter through refresh, reload, setCaptured and setButtonsEnabled, and these have to signal the
 * view, which otherwise keeps its old picture.
 */
#include "shell/desk_sync/DeskSyncTables.h"

#include <algorithm>
#include <set>

#include "model/Channel.h"
#include "model/Conversion.h"
#include "model/Formatting.h"
#include "model/MapPoint.h"
#include "shell/ports/TableCellRoles.h"

namespace pelomar {
namespace {

// Has to equal the number of DeskSyncColumn enumerators, because data and headerData cast a column
// number below this bound straight to the enum.
constexpr int kConversionColumns = 8;
// Also bounds the two literal arrays in the map point headerData, so another MapPointColumn means
// extending all of them together.
constexpr int kMapPointColumns = 4;
// What a conversion without a map point at the row counts as: a value no point has.
constexpr double kNoPoint = 999999.0;

// Without a default case a compiler can warn about an enumerator left out; the empty string
// answers a number outside the enum.
const char* conversionColumnIdentifier(DeskSyncColumn column) {
    switch (column) {
        case DeskSyncColumn::saved: return "saved";
        case DeskSyncColumn::newValue: return "newValue";
        case DeskSyncColumn::label: return "label";
        case DeskSyncColumn::dimensions: return "dimensions";
        case DeskSyncColumn::address: return "address";
        case DeskSyncColumn::bit16: return "bit16";
        case DeskSyncColumn::autoCapture: return "autoCapture";
        case DeskSyncColumn::notes: return "notes";
    }
    return "";
}

const char* conversionColumnTitle(DeskSyncColumn column) {
    switch (column) {
        case DeskSyncColumn::saved: return "Saved";
        case DeskSyncColumn::newValue: return "Value";
        case DeskSyncColumn::label: return "Label";
        case DeskSyncColumn::dimensions: return "Dimensions";
        case DeskSyncColumn::address: return "Address";
        case DeskSyncColumn::bit16: return "16 Bit";
        case DeskSyncColumn::autoCapture: return "Auto";
        case DeskSyncColumn::notes: return "Notes";
    }
    return "";
}

// Compares which conversions are listed and in what order, not their synced flags, so progress of
// a run counts as the same list. The four-iterator std::equal returns false for lists of different
// length instead of reading past the shorter one.
bool sameConversions(const std::vector<ConversionSync>& a, const std::vector<ConversionSync>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ConversionSync& x, const ConversionSync& y) { return x.conversion == y.conversion; });
}

}  // namespace

// The reset path drops the view's scroll position and current cell, so it is kept for a changed
// list. Both members change between beginResetModel and endResetModel, because the view may query
// the model as soon as the reset ends.
void DeskSyncConversionsModel::refresh(std::vector<ConversionSync> rows, bool setsOffered) {
    if (!sameConversions(rows, rows_)) {
        beginResetModel();
        rows_ = std::move(rows);
        setsOffered_ = setsOffered;
        endResetModel();
        return;
    }
    // The rows are replaced even for the same list since their synced flags may differ. Rows
    // outside the visible range get no signal but already hold the new data when they scroll in.
    rows_ = std::move(rows);
    setsOffered_ = setsOffered;
    if (rows_.empty() || firstVisible_ >= rows_.size()) return;
    // The initial lastVisible_ is the largest size_t, which this clamps to the last row. With 10
    // rows and a visible range of 4 to 20, rows 4 to 9 are redrawn.
    const std::size_t last = std::min(lastVisible_, rows_.size() - 1);
    Q_EMIT dataChanged(index(static_cast<int>(firstVisible_), 0),
                       index(static_cast<int>(last), kConversionColumns - 1));
}

// Only remembers the range for the next refresh with an unchanged list; nothing is redrawn here.
void DeskSyncConversionsModel::setVisibleRows(std::size_t first, std::size_t last) {
    firstVisible_ = first;
    lastVisible_ = last;
}

// Cells have no children, so a valid parent has no rows; this is what keeps the model a flat
// table.
int DeskSyncConversionsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeskSyncConversionsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kConversionColumns;
}

QVariant DeskSyncConversionsModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid indexes and rows or columns outside the current counts, which makes the
    // unchecked rows_ access below valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const ConversionSync& row = rows_[static_cast<std::size_t>(index.row())];
    const Conversion& conversion = *row.conversion;
    const auto column = static_cast<DeskSyncColumn>(index.column());
    // Control columns return from this first switch for every role, so the enabled and display
    // handling further down concerns text columns alone.
    switch (column) {
        case DeskSyncColumn::bit16:
        case DeskSyncColumn::autoCapture: {
            // Auto is ticked when the conversion has a channel and some capture set is offered, so
            // a change of the offered sets can flip it without any change to the conversion.
            const bool on =
                column == DeskSyncColumn::bit16 ? conversion.bit16() : conversion.channel() != nullptr && setsOffered_;
            return tableCellData(CellControl{.kind = TableCellKind::check,
                                             .identifier = conversionColumnIdentifier(column),
                                             .checked = on,
                                             .enabled = false},
                                 role);
        }
        case DeskSyncColumn::saved:
            return tableCellData(
                CellControl{
                    .kind = TableCellKind::color, .identifier = "saved", .color = row.synced ? "PMGreen" : "PMRed"},
                role);
        default: break;
    }
    // Read-only by their flags; drawn as readable text.
    if (role == kTableCellEnabledRole) return true;
    if (role != Qt::DisplayRole) return {};
    switch (column) {
        case DeskSyncColumn::newValue: {
            // A value left on the conversion is not enough: until this row is marked synced, the
            // cell stays at "Pending".
            const std::optional<std::int64_t> value = conversion.deskSyncValue();
            return row.synced && value ? QString::number(*value) : QStringLiteral("Pending");
        }
        case DeskSyncColumn::label: return QString::fromStdString(conversion.label());
        case DeskSyncColumn::dimensions: return QString::fromUtf8(title(conversion.dimensions()).data());
        case DeskSyncColumn::address:
            return QStringLiteral("%1/%2").arg(conversion.outputUniverse()).arg(conversion.outputAddress());
        case DeskSyncColumn::notes: return QString::fromStdString(conversion.notes());
        default: return {};
    }
}

QVariant DeskSyncConversionsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The range check comes before the cast, and vertical headers get no text from this model.
    if (orientation != Qt::Horizontal || section < 0 || section >= kConversionColumns) return {};
    const auto column = static_cast<DeskSyncColumn>(section);
    if (role == Qt::DisplayRole) return QString(conversionColumnTitle(column));
    if (role == kTableCellIdentifierRole) return QString(conversionColumnIdentifier(column));
    return {};
}

Qt::ItemFlags DeskSyncConversionsModel::flags(const QModelIndex& index) const {
    // Rows cannot be selected.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// The row count is the longest point list: conversions with 3 and 5 points give 5 rows, and one
// without map points adds none. Assigning captured_ sets that count and clears the earlier marks
// in one step.
void DeskSyncMapPointsModel::reload(const std::vector<ConversionSync>& rows) {
    beginResetModel();
    rows_ = rows;
    std::size_t count = 0;
    for (const ConversionSync& row : rows_)
        if (const auto points = row.conversion->mapPoints()) count = std::max(count, points->size());
    captured_.assign(count, false);
    endResetModel();
}

void DeskSyncMapPointsModel::setButtonsEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // An empty table has no cell to name in the signal. Column 0 holds the buttons, so the input
    // columns are left alone.
    if (!captured_.empty()) Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(captured_.size()) - 1, 0));
}

void DeskSyncMapPointsModel::setCaptured(const std::vector<int>& rows, bool captured) {
    for (int row : rows) {
        // Negative rows are tested first, because the cast would turn them into huge unsigned
        // numbers. Rows past the table are skipped, so a caller may pass points that the current
        // list no longer has.
        if (row < 0 || static_cast<std::size_t>(row) >= captured_.size()) continue;
        captured_[static_cast<std::size_t>(row)] = captured;
        Q_EMIT dataChanged(index(row, 0), index(row, 0));
    }
}

// captured_ holds one entry per table row, so its size is the row count; rows_ counts conversions
// instead.
int DeskSyncMapPointsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(captured_.size());
}

int DeskSyncMapPointsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kMapPointColumns;
}

std::string DeskSyncMapPointsModel::inputText(std::size_t row, MapPointColumn column) const {
    std::set<double> values;
    for (const ConversionSync& listed : rows_) {
        const auto points = listed.conversion->mapPoints();
        if (!points || row >= points->size()) {
            // A missing point has to count as a difference: 1.5 beside a conversion with no such
            // row leaves two entries and gives "-". Skipping it would show 1.5 as if shared by
            // all.
            values.insert(kNoPoint);
            continue;
        }
        const MapPoint& point = *(*points)[row];
        values.insert(column == MapPointColumn::inputX   ? point.inputX()
                      : column == MapPointColumn::inputY ? point.inputY()
                                                         : point.inputZ());
    }
    // With no conversions listed the set is empty, which also gives "-".
    return values.size() == 1 ? formatNumber(*values.begin()) : "-";
}

QVariant DeskSyncMapPointsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<MapPointColumn>(index.column());
    // The button's caption and enabled state are built per request from captured_ and enabled_, so
    // the setters need only change those and signal column 0.
    if (column == MapPointColumn::capture)
        return tableCellData(CellControl{.kind = TableCellKind::button,
                                         .identifier = "capture",
                                         .title = captured_[row] ? "Captured" : "Capture",
                                         .enabled = enabled_},
                             role);
    if (role == kTableCellEnabledRole) return true;
    if (role != Qt::DisplayRole) return {};
    return QString::fromStdString(inputText(row, column));
}

QVariant DeskSyncMapPointsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kMapPointColumns) return {};
    // Indexed by section, so both arrays must keep the order of MapPointColumn.
    static const char* const identifiers[] = {"capture", "inputX", "inputY", "inputZ"};
    static const char* const titles[] = {"Capture", "Input X", "Input Y", "Input Z"};
    if (role == Qt::DisplayRole) return QString(titles[section]);
    if (role == kTableCellIdentifierRole) return QString(identifiers[section]);
    return {};
}

Qt::ItemFlags DeskSyncMapPointsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Qt views start editing only in cells flagged editable. The flag stays set while the buttons
    // are disabled; that state travels in the cell data instead.
    if (index.column() == static_cast<int>(MapPointColumn::capture)) return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled;
}

}  // namespace pelomar
