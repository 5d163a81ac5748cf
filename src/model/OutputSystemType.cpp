/*
 * Maps output system types to and from stored numbers, titles and log names. The lookups by raw
 * value, title and index scan one constant table, while the case names come from a separate
 * switch, so a new type needs an entry in both.
 */
#include "model/OutputSystemType.h"

namespace pelomar {

const std::array<OutputSystemTypeRow, 3>& outputSystemTypeTable() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const std::array<OutputSystemTypeRow, 3> table{{
        {"OSC", OutputSystemType::osc, "OSC"},
        {"UDP", OutputSystemType::udp, "UDP"},
        {"sACN", OutputSystemType::sAcn, "sACN"},
    }};
    return table;
}

std::optional<OutputSystemType> outputSystemTypeFromRaw(std::int64_t raw) {
    for (const OutputSystemTypeRow& row : outputSystemTypeTable()) {
        // Compared as 64-bit numbers, so an unknown raw value is never cast to the enum.
        if (static_cast<std::int64_t>(row.type) == raw) return row.type;
    }
    return std::nullopt;
}

std::string_view title(OutputSystemType type) {
    for (const OutputSystemTypeRow& row : outputSystemTypeTable()) {
        if (row.type == type) return row.title;
    }
    return {};
}

std::string_view secondTitle(OutputSystemType type) {
    for (const OutputSystemTypeRow& row : outputSystemTypeTable()) {
        if (row.type == type) return row.secondTitle;
    }
    return {};
}

std::size_t tableIndex(OutputSystemType type) {
    const auto& table = outputSystemTypeTable();
    for (std::size_t index = 0; index < table.size(); ++index) {
        if (table[index].type == type) return index;
    }
    // One past the last row when no row matches; check before indexing with it.
    return table.size();
}

std::string_view caseName(OutputSystemType type) {
    switch (type) {
        case OutputSystemType::osc: return "osc";
        case OutputSystemType::udp: return "udp";
        case OutputSystemType::sAcn: return "sAcn";
    }
    return {};
}

}  // namespace pelomar
