/*
 * Decides which input, if any, sorts a conversion's points, and merges new points into a list by
 * it. The choice from mapPointOrder is handed to withMapPoints, which works on its own copy of the
 * list, or straight to sortMapPoints, which leaves the list alone when there is no order.
 */
#include "model/MapPointOrder.h"

#include <algorithm>
#include <cmath>

namespace pelomar {

std::optional<MapPointInput> mapPointOrder(ConversionType type, Dimensions dimensions) {
    switch (type) {
        case ConversionType::sourceTargetDistance:
        case ConversionType::sourceTargetDistanceIntensity: return MapPointInput::x;
        case ConversionType::map:
        case ConversionType::mapIntensity:
            switch (dimensions) {
                case Dimensions::oneX: return MapPointInput::x;
                case Dimensions::oneY: return MapPointInput::y;
                case Dimensions::oneZ: return MapPointInput::z;
                default: return std::nullopt;
            }
        default: return std::nullopt;
    }
}

double mapPointInput(const MapPoint& point, MapPointInput input) {
    switch (input) {
        case MapPointInput::x: return point.inputX();
        case MapPointInput::y: return point.inputY();
        case MapPointInput::z: return point.inputZ();
    }
    return 0;
}

void sortMapPoints(MapPointList& points, std::optional<MapPointInput> order) {
    if (!order) return;
    struct Keyed {
        double key;
        std::shared_ptr<MapPoint> point;
    };
    // Each input is read once, so the comparison stays consistent while the sort runs.
    std::vector<Keyed> keyed;
    keyed.reserve(points.size());
    // Braced initializers are evaluated left to right, so the key is read before the pointer is
    // moved out of the list.
    for (auto& point : points) keyed.push_back({mapPointInput(*point, *order), std::move(point)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const bool aNaN = std::isnan(a.key), bNaN = std::isnan(b.key);
        // A plain < on NaN would break the strict weak ordering std::stable_sort requires. Two
        // NaNs count as equal, and keys 3, NaN, 1 come out as 1, 3, NaN.
        if (aNaN || bNaN) return !aNaN && bNaN;
        return a.key < b.key;
    });
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = std::move(keyed[i].point);
}

MapPointList withMapPoints(const MapPointList& points, std::span<const std::shared_ptr<MapPoint>> added,
                           std::optional<MapPointInput> order) {
    MapPointList result = points;
    // New points go in last and the sort is stable, so a new 0 added to -1, 0, 5 lands between the
    // old 0 and the 5.
    result.insert(result.end(), added.begin(), added.end());
    sortMapPoints(result, order);
    return result;
}

}  // namespace pelomar
