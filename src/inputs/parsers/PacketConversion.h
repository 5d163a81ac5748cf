#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/InputRecords.h"

namespace pelomar {

// What a parser makes of one datagram: an error text for the log, the inputs (possibly
// none), the names, or nothing at all (dropped without a word). Only PosiStageNet 2 names.
struct PacketConversionResult {
    enum class Shape { nothing, error, inputs, names };
    Shape shape = Shape::nothing;
    std::string error;
    std::vector<InputSystemInput> inputs;
    std::vector<InputSystemDescription> names;

    bool hasError() const { return shape == Shape::error; }
    bool hasInputs() const { return shape == Shape::inputs; }
    bool hasNames() const { return shape == Shape::names; }
};

PacketConversionResult errorResult(std::string text);
PacketConversionResult inputsResult(std::vector<InputSystemInput> inputs);

// The refusal every fixed-layout parser gives a short datagram.
std::string packetSizeMessage(std::size_t size, std::size_t minimum);

// PosiStageNet 2 chunk trees. A header is two little-endian words: the identifier, then the
// data length in the low 15 bits with the has-subchunks flag on top.
struct PSNChunkHeader {
    std::uint16_t identifier = 0;
    std::uint16_t length = 0;
    bool hasSubchunks = false;
};

struct PSNChunk {
    std::uint16_t identifier = 0;
    std::uint16_t length = 0;
    std::vector<PSNChunk> subchunks;                // in wire order
    std::optional<std::vector<std::uint8_t>> data;  // a leaf's bytes; none for a chunk with subchunks
    friend bool operator==(const PSNChunk&, const PSNChunk&) = default;
};

inline constexpr std::size_t kPSNChunkHeaderSize = 4;
// Packet, tracker list, tracker, field: a chunk this deep carries no subchunks.
inline constexpr int kMaxPSNChunkDepth = 4;

// No value when the four bytes from `offset` are not all there.
std::optional<PSNChunkHeader> readPSNChunkHeader(std::span<const std::uint8_t> data, std::size_t offset);
// The chunks between `start` and `start + length`, each with its subtree. Reading stops at
// the first chunk that does not fit inside its parent (or the datagram), which is dropped
// with everything after it. None when the tree nests deeper than the format does.
std::optional<std::vector<PSNChunk>> readPSNChunk(std::span<const std::uint8_t> data, std::size_t start,
                                                  std::size_t length, std::size_t headerSize = kPSNChunkHeaderSize);

// Inputs from a data packet (x, y, z, then the rotations in degrees), names from an
// information packet.
PacketConversionResult parsePSN2Packet(std::span<const std::uint8_t> data);
// Inputs from a positions packet (x, y, z), each with the packet's world.
PacketConversionResult parsePSN1Packet(std::span<const std::uint8_t> data);

// The same, into a result that is reused from datagram to datagram: with as many trackers
// as last time, no memory is allocated.
void parsePSN2Packet(std::span<const std::uint8_t> data, PacketConversionResult& result);
void parsePSN1Packet(std::span<const std::uint8_t> data, PacketConversionResult& result);

}  // namespace pelomar
