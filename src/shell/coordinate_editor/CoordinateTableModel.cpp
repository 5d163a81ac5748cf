/*
 * Presents coordinates to Qt as table cells. Each query builds a fresh cell description from the
 * live coordinate, the column and the popup choices last gathered from the show; data and flags
 * then translate that description into roles and item flags. The model shares ownership of the
 * coordinates, so a changed value appears at the next query, but views are told to ask again only
 * by rowChanged or reload. Edits take the other direction: setData stores nothing and passes the
 * value to the commit_ callback.
 */
#include "shell/coordinate_editor/CoordinateTableModel.h"

#include <algorithm>

#include <QVariantList>
#include <QVariantMap>

#include "app/General/LogLines.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputSystem.h"
#include "model/RotationScheme.h"
#include "model/TextEntry.h"
#include "shell/ports/TableCellRoles.h"
#include "spatial/Coordinate.h"

namespace pelomar {

namespace {

constexpr const char* kNotApplicable = "--";

// Enabled is false here, and flags wants both editable and enabled before it allows editing, so
// this text cannot be edited.
CoordinateCell notApplicable() { return {.control = std::nullopt, .text = kNotApplicable, .enabled = false}; }

CoordinateCell textField(std::string text) {
    return {.control = std::nullopt, .text = std::move(text), .editable = true};
}

// The selection is given as an item's tag, not as its position in the list.
CoordinateCell popup(std::string identifier, std::vector<CellPopupItem> items, std::int64_t selected) {
    return {.control = CellControl{.kind = TableCellKind::popup,
                                   .identifier = std::move(identifier),
                                   .items = std::move(items),
                                   .selectedTag = selected}};
}

// Each item is tagged with the raw number of its type, the same kind of number the axis stores as
// its system. OSC stays in the list but disabled, so it can be seen and not picked.
std::vector<CellPopupItem> typeItems() {
    std::vector<CellPopupItem> items;
    // OSC sources feed the user input systems, not coordinates.
    for (const InputSystemTypeRow& row : inputSystemTypeTable())
        items.push_back(
            {std::string(row.displayName), static_cast<std::int64_t>(row.type), row.type != InputSystemType::osc});
    return items;
}

// The input type decides the kind of cell: a popup where inputs are chosen from the show's list,
// "--" for an unbound axis, free text for the rest. A stored "12" selects the item tagged 12. A
// missing type is not the same as none and also ends in the text field.
CoordinateCell identifierCell(const Coordinate& c, EditorAxis axis, std::optional<InputSystemType> type,
                              const CoordinateCellSources& sources, const std::string& identifier) {
    if (type == InputSystemType::sAcn || type == InputSystemType::user) {
        std::vector<CellPopupItem> items{noChoiceItem()};
        const auto& offered = type == InputSystemType::sAcn ? sources.sacnVariables : sources.userInputSystems;
        items.insert(items.end(), offered.begin(), offered.end());
        // A stored text that is no number shows "--" until the reload puts "0" there.
        return popup(identifier, std::move(items), readInteger(axisIdentifier(c, axis)).value_or(0));
    }
    if (type == InputSystemType::none) return notApplicable();
    return textField(axisIdentifier(c, axis));
}

CoordinateCell axisCell(const Coordinate& c, CoordinateColumn column, EditorAxis axis, AxisField field,
                        const CoordinateCellSources& sources) {
    const std::optional<InputSystemType> type = axisType(c, axis);
    // Only the type none counts as unbound. With no type at all, offset and multiplier stay
    // editable, while world shows "--" and the variable is taken from the list for none.
    const bool unbound = type == InputSystemType::none;
    const std::string identifier(columnIdentifier(column));
    switch (field) {
        case AxisField::system: return popup(identifier, typeItems(), axisSystem(c, axis));
        case AxisField::identifier: return identifierCell(c, axis, type, sources, identifier);
        case AxisField::variable: {
            const auto list = variableList(type.value_or(InputSystemType::none));
            // A single entry leaves nothing to choose, so no popup is offered.
            if (list.size() == 1) return notApplicable();
            std::vector<CellPopupItem> items;
            const std::string stored = axisVariable(c, axis);
            // No index equals -1, so a stored variable missing from the list leaves the popup
            // without a selection. If the stored text is the third entry, selected becomes 2.
            std::int64_t selected = -1;
            for (std::size_t i = 0; i < list.size(); ++i) {
                items.push_back({std::string(list[i]), static_cast<std::int64_t>(i)});
                if (list[i] == stored) selected = static_cast<std::int64_t>(i);
            }
            return popup(identifier, std::move(items), selected);
        }
        case AxisField::world:
            // The test for a missing type must come first, because the next one dereferences it.
            if (!type || !usesWorld(*type)) return notApplicable();
            return textField(axisWorld(c, axis));
        case AxisField::offset: return unbound ? notApplicable() : textField(numberText(axisOffset(c, axis)));
        case AxisField::multiplier: return unbound ? notApplicable() : textField(numberText(axisMultiplier(c, axis)));
        case AxisField::format: {
            // Unlike the other fields, an unbound axis still gets the full popup here and only
            // hides it; flags then withholds editing.
            CoordinateCell cell = popup(identifier,
                                        {{"Degrees", static_cast<std::int64_t>(RotationFormat::degrees)},
                                         {"Radians", static_cast<std::int64_t>(RotationFormat::radians)}},
                                        static_cast<std::int64_t>(c.rotFormat(axis.axis)));
            cell.hidden = unbound;
            return cell;
        }
    }
    return {};
}

// columnField gives an optional, so a column without a field compares unequal and yields false.
bool isVariableColumn(CoordinateColumn column) { return columnField(column) == AxisField::variable; }

}  // namespace

CoordinateCellSources CoordinateCellSources::of(const Settings& show) {
    CoordinateCellSources sources;
    for (const std::shared_ptr<InputSystem>& system : showInputSystems(show)) {
        if (system->type() != InputSystemType::sAcn) continue;
        for (const std::shared_ptr<InputSystemVariable>& variable : system->variables())
            sources.sacnVariables.push_back({variable->label(), variable->identifier()});
        // Only the first sACN system supplies variables; any later one is ignored.
        break;
    }
    for (const std::shared_ptr<UserInputSystem>& user : showUserInputSystems(show))
        sources.userInputSystems.push_back({user->label(), user->identifier()});
    return sources;
}

std::string numberText(double value) { return logValueText(value); }

// Four columns are built here; the others are split into an axis and a field and passed to
// axisCell. A column that lacks either gives a default cell. The identifier is plain text not
// marked editable, unlike the label.
CoordinateCell coordinateCell(const Coordinate& c, CoordinateColumn column, const CoordinateCellSources& sources) {
    switch (column) {
        case CoordinateColumn::identifier: return {.control = std::nullopt, .text = std::to_string(c.identifier())};
        case CoordinateColumn::label: return textField(c.label());
        case CoordinateColumn::useRotation:
            return {.control = CellControl{.kind = TableCellKind::check,
                                           .identifier = std::string(columnIdentifier(column)),
                                           .checked = c.usesRotation()}};
        case CoordinateColumn::rotationScheme: {
            std::vector<CellPopupItem> items;
            for (RotationScheme scheme : rotationSchemeAllCases())
                items.push_back({std::string(title(scheme)), rawValue(scheme)});
            return popup(std::string(columnIdentifier(column)), std::move(items), rawValue(c.rotationScheme()));
        }
        default: break;
    }
    const std::optional<EditorAxis> axis = columnAxis(column);
    const std::optional<AxisField> field = columnField(column);
    if (!axis || !field) return {};
    return axisCell(c, column, *axis, *field, sources);
}

CoordinateTableModel::CoordinateTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void CoordinateTableModel::reload(std::vector<std::shared_ptr<Coordinate>> coordinates, CoordinateCellSources sources) {
    // This compares pointers and order, not contents. The same coordinates in the same order need
    // only a data change, which keeps the views' selection; anything else resets the model, and a
    // reset clears it.
    if (coordinates == rows_) {
        sources_ = std::move(sources);
        // An empty table has no valid first or last index to report.
        if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return;
    }
    beginResetModel();
    rows_ = std::move(coordinates);
    sources_ = std::move(sources);
    endResetModel();
}

void CoordinateTableModel::insertCoordinate(std::size_t row, std::shared_ptr<Coordinate> coordinate) {
    // Clamped before the insertion is announced, so the announced row and the real one agree. With
    // 3 rows, a request for row 10 appends at row 3.
    row = std::min(row, rows_.size());
    const int at = static_cast<int>(row);
    beginInsertRows({}, at, at);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(row), std::move(coordinate));
    endInsertRows();
}

