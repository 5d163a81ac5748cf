/*
 * Keeps a tree of axis-aligned boxes, tests how each box nests in its parent and among its
 * siblings, and copies and archives the tree. A bound setter stores its value and then runs
 * validate, which records the outcome in the flag. A zone holds no link to its parent or to the
 * dimensions in use, so callers pass both to every test. Replacing a list runs no test, which
 * leaves the flags as they were until one of the validating walks is run.
 */
#include "spatial/Zone.h"

#include <limits>

#include "app/General/LogLines.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/Locked.h"
#include "model/ArchiveReading.h"
#include "spatial/SpatialKinds.h"
#include "spatial/ZoneAction.h"

namespace pelomar {

namespace {

// One immutable empty list serves every new zone, which saves an allocation. It also means the
// list pointers are never null, so the walks dereference them without a check.
const std::shared_ptr<const Zone::ZoneList>& emptyZones() {
    static const auto empty = std::make_shared<const Zone::ZoneList>();
    return empty;
}
const std::shared_ptr<const Zone::ActionList>& emptyActions() {
    static const auto empty = std::make_shared<const Zone::ActionList>();
    return empty;
}

// Inside on one axis: the bounds lie within the parent's; a NaN on either side is outside.
bool withinOnAxis(double min, double max, double parentMin, double parentMax) {
    // Touching the parent's edge counts as inside: in a parent of 0 to 5, a child of 2 to 5 passes
    // and one of 2 to 5.1 does not.
    return max <= parentMax && parentMin <= min;
}

bool overlapsOnAxis(double min, double max, double otherMin, double otherMax) {
    // Strict on both sides, so neighbours sharing an edge do not overlap: for 0 to 5 and 5 to 10
    // the second test is 5 < 5. A zero-width range strictly inside another does overlap it: 3 to 3
    // against 0 to 5.
    return min < otherMax && otherMin < max;
}

}  // namespace

// The fresh identifier stays on a copy made by copyTree, while decode overwrites it with the
// stored one.
Zone::Zone() : _identifier(Uuid::generate()), _actions(emptyActions()), _zones(emptyZones()) {}

std::shared_ptr<Zone> Zone::make(const std::shared_ptr<Zone>& parent, std::int64_t index, bool append,
                                 std::optional<Dimensions> dimensions) {
    auto zone = std::make_shared<Zone>();
    if (parent && dimensions) {
        ZoneList children = parent->zones();
        // With three children, index 2 inserts before the last one, while 3 and -1 both end up in
        // push_back.
        if (!append && index >= 0 && static_cast<std::uint64_t>(index) < children.size())
            children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), zone);
        else
            children.push_back(zone);
        // The list has to be stored before validation. The sibling test gives up on fewer than two
        // entries because it expects the zone itself to be among them, so a lone sibling would
        // otherwise go unnoticed.
        parent->setZones(std::move(children));
        (void)zone->validate(*parent, *dimensions);
        return zone;
    }
    zone->_label.clear();
    // lowest() is the most negative finite double; min() would be the smallest positive normal one
    // and cut off half of space.
    zone->_minX = zone->_minY = zone->_minZ = std::numeric_limits<double>::lowest();
    zone->_maxX = zone->_maxY = zone->_maxZ = std::numeric_limits<double>::max();
    return zone;
}

std::shared_ptr<Zone> Zone::deepCopy() const { return copyTree(nullptr); }

std::shared_ptr<Zone> Zone::deepCopy(DeskUniverseRegistry& registry) const { return copyTree(&registry); }

