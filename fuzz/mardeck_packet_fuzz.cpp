// The MARDECK NET parser on arbitrary bytes: every record it reports lies in the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "inputs/parsers/AutomationPackets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pelomar::PacketConversionResult result = pelomar::parseMardeckNetPacket(std::span(data, size));
    if (result.hasInputs() && 30 + 10 * result.inputs.size() > size) std::abort();
    return 0;
}
