/*
 * Tests the building and parsing of sACN universe discovery packets, in which a root layer wraps a
 * framing layer that wraps a page of universe numbers. Builders are compared byte for byte with
 * golden files, and the parsers must give back what was built. Parsing works inwards, each layer's
 * data being handed to the next parser. Assembly works outwards, with the framing and root lengths
 * written once all the bytes are in place. The remaining tests damage or shorten golden bytes and
 * expect a specific error kind.
 */
#include "protocols/sacn/UniverseDiscoveryLayer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>

#include "Golden.h"
#include "protocols/sacn/ByteFields.h"
#include "protocols/sacn/RootLayer.h"
#include "support/FieldCases.h"

using namespace pelomar;
using namespace pelomar::sacn;
using pelomar::sacn::testing::goldenCID;
using pelomar::sacn::testing::kGoldenSourceName;
using pelomar::sacn::testing::loadGolden;

namespace {

using DiscoveryBytes = std::vector<std::uint8_t>;
using FramingKind = UniverseDiscoveryFramingLayerValidationError::Kind;
using LayerKind = UniverseDiscoveryLayerValidationError::Kind;

DiscoveryBytes goldenDiscoveryFramingLayer() {
    const DiscoveryBytes packet = loadGolden("discovery_packet.hex");
    // Dropping only the root layer leaves the framing header together with the discovery layer it
    // carries, which is what the framing parser takes as input.
    return DiscoveryBytes(packet.begin() + kRootLayerLength, packet.end());
}

}  // namespace

TEST(UniverseDiscoveryLayer, BuildsTheExampleLayerAndParsesItBack) {
    const DiscoveryBytes golden = loadGolden("discovery_layer.hex");
    const std::vector<std::uint16_t> universes{1, 2, 63999};
    EXPECT_EQ(buildUniverseDiscoveryLayer(0, 0, universes), golden);
    const auto parsed = parseUniverseDiscoveryLayer(golden);
    ASSERT_TRUE(parsed.ok()) << parsed.error().errorDescription();
    EXPECT_EQ(*parsed, (UniverseDiscoveryLayer{0, 0, universes}));
}

TEST(UniverseDiscoveryLayer, AssemblesTheGoldenPacket) {
    const DiscoveryBytes golden = loadGolden("discovery_packet.hex");
    DiscoveryBytes packet = buildRootLayer(RootLayer::Vector::extended, goldenCID());
    const DiscoveryBytes framing = buildUniverseDiscoveryFramingLayer(paddedStringData(kGoldenSourceName, 64));
    ASSERT_EQ(framing.size(), kUniverseDiscoveryFramingLayerLength);
    // The framing builder leaves its flags and length at zero, because it does not know the size
    // of the layer that will follow.
    EXPECT_EQ(framing[0], 0x00);
    EXPECT_EQ(framing[1], 0x00);
    const std::vector<std::uint16_t> universes{1, 2, 63999};
    const DiscoveryBytes layer = buildUniverseDiscoveryLayer(0, 0, universes);
    packet.insert(packet.end(), framing.begin(), framing.end());
    packet.insert(packet.end(), layer.begin(), layer.end());
    // The length can be written only after both inserts. It covers the framing header and its
    // contents: 74 + 14 = 88, or 0x58, where 14 is the 8-byte header plus three universes of two
    // bytes.
    writeFlagsAndLength(packet, kRootLayerLength, framing.size() + layer.size());
    // The root length leaves out the first 16 bytes of the packet, which come before the length
    // field itself.
    writeFlagsAndLength(packet, kRootFlagsAndLengthOffset, packet.size() - 16);
    EXPECT_EQ(packet, golden);

    const auto root = parseRootLayer(golden);
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(root->vector, RootLayer::Vector::extended);
    const auto parsedFraming = parseUniverseDiscoveryFramingLayer(root->data);
    ASSERT_TRUE(parsedFraming.ok()) << parsedFraming.error().errorDescription();
    EXPECT_EQ(parsedFraming->sourceName, kGoldenSourceName);
    EXPECT_EQ(parsedFraming->data, layer);
    const auto parsedLayer = parseUniverseDiscoveryLayer(parsedFraming->data);
    ASSERT_TRUE(parsedLayer.ok());
    EXPECT_EQ(parsedLayer->universes, universes);
}

