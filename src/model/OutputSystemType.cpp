#include "model/OutputSystemType.h"

namespace pelomar {

const std::array<OutputSystemTypeRow, 3>& outputSystemTypeTable() {
    static const std::array<OutputSystemTypeRow, 3> table{{
        {"OSC", OutputSystemType::osc, "OSC"},
        {"UDP", OutputSystemType::udp, "UDP"},
        {"sACN", OutputSystemType::sAcn, "sACN"},
    }};
    return table;
}

std::optional<OutputSystemType> outputSystemTypeFromRaw(std::int64_t raw) {
    for (const OutputSystemTypeRow& row : outputSystemTypeTable()) {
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

std::string_view caseName(OutputSystemType type) {
    switch (type) {
        case OutputSystemType::osc: return "osc";
        case OutputSystemType::udp: return "udp";
        case OutputSystemType::sAcn: return "sAcn";
    }
    return {};
}

}  // namespace pelomar
