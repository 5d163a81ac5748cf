/*
 * Presents logic actions as a table with a text label, popups and a result colour. logicPopup
 * works out a popup's items, choice and enabled state afresh from the action and the coordinates;
 * data() picks out the part a role asks for, and flags() takes editability from the same answer.
 * Setting a cell changes nothing here: setData passes the value to the commit callback, whose
 * owner edits the action and reports which cells changed.
 */
#include "shell/logic_editor/LogicActionModel.h"

#include <algorithm>
#include <array>

#include <QVariantList>
#include <QVariantMap>

#include "shell/ports/TableCellRoles.h"
#include "spatial/Coordinate.h"
#include "spatial/LogicAction.h"
#include "spatial/Zone.h"

namespace pelomar {

namespace {

// Both tables are indexed by the numeric value of LogicColumn, so their entries must follow the
// enum's order. A missing entry would still compile and leave an empty text at the end.
constexpr std::array<std::string_view, kLogicColumnCount> kIdentifiers{
    "label", "type", "leftCoordinate", "leftCoordinateAxis", "comparison", "rightZone", "rightCoordinate", "permit",
    "active"};
constexpr std::array<std::string_view, kLogicColumnCount> kTitles{
    "Label", "Type", "Coordinate", "Axis", "Comparison", "Zone", "Other Coordinate", "Permit", "Active"};

QString text(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

QString identifierText(const std::shared_ptr<Coordinate>& coordinate) {
    return coordinate ? QString::fromStdString(coordinate->uniqueIdentifier().toString()) : QString();
}

// Decides which half of the rule applies: a zone, or an axis with another coordinate.
bool isZoneComparison(LogicAction::Equality equality) {
    return equality == LogicAction::Equality::isIn || equality == LogicAction::Equality::isNotIn;
}

// "--", then the coordinates titled with their labels; the chosen one when it is listed.
LogicPopup coordinatePopup(const std::shared_ptr<Coordinate>& chosen,
                           const std::vector<std::shared_ptr<Coordinate>>& coordinates) {
    LogicPopup popup;
    popup.items.push_back({"--", QString()});
    popup.selected = QString();
    for (const std::shared_ptr<Coordinate>& coordinate : coordinates) {
        popup.items.push_back({coordinate->label(), identifierText(coordinate)});
        // Compares pointers, not labels, so two coordinates with the same label stay distinct. A
        // chosen coordinate that is not in the list leaves "--" selected.
        if (coordinate == chosen) popup.selected = identifierText(coordinate);
    }
    return popup;
}

}  // namespace

// at() throws for a value beyond the last column instead of reading past the table.
std::string_view logicColumnIdentifier(LogicColumn column) { return kIdentifiers.at(static_cast<std::size_t>(column)); }

// Builds the popup of one cell; the label and active columns have none. Item values are what
// commit receives later, so they must stay in the form it reads: enum numbers, identifier texts or
// axis names.
std::optional<LogicPopup> logicPopup(const LogicAction& action, LogicColumn column,
                                     const std::vector<std::shared_ptr<Coordinate>>& coordinates) {
    const std::shared_ptr<Coordinate> left = action.leftCoordinate();
    const LogicAction::Equality equality = action.equality();
    // With a left coordinate exactly one of the two is true; without one both are false. For isIn,
    // the Zone popup is enabled while Axis and Other Coordinate are disabled.
    const bool zoneRule = left && isZoneComparison(equality);
    const bool compareRule = left && !isZoneComparison(equality);
    LogicPopup popup;
    switch (column) {
        case LogicColumn::type:
            for (const LogicActionTypeTitle& item : logicActionTypeTitles())
                popup.items.push_back({std::string(item.title), static_cast<int>(item.type)});
            popup.selected = static_cast<int>(action.logicType());
            popup.enabled = true;
            return popup;
        case LogicColumn::leftCoordinate:
            popup = coordinatePopup(left, coordinates);
            popup.enabled = true;
            return popup;
        case LogicColumn::comparison:
            for (const LogicAction::EqualityTitle& item : LogicAction::equalityTitles())
                popup.items.push_back({std::string(item.title), static_cast<int>(item.equality)});
            popup.selected = static_cast<int>(equality);
            popup.enabled = left != nullptr;
            return popup;
        case LogicColumn::rightZone: {
            popup.items.push_back({"--", QString()});
            popup.selected = QString();
            const std::shared_ptr<Zone> zone = action.rightZone();
            const QString chosen = zone ? QString::fromStdString(zone->identifier().toString()) : QString();
            // Without a left coordinate there is no zone tree, and the menu holds "--" alone.
            if (left)
                for (const ZoneMenuItem& item : left->rootZone()->menuItems()) {
                    const QString identifier = QString::fromStdString(item.identifier);
                    popup.items.push_back({item.title, identifier});
                    // Letter case is ignored because the two texts come from different places. The
                    // item's own spelling is stored as the selection, since data() later looks for
                    // an item with an equal value.
                    if (zone && identifier.compare(chosen, Qt::CaseInsensitive) == 0) popup.selected = identifier;
                }
            popup.enabled = zoneRule;
            return popup;
        }
        case LogicColumn::leftCoordinateAxis: {
            popup.items.push_back({"--", QString()});
            popup.selected = QString();
            const std::optional<std::string> axis = action.coordinateAxis();
            for (std::string_view title : LogicAction::axes) {
                popup.items.push_back({std::string(title), text(title)});
                // An unset axis equals no title, so "--" stays selected.
                if (axis == title) popup.selected = text(title);
            }
            popup.enabled = compareRule;
            return popup;
        }
        case LogicColumn::rightCoordinate:
            popup = coordinatePopup(action.rightCoordinate(), coordinates);
            popup.enabled = compareRule;
            return popup;
        case LogicColumn::permit: {
            // The type changes only the wording. The values stay 0 for permit and 1 for its
            // opposite, so a control action that does not permit shows "Disable" and another type
            // shows "Inhibit".
            const bool control = action.logicType() == LogicActionType::control;
            popup.items.push_back({control ? "Enable" : "Uninhibit", 0});
            popup.items.push_back({control ? "Disable" : "Inhibit", 1});
            popup.selected = action.permit() ? 0 : 1;
            popup.enabled = left != nullptr;
            return popup;
        }
        case LogicColumn::label:
        case LogicColumn::active: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> activeColor(const LogicAction& action) {
    const std::optional<bool> result = action.lastResult();
    // The second test asks whether a result exists, not whether it is false: a false result gives
    // PMRed, a missing one no colour.
    if (action.state() == LogicAction::State::invalid || !result) return std::nullopt;
    return *result ? "PMGreen" : "PMRed";
}

int LogicActionModel::columnCount(const QModelIndex& parent) const {
    // Cells have no children, so a valid parent gets no columns, as Qt expects of a flat table.
    return parent.isValid() ? 0 : static_cast<int>(kLogicColumnCount);
}

QVariant LogicActionModel::data(const QModelIndex& index, int role) const {
    // checkIndex also turns away an index that belongs to another model or lies outside the
    // present rows.
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const std::shared_ptr<LogicAction> action = at(static_cast<std::size_t>(index.row()));
    if (!action) return {};
    const auto column = static_cast<LogicColumn>(index.column());
    if (role == kTableCellIdentifierRole) return text(logicColumnIdentifier(column));
    if (column == LogicColumn::label) {
        if (role == Qt::DisplayRole || role == Qt::EditRole) return QString::fromStdString(action->label());
        if (role == kTableCellEnabledRole) return true;
        return {};
    }
    if (column == LogicColumn::active) {
        const std::optional<std::string> color = activeColor(*action);
        // Without a result neither role is answered, so the cell has no kind and no colour.
        if (role == kTableCellKindRole && color) return static_cast<int>(TableCellKind::color);
        if (role == kTableCellColorRole && color) return QString::fromStdString(*color);
        return {};
    }
    // Roles the popup cannot answer leave here, before the popup is built. Views ask for many
    // roles per cell, and building may walk all coordinates or a zone tree.
    switch (role) {
        case kTableCellKindRole: return static_cast<int>(TableCellKind::popup);
        case kTableCellEnabledRole:
        case kTableCellItemsRole:
        case kTableCellSelectedRole:
        case Qt::DisplayRole: break;
        default: return {};
    }
    // The coordinates are fetched on each call, so a renamed or added one appears without being
    // stored here. With no callback set the list is empty.
    const std::optional<LogicPopup> popup = logicPopup(*action, column, coordinates_ ? coordinates_() : Coordinates::result_type{});
    if (!popup) return {};
    if (role == kTableCellEnabledRole) return popup->enabled;
    // The selection is found by value, and both its value and its title come from the item. If no
    // item matches, the selected role gives an invalid QVariant and the display role an empty
    // text.
    const auto chosen = std::find_if(popup->items.begin(), popup->items.end(),
                                     [&](const LogicPopupItem& item) { return item.value == popup->selected; });
    if (role == kTableCellSelectedRole) return chosen == popup->items.end() ? QVariant() : chosen->value;
    if (role == Qt::DisplayRole) return chosen == popup->items.end() ? QString() : QString::fromStdString(chosen->title);
    // Only the items role is left at this point.
    QVariantList items;
    for (const LogicPopupItem& item : popup->items)
        items.push_back(QVariantMap{{"title", QString::fromStdString(item.title)}, {"value", item.value}, {"enabled", true}});
    return items;
}

// True means the value was handed to the callback, not that the action took it. No dataChanged is
// sent from here; the callback's owner reports the change.
bool LogicActionModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid) || !commit_ || role != Qt::EditRole)
        return false;
    commit_(static_cast<std::size_t>(index.row()), static_cast<LogicColumn>(index.column()), value);
    return true;
}

QVariant LogicActionModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return text(kTitles.at(static_cast<std::size_t>(section)));
    if (role == kTableCellIdentifierRole) return text(kIdentifiers.at(static_cast<std::size_t>(section)));
    return {};
}

Qt::ItemFlags LogicActionModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;  // a drop below the last row
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return Qt::NoItemFlags;
    Qt::ItemFlags flags = rowFlags();
    const auto column = static_cast<LogicColumn>(index.column());
    if (column == LogicColumn::label) return flags | Qt::ItemIsEditable;
    // Asks data() for the enabled state, so a popup can be edited exactly when it is shown
    // enabled. The active column is left out because it only displays a result.
    if (column != LogicColumn::active && data(index, kTableCellEnabledRole).toBool()) flags |= Qt::ItemIsEditable;
    return flags;
}

Uuid LogicActionModel::identifierOf(const LogicAction& action) const { return action.identifier(); }

}  // namespace pelomar
