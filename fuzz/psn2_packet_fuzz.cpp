// The PosiStageNet 2 parser and its chunk reader on arbitrary bytes, once into a fresh
// result and once into the result of the datagram before, as the receive path reuses it.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "inputs/parsers/PacketConversion.h"

namespace {

// Value by value as bits: the datagram's floats may be NaNs, which no == holds equal, and
// two parses of the same bytes must give the same bits anyway.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return std::ranges::equal(
        a, b, [](double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); });
}

bool sameInputs(const std::vector<pelomar::InputSystemInput>& a, const std::vector<pelomar::InputSystemInput>& b) {
    return std::ranges::equal(a, b, [](const pelomar::InputSystemInput& x, const pelomar::InputSystemInput& y) {
        return x.world == y.world && x.identifier == y.identifier && sameBits(x.values, y.values);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    static pelomar::PacketConversionResult reused;
    const pelomar::PacketConversionResult fresh = pelomar::parsePSN2Packet(bytes);
    pelomar::parsePSN2Packet(bytes, reused);
    if (fresh.shape != reused.shape || (fresh.hasInputs() && !sameInputs(fresh.inputs, reused.inputs)) ||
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
