// The PosiStageNet 2 parser and its chunk reader on arbitrary bytes, once into a fresh
// result and once into the result of the datagram before, as the receive path reuses it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "inputs/parsers/PacketConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    static pelomar::PacketConversionResult reused;
    const pelomar::PacketConversionResult fresh = pelomar::parsePSN2Packet(bytes);
    pelomar::parsePSN2Packet(bytes, reused);
    if (fresh.shape != reused.shape || (fresh.hasInputs() && fresh.inputs != reused.inputs) ||
        (fresh.hasNames() && fresh.names != reused.names) || fresh.error != reused.error) {
        std::fprintf(stderr, "a reused result differs from a fresh one\n");
        std::abort();
    }
    for (const pelomar::InputSystemInput& input : fresh.inputs) {
        if (input.values.size() != 6) std::abort();
    }
    (void)pelomar::readPSNChunk(bytes, 0, size);
    return 0;
}
