#include "inputs/parsers/PacketConversion.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "app/base/ByteOrder.h"
#include "app/base/UTF8Text.h"

namespace pelomar {

namespace {

constexpr std::uint16_t kPSN2Data = 0x6755;
constexpr std::uint16_t kPSN2Information = 0x6756;
constexpr std::size_t kPSN2MinimumSize = 20;
constexpr std::uint16_t kPSN1Positions = 0x6754;
constexpr std::uint16_t kPSN1Titles = 0x503C;
constexpr std::size_t kPSN1HeaderSize = 18;
constexpr std::size_t kPSN1RecordSize = 32;
constexpr std::size_t kPSN1MinimumSize = kPSN1HeaderSize + kPSN1RecordSize;
constexpr double kPi = 3.141592653589793;

// Decimal text without a heap allocation: identifiers fit the short-string buffer.
void assignDecimal(std::string& text, std::uint16_t number) {
    std::array<char, 8> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    text.assign(digits.data(), end);
}

// Text that is not UTF-8 reads as empty. A view into the datagram, so that a reused result
// takes it into the memory it already has.
std::string_view textOrEmpty(std::span<const std::uint8_t> bytes) {
    return utf8Text(bytes).value_or(std::string_view());
}

// A chunk header read as one little-endian word: the identifier is its low half.
constexpr PSNChunkHeader chunkHeader(std::uint32_t word) {
    return PSNChunkHeader{static_cast<std::uint16_t>(word), static_cast<std::uint16_t>((word >> 16) & 0x7FFF),
                          (word & 0x8000'0000u) != 0};
}

// One chunk as it lies in the datagram.
struct ChunkView {
    std::uint16_t identifier;
    bool hasSubchunks;
    std::span<const std::uint8_t> body;  // exactly the header's data length
};

// Calls visit(chunk) for each chunk of `region` in wire order until it answers false, and
// answers whether none did. A chunk that does not fit into what is left of the region ends
// the walk; so do trailing bytes too few for a header.
template <typename Visit>
bool allChunks(std::span<const std::uint8_t> region, Visit&& visit) {
    while (const std::optional<std::uint32_t> word = readLittleEndian<std::uint32_t>(region, 0)) {
        const PSNChunkHeader header = chunkHeader(*word);
        const auto body = readBytes(region, kPSNChunkHeaderSize, header.length);
        if (!body) return true;
        if (!visit(ChunkView{header.identifier, header.hasSubchunks, *body})) return false;
        region = region.subspan(kPSNChunkHeaderSize + header.length);
    }
    return true;
}

bool withinDepth(std::span<const std::uint8_t> region, int depth);

// Whether a chunk at `depth` that the parse does not read into stays within the format's
// depth: a crafted tree deeper than the format's drops the datagram whole, wherever it lies.
bool skipped(const ChunkView& chunk, int depth) {
    return !chunk.hasSubchunks || (depth < kMaxPSNChunkDepth && withinDepth(chunk.body, depth + 1));
}

bool withinDepth(std::span<const std::uint8_t> region, int depth) {
    return allChunks(region, [depth](const ChunkView& chunk) { return skipped(chunk, depth); });
}

void setError(PacketConversionResult& result, std::string text) {
    result.shape = PacketConversionResult::Shape::error;
    result.error = std::move(text);
}

// The packet header chunk of either kind: empty when it passes, else the refusal.
std::optional<std::string> checkPacketHeader(const ChunkView& chunk) {
    if (chunk.hasSubchunks || chunk.body.size() < 12) return std::string("Could not parse header data");
    if (chunk.body[8] != 2) return "Ignoring version " + std::to_string(chunk.body[8]) + " packet, must be 2";
    return std::nullopt;
}

// A tracker's fields lie at the format's deepest level, so none may carry subchunks: answers
// false for one that does.
bool readTrackerData(const ChunkView& tracker, InputSystemInput& input) {
    std::array<double, 6> values{};
    const bool withinFormat = !tracker.hasSubchunks || allChunks(tracker.body, [&values](const ChunkView& field) {
        if (field.hasSubchunks) return false;
        if (field.body.size() < 12) return true;
        // Of known size, so the readers' bounds checks fold away.
        const std::span<const std::uint8_t, 12> xyz = field.body.first<12>();
        if (field.identifier == 0x0000) {
            for (std::size_t i = 0; i < 3; ++i) values[i] = readFloat32LE(xyz, 4 * i).value_or(0.0f);
        } else if (field.identifier == 0x0002) {
            for (std::size_t i = 0; i < 3; ++i) values[3 + i] = readFloat32LE(xyz, 4 * i).value_or(0.0f) * 180.0 / kPi;
        }
        return true;
    });
    input.world.reset();
    assignDecimal(input.identifier, tracker.identifier);
    input.values.assign(values.begin(), values.end());
    return withinFormat;
}

// A tracker's name, the last name field's; false for a field with subchunks, as above.
bool readTrackerName(const ChunkView& tracker, InputSystemDescription& name) {
    name.name.clear();
    return !tracker.hasSubchunks || allChunks(tracker.body, [&name](const ChunkView& field) {
        if (field.hasSubchunks) return false;
        if (field.identifier == 0x0000) name.name.assign(textOrEmpty(field.body));
        return true;
    });
}

// The next reused slot of a list that is filled afresh.
template <typename T>
T& nextSlot(std::vector<T>& list, std::size_t& used) {
    if (used == list.size()) list.emplace_back();
    return list[used++];
}

}  // namespace

PacketConversionResult errorResult(std::string text) {
    PacketConversionResult result;
    result.shape = PacketConversionResult::Shape::error;
    result.error = std::move(text);
    return result;
}

PacketConversionResult inputsResult(std::vector<InputSystemInput> inputs) {
    PacketConversionResult result;
    result.shape = PacketConversionResult::Shape::inputs;
    result.inputs = std::move(inputs);
    return result;
}

std::string packetSizeMessage(std::size_t size, std::size_t minimum) {
    return "Ignoring packet of size " + std::to_string(size) + ", must be at least " + std::to_string(minimum);
}

std::optional<PSNChunkHeader> readPSNChunkHeader(std::span<const std::uint8_t> data, std::size_t offset) {
    const std::optional<std::uint32_t> word = readLittleEndian<std::uint32_t>(data, offset);
    if (!word) return std::nullopt;
    return chunkHeader(*word);
}

namespace {

bool readChunks(std::span<const std::uint8_t> region, int depth, std::vector<PSNChunk>& chunks) {
    return allChunks(region, [&](const ChunkView& view) {
        PSNChunk chunk{view.identifier, static_cast<std::uint16_t>(view.body.size()), {}, std::nullopt};
        if (view.hasSubchunks) {
            if (depth >= kMaxPSNChunkDepth || !readChunks(view.body, depth + 1, chunk.subchunks)) return false;
        } else {
            chunk.data.emplace(view.body.begin(), view.body.end());
        }
        chunks.push_back(std::move(chunk));
        return true;
    });
}

}  // namespace

std::optional<std::vector<PSNChunk>> readPSNChunk(std::span<const std::uint8_t> data, std::size_t start,
                                                  std::size_t length, std::size_t headerSize) {
    if (headerSize != kPSNChunkHeaderSize || start > data.size()) return std::vector<PSNChunk>{};
    std::vector<PSNChunk> chunks;
    if (!readChunks(data.subspan(start, std::min(length, data.size() - start)), 1, chunks)) return std::nullopt;
    return chunks;
}

void parsePSN2Packet(std::span<const std::uint8_t> data, PacketConversionResult& result) {
    result.shape = PacketConversionResult::Shape::nothing;
    result.error.clear();  // a refusal of the datagram before is not this one's
    if (data.size() < kPSN2MinimumSize) return setError(result, packetSizeMessage(data.size(), kPSN2MinimumSize));
    const std::uint16_t kind = readUInt16LE(data, 0).value_or(0);
    if (kind != kPSN2Data && kind != kPSN2Information) {
        return setError(result, "Ignoring packet with header " + std::to_string(kind) + ", must be " +
                                    std::to_string(kPSN2Data) + " (data) or " + std::to_string(kPSN2Information) +
                                    " (information)");
    }
    // One walk over the tree. Once the result is known, what is left is walked only for its
    // depth: a tree deeper than the format's yields nothing, wherever the deep chunk lies.
    bool decided = false;
    const bool withinFormat = allChunks(data, [&](const ChunkView& root) {
        if (!decided && root.identifier != kind) decided = true;  // a root of the other kind: nothing
        if (decided || !root.hasSubchunks) return skipped(root, 1);
        std::string_view systemName;
        return allChunks(root.body, [&](const ChunkView& chunk) {
            if (decided) return skipped(chunk, 2);
            if (chunk.identifier == 0x0000) {
                if (std::optional<std::string> refusal = checkPacketHeader(chunk)) {
                    setError(result, std::move(*refusal));
                    decided = true;
                }
                return skipped(chunk, 2);
            }
            if (kind == kPSN2Data && chunk.identifier == 0x0001) {
                decided = true;
                std::size_t used = 0;
                const bool trackersWithinFormat =
                    !chunk.hasSubchunks || allChunks(chunk.body, [&](const ChunkView& tracker) {
                        return readTrackerData(tracker, nextSlot(result.inputs, used));
                    });
                result.inputs.resize(used);
                result.shape = PacketConversionResult::Shape::inputs;
                return trackersWithinFormat;
            }
            if (kind == kPSN2Information && chunk.identifier == 0x0001) {
                if (chunk.hasSubchunks) {
                    decided = true;  // a system name with subchunks: nothing
                } else {
                    systemName = textOrEmpty(chunk.body);
                }
                return skipped(chunk, 2);
            }
            if (kind == kPSN2Information && chunk.identifier == 0x0002) {
                decided = true;
                std::size_t used = 0;
                const bool trackersWithinFormat =
                    !chunk.hasSubchunks || allChunks(chunk.body, [&](const ChunkView& tracker) {
                        InputSystemDescription& name = nextSlot(result.names, used);
                        name.world.reset();
                        assignDecimal(name.identifier, tracker.identifier);
                        name.system.assign(systemName);
                        return readTrackerName(tracker, name);
                    });
                result.names.resize(used);
                result.shape = PacketConversionResult::Shape::names;
                return trackersWithinFormat;
            }
            return skipped(chunk, 2);
        });
    });
    if (!withinFormat) {
        result.shape = PacketConversionResult::Shape::nothing;
        result.error.clear();
    }
}

PacketConversionResult parsePSN2Packet(std::span<const std::uint8_t> data) {
    PacketConversionResult result;
    parsePSN2Packet(data, result);
    return result;
}

void parsePSN1Packet(std::span<const std::uint8_t> data, PacketConversionResult& result) {
    result.shape = PacketConversionResult::Shape::nothing;
    result.error.clear();
    if (data.size() < kPSN1MinimumSize) return setError(result, packetSizeMessage(data.size(), kPSN1MinimumSize));
    const std::uint16_t kind = readUInt16LE(data, 0).value_or(0);
    if (kind == kPSN1Titles) return;
    if (kind != kPSN1Positions) {
        return setError(result, "Ignoring packet with header " + std::to_string(kind) + ", must be " +
                                    std::to_string(kPSN1Positions) + " (positions) or " +
                                    std::to_string(kPSN1Titles) + " (titles)");
    }
    if (data[6] != 1 || data[7] != 7) {
        return setError(result, "Ignoring packet with version " + std::to_string(data[6]) + "." +
                                    std::to_string(data[7]) + ", must be 1.7");
    }
    const std::uint16_t world = readUInt16LE(data, 8).value_or(0);
    const std::uint16_t count = readUInt16LE(data, 10).value_or(0);
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t record = kPSN1HeaderSize + kPSN1RecordSize * i;
        if (data.size() < record + kPSN1RecordSize) break;
        InputSystemInput& input = nextSlot(result.inputs, used);
        if (!input.world) input.world.emplace();
        assignDecimal(*input.world, world);
        assignDecimal(input.identifier, readUInt16LE(data, record).value_or(0));
        const std::array<double, 3> values{readFloat32LE(data, record + 8).value_or(0.0f),
                                           readFloat32LE(data, record + 12).value_or(0.0f),
                                           readFloat32LE(data, record + 16).value_or(0.0f)};
        input.values.assign(values.begin(), values.end());
    }
    result.inputs.resize(used);
    result.shape = PacketConversionResult::Shape::inputs;
}

PacketConversionResult parsePSN1Packet(std::span<const std::uint8_t> data) {
    PacketConversionResult result;
    parsePSN1Packet(data, result);
    return result;
}

}  // namespace pelomar
