/*
 * Presents the zones of one coordinate as a two-level Qt item tree. It keeps its own lists of the
 * shown rows beside the live zone lists, plus a map from each zone's address to its parent and
 * row, which index lookups rely on. Structural changes update the live lists and the shown ones
 * between Qt's begin and end calls, and renumber has to run before the end call so that views
 * asking back get current positions. Typed edits and drops are not applied here but handed to
 * installed callbacks, which may call back into the model to make the change.
 */
#include "shell/coordinate_editor/ZoneTreeModel.h"

#include <algorithm>
#include <array>

#include <QMimeData>

#include "shell/coordinate_editor/CoordinateTableModel.h"
#include "shell/ports/TableCellRoles.h"
#include "shell/ports/NamedColors.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialKinds.h"
#include "spatial/Zone.h"

namespace pelomar {

namespace {

// Both tables are indexed by the column's numeric value, so their order must follow the column
// enumeration.
constexpr std::array<std::string_view, kZoneColumnCount> kIdentifiers{"zoneLabel", "minX", "maxX", "minY",
                                                                      "maxY",      "minZ", "maxZ", "actions"};
constexpr std::array<std::string_view, kZoneColumnCount> kTitles{"Label", "Min X", "Max X", "Min Y",
                                                                 "Max Y", "Min Z", "Max Z", "Actions"};

// The length is passed explicitly because a string_view need not end in a null character.
QString text(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

double bound(const ZoneBox& box, ZoneColumn column) {
    switch (column) {
        case ZoneColumn::minX: return box.minX;
        case ZoneColumn::maxX: return box.maxX;
        case ZoneColumn::minY: return box.minY;
        case ZoneColumn::maxY: return box.maxY;
        case ZoneColumn::minZ: return box.minZ;
        case ZoneColumn::maxZ: return box.maxZ;
        default: return 0;
    }
}

// A colour index from a show written elsewhere may lie outside the palette: no colour.
std::string_view paletteColor(std::int64_t index) {
    // The first palette entry doubles as the fallback, so the palette must not be empty. Both -1
    // and an index equal to the palette's size end up there.
    const auto colors = zoneColors();
    if (index < 0 || static_cast<std::size_t>(index) >= colors.size()) return colors[0]->name;
    return colors[static_cast<std::size_t>(index)]->name;
}

// Three actions read "[3]", and an empty list reads "None".
QString actionsTitle(const Zone& zone) {
    const std::size_t count = zone.actionList()->size();
    return count == 0 ? QStringLiteral("None") : QStringLiteral("[%1]").arg(count);
}

bool isBound(ZoneColumn column) { return column != ZoneColumn::label && column != ZoneColumn::actions; }

}  // namespace

std::string_view zoneColumnIdentifier(ZoneColumn column) { return kIdentifiers[static_cast<std::size_t>(column)]; }

// Each pair of bounds follows its axis. Label and actions belong to no axis and give false, so
// flags tests the label separately.
bool boundEnabled(ZoneColumn column, Dimensions dimensions) {
    const DimensionAxes axes = axesOf(dimensions);
    switch (column) {
        case ZoneColumn::minX:
        case ZoneColumn::maxX: return axes.x;
        case ZoneColumn::minY:
        case ZoneColumn::maxY: return axes.y;
        case ZoneColumn::minZ:
        case ZoneColumn::maxZ: return axes.z;
        default: return false;
    }
}

ZoneTreeModel::ZoneTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// Null is allowed and leaves the model without rows.
void ZoneTreeModel::setCoordinate(std::shared_ptr<Coordinate> coordinate) {
    beginResetModel();
    coordinate_ = std::move(coordinate);
    record();
    endResetModel();
}

// Reads the same coordinate again. The reset invalidates existing indexes, so a caller that wants
// its selection back must note it beforehand.
void ZoneTreeModel::reload() {
    beginResetModel();
    record();
    endResetModel();
}

// Everything is cleared before the null check, so a missing coordinate leaves no stale entries.
// Two levels are read: the root's zones and their direct children, with a child list stored for
// each top-level zone even when it is empty.
void ZoneTreeModel::record() {
    top_.clear();
    children_.clear();
    places_.clear();
    if (!coordinate_) return;
    top_ = coordinate_->rootZone()->zones();
    for (const std::shared_ptr<Zone>& zone : top_) children_[zone.get()] = zone->zones();
    renumber(nullptr);
    for (const std::shared_ptr<Zone>& zone : top_) renumber(zone.get());
}

// Rewrites the parent and row of every zone in one list, with null standing for the root. It does
// not drop zones that have left the list; the code that removes them must erase their places
// itself.
void ZoneTreeModel::renumber(const Zone* parent) {
    const ZoneList& list = listOf(parent);
    for (std::size_t row = 0; row < list.size(); ++row) places_[list[row].get()] = {parent, row};
}

ZoneTreeModel::ZoneList& ZoneTreeModel::listOf(const Zone* parent) {
    if (!parent) return top_;
    // The lookup creates an empty list for an unknown key, so callers pass null or a zone already
    // known to be top-level.
    return children_[parent];
}

const ZoneTreeModel::ZoneList& ZoneTreeModel::children(const Zone& zone) const {
    // A shared empty list lets the function return a reference even for a zone with no entry, such
    // as a child.
    static const ZoneList none;
    const auto found = children_.find(&zone);
    return found == children_.end() ? none : found->second;
}

// Outline order, each top-level zone followed by its children, whether or not the zone is expanded
// in the view.
ZoneTreeModel::ZoneList ZoneTreeModel::allZones() const {
    ZoneList all;
    for (const std::shared_ptr<Zone>& zone : top_) {
        all.push_back(zone);
        const ZoneList& below = children(*zone);
        all.insert(all.end(), below.begin(), below.end());
    }
    return all;
}

QModelIndex ZoneTreeModel::parentIndex(const Zone* parent) const { return parent ? indexOf(*parent) : QModelIndex(); }

std::shared_ptr<Zone> ZoneTreeModel::addZone(const Zone* parent, std::size_t index, Dimensions dimensions) {
    if (!coordinate_) return nullptr;
    std::shared_ptr<Zone> parentZone = coordinate_->rootZone();
    if (parent) {
        // Only top-level zones take children.
        const auto found =
            std::find_if(top_.begin(), top_.end(), [parent](const auto& z) { return z.get() == parent; });
        if (found == top_.end()) return nullptr;
        parentZone = *found;
    }
    ZoneList& list = listOf(parent);
    // An index past the end appends: 5 in a list of three becomes 3.
    const std::size_t at = std::min(index, list.size());
    beginInsertRows(parentIndex(parent), static_cast<int>(at), static_cast<int>(at));
    std::shared_ptr<Zone> zone = Zone::make(parentZone, static_cast<std::int64_t>(at), false, dimensions);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), zone);
    // A new top-level zone gets its empty child list at once, as record() would give it.
    if (!parent) children_[zone.get()] = {};
    // Later siblings have moved down by one, and views ask for their positions as soon as
    // endInsertRows announces the row.
    renumber(parent);
    endInsertRows();
    return zone;
}

