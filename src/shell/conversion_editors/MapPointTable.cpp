/*
 * Presents a conversion's map points as a Qt table and carries out the commands that change them.
 * A typed cell travels from the model's setData through the commit handler to the controller,
 * which writes the point, sorts and stores the list where the conversion has an order, and
 * reorders the model. Add and paste share one path that stores the new list, resets the model and
 * selects the new points. Model and conversion hold lists of the same shared points, so rows are
 * found again by point identity, not by remembered row numbers.
 */
#include "shell/conversion_editors/MapPointTable.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/General/Log.h"
#include "model/Conversion.h"
#include "model/Settings.h"
#include "model/TextEntry.h"
#include "shell/conversion_editors/InputOutputController.h"
#include "shell/conversion_editors/OutputLimit.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/OutlineCellRoles.h"
#include "shell/ports/Pasteboard.h"
#include "shell/ports/ShowStore.h"

namespace pelomar {

namespace {

// The position in these arrays is the table's column number. They have static storage, so the span
// that the model keeps stays valid.
constexpr MapPointColumn kMapColumns[] = {MapPointColumn::inputX, MapPointColumn::inputY, MapPointColumn::inputZ,
                                          MapPointColumn::output};
constexpr MapPointColumn kDistanceColumns[] = {MapPointColumn::distance, MapPointColumn::output};

// An empty result stands for the output column, and callers use it to choose between an input and
// the output.
std::optional<MapPointInput> columnInput(MapPointColumn column) {
    switch (column) {
        case MapPointColumn::inputX:
        case MapPointColumn::distance: return MapPointInput::x;
        case MapPointColumn::inputY: return MapPointInput::y;
        case MapPointColumn::inputZ: return MapPointInput::z;
        case MapPointColumn::output: break;
    }
    return std::nullopt;
}

void setInput(MapPoint& point, MapPointInput input, double value) {
    switch (input) {
        case MapPointInput::x: point.setInputX(value); break;
        case MapPointInput::y: point.setInputY(value); break;
        case MapPointInput::z: point.setInputZ(value); break;
    }
}

const char* columnTitle(MapPointColumn column) {
    switch (column) {
        case MapPointColumn::inputX: return "Input X";
        case MapPointColumn::inputY: return "Input Y";
        case MapPointColumn::inputZ: return "Input Z";
        case MapPointColumn::output: return "Output";
        case MapPointColumn::distance: return "Distance";
    }
    return "";
}

}  // namespace

std::span<const MapPointColumn> mapPointColumns(MapPointTableKind kind) {
    if (kind == MapPointTableKind::distance) return kDistanceColumns;
    return kMapColumns;
}

MapPointTableModel::MapPointTableModel(MapPointTableKind kind, std::shared_ptr<Conversion> conversion, QObject* parent)
    : QAbstractTableModel(parent), kind_(kind), conversion_(std::move(conversion)), columns_(mapPointColumns(kind)) {}

int MapPointTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children, so nothing is reported
    // beneath one.
    return parent.isValid() ? 0 : static_cast<int>(points_.size());
}

int MapPointTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

std::shared_ptr<MapPoint> MapPointTableModel::point(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= points_.size()) return nullptr;
    return points_[static_cast<std::size_t>(row)];
}

// Compares addresses, not values, so two points with equal inputs and output remain distinct rows.
std::optional<int> MapPointTableModel::rowOf(const MapPoint& point) const {
    for (std::size_t i = 0; i < points_.size(); ++i)
        if (points_[i].get() == &point) return static_cast<int>(i);
    return std::nullopt;
}

bool MapPointTableModel::editable(MapPointColumn column) const {
    if (column == MapPointColumn::output || kind_ == MapPointTableKind::distance) return true;
    const std::optional<MapPointInput> order =
        conversion_ ? mapPointOrder(conversion_->conversionType(), conversion_->dimensions()) : std::nullopt;
    // With an order of y, only the Input Y column passes. Without a conversion or without an
    // order, no input column of a map can be edited.
    return order && columnInput(column) == order;
}

