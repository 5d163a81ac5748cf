#pragma once

#include <string>

#include "model/ClosedRange.h"
#include "model/ConversionKinds.h"
#include "model/Fixture.h"
#include "model/OutputSystemType.h"
#include "model/Pose.h"
#include "model/RotationScheme.h"

namespace pelomar {

// Value texts of the model's change lines for its own value types, beside logValueText of
// app/General for texts, numbers, flags and identifiers.
// "Pose(x: 1.0, y: 2.0, z: 3.0, rX: 0.0, rY: 0.0, rZ: 90.0)"
std::string logValueText(const Pose& pose);
// The case name: "zyx".
std::string logValueText(RotationScheme scheme);
// "0.0...255.0"
std::string logValueText(const ClosedRange& range);
// "x: 0.0, y: 0.0, z: 0.5"
std::string logValueText(const HangToFocus& offset);
// The case name: "osc", "udp", "sAcn".
std::string logValueText(OutputSystemType type);
// The case names: "array", "map", "sourceTarget"; "oneX" ... "threeXYZ".
std::string logValueText(ConversionTypeGroup group);
std::string logValueText(Dimensions dimensions);

}  // namespace pelomar
