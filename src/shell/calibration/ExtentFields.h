#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelomar {

class Conversion;

// The six input-extent entries both calibration windows show, in the order they are applied:
// an axis's minimum before its maximum.
enum class ExtentField { minX, maxX, minY, maxY, minZ, maxZ };
inline constexpr std::array<ExtentField, 6> kExtentFields = {ExtentField::minX, ExtentField::maxX, ExtentField::minY,
                                                             ExtentField::maxY, ExtentField::minZ, ExtentField::maxZ};

double extentValue(const Conversion& conversion, ExtentField field);
// Through the conversion's logged setter ("InputMinX" ... "InputMaxZ"), which also keeps the
// axis's 50 % input at the midpoint.
void setExtentValue(Conversion& conversion, ExtentField field, double value);
// The value the conversions share as the entry shows it, or "-" for several or none.
std::string sharedExtentText(const std::vector<std::shared_ptr<Conversion>>& conversions, ExtentField field);
// The text of every entry, in field order.
std::array<std::string, 6> sharedExtentTexts(const std::vector<std::shared_ptr<Conversion>>& conversions);
// Applies an operator's entry to every conversion: a number replaces the value, "++n" and
// "--n" shift each conversion's own value; an entry that is not a number keeps it.
void applyExtentEntry(const std::vector<std::shared_ptr<Conversion>>& conversions, ExtentField field,
                      std::string_view text);

// The calibration windows act on array conversions only: those of the list, in order.
std::vector<std::shared_ptr<Conversion>> arrayConversions(const std::vector<std::shared_ptr<Conversion>>& conversions);

}  // namespace pelomar