// The rows must be ascending and free of duplicates. Working from the back keeps the remaining
// numbers valid: for rows 1 and 3, removing 3 first leaves row 1 in place, whereas the other order
// would shift row 3 to 2. Each removal is announced on its own, so gaps between the rows do not
// matter.
void CoordinateTableModel::removeCoordinates(const std::vector<std::size_t>& rows) {
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (*row >= rows_.size()) continue;
        const int at = static_cast<int>(*row);
        beginRemoveRows({}, at, at);
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*row));
        endRemoveRows();
    }
}

// The whole row is reported because one value can alter other cells: setting an axis to none turns
// its offset and multiplier into "--".
void CoordinateTableModel::rowChanged(std::size_t row) {
    if (row < rows_.size())
        emit dataChanged(index(static_cast<int>(row), 0), index(static_cast<int>(row), columnCount() - 1));
}

std::shared_ptr<Coordinate> CoordinateTableModel::coordinateAt(std::size_t row) const {
    return row < rows_.size() ? rows_[row] : nullptr;
}

// Matches by address, so an equal copy of a coordinate is not found.
std::optional<std::size_t> CoordinateTableModel::rowOf(const Coordinate& coordinate) const {
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].get() == &coordinate) return row;
    return std::nullopt;
}

CoordinateCell CoordinateTableModel::cell(std::size_t row, CoordinateColumn column) const {
    const auto coordinate = coordinateAt(row);
    return coordinate ? coordinateCell(*coordinate, column, sources_) : CoordinateCell{};
}