// Works in two stages. The zone always leaves the live parent's list; the shown rows change only
// if the zone is displayed under that same parent.
void ZoneTreeModel::takeOut(const Zone& zone, Zone& parent) {
    Zone::ZoneList stored = parent.zones();
    const Uuid identifier = zone.identifier();
    std::erase_if(stored, [&](const auto& each) { return each->identifier() == identifier; });
    parent.setZones(std::move(stored));

    const auto place = places_.find(&zone);
    if (place == places_.end()) return;
    // The map stores null for the root, so the root has to be translated before the parents can be
    // compared.
    const Zone* shownParent = coordinate_ && &parent == coordinate_->rootZone().get() ? nullptr : &parent;
    if (place->second.parent != shownParent) return;
    // Copied, because erasing the zone from the map below invalidates the iterator.
    const Place at = place->second;
    beginRemoveRows(parentIndex(at.parent), static_cast<int>(at.row), static_cast<int>(at.row));
    ZoneList& list = listOf(at.parent);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at.row));
    places_.erase(&zone);
    // The children's places go with their parent; left behind, they would map zones that no longer
    // have a row.
    if (const auto below = children_.find(&zone); below != children_.end()) {
        for (const std::shared_ptr<Zone>& child : below->second) places_.erase(child.get());
        children_.erase(below);
    }
    renumber(at.parent);
    endRemoveRows();
}