// Depth first, with a null registry meaning that nothing is registered. The copy's fields are
// written directly, without lock or log line, because no other thread can hold the copy yet.
std::shared_ptr<Zone> Zone::copyTree(DeskUniverseRegistry* registry) const {
    auto copy = std::make_shared<Zone>();
    copy->_label = label();
    copy->_colorIndex = colorIndex();
    // One snapshot keeps the copied flag together with the bounds that were stored beside it.
    const ZoneBox bounds = box();
    copy->_minX = bounds.minX;
    copy->_maxX = bounds.maxX;
    copy->_minY = bounds.minY;
    copy->_maxY = bounds.maxY;
    copy->_minZ = bounds.minZ;
    copy->_maxZ = bounds.maxZ;
    copy->_valid = bounds.valid;
    ActionList actions;
    for (const std::shared_ptr<ZoneAction>& action : *actionList())
        actions.push_back(registry ? action->copy(*registry) : ZoneAction::copying(*action));
    copy->_actions = std::make_shared<const ActionList>(std::move(actions));
    ZoneList children;
    for (const std::shared_ptr<Zone>& child : *zoneList()) children.push_back(child->copyTree(registry));
    copy->_zones = std::make_shared<const ZoneList>(std::move(children));
    return copy;
}

Uuid Zone::identifier() const { return readLocked(mutex, _identifier); }
std::string Zone::label() const { return readLocked(mutex, _label); }
std::int64_t Zone::colorIndex() const { return readLocked(mutex, _colorIndex); }
double Zone::minX() const { return readLocked(mutex, _minX); }
double Zone::maxX() const { return readLocked(mutex, _maxX); }
double Zone::minY() const { return readLocked(mutex, _minY); }
double Zone::maxY() const { return readLocked(mutex, _maxY); }
double Zone::minZ() const { return readLocked(mutex, _minZ); }
double Zone::maxZ() const { return readLocked(mutex, _maxZ); }
bool Zone::valid() const { return readLocked(mutex, _valid); }

// A single lock covers all seven values; calling the getters one by one would let another thread's
// write fall between them.
ZoneBox Zone::box() const {
    std::lock_guard<PThreadMutex> guard(mutex);
    return ZoneBox{_minX, _maxX, _minY, _maxY, _minZ, _maxZ, _valid};
}

std::shared_ptr<const Zone::ZoneList> Zone::zoneList() const { return readLocked(mutex, _zones); }
std::shared_ptr<const Zone::ActionList> Zone::actionList() const { return readLocked(mutex, _actions); }
// These two return copies of the vectors, for a caller that edits a list and hands it back to the
// setter. The elements are shared, so changing a zone or action reached this way changes the tree
// itself.
Zone::ActionList Zone::actions() const { return *actionList(); }
Zone::ZoneList Zone::zones() const { return *zoneList(); }

void Zone::setActions(ActionList actions) {
    // The new vector is built before the lock is taken, so only the pointer is exchanged under it.
    writeLocked(mutex, _actions, std::make_shared<const ActionList>(std::move(actions)));
}
void Zone::setZones(ZoneList zones) { writeLocked(mutex, _zones, std::make_shared<const ZoneList>(std::move(zones))); }

template <typename T>
void Zone::logChange(std::string_view key, const T& value) const {
    logZoneChange(label(), key, value);
}

void Zone::setLabel(std::string label) {
    // Logging comes first because the move below leaves `label` with unspecified contents.
    logChange("Label", label);
    writeLocked(mutex, _label, std::move(label));
}
void Zone::setColorIndex(std::int64_t colorIndex) {
    logChange("ColorIndex", colorIndex);
    writeLocked(mutex, _colorIndex, colorIndex);
}
void Zone::setValid(bool valid) {
    logChange("Valid", valid);
    writeLocked(mutex, _valid, valid);
}

// The member pointer lets the six bound setters share one path. Only this zone's flag is renewed:
// siblings and children keep theirs until they are validated themselves, as validateChildren on
// the parent does for the siblings.
Status<ZoneError> Zone::setBound(double Zone::*field, std::string_view key, double value, const Zone& parent,
                                 Dimensions dimensions) {
    logChange(key, value);
    writeLocked(mutex, this->*field, value);
    return validate(parent, dimensions);
}