std::string MapPointTableModel::text(int row, MapPointColumn column) const {
    const std::shared_ptr<MapPoint> p = point(row);
    if (!p) return {};
    if (const std::optional<MapPointInput> input = columnInput(column))
        return InputOutputController::numberText(mapPointInput(*p, *input));
    return InputOutputController::numberText(p->output(), conversion_ && conversion_->integerOutput());
}

QVariant MapPointTableModel::data(const QModelIndex& index, int role) const {
    // The check has to come first, because column() indexes its span without testing the range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const MapPointColumn c = column(index.column());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return QString::fromStdString(text(index.row(), c));
        case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        case kTextColourRole:
            return static_cast<int>(editable(c) ? CellTextColour::label : CellTextColour::secondary);
        default: return {};
    }
}

QVariant MapPointTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    return QString::fromUtf8(columnTitle(column(section)));
}

Qt::ItemFlags MapPointTableModel::flags(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable(column(index.column()))) flags |= Qt::ItemIsEditable;
    return flags;
}

bool MapPointTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return false;
    // The point of the edited row, whatever is selected meanwhile.
    const std::shared_ptr<MapPoint> edited = point(index.row());
    // The handler stores the text and brings the model up to date through reorder, so dataChanged
    // is not emitted here. The local shared pointer keeps the point alive while the handler
    // replaces the list.
    if (commit_) commit_(edited, column(index.column()), value.toString().toStdString());
    return true;
}

void MapPointTableModel::reset(MapPointList points) {
    beginResetModel();
    points_ = std::move(points);
    endResetModel();
}

