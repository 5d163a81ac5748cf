// PosiStageNet decoding of 100-tracker packets into a result reused from datagram to datagram,
// as the receive path does: version 2 data packets, each tracker with a position and an
// orientation, and version 1 positions packets. Target: at least 26 million version 2 trackers
// a second on one core, and no allocation per datagram once the result has its trackers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "inputs/parsers/PacketConversion.h"

namespace {

std::atomic<std::uint64_t> gAllocations{0};

using Bytes = std::vector<std::uint8_t>;

void appendChunk(Bytes& out, std::uint16_t identifier, const Bytes& body, bool subchunks) {
    const auto word = static_cast<std::uint16_t>(body.size() | (subchunks ? 0x8000 : 0));
    out.insert(out.end(), {static_cast<std::uint8_t>(identifier), static_cast<std::uint8_t>(identifier >> 8),
                           static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)});
    out.insert(out.end(), body.begin(), body.end());
}

Bytes xyz(float x, float y, float z) {
    Bytes out(12);
    std::memcpy(out.data(), &x, 4);
    std::memcpy(out.data() + 4, &y, 4);
    std::memcpy(out.data() + 8, &z, 4);
    return out;
}

Bytes hundredTrackers() {
    Bytes trackers;
    for (std::uint16_t id = 1; id <= 100; ++id) {
        Bytes fields;
        appendChunk(fields, 0x0000, xyz(id * 1.5f, -id * 0.5f, 1.75f), false);
        appendChunk(fields, 0x0002, xyz(0.1f, 0.2f, 0.3f * id), false);
        appendChunk(trackers, id, fields, true);
    }
    Bytes root;
    appendChunk(root, 0x0000, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 1, 1}, false);
    appendChunk(root, 0x0001, trackers, true);
    Bytes packet;
    appendChunk(packet, 0x6755, root, true);
    return packet;
}

using ParseInto = void (*)(std::span<const std::uint8_t>, pelomar::PacketConversionResult&);

// A datagram of 100 trackers, decoded again and again into the one result.
void decodeHundred(benchmark::State& state, const Bytes& packet, ParseInto parse) {
    pelomar::PacketConversionResult result;
    parse(packet, result);
    if (result.inputs.size() != 100) state.SkipWithError("the packet did not decode");
    const std::uint64_t before = gAllocations.load();
    for (auto _ : state) {
        parse(packet, result);
        benchmark::DoNotOptimize(result.inputs.data());
    }
    state.SetItemsProcessed(state.iterations() * 100);
    state.counters["allocations/datagram"] =
        benchmark::Counter(static_cast<double>(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_PSN2Decode100Trackers(benchmark::State& state) {
    decodeHundred(state, hundredTrackers(), &pelomar::parsePSN2Packet);
}
BENCHMARK(BM_PSN2Decode100Trackers);

void putLE16(Bytes& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Header: identifier, version 1.7, world 3, the count; then one 32-byte record per tracker.
Bytes hundredPSN1Trackers() {
    Bytes packet(18 + 32 * 100, 0);
    putLE16(packet, 0, 0x6754);
    packet[6] = 1;
    packet[7] = 7;
    putLE16(packet, 8, 3);
    putLE16(packet, 10, 100);
    for (std::uint16_t id = 1; id <= 100; ++id) {
        const std::size_t record = 18 + 32 * (id - 1u);
        putLE16(packet, record, id);
        const Bytes values = xyz(id * 1.5f, -id * 0.5f, 1.75f);
        std::copy(values.begin(), values.end(), packet.begin() + static_cast<std::ptrdiff_t>(record + 8));
    }
    return packet;
}

void BM_PSN1Decode100Trackers(benchmark::State& state) {
    decodeHundred(state, hundredPSN1Trackers(), &pelomar::parsePSN1Packet);
}
BENCHMARK(BM_PSN1Decode100Trackers);

}  // namespace

// Counts every allocation of the process; the pair below is its matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