TEST(UniverseDiscoveryLayer, KeepsTheListAsReceived) {
    // Unsorted, with a duplicate 7 and a 0 that is no valid universe: the parser must not sort,
    // merge or drop entries.
    const std::vector<std::uint16_t> descending{63999, 7, 0, 7};
    const auto parsed = parseUniverseDiscoveryLayer(buildUniverseDiscoveryLayer(3, 1, descending));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(*parsed, (UniverseDiscoveryLayer{3, 1, descending}));

    // A layer with no universes is just its 8-byte header and parses successfully.
    const auto empty = parseUniverseDiscoveryLayer(buildUniverseDiscoveryLayer(0, 0, {}));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->universes.empty());

    const std::vector<std::uint16_t> full(512, 9);
    // The 8-byte header plus 512 universes of two bytes gives 1032, or 0x408, so both bytes of the
    // length field are in use.
    const DiscoveryBytes page = buildUniverseDiscoveryLayer(0, 0, full);
    EXPECT_EQ(page.size(), 1032u);
    EXPECT_EQ(page[0], 0x74);  // 0x7000 + 1032
    EXPECT_EQ(page[1], 0x08);
    const auto parsedPage = parseUniverseDiscoveryLayer(page);
    ASSERT_TRUE(parsedPage.ok());
    EXPECT_EQ(parsedPage->universes, full);
}

