// The Simotion parser on arbitrary bytes: every value it reports lies in the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "inputs/parsers/AutomationPackets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pelomar::PacketConversionResult result = pelomar::parseSimotionPacket(std::span(data, size));
    if (result.hasInputs() && !result.inputs.empty() && 28 + 14 * (result.inputs.size() - 1) > size) std::abort();
    return 0;
}
