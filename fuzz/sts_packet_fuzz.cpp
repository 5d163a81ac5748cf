// The STS parser on arbitrary bytes: never more inputs than records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "inputs/parsers/TextPackets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pelomar::PacketConversionResult result = pelomar::parseSTSPacket(std::span(data, size));
    const auto records = static_cast<std::size_t>(std::count(data, data + size, ';')) + 1;
    if (result.hasInputs() && result.inputs.size() > records) std::abort();
    return 0;
}
