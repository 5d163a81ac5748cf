// The EN-NET14 parser on arbitrary bytes: one input from six bytes or more, else the size message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "inputs/parsers/AutomationPackets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pelomar::PacketConversionResult result = pelomar::parseENNet14Packet(std::span(data, size));
    if (result.hasInputs() != (size >= 6)) std::abort();
    if (result.hasInputs() && result.inputs.size() != 1) std::abort();
    return 0;
}
