/*
 * Holds the fixed tables that tie conversion types, type groups and dimensions to their titles,
 * and the grid corners that a choice of axes uses. Lookups go through two templates: findRow
 * searches by enum value for the title functions and indexOf, and fromRaw turns a stored number
 * back into an enum value. Both scan from the top, so row order decides which of two equal rows
 * wins and what indexOf returns. A value without a row yields an empty title or no value instead
 * of an error. All data is constexpr, so the returned spans and titles stay valid for the whole
 * run.
 */
#include "model/ConversionKinds.h"

#include <array>

namespace pelomar {

namespace {

// A type needs a row here to be readable from a raw number: conversionTypeFromRaw gives no value
// for a case that is missing from this table, and both its titles come back empty.
constexpr std::array<ConversionTypeRow, 7> kConversionTypes{{
    {"Array", ConversionType::array, "A"},
    {"Array Intensity", ConversionType::arrayIntensity, "AI"},
    {"Map", ConversionType::map, "M"},
    {"Map Intensity", ConversionType::mapIntensity, "MI"},
    {"3D Pan/Tilt", ConversionType::sourceTargetPanTilt, "3DPT"},
    {"3D Distance", ConversionType::sourceTargetDistance, "3DD"},
    {"3D Distance Intensity", ConversionType::sourceTargetDistanceIntensity, "3DDI"},
}};

// The row position is not the raw value: sourceTarget is row 2 but has raw value 3. Use indexOf
// for positions and rawValue for storage.
constexpr std::array<ConversionTypeGroupRow, 3> kConversionTypeGroups{{
    {"Array", "A", ConversionTypeGroup::array},
    {"Map", "M", ConversionTypeGroup::map},
    {"3D", "3D", ConversionTypeGroup::sourceTarget},
}};

constexpr std::array<DimensionsRow, 7> kDimensions{{
    {"1D X", Dimensions::oneX},
    {"1D Y", Dimensions::oneY},
    {"1D Z", Dimensions::oneZ},
    {"2D XY", Dimensions::twoXY},
    {"2D XZ", Dimensions::twoXZ},
    {"2D YZ", Dimensions::twoYZ},
    {"3D XYZ", Dimensions::threeXYZ},
}};

// Each axis a dimension leaves out stays at level 0 (minimum).
constexpr std::array<int, 3> kOneX{0, 1, 2};
// One step in y adds 9 to the index, so with x and z at level 0 the three y levels are 0, 9 and
// 18.
constexpr std::array<int, 3> kOneY{0, 9, 18};
constexpr std::array<int, 3> kOneZ{0, 3, 6};
// With z at 0 the index is x + 9y: x = 2 and y = 1 give 11.
constexpr std::array<int, 9> kTwoXY{0, 1, 2, 9, 10, 11, 18, 19, 20};
constexpr std::array<int, 9> kTwoXZ{0, 1, 2, 3, 4, 5, 6, 7, 8};
// With x at 0 the index is 3z + 9y: z = 2 and y = 1 give 15.
constexpr std::array<int, 9> kTwoYZ{0, 3, 6, 9, 12, 15, 18, 21, 24};
constexpr std::array<int, 27> kThreeXYZ = [] {
    std::array<int, 27> all{};
    for (int i = 0; i < 27; ++i) all[static_cast<std::size_t>(i)] = i;
    return all;
}();

// Returns a pointer into the table itself, not to a copy; indexOf relies on this to compute the
// row number.
template <typename Row, std::size_t N, typename Key>
const Row* findRow(const std::array<Row, N>& table, Key key, Key Row::*member) {
    for (const Row& row : table) {
        if (row.*member == key) return &row;
    }
    return nullptr;
}

// Compares in 64 bits, so a large stored number cannot be cut down to a valid case: 4294967297
// would become 1 if it were narrowed to a 32-bit int first.
template <typename Row, std::size_t N, typename Value>
std::optional<Value> fromRaw(const std::array<Row, N>& table, std::int64_t raw, Value Row::*member) {
    for (const Row& row : table) {
        if (static_cast<std::int64_t>(row.*member) == raw) return row.*member;
    }
    return std::nullopt;
}

}  // namespace

std::span<const ConversionTypeRow> conversionTypeTable() { return kConversionTypes; }
std::span<const ConversionTypeGroupRow> conversionTypeGroupTable() { return kConversionTypeGroups; }
std::span<const DimensionsRow> dimensionsTable() { return kDimensions; }

std::optional<ConversionType> conversionTypeFromRaw(std::int64_t raw) {
    return fromRaw(kConversionTypes, raw, &ConversionTypeRow::type);
}

std::optional<ConversionTypeGroup> conversionTypeGroupFromRaw(std::int64_t raw) {
    return fromRaw(kConversionTypeGroups, raw, &ConversionTypeGroupRow::group);
}

std::optional<Dimensions> dimensionsFromRaw(std::int64_t raw) {
    return fromRaw(kDimensions, raw, &DimensionsRow::dimensions);
}

std::string_view title(ConversionType type) {
    const ConversionTypeRow* row = findRow(kConversionTypes, type, &ConversionTypeRow::type);
    return row ? row->title : std::string_view{};
}

std::string_view shortTitle(ConversionType type) {
    const ConversionTypeRow* row = findRow(kConversionTypes, type, &ConversionTypeRow::type);
    return row ? row->shortTitle : std::string_view{};
}

std::string_view title(ConversionTypeGroup group) {
    const ConversionTypeGroupRow* row = findRow(kConversionTypeGroups, group, &ConversionTypeGroupRow::group);
    return row ? row->title : std::string_view{};
}

std::string_view shortTitle(ConversionTypeGroup group) {
    const ConversionTypeGroupRow* row = findRow(kConversionTypeGroups, group, &ConversionTypeGroupRow::group);
    return row ? row->shortTitle : std::string_view{};
}

std::string_view title(Dimensions dimensions) {
    const DimensionsRow* row = findRow(kDimensions, dimensions, &DimensionsRow::dimensions);
    return row ? row->title : std::string_view{};
}

// The position is the distance from the first row, so sourceTarget gives 2. A group without a row
// gives the table size, 3, which is one past the end and must not be used as an index.
std::size_t indexOf(ConversionTypeGroup group) {
    const ConversionTypeGroupRow* row = findRow(kConversionTypeGroups, group, &ConversionTypeGroupRow::group);
    return row ? static_cast<std::size_t>(row - kConversionTypeGroups.data()) : kConversionTypeGroups.size();
}

// The switch has no default, so that a compiler can warn about an unhandled case. A number cast to
// Dimensions without being a case falls through to the empty span.
std::span<const int> indexSetRows(Dimensions dimensions) {
    switch (dimensions) {
        case Dimensions::oneX: return kOneX;
        case Dimensions::oneY: return kOneY;
        case Dimensions::oneZ: return kOneZ;
        case Dimensions::twoXY: return kTwoXY;
        case Dimensions::twoXZ: return kTwoXZ;
        case Dimensions::twoYZ: return kTwoYZ;
        case Dimensions::threeXYZ: return kThreeXYZ;
    }
    return {};
}

// Three levels per axis used: 3, 9 or 27. The count must equal the size of the span indexSetRows
// returns for the same dimensions.
int calibrationPointsNeeded(Dimensions dimensions) {
    switch (dimensions) {
        case Dimensions::oneX:
        case Dimensions::oneY:
        case Dimensions::oneZ: return 3;
        case Dimensions::twoXY:
        case Dimensions::twoXZ:
        case Dimensions::twoYZ: return 9;
        case Dimensions::threeXYZ: return 27;
    }
    return 0;
}

}  // namespace pelomar