// Takes the zones out of their old parents and lands them together under the target, in the order
// given. The target must be top-level, or null for the root.
void ZoneTreeModel::moveZones(const ZoneList& zones, const Zone* target, std::size_t index) {
    if (!coordinate_ || zones.empty()) return;
    const std::shared_ptr<Zone> root = coordinate_->rootZone();
    std::shared_ptr<Zone> targetZone = root;
    if (target) {
        const auto found =
            std::find_if(top_.begin(), top_.end(), [target](const auto& z) { return z.get() == target; });
        if (found == top_.end()) return;
        targetZone = *found;
    }
    // All zones are checked before anything changes, so a refused move leaves both the live zones
    // and the rows untouched.
    for (const std::shared_ptr<Zone>& zone : zones)
        if (zone.get() == target || !contains(*zone)) return;

    // The drop index counts the target's rows before the move. Children leave their parents
    // before any top-level zone goes, so every parent is still there when its turn comes.
    std::size_t at = index;
    std::vector<std::pair<const Zone*, std::vector<std::size_t>>> groups;
    for (const std::shared_ptr<Zone>& zone : zones) {
        const Place place = places_.at(zone.get());
        // With rows A, B, C, D and a drop of A at index 3, A's row 0 lies above the drop, so the
        // index becomes 2. Inserting there once A has gone gives B, C, A, D.
        if (place.parent == target && place.row < index) --at;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == place.parent; });
        if (group == groups.end()) group = groups.insert(groups.end(), {place.parent, {}});
        group->second.push_back(place.row);
    }
    // Groups with a parent come first; the root's group, with its null key, comes last.
    std::stable_partition(groups.begin(), groups.end(), [](const auto& group) { return group.first != nullptr; });
    for (auto& [parent, rows] : groups) {
        std::sort(rows.begin(), rows.end());
        Zone& stored = parent ? *top_[places_.at(parent).row] : *root;
        Zone::ZoneList kept = stored.zones();
        // The live list is filtered in one pass, and the zones that stay keep their order.
        std::erase_if(kept,
                      [&](const auto& each) { return std::find(zones.begin(), zones.end(), each) != zones.end(); });
        stored.setZones(std::move(kept));
        // Rows go from the bottom up, so the numbers still to be handled remain right: of rows 1
        // and 3, removing 3 first leaves row 1 where it was.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            beginRemoveRows(parentIndex(parent), static_cast<int>(*row), static_cast<int>(*row));
            ZoneList& list = listOf(parent);
            const std::shared_ptr<Zone> gone = list[*row];
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(*row));
            places_.erase(gone.get());
            // A top-level zone that moves loses its child list and its children's places here. If
            // it lands at the top level again, land() builds them anew from the live zone.
            if (const auto below = children_.find(gone.get()); below != children_.end()) {
                for (const std::shared_ptr<Zone>& child : below->second) places_.erase(child.get());
                children_.erase(below);
            }
            renumber(parent);
            endRemoveRows();
        }
    }

    land(zones, target, *targetZone, at);
}

// For zones that are not in the outline yet, such as pasted copies. A target that is not top-level
// inserts nothing.
void ZoneTreeModel::insertZones(const ZoneList& zones, const Zone* target, std::size_t index) {
    if (!coordinate_ || zones.empty()) return;
    std::shared_ptr<Zone> targetZone = coordinate_->rootZone();
    if (target) {
        const auto found =
            std::find_if(top_.begin(), top_.end(), [target](const auto& z) { return z.get() == target; });
        if (found == top_.end()) return;
        targetZone = *found;
    }
    land(zones, target, *targetZone, index);
}

// The shared last step of a move and an insert: the live list first, then the shown one. The zones
// must not be empty, which both callers check, because the last row is computed as start plus
// count minus one.
void ZoneTreeModel::land(const ZoneList& zones, const Zone* target, Zone& targetZone, std::size_t at) {
    Zone::ZoneList stored = targetZone.zones();
    at = std::min(at, stored.size());
    stored.insert(stored.begin() + static_cast<std::ptrdiff_t>(at), zones.begin(), zones.end());
    targetZone.setZones(std::move(stored));
    ZoneList& list = listOf(target);
    // Limited a second time, since the shown list may be shorter than the live one.
    const std::size_t shownAt = std::min(at, list.size());
    // Qt expects the last row inclusive: three zones landing at row 2 are announced as rows 2 to
    // 4.
    beginInsertRows(parentIndex(target), static_cast<int>(shownAt), static_cast<int>(shownAt + zones.size() - 1));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(shownAt), zones.begin(), zones.end());
    // Only top-level zones have a child list. Those landing inside a target are expected to have
    // no children of their own, which the controller checks before it pastes or drops.
    if (!target) {
        for (const std::shared_ptr<Zone>& zone : zones) {
            children_[zone.get()] = zone->zones();
            renumber(zone.get());
        }
    }
    renumber(target);
    endInsertRows();
}

