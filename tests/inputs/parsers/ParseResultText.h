#pragma once

#include <sstream>
#include <string>

#include "inputs/parsers/PacketConversion.h"

namespace pelomar::test {

// A parse result as one line, so a table row can name what it expects: "nothing", the error
// text, or each input as "world/identifier=value,value" (world and "/" left out when absent),
// separated by blanks; "inputs:" alone is an empty list.
inline std::string resultText(const PacketConversionResult& result) {
    switch (result.shape) {
        case PacketConversionResult::Shape::nothing: return "nothing";
        case PacketConversionResult::Shape::error: return result.error;
        case PacketConversionResult::Shape::names: return "names";
        case PacketConversionResult::Shape::inputs: break;
    }
    std::ostringstream out;
    out.precision(17);
    out << "inputs:";
    for (const InputSystemInput& input : result.inputs) {
        out << ' ';
        if (input.world) out << *input.world << '/';
        out << input.identifier << '=';
        for (std::size_t i = 0; i < input.values.size(); ++i) out << (i ? "," : "") << input.values[i];
    }
    return out.str();
}

}  // namespace pelomar::test
