#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/base/PThreadMutex.h"
#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "model/ConversionKinds.h"
#include "model/Pose.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}
class Coordinate;
class DeskUniverseRegistry;
class ZoneAction;
struct CoordinateInput;

// Why a zone does not nest cleanly. Validation tests reversedRange, outsideParent,
// overlapsSibling and smallerThanChildren, in that order.
enum class ZoneError { outsideParent, overlapsSibling, reversedRange, smallerThanChildren };

// The bounds and validity flag of a zone, read together.
struct ZoneBox {
    double minX = 0;
    double maxX = 0;
    double minY = 0;
    double maxY = 0;
    double minZ = 0;
    double maxZ = 0;
    bool valid = false;
};

// One entry of the logic-action editor's zone menu.
struct ZoneMenuItem {
    std::string title;
    std::string identifier;  // the zone's identifier, upper-case text
    friend bool operator==(const ZoneMenuItem&, const ZoneMenuItem&) = default;
};

// An axis-aligned box in a coordinate's space with the actions it fires and its child zones.
// Each coordinate owns a root zone spanning all of space; the operator's zones form two
// levels below it. Every field is guarded by `mutex`, one read or write at a time; the
// lists are replaced whole, never changed in place.
class Zone : public archive::Archivable {
public:
    using ZoneList = std::vector<std::shared_ptr<Zone>>;
    using ActionList = std::vector<std::shared_ptr<ZoneAction>>;

    // A zone attached nowhere: label "Label", colour 0, every bound 0.0, not valid.
    Zone();
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

    // With a parent and dimensions: a new zone inserted into the parent's children at
    // `index` (appended with `append`, or when the index is not a position of the list,
    // negative ones included) and validated against it, an error leaving it invalid.
    // Otherwise a root zone: empty label, bounds of all finite space, attached nowhere.
    static std::shared_ptr<Zone> make(const std::shared_ptr<Zone>& parent, std::int64_t index, bool append,
                                      std::optional<Dimensions> dimensions);
    static std::shared_ptr<Zone> makeRoot() { return make(nullptr, 0, true, std::nullopt); }

    // New identifiers throughout: the settings, copies of the actions and the whole subtree.
    // Nothing is logged, validated or registered.
    std::shared_ptr<Zone> deepCopy() const;
    // The same for a copy that joins the live show: its desk-controlled actions register
    // their universes.
    std::shared_ptr<Zone> deepCopy(DeskUniverseRegistry& registry) const;

    Uuid identifier() const;
    std::string label() const;
    std::int64_t colorIndex() const;
    double minX() const;
    double maxX() const;
    double minY() const;
    double maxY() const;
    double minZ() const;
    double maxZ() const;
    bool valid() const;
    ZoneBox box() const;
    ActionList actions() const;
    ZoneList zones() const;
    // The lists as stored, shared: the walks of the zone pass copy no list.
    std::shared_ptr<const ZoneList> zoneList() const;
    std::shared_ptr<const ActionList> actionList() const;

    // Logged ("[Zone] ", the label before the change, key, value).
    void setLabel(std::string label);
    void setColorIndex(std::int64_t colorIndex);
    void setValid(bool valid);
    // Logged, stored, then the zone is validated against `parent`; the value stays stored
    // when validation fails.
    Status<ZoneError> setMinX(double value, const Zone& parent, Dimensions dimensions);
    Status<ZoneError> setMaxX(double value, const Zone& parent, Dimensions dimensions);
    Status<ZoneError> setMinY(double value, const Zone& parent, Dimensions dimensions);
    Status<ZoneError> setMaxY(double value, const Zone& parent, Dimensions dimensions);
    Status<ZoneError> setMinZ(double value, const Zone& parent, Dimensions dimensions);
    Status<ZoneError> setMaxZ(double value, const Zone& parent, Dimensions dimensions);
    // Not logged.
    void setActions(ActionList actions);
    void setZones(ZoneList zones);

    // Maximum below minimum on any of the three axes, whatever the dimensions.
    bool hasReversedRange() const;
    bool isOutside(const Zone& parent, Dimensions dimensions) const;
    bool overlapsSibling(const Zone& parent, Dimensions dimensions) const;
    bool isSmallerThanChildren(Dimensions dimensions) const;
    // Sets the validity flag (logged) and gives the first failing test.
    Status<ZoneError> validate(const Zone& parent, Dimensions dimensions);
    // On a root zone: each child against the root, each right followed by its own children
    // against it. Errors are dropped; the walk never stops early.
    void updateValidity(Dimensions dimensions);
    // The direct children against this zone.
    void validateChildren(Dimensions dimensions);

    // Inclusive bounds on the axes of the dimensions; the flag plays no part.
    bool contains(const Pose& pose, Dimensions dimensions) const;
    // The zone path: the root zone, then the first valid child holding the pose, then the
    // first valid child of that one holding it.
    static ZoneList containingZones(const CoordinateInput& input);
    // The same into `path`, reusing its storage (the zone pass runs it for every pose).
    static void containingZones(const Coordinate& coordinate, const Pose& pose, ZoneList& path);
    // Children and grandchildren, each child followed by its own children.
    ZoneList allZones() const;
    // Searched among the children and grandchildren, never the receiver itself.
    std::shared_ptr<Zone> zone(const Uuid& identifier) const;
    std::vector<ZoneMenuItem> menuItems() const;
    // The children of `zone` when it is a child or grandchild of the receiver.
    ZoneList childZones(const Zone& zone) const;
    // 0, 1 or 2 levels below the receiver.
    int childLevels() const;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // Needs "identifier", "label", "actions" and "zones" of their kinds; a zone read keeps
    // its stored flag.
    static std::shared_ptr<Zone> decode(archive::KeyedUnarchiver& coder);

private:
    std::shared_ptr<Zone> copyTree(DeskUniverseRegistry* registry) const;
    Status<ZoneError> setBound(double Zone::*field, std::string_view key, double value, const Zone& parent,
                               Dimensions dimensions);
    template <typename T>
    void logChange(std::string_view key, const T& value) const;

    mutable PThreadMutex mutex;
    Uuid _identifier;
    std::string _label{"Label"};
    std::int64_t _colorIndex = 0;
    double _minX = 0;
    double _maxX = 0;
    double _minY = 0;
    double _maxY = 0;
    double _minZ = 0;
    double _maxZ = 0;
    bool _valid = false;
    std::shared_ptr<const ActionList> _actions;
    std::shared_ptr<const ZoneList> _zones;
};

}  // namespace pelomar
