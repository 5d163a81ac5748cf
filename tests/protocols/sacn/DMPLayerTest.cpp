/*
 * Tests building and parsing of the DMP layer of an sACN data packet against the tail of a stored
 * golden packet. Helpers cut that layer out and shorten it; the tests then damage single fields,
 * the value count or the length and check which error comes back. Offsets count from the start of
 * the DMP layer: flags and length at 0, vector at 2, address fields at 3 to 7, value count at 8,
 * START code at 10, values from 11. A full layer is 523 bytes, 11 plus 512 levels.
 */
#include "protocols/sacn/DMPLayer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>

#include "Golden.h"
#include "protocols/sacn/ByteFields.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "support/FieldCases.h"

using namespace pelomar;
using namespace pelomar::sacn;
using pelomar::sacn::testing::loadGolden;

namespace {

using DMPBytes = std::vector<std::uint8_t>;
using DMPErrorKind = DMPLayerValidationError::Kind;

// The DMP layer follows the root and framing headers, so their lengths add up to its offset in the
// whole packet.
constexpr std::size_t kGoldenDMPOffset = kRootLayerLength + kDataFramingLayerLength;

DMPBytes goldenDMPLayer() {
    const DMPBytes packet = loadGolden("data_packet.hex");
    return DMPBytes(packet.begin() + kGoldenDMPOffset, packet.end());
}

// Levels stored in the golden packet. Both ends are non-zero, so a shift by one slot or a lost
// last value breaks the comparison.
DMPBytes goldenLevels() {
    DMPBytes levels(512, 0);
    levels[0] = 255;
    levels[1] = 128;
    levels[2] = 1;
    levels[511] = 127;
    return levels;
}

// A DMP header of `length` bytes (length field matching) stating `count` values.
DMPBytes shortLayer(std::size_t length, std::uint16_t count) {
    // Cutting the golden layer leaves its old length field behind. The field has to be rewritten,
    // or the parser would refuse the layer for its length before it looked at the count.
    DMPBytes bytes = goldenDMPLayer();
    bytes.resize(length);
    writeFlagsAndLength(bytes, 0, length);
    writeUInt16(bytes, 8, count);
    return bytes;
}

}  // namespace

TEST(DMPLayer, BuildsTheGoldenLayerAndParsesItBack) {
    const DMPBytes golden = goldenDMPLayer();
    EXPECT_EQ(buildDMPLayer(DMX::STARTCode::null, goldenLevels()), golden);
    const auto parsed = parseDMPLayer(golden);
    ASSERT_TRUE(parsed.ok()) << parsed.error().errorDescription();
    EXPECT_EQ(parsed->startCode, DMX::STARTCode::null);
    EXPECT_EQ(parsed->values, goldenLevels());
}

TEST(DMPLayer, CarriesPerAddressPriorities) {
    const DMPBytes priorities(512, 100);
    const DMPBytes built = buildDMPLayer(DMX::STARTCode::perAddressPriority, priorities);
    // The raw byte is checked as well as the parsed enum, because a wrong value used by both
    // builder and parser would still survive the round trip.
    EXPECT_EQ(built[kDMPStartCodeOffset], 0xDD);
    const auto parsed = parseDMPLayer(built);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->startCode, DMX::STARTCode::perAddressPriority);
    EXPECT_EQ(parsed->values, priorities);
}

TEST(DMPLayer, ReportsEachBadFieldWithItsText) {
    // Three fields share this one text, so the message alone does not tell which of them was
    // wrong.
    constexpr std::string_view kBlock =
        "Invalid Address Type & Data Type/First Property Address/Address Increment in DMP Layer.";
    // Each row gives an offset, the bytes put there and the expected text. The golden length is
    // 523, or 0x020B, so 0x0A in its low byte states 522. The golden count is 513, one START code
    // plus 512 levels, which makes 514 (0x0202) the first count too high.
    const test::FieldCase cases[] = {
        {"length one less", 1, {0x0A}, "Invalid Flags & Length in DMP Layer."},
        {"vector 3", 2, {0x03}, "Invalid Vector 3 in DMP Layer."},
        {"address type 0xA2", 3, {0xA2}, kBlock},
        {"first property address 1", 4, {0x00, 0x01}, kBlock},
        {"address increment 2", 6, {0x00, 0x02}, kBlock},
        {"count 514", 8, {0x02, 0x02}, "Invalid Property Value Count 514 in DMP Layer."},
        {"count 0", 8, {0x00, 0x00}, "Invalid Property Value Count 0 in DMP Layer."},
        {"START code 0x17", 10, {0x17}, "Unable to parse START Code in DMP Layer."},
        {"START code 0xCC", 10, {0xCC}, "Unable to parse START Code in DMP Layer."},
    };
    test::expectEachFieldRefused(goldenDMPLayer(), cases,
                                 [](std::span<const std::uint8_t> bytes) { return parseDMPLayer(bytes); });
}

