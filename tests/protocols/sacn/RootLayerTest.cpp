/*
 * Pins down the 38-byte root layer from both sides: buildRootLayer must reproduce the start of a
 * stored packet, and parseRootLayer must take that packet apart again. The refusal tests begin
 * with the same good packet, spoil bytes or cut it short, and compare the error kind or text that
 * comes back. Since a parse reports a single error, they also fix the order in which the fields
 * are checked. No state passes from one test to another.
 */
#include "protocols/sacn/RootLayer.h"

#include <gtest/gtest.h>

#include <string_view>

#include "Golden.h"
#include "support/FieldCases.h"

using namespace pelomar;
using namespace pelomar::sacn;
using pelomar::sacn::testing::goldenCID;
using pelomar::sacn::testing::loadGolden;

namespace {

// The length field counts from byte 16, so 38 header bytes and one tail byte give 39 - 16 = 23 =
// 0x17. The low nibble of flagsHigh has to be 0, because it holds the top four bits of that
// length.
std::vector<std::uint8_t> headerWithTail(RootLayer::Vector vector, std::uint8_t flagsHigh) {
    auto bytes = buildRootLayer(vector, goldenCID());
    bytes[16] = flagsHigh;
    bytes[17] = 0x17;  // length 23: one byte of next layer
    bytes.push_back(0xAB);
    return bytes;
}

}  // namespace

TEST(RootLayer, BuildsTheGoldenHeaderAndParsesTheGoldenPacket) {
    const auto golden = loadGolden("data_packet.hex");
    const auto built = buildRootLayer(RootLayer::Vector::data, goldenCID());
    ASSERT_EQ(built.size(), kRootLayerLength);
    EXPECT_EQ(built, std::vector<std::uint8_t>(golden.begin(), golden.begin() + kRootLayerLength));

    const auto parsed = parseRootLayer(golden);
    ASSERT_TRUE(parsed.ok()) << parsed.error().errorDescription();
    EXPECT_EQ(parsed->vector, RootLayer::Vector::data);
    EXPECT_EQ(parsed->cid, goldenCID());
    EXPECT_EQ(parsed->data, std::vector<std::uint8_t>(golden.begin() + kRootLayerLength, golden.end()));
}

TEST(RootLayer, ParsesTheShortestDatagramWithAnyFlagsNibble) {
    // The upper nibble of byte 16 carries flags, not length, so both 0x70 and 0x00 must parse to
    // the same result.
    for (std::uint8_t flagsHigh : {std::uint8_t{0x70}, std::uint8_t{0x00}}) {
        for (auto vector : {RootLayer::Vector::data, RootLayer::Vector::extended}) {
            const auto parsed = parseRootLayer(headerWithTail(vector, flagsHigh));
            ASSERT_TRUE(parsed.ok()) << parsed.error().errorDescription();
            EXPECT_EQ(parsed->vector, vector);
            EXPECT_EQ(parsed->cid, goldenCID());
            EXPECT_EQ(parsed->data, std::vector<std::uint8_t>{0xAB});
        }
    }
}

TEST(RootLayer, ReportsEachBadFieldWithItsText) {
    // A row gives a name, a byte offset, the replacement bytes and the expected text. The intact
    // length is 638 - 16 = 622 = 0x26E, stored as 0x72 0x6E, so 0x6F and 0x6D miss by one and 0x73
    // claims 878. The vector is a big-endian 4, so 0x01 in byte 18 makes 0x01000004 = 16777220.
    const test::FieldCase cases[] = {
        {"preamble size", 1, {0x11}, "Invalid Preamble or Postamble Size in Root Layer."},
        {"preamble high byte", 0, {0x01}, "Invalid Preamble or Postamble Size in Root Layer."},
        {"postamble size", 3, {0x01}, "Invalid Preamble or Postamble Size in Root Layer."},
        {"packet identifier letter", 4, {'B'}, "Invalid Packet Identifier in Root Layer."},
        {"packet identifier last NUL", 15, {0x01}, "Invalid Packet Identifier in Root Layer."},
        {"length one more than carried", 17, {0x6F}, "Invalid Flags & Length in Root Layer."},
        {"length one less than carried", 17, {0x6D}, "Invalid Flags & Length in Root Layer."},
        {"length high nibble", 16, {0x73}, "Invalid Flags & Length in Root Layer."},
        {"vector 5", 21, {0x05}, "Invalid Vector 5 in Root Layer."},
        {"vector 0", 21, {0x00}, "Invalid Vector 0 in Root Layer."},
        {"vector high byte", 18, {0x01}, "Invalid Vector 16777220 in Root Layer."},
    };
    test::expectEachFieldRefused(loadGolden("data_packet.hex"), cases,
                                 [](std::span<const std::uint8_t> bytes) { return parseRootLayer(bytes); });
}