void MapPointTableModel::reorder(MapPointList points) {
    // With a different count the old rows cannot be matched one to one with the new ones, so the
    // views start afresh and lose their persistent indexes.
    if (points.size() != points_.size()) {
        reset(std::move(points));
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read only after the signal above, because selection models turn their ranges into persistent
    // indexes while handling it.
    const QModelIndexList before = persistentIndexList();
    // The old list is kept because the saved indexes still carry old row numbers. If A, B, C
    // becomes B, C, A, an index at row 0 leads to A in the old list, and rowOf then gives its new
    // row, 2.
    const MapPointList old = std::exchange(points_, std::move(points));
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        const std::optional<int> row = rowOf(*old[static_cast<std::size_t>(index.row())]);
        // A point that is not in the new list gets an invalid index, which drops it from
        // selections.
        after.push_back(row ? createIndex(*row, index.column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // The layout signal only reports moved rows; the edited value needs its own dataChanged.
    refresh();
}

void MapPointTableModel::refresh() {
    // An empty list has no last cell: the bottom row would be -1 and its index invalid.
    if (points_.empty()) return;
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole, Qt::EditRole});
}

void MapPointTableModel::removeRowsAt(const std::vector<int>& rows) {
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    // A repeated row would start a run of its own and erase the point that had moved up into that
    // place.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Each run of adjacent rows goes in one step, from the bottom up.
    for (std::size_t i = 0; i < sorted.size();) {
        // Rows 2, 5, 4, 2 have become 5, 4, 2 here. The first run removes 4 to 5, the second
        // removes 2. Working downwards keeps the numbers of the remaining rows correct.
        const int last = sorted[i];
        int first = last;
        while (++i < sorted.size() && sorted[i] == first - 1) first = sorted[i];
        // A run that reaches outside the list is skipped whole, since beginRemoveRows must be
        // given existing rows.
        if (first < 0 || last >= rowCount()) continue;
        beginRemoveRows({}, first, last);
        points_.erase(points_.begin() + first, points_.begin() + last + 1);
        endRemoveRows();
    }
}

MapPointListController::MapPointListController(MapPointListView& view, MapPointTableKind kind,
                                               std::shared_ptr<Conversion> conversion, Services services)
    : view_(view),
      kind_(kind),
      conversion_(std::move(conversion)),
      services_(std::move(services)),
      model_(kind, conversion_) {
    // Capturing this is sound because the model is a member and goes away together with the
    // controller.
    model_.setCommit([this](const std::shared_ptr<MapPoint>& point, MapPointColumn column, const std::string& text) {
        commit(point, column, text);
    });
}

// Also serves as the null check on the conversion: order(), stored() and storeAndSelect()
// dereference it untested, so callers have to pass this first.
bool MapPointListController::shown() const {
    return conversion_ &&
           !(kind_ == MapPointTableKind::distance && conversion_->conversionType() == ConversionType::sourceTargetPanTilt);
}

std::optional<MapPointInput> MapPointListController::order() const {
    return mapPointOrder(conversion_->conversionType(), conversion_->dimensions());
}

MapPointList MapPointListController::stored() const {
    const std::shared_ptr<const MapPointList> points = conversion_->mapPoints();
    return points ? *points : MapPointList{};
}

void MapPointListController::reload() { model_.reset(shown() ? stored() : MapPointList{}); }

void MapPointListController::refreshKeepingSelection() {
    // Row numbers are enough to restore the selection here, because refresh changes texts and
    // moves no rows.
    const std::vector<int> rows = view_.selectedRows();
    model_.refresh();
    view_.selectRows(rows);
}

void MapPointListController::select(const std::vector<std::shared_ptr<MapPoint>>& points) {
    std::vector<int> rows;
    for (const auto& point : points)
        if (const std::optional<int> row = model_.rowOf(*point)) rows.push_back(*row);
    // The view scrolls to the first row it is given, so ascending order brings the topmost point
    // into view.
    std::sort(rows.begin(), rows.end());
    view_.selectRows(rows);
}

void MapPointListController::storeAndSelect(MapPointList points, const std::vector<std::shared_ptr<MapPoint>>& selected) {
    conversion_->setMapPoints(points);  // logs "MapPoints"
    // The model needs the new list before select runs, because select looks up each point's row in
    // the model.
    model_.reset(std::move(points));
    select(selected);
    services_.store.save(true);
}

void MapPointListController::addMapPoint() {
    userInfo("[Button] Add Map Point");
    if (!shown() || !services_.editable()) return;
    const std::vector<std::shared_ptr<MapPoint>> blank{std::make_shared<MapPoint>()};
    // The same point object is handed over for the list and for the selection, as select finds
    // rows by address.
    storeAndSelect(withMapPoints(stored(), blank, order()), blank);
}

void MapPointListController::commit(const std::shared_ptr<MapPoint>& point, MapPointColumn column,
                                    const std::string& text) {
    // The host's hook runs before the other checks, so it receives the text even when the edit is
    // then dropped.
    if (!services_.textEntered(text)) return;
    if (!point || !shown() || !services_.editable()) return;
    MapPointList points = stored();
    if (std::find(points.begin(), points.end(), point) == points.end()) return;
    if (!model_.editable(column)) return;
    if (const std::optional<MapPointInput> input = columnInput(column)) {
        const double value = parseNumericEntry(text, mapPointInput(*point, *input));
        // NaN or infinity leaves the input as it was, and NaN would have no place in a sorted
        // list. The steps below still run, so the cell shows the stored number again.
        if (std::isfinite(value)) setInput(*point, *input, value);
    } else {
        const OutputBound bound = outputBound(conversion_->conversionType(), conversion_->integerOutput());
        const double value = limitOutput(parseNumericEntry(text, point->output()), bound);
        if (std::isfinite(value)) point->setOutput(value);
    }
    // Without an order the list needs no rewriting: it shares the point, which already holds the
    // new value.
    if (const std::optional<MapPointInput> by = order()) {
        sortMapPoints(points, by);
        conversion_->setMapPoints(points);  // logs "MapPoints", also when only the output changed
    }
    model_.reorder(std::move(points));
    // Selected by point, since sorting may have moved it to another row.
    select({point});
    services_.store.save(true);
}

void MapPointListController::doubleClick(int row, int column) {
    if (row < 0 || row >= model_.rowCount() || column < 0 || column >= model_.columnCount()) return;
    view_.selectRows({row});
    if (model_.editable(model_.column(column))) view_.editCell(row, column);
}

std::vector<int> MapPointListController::actionRows() const {
    std::vector<int> selected = view_.selectedRows();
    const std::optional<int> clicked = view_.clickedRow();
    // With rows 1 and 2 selected, a click on row 5 gives only 5, while a click on row 2 gives 1
    // and 2. A clicked row outside the table is ignored.
    if (clicked && *clicked >= 0 && *clicked < model_.rowCount() &&
        std::find(selected.begin(), selected.end(), *clicked) == selected.end())
        return {*clicked};
    std::sort(selected.begin(), selected.end());
    return selected;
}

void MapPointListController::removeMapPoints() {
    userInfo("[Button] Remove Map Points");
    if (!shown() || !services_.editable()) return;
    const std::vector<int> rows = actionRows();
    if (rows.empty()) return;
    // By identity: the alert's event loop may let the list change under the rows.
    std::vector<std::shared_ptr<MapPoint>> doomed;
    for (int row : rows)
        if (std::shared_ptr<MapPoint> point = model_.point(row)) doomed.push_back(std::move(point));
    const Alert alert{Alert::Style::warning, "Remove map point?",
                      "Are you sure you wish to remove this map point? This cannot be undone.", {"Remove", "Cancel"}};
    // Remove is the first button, index 0; any other result leaves the list alone.
    if (services_.alerts.runModal(alert) != 0) return;
    // Asked again because the editor may have become read-only while the alert was open.
    if (!services_.editable()) return;
    userInfo("[Action] Remove Map Points indexes " + std::to_string(doomed.size()) + " indexes");

    // Read after the alert, so points added in the meantime are kept.
    MapPointList kept = stored();
    std::erase_if(kept, [&](const std::shared_ptr<MapPoint>& point) {
        return std::find(doomed.begin(), doomed.end(), point) != doomed.end();
    });
    conversion_->setMapPoints(kept);
    std::vector<int> shownRows;
    for (const auto& point : doomed)
        if (const std::optional<int> row = model_.rowOf(*point)) shownRows.push_back(*row);
    // Removing rows 3 and 5 gives 3, so row 2 is selected below. If none of the points is shown
    // any more, 0 leads to an empty selection.
    const int first = shownRows.empty() ? 0 : *std::min_element(shownRows.begin(), shownRows.end());
    model_.removeRowsAt(shownRows);
    // Taking out the rows is not enough if the stored list also gained or reordered points during
    // the alert; the model is then reset to match it.
    if (model_.points() != kept) model_.reset(kept);
    // The row above the first one removed; none when the top row went.
    view_.selectRows(first > 0 && first - 1 < model_.rowCount() ? std::vector<int>{first - 1} : std::vector<int>{});
    services_.store.save(true);
}

void MapPointListController::copyMapPoints() {
    if (!conversion_) return;
    userInfo("[Button] Copy Map Points");
    const std::vector<int> rows = actionRows();
    if (rows.empty()) return;
    // Only identifiers are written, not values. Pasting looks the points up in the show, so it
    // takes their values at that moment and finds nothing for a point deleted since.
    std::vector<Uuid> identifiers;
    for (int row : rows)
        if (const std::shared_ptr<MapPoint> point = model_.point(row)) identifiers.push_back(point->identifier());
    services_.pasteboard.writeIdentifiers(identifiers);
}

void MapPointListController::pasteMapPoints() {
    if (!shown()) return;
    const std::vector<Uuid> identifiers = services_.pasteboard.readIdentifiers();
    if (identifiers.empty() || !services_.editable()) return;
    // In the show's order, each point once, whatever order the pasteboard names them in.
    std::vector<std::shared_ptr<MapPoint>> copies;
    std::vector<Uuid> taken;
    const std::shared_ptr<const Settings::ConversionList> conversions = services_.show().conversionsSnapshot();
    for (const std::shared_ptr<Conversion>& conversion : *conversions) {
        const std::shared_ptr<const MapPointList> points = conversion->mapPoints();
        if (!points) continue;
        for (const std::shared_ptr<MapPoint>& point : *points) {
            const Uuid identifier = point->identifier();
            if (std::find(identifiers.begin(), identifiers.end(), identifier) == identifiers.end() ||
                std::find(taken.begin(), taken.end(), identifier) != taken.end())
                continue;
            // Remembered so that an identifier met again, in this conversion or a later one,
            // yields no second copy.
            taken.push_back(identifier);
            // Adding the shared pointer itself would put one point in two places, and an edit to
            // either would change both.
            copies.push_back(point->copy());
        }
    }
    if (copies.empty()) return;
    userInfo("[Button] Paste Map Points");
    storeAndSelect(withMapPoints(stored(), copies, order()), copies);
}

}  // namespace pelomar
