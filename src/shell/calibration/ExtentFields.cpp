/*
 * Reads, shows and changes the six input extents of a group of conversions, each named by an
 * ExtentField. extentValue and setExtentValue map the field to the conversion's getter and setter;
 * the text functions merge the group's values into one entry, and applyExtentEntry writes an entry
 * back to each member. Both calibration controllers filter their group with arrayConversions
 * first.
 */
#include "shell/calibration/ExtentFields.h"

#include <algorithm>

#include "model/Conversion.h"
#include "model/Formatting.h"
#include "model/TextEntry.h"

namespace pelomar {

double extentValue(const Conversion& conversion, ExtentField field) {
    switch (field) {
        case ExtentField::minX: return conversion.inputMinX();
        case ExtentField::maxX: return conversion.inputMaxX();
        case ExtentField::minY: return conversion.inputMinY();
        case ExtentField::maxY: return conversion.inputMaxY();
        case ExtentField::minZ: return conversion.inputMinZ();
        case ExtentField::maxZ: return conversion.inputMaxZ();
    }
    return 0;
}

void setExtentValue(Conversion& conversion, ExtentField field, double value) {
    switch (field) {
        case ExtentField::minX: return conversion.setInputMinX(value);
        case ExtentField::maxX: return conversion.setInputMaxX(value);
        case ExtentField::minY: return conversion.setInputMinY(value);
        case ExtentField::maxY: return conversion.setInputMaxY(value);
        case ExtentField::minZ: return conversion.setInputMinZ(value);
        case ExtentField::maxZ: return conversion.setInputMaxZ(value);
    }
}

std::string sharedExtentText(const std::vector<std::shared_ptr<Conversion>>& conversions, ExtentField field) {
    // Must come before front(), which has no defined result on an empty list.
    if (conversions.empty()) return "-";
    const double first = extentValue(*conversions.front(), field);
    // Compares the numbers exactly, not their texts, so two values that differ only slightly still
    // give "-".
    const bool shared = std::all_of(conversions.begin(), conversions.end(),
                                    [&](const auto& c) { return extentValue(*c, field) == first; });
    return shared ? formatNumber(first) : "-";
}

std::array<std::string, 6> sharedExtentTexts(const std::vector<std::shared_ptr<Conversion>>& conversions) {
    std::array<std::string, 6> texts;
    for (std::size_t i = 0; i < kExtentFields.size(); ++i) texts[i] = sharedExtentText(conversions, kExtentFields[i]);
    return texts;
}

void applyExtentEntry(const std::vector<std::shared_ptr<Conversion>>& conversions, ExtentField field,
                      std::string_view text) {
    // Each conversion's own value goes in as the base, so "++2" turns 1 and 5 into 3 and 7 instead
    // of making them equal.
    for (const auto& conversion : conversions)
        setExtentValue(*conversion, field, parseNumericEntry(text, extentValue(*conversion, field)));
}

std::vector<std::shared_ptr<Conversion>> arrayConversions(const std::vector<std::shared_ptr<Conversion>>& conversions) {
    std::vector<std::shared_ptr<Conversion>> arrays;
    for (const auto& conversion : conversions) {
        // Both array kinds count, levels and intensities; other kinds are dropped without notice.
        const ConversionType type = conversion->conversionType();
        if (type == ConversionType::array || type == ConversionType::arrayIntensity) arrays.push_back(conversion);
    }
    return arrays;
}

}  // namespace pelomar