TEST(RootLayer, ChecksPreambleBeforeIdentifierBeforeLength) {
    // Faults pile up in this one buffer. Every later step adds a fault that is checked earlier
    // than those already there, so the reported kind must change although the old faults remain.
    auto bytes = loadGolden("data_packet.hex");
    bytes[21] = 0x05;   // bad vector
    bytes[17] = 0x00;   // bad length
    bytes[4] = 'X';     // bad identifier
    EXPECT_EQ(parseRootLayer(bytes).error().kind, RootLayerValidationError::Kind::invalidPacketIdentifier);
    bytes[1] = 0x11;    // bad preamble
    EXPECT_EQ(parseRootLayer(bytes).error().kind, RootLayerValidationError::Kind::invalidPreamblePostambleSize);
    // A bare header with no byte of a next layer. The size is tested before any field is read, so
    // the bad preamble no longer shows.
    bytes.resize(38);
    EXPECT_EQ(parseRootLayer(bytes).error().kind, RootLayerValidationError::Kind::lengthOutOfRange);
}

TEST(RootLayer, RefusesEveryTruncation) {
    const auto golden = loadGolden("data_packet.hex");
    for (std::size_t length = 0; length < golden.size(); ++length) {
        SCOPED_TRACE(length);
        const auto parsed = parseRootLayer(std::span(golden).first(length));
        ASSERT_FALSE(parsed.ok());
        // Below the minimum the size check answers, the empty span included. From there on the
        // header is whole, but its length field still states the full packet's size and no longer
        // matches.
        EXPECT_EQ(parsed.error().kind, length < kRootLayerMinimumDatagramLength
                                           ? RootLayerValidationError::Kind::lengthOutOfRange
                                           : RootLayerValidationError::Kind::invalidFlagsAndLength);
    }
}

TEST(RootLayer, HasAFixedTextForEveryError) {
    using Kind = RootLayerValidationError::Kind;
    EXPECT_EQ((RootLayerValidationError{Kind::unableToParse, 0, "Vector"}).errorDescription(),
              "Unable to parse Vector in Root Layer.");
    EXPECT_EQ((RootLayerValidationError{Kind::unableToParse, 0, "CID"}).errorDescription(),
              "Unable to parse CID in Root Layer.");
    EXPECT_EQ((RootLayerValidationError{Kind::lengthOutOfRange, 0, {}}).errorDescription(),
              "Invalid Length for Root Layer.");
    // The largest 32-bit value shows that the number is printed unsigned, not as -1.
    EXPECT_EQ((RootLayerValidationError{Kind::invalidVector, 4294967295u, {}}).errorDescription(),
              "Invalid Vector 4294967295 in Root Layer.");
}

TEST(RootLayer, WritesFlagsAndLengthForOtherPacketSizes) {
    auto bytes = buildRootLayer(RootLayer::Vector::extended, goldenCID());
    bytes.resize(126, 0);
    writeFlagsAndLength(bytes, kRootFlagsAndLengthOffset, bytes.size() - 16);
    EXPECT_EQ(bytes[16], 0x70);
    EXPECT_EQ(bytes[17], 0x6E);
    // 0x1234 loses its top digit, and 0x234 under the flags 0x7 gives 0x72 0x34. Offset 0 is mere
    // scratch space here: the write destroys the preamble.
    writeFlagsAndLength(bytes, 0, 0x1234);  // only the low 12 bits fit
    EXPECT_EQ(bytes[0], 0x72);
    EXPECT_EQ(bytes[1], 0x34);
}