// Announces the whole row, because one edit can alter several cells: a bound that makes the box
// invalid turns all its bounds red. A zone that is not shown is ignored.
void ZoneTreeModel::zoneChanged(const Zone& zone) {
    const QModelIndex first = indexOf(zone, 0);
    if (first.isValid()) emit dataChanged(first, indexOf(zone, static_cast<int>(kZoneColumnCount) - 1));
}

// Sent row by row, since a single dataChanged range cannot span different parents.
void ZoneTreeModel::allChanged() {
    for (const std::shared_ptr<Zone>& zone : allZones()) zoneChanged(*zone);
}

std::shared_ptr<Zone> ZoneTreeModel::zone(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    const auto* item = static_cast<const Zone*>(index.internalPointer());
    // The pointer from the index is looked up, not dereferenced, so an index kept from before a
    // removal gives null instead of reaching into a zone that may be gone.
    const auto place = places_.find(item);
    if (place == places_.end()) return nullptr;
    const ZoneList& list = place->second.parent ? children(*place->second.parent) : top_;
    return list[place->second.row];
}

// The row counts siblings, and the zone's address travels in the index as the key that zone() and
// parent() look up again.
QModelIndex ZoneTreeModel::indexOf(const Zone& zone, int column) const {
    const auto place = places_.find(&zone);
    if (place == places_.end()) return {};
    return createIndex(static_cast<int>(place->second.row), column, const_cast<Zone*>(&zone));
}

std::shared_ptr<Zone> ZoneTreeModel::parentZone(const Zone& zone) const {
    const auto place = places_.find(&zone);
    if (place == places_.end() || !coordinate_) return nullptr;
    // A top-level zone yields the real root, so callers can edit the live parent; parent() reports
    // the same case as an invalid index, as the root is not a row.
    if (!place->second.parent) return coordinate_->rootZone();
    return top_[places_.at(place->second.parent).row];
}

// A zone that is not shown also gives 0, so callers that must tell the two apart check contains
// first.
int ZoneTreeModel::level(const Zone& zone) const {
    const auto place = places_.find(&zone);
    return place != places_.end() && place->second.parent ? 1 : 0;
}

QModelIndex ZoneTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // Checks row and column against rowCount and columnCount, which keeps the list access below
    // within range.
    if (!hasIndex(row, column, parent)) return {};
    const ZoneList& list = parent.isValid() ? children(*static_cast<const Zone*>(parent.internalPointer())) : top_;
    return createIndex(row, column, list[static_cast<std::size_t>(row)].get());
}

QModelIndex ZoneTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const auto place = places_.find(static_cast<const Zone*>(child.internalPointer()));
    if (place == places_.end() || !place->second.parent) return {};
    return indexOf(*place->second.parent);
}

int ZoneTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(top_.size());
    // By Qt's convention the children hang from column 0; other columns report none.
    if (parent.column() != 0) return 0;
    return static_cast<int>(children(*static_cast<const Zone*>(parent.internalPointer())).size());
}

bool ZoneTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return !top_.empty();
    if (parent.column() != 0) return false;
    const auto place = places_.find(static_cast<const Zone*>(parent.internalPointer()));
    // Every top-level zone claims children, even with a row count of 0, so a view can offer to
    // expand an empty one and the next zone can be added inside it.
    return place != places_.end() && !place->second.parent;
}

int ZoneTreeModel::columnCount(const QModelIndex&) const { return static_cast<int>(kZoneColumnCount); }

QVariant ZoneTreeModel::data(const QModelIndex& index, int role) const {
    const std::shared_ptr<Zone> zone = this->zone(index);
    if (!zone || !coordinate_) return {};
    const auto column = static_cast<ZoneColumn>(index.column());
    // Label and actions answer their own roles and return; the six bound columns share the code
    // after the switch.
    switch (column) {
        case ZoneColumn::label:
            switch (role) {
                case Qt::DisplayRole:
                case Qt::EditRole: return QString::fromStdString(zone->label());
                case kTableCellKindRole: return static_cast<int>(TableCellKind::color);
                case kTableCellColorRole: return text(paletteColor(zone->colorIndex()));
                case kTableCellIdentifierRole: return QStringLiteral("color");
                case kTableCellEnabledRole: return true;
                default: return {};
            }
        case ZoneColumn::actions:
            switch (role) {
                case Qt::DisplayRole: return actionsTitle(*zone);
                case kTableCellKindRole: return static_cast<int>(TableCellKind::button);
                case kTableCellIdentifierRole: return text(zoneColumnIdentifier(column));
                case kTableCellEnabledRole: return true;
                default: return {};
            }
        default: break;
    }
    const ZoneBox box = zone->box();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return QString::fromStdString(numberText(bound(box, column)));
        // A bound on an axis the coordinate does not use is shown but disabled.
        case kTableCellEnabledRole: return boundEnabled(column, coordinate_->dimensions());
        // The flag covers the whole box, so all six bounds change colour together, not just the
        // one that broke the rules.
        case kTableCellTextColorRole: return box.valid ? QString() : text(redColor().name);
        default: return {};
    }
}