TEST(UniverseDiscoveryLayer, ReportsEachBadField) {
    struct Case {
        std::string_view name;
        DiscoveryBytes bytes;
        LayerKind kind;
        std::string_view text;
    };
    const DiscoveryBytes golden = loadGolden("discovery_layer.hex");
    // Works on a copy, so each case differs from the golden layer in a single byte.
    auto patched = [&](std::size_t offset, std::uint8_t value) {
        DiscoveryBytes b = golden;
        b.at(offset) = value;
        return b;
    };
    DiscoveryBytes odd = golden;
    odd.push_back(0);
    // The length is rewritten to 15 to match the added byte; otherwise the length check would
    // refuse the layer before the universe numbers were looked at.
    writeFlagsAndLength(odd, 0, odd.size());
    // The golden layer is 14 bytes long, so 0x0F claims one too many. Seven bytes are one short of
    // the header, which is reported as a length out of range and not as a mismatch with the length
    // field.
    const Case cases[] = {
        {"length one more", patched(1, 0x0F), LayerKind::invalidFlagsAndLength,
         "Invalid Flags & Length in Universe Discovery Layer."},
        {"vector 2", patched(5, 0x02), LayerKind::invalidVector, "Invalid Vector 2 in Universe Discovery Layer."},
        {"odd universe bytes", odd, LayerKind::invalidUniverseNumbers,
         "Invalid Universe Numbers in Universe Discovery Layer."},
        {"seven bytes", DiscoveryBytes(golden.begin(), golden.begin() + 7), LayerKind::lengthOutOfRange,
         "Invalid Length for Universe Discovery Layer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseUniverseDiscoveryLayer(c.bytes);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().kind, c.kind);
        EXPECT_EQ(parsed.error().errorDescription(), c.text);
    }
    // Nine bytes with a matching length field: an odd byte of universe numbers.
    DiscoveryBytes nine(golden.begin(), golden.begin() + 9);
    writeFlagsAndLength(nine, 0, 9);
    EXPECT_EQ(parseUniverseDiscoveryLayer(nine).error().kind, LayerKind::invalidUniverseNumbers);
}

TEST(UniverseDiscoveryLayer, FramingLayerReportsEachBadField) {
    const DiscoveryBytes golden = goldenDiscoveryFramingLayer();
    struct Case {
        std::string_view name;
        std::size_t offset;
        DiscoveryBytes bytes;
        std::string_view text;
        FramingKind kind;
    };
    // The correct low length byte is 0x58, for 88 bytes, so 0x57 claims one too few.
    const Case cases[] = {
        {"length one less", 1, {0x57}, "Invalid Flags & Length in Universe Discovery Framing Layer.",
         FramingKind::invalidFlagsAndLength},
        {"synchronization vector 1", 5, {0x01}, "Invalid Vector 1 in Universe Discovery Framing Layer.",
         FramingKind::invalidVector},
    };
    test::expectEachFieldRefused(
        golden, cases, [](std::span<const std::uint8_t> bytes) { return parseUniverseDiscoveryFramingLayer(bytes); },
        [](const Case& c, const UniverseDiscoveryFramingLayerValidationError& error) { EXPECT_EQ(error.kind, c.kind); });
    // The reserved bytes may hold anything.
    DiscoveryBytes reserved = golden;
    // Flags and length (2), vector (4) and source name (64) take up bytes 0 to 69, leaving 70 to
    // 73 as the last four of the 74-byte header.
    for (std::size_t i = 70; i < 74; ++i) reserved[i] = 0xA5;
    EXPECT_TRUE(parseUniverseDiscoveryFramingLayer(reserved).ok());
    // These errors are built by hand to check their text, since none of the damaged inputs here
    // leads to this kind.
    EXPECT_EQ((UniverseDiscoveryFramingLayerValidationError{FramingKind::unableToParse, 0, "Source Name"})
                  .errorDescription(),
              "Unable to parse Source Name in Universe Discovery Framing Layer.");
    EXPECT_EQ((UniverseDiscoveryLayerValidationError{LayerKind::unableToParse, 0, "Last Page"}).errorDescription(),
              "Unable to parse Last Page in Universe Discovery Layer.");
}

TEST(UniverseDiscoveryLayer, RefusesEveryTruncation) {
    const DiscoveryBytes framing = goldenDiscoveryFramingLayer();
    for (std::size_t length = 0; length < framing.size(); ++length) {
        SCOPED_TRACE(length);
        const auto parsed = parseUniverseDiscoveryFramingLayer(std::span(framing).first(length));
        ASSERT_FALSE(parsed.ok());
        // 74 bytes is the framing header alone.
        EXPECT_EQ(parsed.error().kind, length <= kUniverseDiscoveryFramingLayerLength
                                           ? FramingKind::lengthOutOfRange
                                           : FramingKind::invalidFlagsAndLength);
    }
    const DiscoveryBytes layer = loadGolden("discovery_layer.hex");
    for (std::size_t length = 0; length < layer.size(); ++length) {
        SCOPED_TRACE(length);
        const auto parsed = parseUniverseDiscoveryLayer(std::span(layer).first(length));
        ASSERT_FALSE(parsed.ok());
        // Here the comparison is strict, unlike in the framing layer: 8 bytes could be a valid
        // empty list, so that cut fails only because the length field still says 14.
        EXPECT_EQ(parsed.error().kind, length < kUniverseDiscoveryLayerHeaderLength ? LayerKind::lengthOutOfRange
                                                                                    : LayerKind::invalidFlagsAndLength);
    }
}

// Builders throw on bad arguments, whereas the parsers return an error for bad bytes. The name
// field holds 64 bytes, so 65 are refused.
TEST(UniverseDiscoveryLayer, BuildersRefuseBrokenPreconditions) {
    EXPECT_THROW(buildUniverseDiscoveryFramingLayer(DiscoveryBytes(65, 0)), std::invalid_argument);
    // The length field has 12 bits, at most 4095. 2043 universes need 8 + 4086 = 4094 bytes and
    // fit, while 2044 need 4096 and do not.
    const std::vector<std::uint16_t> tooMany(2044, 1);
    EXPECT_THROW(buildUniverseDiscoveryLayer(0, 0, tooMany), std::invalid_argument);
    const std::vector<std::uint16_t> most(2043, 1);
    EXPECT_EQ(buildUniverseDiscoveryLayer(0, 0, most).size(), 8u + 2 * 2043);
}
