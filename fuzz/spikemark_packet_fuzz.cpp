// The Spikemark parser on arbitrary bytes: at most one input, named from inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "inputs/parsers/TextPackets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pelomar::PacketConversionResult result = pelomar::parseSpikemarkPacket(std::span(data, size));
    if (result.hasInputs() && (result.inputs.size() != 1 || result.inputs[0].identifier.size() + 12 > size)) std::abort();
    return 0;
}
