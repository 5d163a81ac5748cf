#include "inputs/parsers/PacketConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "golden/PSN1Packets.h"
#include "golden/PSN2EncoderPackets.h"

namespace pelomar {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Datagrams for the edge cases, laid out from the format's description.
Bytes chunkWithLength(std::uint16_t identifier, std::uint16_t length, const Bytes& body, bool subchunks) {
    const std::uint16_t word = static_cast<std::uint16_t>(length | (subchunks ? 0x8000 : 0));
    Bytes out{static_cast<std::uint8_t>(identifier), static_cast<std::uint8_t>(identifier >> 8),
              static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
Bytes chunk(std::uint16_t identifier, const Bytes& body, bool subchunks = false) {
    return chunkWithLength(identifier, static_cast<std::uint16_t>(body.size()), body, subchunks);
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
Bytes floats(float x, float y, float z) {
    Bytes out(12);
    std::memcpy(out.data(), &x, 4);
    std::memcpy(out.data() + 4, &y, 4);
    std::memcpy(out.data() + 8, &z, 4);
    return out;
}
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Timestamp 8 bytes, version high and low, frame identifier, frame packet count.
Bytes header(std::uint8_t versionHigh = 2, std::size_t size = 12) {
    Bytes out(size, 0);
    if (size > 8) out[8] = versionHigh;
    return out;
}
Bytes dataPacket(const Bytes& trackers) {
    return chunk(0x6755, cat({chunk(0x0000, header()), chunk(0x0001, trackers, true)}), true);
}

const std::vector<double>& valuesOf(const PacketConversionResult& result, std::size_t i) { return result.inputs.at(i).values; }

TEST(PSN2, TheEncodersDataPacketGivesEveryTrackerInDegrees) {
    const PacketConversionResult result = parsePSN2Packet(test::kPSN2DataPacket);
    ASSERT_TRUE(result.hasInputs()) << result.error;
    ASSERT_EQ(result.inputs.size(), 3u);
    EXPECT_EQ(result.inputs[0].identifier, "1");
    EXPECT_EQ(result.inputs[0].world, std::nullopt);
    EXPECT_EQ(valuesOf(result, 0), (std::vector<double>{1.5, -2.25, 3.0, 28.64788975654116, -57.29577951308232,
                                                        171.88733853924697}));
    EXPECT_EQ(result.inputs[1].identifier, "7");
    EXPECT_EQ(valuesOf(result, 1), (std::vector<double>{-100.125, 0, 42, 0, 0, 0}));
    EXPECT_EQ(result.inputs[2].identifier, "1024");
    // The float nearest pi/2 is widened before the conversion.
    EXPECT_EQ(valuesOf(result, 2), (std::vector<double>{0, 0, 0, 57.29577951308232, 0, 90.00000250447816}));
}

TEST(PSN2, TheEncodersInformationPacketGivesTheNames) {
    const PacketConversionResult result = parsePSN2Packet(test::kPSN2InfoPacket);
    ASSERT_TRUE(result.hasNames()) << result.error;
    EXPECT_EQ(result.names, (std::vector<InputSystemDescription>{{std::nullopt, "1", "Stage", "Alice"},
                                                                 {std::nullopt, "7", "Stage", "Bob"},
                                                                 {std::nullopt, "1024", "Stage", "B\u00fchne"}}));
}

TEST(PSN2, RefusalsCarryTheirTexts) {
    struct Case {
        const char* name;
        Bytes datagram;
        std::string text;
    };
    const Case cases[] = {
        {"19 bytes", Bytes(19, 0x55), "Ignoring packet of size 19, must be at least 20"},
        {"unknown root", chunk(0x1234, Bytes(16, 0)), "Ignoring packet with header 4660, must be 26453 (data) or 26454 (information)"},
        {"version 1", chunk(0x6755, cat({chunk(0x0000, header(1)), chunk(0x0001, {}, true)}), true),
         "Ignoring version 1 packet, must be 2"},
        {"short header", chunk(0x6755, cat({chunk(0x0000, header(2, 8)), chunk(0x0001, {}, true)}), true),
         "Could not parse header data"},
        {"information version 3", chunk(0x6756, cat({chunk(0x0000, header(3)), chunk(0x0002, {}, true)}), true),
         "Ignoring version 3 packet, must be 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PacketConversionResult result = parsePSN2Packet(c.datagram);
        EXPECT_TRUE(result.hasError());
        EXPECT_EQ(result.error, c.text);
    }
}

TEST(PSN2, DataPacketEdges) {
    struct Case {
        const char* name;
        Bytes datagram;
        PacketConversionResult::Shape shape;
        std::vector<std::vector<double>> values;
    };
    using S = PacketConversionResult::Shape;
    const Bytes position = chunk(0x0000, floats(1, 2, 3));
    const Case cases[] = {
        {"position only", dataPacket(chunk(5, position, true)), S::inputs, {{1, 2, 3, 0, 0, 0}}},
        {"speed only", dataPacket(chunk(5, chunk(0x0001, floats(7, 7, 7)), true)), S::inputs, {{0, 0, 0, 0, 0, 0}}},
        {"later position wins", dataPacket(chunk(5, cat({position, chunk(0x0000, floats(4, 5, 6))}), true)), S::inputs,
         {{4, 5, 6, 0, 0, 0}}},
        {"short position skipped", dataPacket(chunk(5, chunk(0x0000, Bytes(8, 1)), true)), S::inputs, {{0, 0, 0, 0, 0, 0}}},
        {"no trackers", dataPacket({}), S::inputs, {}},
        {"header after the list is not examined",
         chunk(0x6755, cat({chunk(0x0001, chunk(5, position, true), true), chunk(0x0000, header(9))}), true), S::inputs,
         {{1, 2, 3, 0, 0, 0}}},
        {"no tracker list", chunk(0x6755, cat({chunk(0x0000, header()), chunk(0x0009, Bytes(4, 0))}), true), S::nothing, {}},
        {"a root of the other kind", cat({chunk(0x6756, Bytes(16, 0)), dataPacket({})}), S::nothing, {}},
        {"zero-length chunks", dataPacket(cat({chunk(5, {}, true), chunk(6, {}), chunk(7, position, true)})), S::inputs,
         {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 2, 3, 0, 0, 0}}},
        // The tracker claims more bytes than its list holds: it and what follows are dropped.
        {"tracker past its list",
         chunk(0x6755, cat({chunk(0x0000, header()),
                            chunkWithLength(0x0001, 16, cat({chunk(5, position, true), chunk(6, position, true)}), true),
                            Bytes(8, 0)}),
               true),
         S::inputs, {}},
        // A field that claims more than its tracker holds is dropped; the tracker stays.
        {"field past its tracker",
         dataPacket(cat({chunk(5, position, true), chunk(6, chunkWithLength(0x0000, 40, floats(1, 1, 1), false), true)})),
         S::inputs, {{1, 2, 3, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
        // A tracker whose length runs past the datagram's end is dropped with everything after it.
        {"tracker past the end",
         chunk(0x6755, cat({chunk(0x0000, header()), chunk(0x0001, cat({chunk(5, position, true),
                                                                          chunkWithLength(6, 200, position, true)}), true)}),
               true),
         S::inputs, {{1, 2, 3, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PacketConversionResult result = parsePSN2Packet(c.datagram);
        EXPECT_EQ(result.shape, c.shape) << result.error;
        if (c.shape != S::inputs) continue;
        ASSERT_EQ(result.inputs.size(), c.values.size());
        for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(result.inputs[i].values, c.values[i]);
    }
}

TEST(PSN2, TreesDeeperThanTheFormatAreDroppedWhole) {
    // A field (fourth level) that claims subchunks.
    const Bytes deep = dataPacket(chunk(5, chunk(0x0000, chunk(1, floats(1, 2, 3)), true), true));
    EXPECT_EQ(parsePSN2Packet(deep).shape, PacketConversionResult::Shape::nothing);
    EXPECT_EQ(readPSNChunk(deep, 0, deep.size()), std::nullopt);
    // Thousands of levels, as a crafted datagram can nest them, neither recurse nor read out of bounds.
    Bytes nested = chunk(0x0000, Bytes(12, 0));
    for (int level = 0; level < 8000 && nested.size() + 4 < 0x7FFF; ++level) nested = chunk(0x0001, nested, true);
    const Bytes crafted = chunk(0x6755, nested, true);
    EXPECT_EQ(parsePSN2Packet(crafted).shape, PacketConversionResult::Shape::nothing);
}

TEST(PSN2, ADeepChunkWhereTheParseDoesNotReadStillDropsTheDatagram) {
    // A chunk of the fourth level with subchunks, placed in parts the parse passes over.
    const Bytes tooDeep = chunk(1, chunk(2, chunk(3, chunk(4, Bytes(4, 0)), true), true), true);
    const Bytes tracker = chunk(5, chunk(0x0000, floats(1, 2, 3)), true);
    const Bytes names = chunk(3, chunk(0x0000, text("Alice")), true);
    struct Case {
        const char* name;
        Bytes datagram;
    };
    const Case cases[] = {
        {"after the tracker list",
         chunk(0x6755, cat({chunk(0x0000, header()), chunk(0x0001, tracker, true), tooDeep}), true)},
        {"in a skipped chunk before it",
         chunk(0x6755, cat({chunk(0x0000, header()), tooDeep, chunk(0x0001, tracker, true)}), true)},
        {"in a later root", cat({dataPacket(tracker), chunk(0x6755, tooDeep, true)})},
        {"in a root of the other kind", cat({dataPacket(tracker), chunk(0x6756, tooDeep, true)})},
        {"after a refused header", chunk(0x6755, cat({chunk(0x0000, header(1)), tooDeep}), true)},
        {"in a header with subchunks",
         chunk(0x6755, cat({chunk(0x0000, chunk(1, tooDeep, true), true), chunk(0x0001, tracker, true)}), true)},
        {"in a name field",
         chunk(0x6756,
               cat({chunk(0x0000, header()), chunk(0x0002, chunk(3, chunk(0x0000, tooDeep, true), true), true)}),
               true)},
        {"after the names", chunk(0x6756, cat({chunk(0x0000, header()), chunk(0x0002, names, true), tooDeep}), true)},
        {"in a system name with subchunks",
         chunk(0x6756,
               cat({chunk(0x0000, header()), chunk(0x0001, chunk(0, tooDeep, true), true), chunk(0x0002, names, true)}),
               true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Into a reused result as well, which held the inputs of the datagram before.
        PacketConversionResult reused = parsePSN2Packet(test::kPSN2DataPacket);
        parsePSN2Packet(c.datagram, reused);
        for (const PacketConversionResult& result : {parsePSN2Packet(c.datagram), reused}) {
            EXPECT_EQ(result.shape, PacketConversionResult::Shape::nothing);
            EXPECT_EQ(result.error, "");
        }
    }
    // The same trees a level shallower are within the format and read as usual.
    const Bytes deepest = chunk(1, chunk(2, chunk(3, Bytes(4, 0)), true), true);
    EXPECT_TRUE(
        parsePSN2Packet(chunk(0x6755, cat({chunk(0x0000, header()), chunk(0x0001, tracker, true), deepest}), true))
            .hasInputs());
    EXPECT_TRUE(parsePSN2Packet(chunk(0x6755, cat({chunk(0x0000, header(1)), deepest}), true)).hasError());
}

TEST(PSN2, InformationPacketEdges) {
    const Bytes trackers = cat({chunk(3, chunk(0x0000, text("Alice")), true), chunk(4, chunk(0x0005, text("x")), true)});
    const Bytes before = chunk(0x6756, cat({chunk(0x0000, header()), chunk(0x0001, text("Stage")), chunk(0x0002, trackers, true)}), true);
    const Bytes after = chunk(0x6756, cat({chunk(0x0000, header()), chunk(0x0002, trackers, true), chunk(0x0001, text("Stage"))}), true);
    const Bytes nested = chunk(0x6756, cat({chunk(0x0000, header()), chunk(0x0001, chunk(0, text("S")), true), chunk(0x0002, trackers, true)}), true);
    const Bytes badName = chunk(0x6756, cat({chunk(0x0000, header()), chunk(0x0002, chunk(3, chunk(0x0000, Bytes{0x41, 0xFF}), true), true)}), true);

    EXPECT_EQ(parsePSN2Packet(before).names,
              (std::vector<InputSystemDescription>{{std::nullopt, "3", "Stage", "Alice"}, {std::nullopt, "4", "Stage", ""}}));
    EXPECT_EQ(parsePSN2Packet(after).names,
              (std::vector<InputSystemDescription>{{std::nullopt, "3", "", "Alice"}, {std::nullopt, "4", "", ""}}));
    EXPECT_EQ(parsePSN2Packet(nested).shape, PacketConversionResult::Shape::nothing);
    EXPECT_EQ(parsePSN2Packet(badName).names.at(0).name, "") << "a name that is not UTF-8 reads as empty";
}

TEST(PSN2, TheChunkReaderGivesTheTreeAndDropsWhatDoesNotFit) {
    const Bytes leaf = chunk(2, text("ab"));
    const Bytes datagram = cat({chunk(1, leaf, true), chunkWithLength(3, 10, text("xy"), false), Bytes{0x01}});
    const std::optional<std::vector<PSNChunk>> chunks = readPSNChunk(datagram, 0, datagram.size());
    ASSERT_TRUE(chunks);
    ASSERT_EQ(chunks->size(), 1u) << "the leaf running past the end is dropped";
    EXPECT_EQ((*chunks)[0], (PSNChunk{1, 6, {PSNChunk{2, 2, {}, Bytes{'a', 'b'}}}, std::nullopt}));
    const std::optional<PSNChunkHeader> header = readPSNChunkHeader(datagram, 0);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->identifier, 1);
    EXPECT_EQ(header->length, 6);
    EXPECT_TRUE(header->hasSubchunks);
    // A header cut off by the end of the datagram is not read past it.
    EXPECT_EQ(readPSNChunkHeader(datagram, datagram.size() - 3), std::nullopt);
    EXPECT_EQ(readPSNChunkHeader(datagram, datagram.size() + 1), std::nullopt);
    EXPECT_EQ(readPSNChunk(datagram, 0, 3)->size(), 0u);
}

TEST(PSN2, EveryTruncationFailsCleanly) {
    for (std::size_t size = 0; size < test::kPSN2DataPacket.size(); ++size) {
        const PacketConversionResult result = parsePSN2Packet(std::span(test::kPSN2DataPacket.data(), size));
        if (size < 20) {
            EXPECT_TRUE(result.hasError()) << size;
        }
        if (result.hasInputs()) {
            EXPECT_LE(result.inputs.size(), 3u);
        }
    }
}

TEST(PSN2, AReusedResultKeepsNothingOfTheDatagramBefore) {
    PacketConversionResult result;
    parsePSN2Packet(test::kPSN2DataPacket, result);
    parsePSN2Packet(dataPacket(chunk(9, chunk(0x0000, floats(1, 2, 3)), true)), result);
    ASSERT_EQ(result.inputs.size(), 1u);
    EXPECT_EQ(result.inputs[0].identifier, "9");
    EXPECT_EQ(result.inputs[0].values, (std::vector<double>{1, 2, 3, 0, 0, 0}));

    // Nor its refusal: a good datagram after a refused one says nothing of it.
    parsePSN2Packet(std::span(test::kPSN2DataPacket).first(3), result);
    ASSERT_TRUE(result.hasError());
    parsePSN2Packet(test::kPSN2DataPacket, result);
    EXPECT_TRUE(result.hasInputs());
    EXPECT_EQ(result.error, "");
    PacketConversionResult psn1;
    parsePSN1Packet(std::span(test::kPSN1PositionsPacket).first(3), psn1);
    ASSERT_TRUE(psn1.hasError());
    parsePSN1Packet(test::kPSN1PositionsPacket, psn1);
    EXPECT_EQ(psn1.error, "");
}

TEST(PSN1, APositionsPacketGivesItsTrackersInTheWorld) {
    const PacketConversionResult result = parsePSN1Packet(test::kPSN1PositionsPacket);
    ASSERT_TRUE(result.hasInputs()) << result.error;
    ASSERT_EQ(result.inputs.size(), 2u);
    EXPECT_EQ(result.inputs[0].world, "3");
    EXPECT_EQ(result.inputs[0].identifier, "7");
    EXPECT_EQ(result.inputs[0].values, (std::vector<double>{1.5, -2.0, 0.25}));
    EXPECT_EQ(result.inputs[1].world, "3");
    EXPECT_EQ(result.inputs[1].identifier, "1024");
    EXPECT_EQ(result.inputs[1].values, (std::vector<double>{-100.125, 0, 42}));
}

TEST(PSN1, EdgesAndRefusals) {
    using S = PacketConversionResult::Shape;
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, std::uint8_t>> patches;
        std::size_t size;  // the golden packet cut to this size
        S shape;
        std::string text;
        std::size_t inputs;
    };
    const Case cases[] = {
        {"49 bytes", {}, 49, S::error, "Ignoring packet of size 49, must be at least 50", 0},
        {"titles", {{0, 0x3C}, {1, 0x50}}, 82, S::nothing, "", 0},
        {"other header", {{0, 0x00}}, 82, S::error,
         "Ignoring packet with header 26368, must be 26452 (positions) or 20540 (titles)", 0},
        {"version 1.6", {{7, 6}}, 82, S::error, "Ignoring packet with version 1.6, must be 1.7", 0},
        {"count 0", {{10, 0}}, 82, S::inputs, "", 0},
        {"count 3 in 82 bytes", {{10, 3}}, 82, S::inputs, "", 2},
        {"second record short", {}, 81, S::inputs, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes datagram(test::kPSN1PositionsPacket.begin(), test::kPSN1PositionsPacket.end());
        for (const auto& [offset, value] : c.patches) datagram[offset] = value;
        datagram.resize(c.size);
        const PacketConversionResult result = parsePSN1Packet(datagram);
        EXPECT_EQ(result.shape, c.shape);
        EXPECT_EQ(result.error, c.text);
        if (c.shape == S::inputs) {
            EXPECT_EQ(result.inputs.size(), c.inputs);
        }
    }
}

}  // namespace
}  // namespace pelomar
