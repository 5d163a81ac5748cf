#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelomar {

// Stored in show files by raw value (conversions, channels, parameters, output systems).
enum class OutputSystemType : std::int64_t { osc = 0, udp = 1, sAcn = 2 };

struct OutputSystemTypeRow {
    std::string_view title;
    OutputSystemType type;
    std::string_view secondTitle;  // the main window's indicator strip
};

// In this order; menus list the rows so.
const std::array<OutputSystemTypeRow, 3>& outputSystemTypeTable();

// The type of the first row with that case number; none outside 0...2.
std::optional<OutputSystemType> outputSystemTypeFromRaw(std::int64_t raw);
std::string_view title(OutputSystemType type);
std::string_view secondTitle(OutputSystemType type);
std::size_t tableIndex(OutputSystemType type);
// "osc", "udp", "sAcn": the text of change lines.
std::string_view caseName(OutputSystemType type);

}  // namespace pelomar
