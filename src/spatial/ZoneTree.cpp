/*
 * Answers questions about a zone tree that is searched two levels below its root: which zones hold
 * a pose, which zone has an identifier, and what lies beneath a zone. The pose search goes through
 * firstHolding and boxContains, taking the first match at each level and descending into that
 * branch alone. The listing and lookup methods walk in list order, a child before its own
 * children.
 */
#include "spatial/Zone.h"

#include "spatial/Coordinate.h"
#include "spatial/CoordinateInput.h"
#include "spatial/SpatialKinds.h"

namespace pelomar {

namespace {

// Both edges count as inside, and an axis that the dimensions leave out is ignored. With boxes 0
// to 5 and 5 to 10, a pose at 5 is in both, so list order decides in firstHolding.
bool boxContains(const ZoneBox& b, const Pose& pose, const DimensionAxes& axes) {
    // Written as "not outside" would let a NaN through; each comparison must hold.
    return (!axes.x || (b.minX <= pose.x && pose.x <= b.maxX)) && (!axes.y || (b.minY <= pose.y && pose.y <= b.maxY)) &&
           (!axes.z || (b.minZ <= pose.z && pose.z <= b.maxZ));
}

// The first valid zone of `zones` that holds the pose.
const std::shared_ptr<Zone>* firstHolding(const Zone::ZoneList& zones, const Pose& pose, const DimensionAxes& axes) {
    for (const std::shared_ptr<Zone>& zone : zones) {
        const ZoneBox b = zone->box();
        if (b.valid && boxContains(b, pose, axes)) return &zone;
    }
    return nullptr;
}

}  // namespace

bool Zone::contains(const Pose& pose, Dimensions dimensions) const {
    return boxContains(box(), pose, axesOf(dimensions));
}

Zone::ZoneList Zone::containingZones(const CoordinateInput& input) {
    ZoneList path;
    if (input.coordinate) containingZones(*input.coordinate, input.pose, path);
    return path;
}

void Zone::containingZones(const Coordinate& coordinate, const Pose& pose, ZoneList& path) {
    path.clear();
    std::shared_ptr<Zone> root = coordinate.rootZone();
    const DimensionAxes axes = axesOf(coordinate.dimensions());
    // Held in a local because first points into this list, which must stay alive until *first has
    // been read for the last time.
    const std::shared_ptr<const ZoneList> children = root->zoneList();
    // The root goes in without a box test, so the path is not empty and callers can read its last
    // element. It holds at most root, child and grandchild.
    path.push_back(std::move(root));
    const std::shared_ptr<Zone>* first = firstHolding(*children, pose, axes);
    if (!first) return;
    path.push_back(*first);
    const std::shared_ptr<const ZoneList> grandchildren = (*first)->zoneList();
    if (const std::shared_ptr<Zone>* second = firstHolding(*grandchildren, pose, axes)) path.push_back(*second);
}

Zone::ZoneList Zone::allZones() const {
    ZoneList all;
    for (const std::shared_ptr<Zone>& child : *zoneList()) {
        all.push_back(child);
        const std::shared_ptr<const ZoneList> grandchildren = child->zoneList();
        all.insert(all.end(), grandchildren->begin(), grandchildren->end());
    }
    return all;
}

std::shared_ptr<Zone> Zone::zone(const Uuid& identifier) const {
    for (const std::shared_ptr<Zone>& child : *zoneList()) {
        if (child->identifier() == identifier) return child;
        for (const std::shared_ptr<Zone>& grandchild : *child->zoneList())
            if (grandchild->identifier() == identifier) return grandchild;
    }
    return nullptr;
}

std::vector<ZoneMenuItem> Zone::menuItems() const {
    std::vector<ZoneMenuItem> items;
    for (const std::shared_ptr<Zone>& child : *zoneList()) {
        items.push_back({child->label(), child->identifier().toString()});
        for (const std::shared_ptr<Zone>& grandchild : *child->zoneList())
            items.push_back({"   " + grandchild->label(), grandchild->identifier().toString()});
    }
    return items;
}

Zone::ZoneList Zone::childZones(const Zone& zone) const {
    for (const std::shared_ptr<Zone>& child : *zoneList()) {
        // Matched by address, not identifier. Passing this zone itself, or one deeper than a
        // grandchild, gives an empty list.
        if (child.get() == &zone) return child->zones();
        for (const std::shared_ptr<Zone>& grandchild : *child->zoneList())
            if (grandchild.get() == &zone) return grandchild->zones();
    }
    return {};
}

int Zone::childLevels() const {
    const std::shared_ptr<const ZoneList> children = zoneList();
    if (children->empty()) return 0;
    for (const std::shared_ptr<Zone>& child : *children)
        if (!child->zoneList()->empty()) return 2;
    return 1;
}

}  // namespace pelomar
