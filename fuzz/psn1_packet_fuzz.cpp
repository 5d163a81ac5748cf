// The PosiStageNet 1 parser on arbitrary bytes: every tracker it reports lies in the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "inputs/parsers/PacketConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pelomar::PacketConversionResult result = pelomar::parsePSN1Packet(std::span<const std::uint8_t>(data, size));
    if (result.hasInputs() && 18 + 32 * result.inputs.size() > size) std::abort();
    return 0;
}
