#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QAbstractItemModel>

#include "app/base/Uuid.h"
#include "model/ConversionKinds.h"

namespace pelomar {

class Coordinate;
class Zone;

enum class ZoneColumn : int { label, minX, maxX, minY, maxY, minZ, maxZ, actions };
inline constexpr std::size_t kZoneColumnCount = 8;

// "zoneLabel", "minX" ... "maxZ", "actions": the identifiers the outline's fields carry.
std::string_view zoneColumnIdentifier(ZoneColumn column);
// Whether a bound's field may be edited for the coordinate's dimensions.
bool boundEnabled(ZoneColumn column, Dimensions dimensions);

// The private type of a zone drag; the outline accepts drops of it only.
inline constexpr const char* kZoneIdentifiersMimeType = "application/x-pelomar-zone-identifiers";

// The zone outline: the zones of one coordinate, its root's children at the top and theirs
// below; the root itself is no row. Items are the zones themselves (the internal pointer);
// every parent comes from the model's own record of the tree, which it takes when the
// coordinate is set or reloaded and keeps in step through its structural changes, each
// made between the model's signals.
class ZoneTreeModel final : public QAbstractItemModel {
public:
    using ZoneList = std::vector<std::shared_ptr<Zone>>;
    // A typed label or bound, for the zone of the row it was typed in.
    using Commit = std::function<void(const std::shared_ptr<Zone>& zone, ZoneColumn column, const QString& text)>;
    // A drop of dragged identifiers into `parent` (none: the top level) before `row`
    // (-1: onto the parent). The drop says whether it is accepted, and does the move itself.
    using Drop = std::function<bool(const std::vector<Uuid>& dragged, const Zone* parent, int row)>;
    using CanDrop = std::function<bool(const std::vector<Uuid>& dragged, const Zone* parent)>;

    explicit ZoneTreeModel(QObject* parent = nullptr);

    void setCommit(Commit commit) { commit_ = std::move(commit); }
    void setDrop(CanDrop canDrop, Drop drop) {
        canDrop_ = std::move(canDrop);
        drop_ = std::move(drop);
    }

    // The coordinate's zones as they are now; none shows no rows. Both are a reset.
    void setCoordinate(std::shared_ptr<Coordinate> coordinate);
    void reload();
    const std::shared_ptr<Coordinate>& coordinate() const { return coordinate_; }

    // A new zone made by the zone factory in `parent` (none: the root) at `index`, appended
    // past the end.
    std::shared_ptr<Zone> addZone(const Zone* parent, std::size_t index, Dimensions dimensions);
    // `zone` leaves `parent`'s children (the list is stored whole without it); its row, if it
    // has one, goes.
    void takeOut(const Zone& zone, Zone& parent);
    // `zones` leave their parents and land, in their order, in `target`'s children (none: the
    // root's) at `index`, appended past the end; every list touched is stored whole.
    void moveZones(const ZoneList& zones, const Zone* target, std::size_t index);
    // Zones new to the tree land in `target`'s children (none: the root's) at `index`,
    // appended past the end; the list is stored whole.
    void insertZones(const ZoneList& zones, const Zone* target, std::size_t index);
    // Redraws a zone's row, or every row.
    void zoneChanged(const Zone& zone);
    void allChanged();

    std::shared_ptr<Zone> zone(const QModelIndex& index) const;
    QModelIndex indexOf(const Zone& zone, int column = 0) const;
    // The zone a zone shows under: its outline parent, or the coordinate's root zone at the
    // top level; none for a zone that has no row.
    std::shared_ptr<Zone> parentZone(const Zone& zone) const;
    // Whether the zone has a row, and at which outline level (0 at the top).
    bool contains(const Zone& zone) const { return places_.count(&zone) != 0; }
    int level(const Zone& zone) const;
    const ZoneList& topLevel() const { return top_; }
    const ZoneList& children(const Zone& zone) const;
    // Every row's zone, each top-level zone followed by its children.
    ZoneList allZones() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    // Every top-level zone, with children or without, so that it can be opened to take its
    // first child; no child zone.
    bool hasChildren(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    // One identifier per dragged zone, under the private type and as plain text.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // The identifiers a drag carries: the private type's lines that are UUID texts.
    static std::vector<Uuid> draggedIdentifiers(const QMimeData* data);

private:
    struct Place {
        const Zone* parent = nullptr;  // none at the top level
        std::size_t row = 0;
    };
    void land(const ZoneList& zones, const Zone* target, Zone& targetZone, std::size_t at);
    void record();
    void renumber(const Zone* parent);
    ZoneList& listOf(const Zone* parent);
    QModelIndex parentIndex(const Zone* parent) const;

    std::shared_ptr<Coordinate> coordinate_;
    ZoneList top_;
    std::unordered_map<const Zone*, ZoneList> children_;  // of the top-level zones
    std::unordered_map<const Zone*, Place> places_;
    Commit commit_;
    CanDrop canDrop_;
    Drop drop_;
};

}  // namespace pelomar