Status<ZoneError> Zone::setMinX(double value, const Zone& parent, Dimensions dimensions) {
    return setBound(&Zone::_minX, "MinX", value, parent, dimensions);
}
Status<ZoneError> Zone::setMaxX(double value, const Zone& parent, Dimensions dimensions) {
    return setBound(&Zone::_maxX, "MaxX", value, parent, dimensions);
}
Status<ZoneError> Zone::setMinY(double value, const Zone& parent, Dimensions dimensions) {
    return setBound(&Zone::_minY, "MinY", value, parent, dimensions);
}
Status<ZoneError> Zone::setMaxY(double value, const Zone& parent, Dimensions dimensions) {
    return setBound(&Zone::_maxY, "MaxY", value, parent, dimensions);
}
Status<ZoneError> Zone::setMinZ(double value, const Zone& parent, Dimensions dimensions) {
    return setBound(&Zone::_minZ, "MinZ", value, parent, dimensions);
}
Status<ZoneError> Zone::setMaxZ(double value, const Zone& parent, Dimensions dimensions) {
    return setBound(&Zone::_maxZ, "MaxZ", value, parent, dimensions);
}

bool Zone::hasReversedRange() const {
    const ZoneBox b = box();
    // Equal bounds are not reversed, so a new zone's 0 to 0 passes. A NaN passes here too, since
    // each comparison with it is false; isOutside then catches it on an axis in use.
    return b.maxX < b.minX || b.maxY < b.minY || b.maxZ < b.minZ;
}

bool Zone::isOutside(const Zone& parent, Dimensions dimensions) const {
    // Axes not in use are skipped: with only x and y in use, a child may reach beyond its parent
    // in z.
    const DimensionAxes axes = axesOf(dimensions);
    const ZoneBox b = box();
    const ZoneBox p = parent.box();
    return (axes.x && !withinOnAxis(b.minX, b.maxX, p.minX, p.maxX)) ||
           (axes.y && !withinOnAxis(b.minY, b.maxY, p.minY, p.maxY)) ||
           (axes.z && !withinOnAxis(b.minZ, b.maxZ, p.minZ, p.maxZ));
}

bool Zone::overlapsSibling(const Zone& parent, Dimensions dimensions) const {
    // Holding the pointer keeps this list alive through the loop, even if the parent's list is
    // replaced meanwhile.
    const std::shared_ptr<const ZoneList> siblings = parent.zoneList();
    if (siblings->size() < 2) return false;
    const DimensionAxes axes = axesOf(dimensions);
    const ZoneBox b = box();
    for (const std::shared_ptr<Zone>& sibling : *siblings) {
        if (sibling.get() == this) continue;
        const ZoneBox s = sibling->box();
        // Boxes overlap only if they do so on every axis in use, and an unused axis counts as
        // overlapping. With x 0 to 4 against 2 to 6 but y 0 to 1 against 1 to 2, the zones merely
        // touch. The sibling's own flag is not consulted.
        if ((!axes.x || overlapsOnAxis(b.minX, b.maxX, s.minX, s.maxX)) &&
            (!axes.y || overlapsOnAxis(b.minY, b.maxY, s.minY, s.maxY)) &&
            (!axes.z || overlapsOnAxis(b.minZ, b.maxZ, s.minZ, s.maxZ)))
            return true;
    }
    return false;
}

// The parent test with the roles swapped: this zone is the parent, and the first child reaching
// past it decides.
bool Zone::isSmallerThanChildren(Dimensions dimensions) const {
    for (const std::shared_ptr<Zone>& child : *zoneList())
        if (child->isOutside(*this, dimensions)) return true;
    return false;
}

Status<ZoneError> Zone::validate(const Zone& parent, Dimensions dimensions) {
    std::optional<ZoneError> error;
    // The reversed test must come first because the later ones presume ordered bounds: 5 to 3 in a
    // parent of 0 to 10 would pass as inside, since 3 <= 10 and 0 <= 5.
    if (hasReversedRange())
        error = ZoneError::reversedRange;
    else if (isOutside(parent, dimensions))
        error = ZoneError::outsideParent;
    else if (overlapsSibling(parent, dimensions))
        error = ZoneError::overlapsSibling;
    else if (isSmallerThanChildren(dimensions))
        error = ZoneError::smallerThanChildren;
    setValid(!error);
    if (error) return fail(*error);
    return Ok{};
}