int CoordinateTableModel::rowCount(const QModelIndex& parent) const {
    // Qt also asks for the children of a cell; a flat table must answer zero there.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CoordinateTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kCoordinateColumnCount);
}

QVariant CoordinateTableModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const auto column = static_cast<CoordinateColumn>(index.column());
    const CoordinateCell cell = this->cell(static_cast<std::size_t>(index.row()), column);
    // Answered before the split below because hiding belongs to the cell, whether or not it has a
    // control.
    if (role == kTableCellHiddenRole) return cell.hidden;
    if (!cell.control) {
        switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole: return QString::fromStdString(cell.text);
            case kTableCellEnabledRole: return cell.enabled;
            default: return {};
        }
    }
    const CellControl& control = *cell.control;
    // A variable is named by its title, not by its place in the menu.
    if (isVariableColumn(column) && (role == kTableCellItemsRole || role == kTableCellSelectedRole)) {
        QVariantList items;
        // Stays an invalid variant when no item carries the selected tag, as with -1 for an
        // unknown variable.
        QVariant selected;
        for (const CellPopupItem& item : control.items) {
            const QString title = QString::fromStdString(item.title);
            items.push_back(QVariantMap{{"title", title}, {"value", title}, {"enabled", item.enabled}});
            if (item.tag == control.selectedTag) selected = title;
        }
        return role == kTableCellItemsRole ? QVariant(items) : selected;
    }
    return tableCellData(control, role);
}

// The check column accepts only the check state role and every other column only the edit role.
// True means the value was handed over, not that the coordinate took it. No change is signalled
// here, so whoever receives the commit has to see to rowChanged or reload.
bool CoordinateTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || !commit_) return false;
    const auto column = static_cast<CoordinateColumn>(index.column());
    const bool check = column == CoordinateColumn::useRotation;
    if (check ? role != Qt::CheckStateRole : role != Qt::EditRole) return false;
    commit_(static_cast<std::size_t>(index.row()), column, value);
    return true;
}

QVariant CoordinateTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const auto column = static_cast<CoordinateColumn>(section);
    // The titles are string views, so their length is passed along instead of relying on a
    // terminating null.
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(columnTitle(column).data(), static_cast<qsizetype>(columnTitle(column).size()));
    if (role == kTableCellIdentifierRole)
        return QString::fromUtf8(columnIdentifier(column).data(),
                                 static_cast<qsizetype>(columnIdentifier(column).size()));
    return {};
}

Qt::ItemFlags CoordinateTableModel::flags(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return Qt::NoItemFlags;
    // Even a "--" cell stays enabled and selectable for Qt, so a click on it can still select; its
    // disabled look is reported separately through the enabled role.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const CoordinateCell cell =
        this->cell(static_cast<std::size_t>(index.row()), static_cast<CoordinateColumn>(index.column()));
    if (!cell.control) {
        if (cell.editable && cell.enabled) flags |= Qt::ItemIsEditable;
    } else if (cell.control->enabled && !cell.hidden) {
        // Qt opens an editor only for editable items, so popups need that flag, while a check box
        // is toggled in place. A hidden or disabled control gets neither.
        flags |= cell.control->kind == TableCellKind::check ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    }
    return flags;
}

}  // namespace pelomar
