// Decoding of the fixed-layout automation formats, which read their fields through the same
// byte readers as the PosiStageNet parsers: Foy with 32 variables, Simotion and MARDECK NET
// with 100 axes, EN-NET14 with its one axis. Items are records (axes or variables).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "inputs/parsers/AutomationPackets.h"
#include "inputs/types/InputSystem.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds one packet of each format by hand and times how long its parser takes to turn it into
// records. Each benchmark fills a zeroed buffer through the byte writers, then hands it with its
// parser to the shared decode loop, so building the packet stays outside the timing. The writers
// overwrite bytes in place and check no bounds: the buffer must have its full size, worked out
// from the record count, before the first write.
void putBE(Bytes& out, std::size_t at, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}
void putLE(Bytes& out, std::size_t at, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Copies the float's bits instead of converting its value, so 1.5f goes out as 00 00 C0 3F.
void putFloatLE(Bytes& out, std::size_t at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putLE(out, at, bits, 4);
}

template <typename Parse>
void decode(benchmark::State& state, const Bytes& packet, std::size_t records, Parse parse) {
    // An untimed parse first: on a wrong record count the skip makes the loop below run no
    // iterations, so a parser that rejects the packet early can't pass for a fast one.
    if (parse(packet).inputs.size() != records) state.SkipWithError("the packet did not decode");
    for (auto _ : state) {
        pelomar::PacketConversionResult result = parse(packet);
        benchmark::DoNotOptimize(result.inputs.data());
    }
    // Counts records, not packets: 10 iterations over 100 axes give 1000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records));
}

void BM_FoyDecode32Variables(benchmark::State& state) {
    constexpr std::size_t kCount = 32;
    Bytes packet(14 + 24 * kCount, 0);
    const std::uint8_t publisher[4] = {10, 0, 10, 3};
    std::memcpy(packet.data() + 2, publisher, 4);
    putLE(packet, 8, kCount, 2);
    for (std::size_t i = 0; i < kCount; ++i) {
        const std::size_t record = 14 + 24 * i;
        packet[record] = 6;
        packet[record + 1] = static_cast<std::uint8_t>(i + 1);
        putLE(packet, record + 4, 16, 2);
        putFloatLE(packet, record + 12, 1.5f * static_cast<float>(i));
        putFloatLE(packet, record + 16, -0.5f);
        putFloatLE(packet, record + 20, 2.25f);
    }
    // The system repeats what the packet says: the publisher in bytes 2 to 5, the count at 8 and
    // type 6 at the start of each record. Change both sides together.
    pelomar::InputSystem_Foy system;
    system.setSourceIP("10.0.10.3");
    system.setInputVariablesCount(kCount);
    system.setDataType(6);
    decode(state, packet, kCount, [&system](const Bytes& bytes) { return pelomar::parseFoyPacket(bytes, system); });
}
BENCHMARK(BM_FoyDecode32Variables);

void BM_ENNet14Decode(benchmark::State& state) {
    Bytes packet(6, 0);
    putBE(packet, 0, 12, 2);
    putBE(packet, 2, 123456, 4);
    decode(state, packet, 1, [](const Bytes& bytes) { return pelomar::parseENNet14Packet(bytes); });
}
BENCHMARK(BM_ENNet14Decode);

// Header: the tag 53423, the world at 8, the count at 12, the first identifier at 20; each
// 14-byte record ends in its value.
void BM_SimotionDecode100Axes(benchmark::State& state) {
    constexpr std::size_t kCount = 100;
    Bytes packet(14 + 14 * kCount, 0);
    putBE(packet, 0, 53423, 4);
    putBE(packet, 8, 2, 4);
    putBE(packet, 12, kCount, 4);
    putBE(packet, 20, 1, 4);
    // Record i starts at 14 + 14 * i with its value 10 bytes in, so the last value fills bytes
    // 1410 to 1413 and ends the packet.
    for (std::size_t i = 0; i < kCount; ++i) putBE(packet, 24 + 14 * i, static_cast<std::uint32_t>(1000 * i), 4);
    decode(state, packet, kCount, [](const Bytes& bytes) { return pelomar::parseSimotionPacket(bytes); });
}
BENCHMARK(BM_SimotionDecode100Axes);

// Header: the tag, scaling on, version 1, the count at 20; 10-byte records from 30.
void BM_MardeckNetDecode100Axes(benchmark::State& state) {
    constexpr std::size_t kCount = 100;
    Bytes packet(30 + 10 * kCount, 0);
    // Eleven characters and the terminating zero.
    std::memcpy(packet.data(), "MARDECK NET", 12);
    putBE(packet, 14, 1, 2);
    putBE(packet, 16, 1, 2);
    packet[20] = kCount;
    for (std::size_t i = 0; i < kCount; ++i) {
        const std::size_t record = 30 + 10 * i;
        putBE(packet, record, static_cast<std::uint32_t>(100 + i), 2);
        // The cast wraps negative values to two's complement: axis 1 carries -250 as FF FF FF 06.
        putBE(packet, record + 2, static_cast<std::uint32_t>(-250 * static_cast<int>(i)), 4);
    }
    decode(state, packet, kCount, [](const Bytes& bytes) { return pelomar::parseMardeckNetPacket(bytes); });
}
BENCHMARK(BM_MardeckNetDecode100Axes);

}  // namespace
