#pragma once

#include <optional>
#include <span>

#include "model/ConversionKinds.h"
#include "model/MapPoint.h"

namespace pelomar {

// The input that keeps a conversion's map points in order: the one input of a
// one-dimensional map, the distance (`inputX`) of a distance conversion. Two- and
// three-dimensional maps keep the order points were added in; other types have none.
enum class MapPointInput { x, y, z };
std::optional<MapPointInput> mapPointOrder(ConversionType type, Dimensions dimensions);
double mapPointInput(const MapPoint& point, MapPointInput input);

// Stable ascending sort by that input; equal inputs keep their order, and a point whose
// input is not a number goes after every number.
void sortMapPoints(MapPointList& points, std::optional<MapPointInput> order);
// Where new points go: after the list, then sorted when the conversion keeps an order. A
// blank point in a one-dimensional map lands after the points at 0 or below.
MapPointList withMapPoints(const MapPointList& points, std::span<const std::shared_ptr<MapPoint>> added,
                           std::optional<MapPointInput> order);

}  // namespace pelomar