void Zone::updateValidity(Dimensions dimensions) {
    for (const std::shared_ptr<Zone>& child : *zoneList()) {
        (void)child->validate(*this, dimensions);
        // Grandchildren are tested against the child's bounds, not its flag, so one can be valid
        // inside an invalid child. Anything deeper is not visited.
        for (const std::shared_ptr<Zone>& grandchild : *child->zoneList())
            (void)grandchild->validate(*child, dimensions);
    }
}

void Zone::validateChildren(Dimensions dimensions) {
    // Overlap is symmetric, so two children that overlap are both marked invalid.
    for (const std::shared_ptr<Zone>& child : *zoneList()) (void)child->validate(*this, dimensions);
}

std::vector<std::string> Zone::archiveClassChain() const { return {"Pelomar.Zone", "NSObject"}; }

// The keys and kinds must stay in step with decode, which leaves out a zone lacking one of its
// four required entries.
void Zone::encode(archive::KeyedArchiver& coder) const {
    coder.encodeUUID("identifier", identifier());
    coder.encodeString("label", label());
    coder.encodeInteger("colorIndex", colorIndex());
    const ZoneBox b = box();
    coder.encodeDouble("minX", b.minX);
    coder.encodeDouble("maxX", b.maxX);
    coder.encodeDouble("minY", b.minY);
    coder.encodeDouble("maxY", b.maxY);
    coder.encodeDouble("minZ", b.minZ);
    coder.encodeDouble("maxZ", b.maxZ);
    coder.encodeBool("valid", b.valid);
    coder.encodeObjects("actions", *actionList());
    coder.encodeObjects("zones", *zoneList());
}

std::shared_ptr<Zone> Zone::decode(archive::KeyedUnarchiver& coder) {
    using namespace record_reading;
    WrongKinds report("zone");
    Read<Uuid> identifier = readUUID(coder, "identifier");
    Read<std::string> label = readString(coder, "label");
    Read<ActionList> actions = readObjects<ZoneAction>(coder, "actions");
    Read<ZoneList> zones = readObjects<Zone>(coder, "zones");
    // These test for presence, not content, so an empty label passes. The first missing entry is
    // the one reported.
    if (!identifier.value) return report.leaveOut("identifier");
    if (!label.value) return report.leaveOut("label");
    if (!actions.value) return report.leaveOut("actions");
    if (!zones.value) return report.leaveOut("zones");

    auto zone = std::make_shared<Zone>();
    zone->_identifier = *identifier.value;
    zone->_label = std::move(*label.value);
    zone->_colorIndex = report.valueOr(readInteger(coder, "colorIndex"), "colorIndex", std::int64_t{0});
    // Ties each archive key to its field. An unreadable bound becomes 0.0 instead of costing the
    // whole zone.
    for (auto [key, field] : {std::pair{"minX", &Zone::_minX}, std::pair{"maxX", &Zone::_maxX},
                              std::pair{"minY", &Zone::_minY}, std::pair{"maxY", &Zone::_maxY},
                              std::pair{"minZ", &Zone::_minZ}, std::pair{"maxZ", &Zone::_maxZ}}) {
        zone.get()->*field = report.valueOr(readDouble(coder, key), key, 0.0);
    }
    // Taken as stored, since neither the parent nor the dimensions needed for validation are at
    // hand here.
    zone->_valid = report.valueOr(readBool(coder, "valid"), "valid", false);
    zone->_actions = std::make_shared<const ActionList>(std::move(*actions.value));
    zone->_zones = std::make_shared<const ZoneList>(std::move(*zones.value));
    return zone;
}

}  // namespace pelomar