// The count includes the START code, so a layer yields count - 1 values. It may state fewer than
// it holds, but not more: 30 bytes less the 10 before the START code leave room for 20, so count
// 20 gives 19 values and count 21 is refused.
TEST(DMPLayer, TakesExactlyTheStatedValues) {
    struct Case {
        std::string_view name;
        std::size_t length;
        std::uint16_t count;
        std::size_t values;  // expected count, or SIZE_MAX for a refusal
    };
    // No real value count can reach SIZE_MAX, so it can mark a refusal in the same column.
    constexpr std::size_t kRefused = SIZE_MAX;
    constexpr Case kCases[] = {
        {"count 1: START code only", 523, 1, 0},
        {"count 5 in 30 bytes ignores the rest", 30, 5, 4},
        {"count fills the layer", 30, 20, 19},
        {"count one beyond the layer", 30, 21, kRefused},
        {"shortest layer", 12, 2, 1},
        {"count beyond the shortest layer", 12, 3, kRefused},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseDMPLayer(shortLayer(c.length, c.count));
        if (c.values == kRefused) {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error().kind, DMPErrorKind::invalidPropertyValueCount);
            // The error carries the refused count, from which its text can be made.
            EXPECT_EQ(parsed.error().propertyValueCount, c.count);
        } else {
            ASSERT_TRUE(parsed.ok()) << parsed.error().errorDescription();
            EXPECT_EQ(parsed->values.size(), c.values);
        }
    }
    // Checks which values are kept, not just how many: they start right after the START code, and
    // the fourth is the first zero of the golden levels.
    const auto first = parseDMPLayer(shortLayer(30, 5));
    EXPECT_EQ(first->values, (DMPBytes{255, 128, 1, 0}));
}

// Faults are added from the last check to the first and earlier ones stay in place. Each new error
// kind therefore shows that its check runs before those already broken.
TEST(DMPLayer, ChecksInItsWrittenOrder) {
    DMPBytes bytes = goldenDMPLayer();
    bytes[10] = 0x17;           // bad START code
    writeUInt16(bytes, 8, 0);   // bad count
    EXPECT_EQ(parseDMPLayer(bytes).error().kind, DMPErrorKind::invalidPropertyValueCount);
    bytes[3] = 0xA2;            // bad address type
    EXPECT_EQ(parseDMPLayer(bytes).error().kind, DMPErrorKind::invalidAddressPropertyBlock);
    bytes[2] = 0x01;            // bad vector
    EXPECT_EQ(parseDMPLayer(bytes).error().kind, DMPErrorKind::invalidVector);
    // The low nibble 2 is the top of the length 0x20B, so this clears only the flags and the
    // vector error must remain. The next change makes the length 524 and does alter the result.
    bytes[0] = 0x02;            // flags are not tested
    EXPECT_EQ(parseDMPLayer(bytes).error().kind, DMPErrorKind::invalidVector);
    bytes[1] = 0x0C;            // length is
    EXPECT_EQ(parseDMPLayer(bytes).error().kind, DMPErrorKind::invalidFlagsAndLength);
}

// Starts with an empty span and stops one byte short of the full layer. Below the minimum the size
// itself is refused; above it, the length field still states 523 and no longer matches the bytes
// given.
TEST(DMPLayer, RefusesEveryTruncation) {
    const DMPBytes golden = goldenDMPLayer();
    for (std::size_t length = 0; length < golden.size(); ++length) {
        SCOPED_TRACE(length);
        const auto parsed = parseDMPLayer(std::span(golden).first(length));
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().kind, length < kDMPLayerMinimumLength ? DMPErrorKind::lengthOutOfRange
                                                                       : DMPErrorKind::invalidFlagsAndLength);
    }
}

// The errors are built by hand, so their texts are tested without input that causes them. For
// unableToParse the last member is the field name placed in the text.
TEST(DMPLayer, HasAFixedTextForEveryError) {
    EXPECT_EQ((DMPLayerValidationError{DMPErrorKind::unableToParse, 0, 0, "Property Value Count"}).errorDescription(),
              "Unable to parse Property Value Count in DMP Layer.");
    EXPECT_EQ((DMPLayerValidationError{DMPErrorKind::lengthOutOfRange, 0, 0, {}}).errorDescription(),
              "Invalid Length for DMP Layer.");
}

// One value below and one above the required 512. The builder is stricter than the parser, which
// accepts layers with fewer values.
TEST(DMPLayer, BuilderTakesExactly512Values) {
    EXPECT_THROW(buildDMPLayer(DMX::STARTCode::null, DMPBytes(511, 0)), std::invalid_argument);
    EXPECT_THROW(buildDMPLayer(DMX::STARTCode::null, DMPBytes(513, 0)), std::invalid_argument);
}