// Passes the text on and emits nothing itself; the commit callback announces the change through
// zoneChanged. True means the text was handed over, not that a value changed.
bool ZoneTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const std::shared_ptr<Zone> zone = this->zone(index);
    const auto column = static_cast<ZoneColumn>(index.column());
    if (!zone || role != Qt::EditRole || column == ZoneColumn::actions || !commit_) return false;
    commit_(zone, column, value.toString());
    return true;
}

QVariant ZoneTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(kZoneColumnCount)) return {};
    const auto at = static_cast<std::size_t>(section);
    if (role == Qt::DisplayRole) return text(kTitles[at]);
    // Gives callers a stable name for the column, apart from the title on display.
    if (role == kTableCellIdentifierRole) return text(kIdentifiers[at]);
    return {};
}

Qt::ItemFlags ZoneTreeModel::flags(const QModelIndex& index) const {
    const std::shared_ptr<Zone> zone = this->zone(index);
    // The empty area below the rows has no zone but must accept drops, which is how a zone gets
    // dragged to the end of the top level.
    if (!zone) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    const auto column = static_cast<ZoneColumn>(index.column());
    // The label can be edited in every row; a bound only while its axis is in use.
    if (column == ZoneColumn::label ||
        (isBound(column) && coordinate_ && boundEnabled(column, coordinate_->dimensions())))
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Drops are recognised by the first format alone; the plain text lets other applications receive
// the identifiers.
QStringList ZoneTreeModel::mimeTypes() const { return {kZoneIdentifiersMimeType, QStringLiteral("text/plain")}; }

QMimeData* ZoneTreeModel::mimeData(const QModelIndexList& indexes) const {
    QStringList identifiers;
    std::vector<const Zone*> seen;
    for (const QModelIndex& index : indexes) {
        const std::shared_ptr<Zone> zone = this->zone(index);
        // A selected row arrives as one index per column, so a zone already seen is skipped and
        // each is written once.
        if (!zone || std::find(seen.begin(), seen.end(), zone.get()) != seen.end()) continue;
        seen.push_back(zone.get());
        identifiers << QString::fromStdString(zone->identifier().toString());
    }
    // The caller takes ownership, as Qt's drag code expects of this function.
    auto* data = new QMimeData;
    const QString joined = identifiers.join('\n');
    data->setText(joined);
    data->setData(kZoneIdentifiersMimeType, joined.toUtf8());
    return data;
}

std::vector<Uuid> ZoneTreeModel::draggedIdentifiers(const QMimeData* data) {
    std::vector<Uuid> identifiers;
    if (!data || !data->hasFormat(kZoneIdentifiersMimeType)) return identifiers;
    // One identifier per line. Lines that do not parse are skipped rather than failing the whole
    // drop.
    for (const QByteArray& line : data->data(kZoneIdentifiersMimeType).split('\n'))
        if (auto identifier = Uuid::fromString(line.toStdString())) identifiers.push_back(*identifier);
    return identifiers;
}

bool ZoneTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                    const QModelIndex& parent) const {
    // Only moves are accepted, and the row and column play no part: the answer depends on the
    // dragged zones and the parent.
    if (action != Qt::MoveAction || !data || !data->hasFormat(kZoneIdentifiersMimeType) || !canDrop_) return false;
    const std::shared_ptr<Zone> target = zone(parent);
    // An index that no longer resolves to a zone is refused; passed on as null, it would be taken
    // for a drop on the top level.
    if (parent.isValid() && !target) return false;
    return canDrop_(draggedIdentifiers(data), target.get());
}

bool ZoneTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                 const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent) || !drop_) return false;
    const std::shared_ptr<Zone> target = zone(parent);
    // Onto the empty space below the rows: after the last top-level zone.
    if (!target && row < 0) row = static_cast<int>(top_.size());
    // A negative row on a zone is passed through unchanged, and the controller's drop turns it
    // into 0, the first child.
    return drop_(draggedIdentifiers(data), target.get(), row);
}

}  // namespace pelomar
