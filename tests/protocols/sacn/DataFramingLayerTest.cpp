/*
 * Tests building and parsing of the sACN data framing layer, the 77 bytes between the root layer
 * and the DMP layer. The builder returns only those 77 bytes, while the parser needs the DMP bytes
 * behind them and hands them back as data, so round trips have to append a DMP layer first. The
 * tests compare with a golden packet, then change single fields, stack faults to fix the order of
 * checks, and cut the layer at every length. Offsets count from the start of the framing layer:
 * length at 0, vector up to 5, priority at 70, sequence at 73, options at 74, universe at 75.
 */
#include "protocols/sacn/DataFramingLayer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>

#include "Golden.h"
#include "protocols/sacn/ByteFields.h"
#include "protocols/sacn/DMPLayer.h"
#include "support/FieldCases.h"

using namespace pelomar;
using namespace pelomar::sacn;
using pelomar::sacn::testing::kGoldenSourceName;
using pelomar::sacn::testing::loadGolden;

namespace {

using FramingBytes = std::vector<std::uint8_t>;
using Kind = DataFramingLayerValidationError::Kind;

// The framing layer of the golden packet, DMP layer included.
FramingBytes goldenFramingLayer() {
    // Only the root layer is dropped. The DMP layer has to stay, because the length field covers
    // it too: 77 + 523 = 600 bytes.
    const FramingBytes packet = loadGolden("data_packet.hex");
    return FramingBytes(packet.begin() + kRootLayerLength, packet.end());
}

}  // namespace

TEST(DataFramingLayer, BuildsTheGoldenLayerAndParsesItBack) {
    const FramingBytes golden = goldenFramingLayer();
    // The builder takes the source name already padded to 64 bytes, so the caller does the
    // padding.
    const FramingBytes built = buildDataFramingLayer(paddedStringData(kGoldenSourceName, 64), 100, 258);
    ASSERT_EQ(built.size(), kDataFramingLayerLength);
    // The built header must equal the golden one, whose length field states 600. The builder thus
    // counts a full DMP layer that it does not append itself.
    EXPECT_EQ(built, FramingBytes(golden.begin(), golden.begin() + kDataFramingLayerLength));

    const auto parsed = parseDataFramingLayer(golden);
    ASSERT_TRUE(parsed.ok()) << parsed.error().errorDescription();
    // The parsed name comes back without the padding that filled its 64 bytes.
    EXPECT_EQ(parsed->sourceName, kGoldenSourceName);
    EXPECT_EQ(parsed->priority, 100);
    EXPECT_EQ(parsed->sequenceNumber, 0);
    EXPECT_EQ(parsed->options, 0);
    EXPECT_EQ(parsed->universe, 258);
    EXPECT_EQ(parsed->data, FramingBytes(golden.begin() + kDataFramingLayerLength, golden.end()));
}

TEST(DataFramingLayer, BuiltLayersCarryTheirFieldsThroughAParse) {
    FramingBytes layer = buildDataFramingLayer(paddedStringData("Desk", 64), 100, 1);
    // All 512 levels are needed here. The header already states 600 bytes, and a shorter DMP layer
    // would fail the length check.
    const FramingBytes dmp = buildDMPLayer(DMX::STARTCode::null, FramingBytes(512, 7));
    layer.insert(layer.end(), dmp.begin(), dmp.end());
    const auto parsed = parseDataFramingLayer(layer);
    ASSERT_TRUE(parsed.ok()) << parsed.error().errorDescription();
    EXPECT_EQ(parsed->sourceName, "Desk");
    EXPECT_EQ(parsed->priority, 100);
    EXPECT_EQ(parsed->sequenceNumber, 0);
    EXPECT_EQ(parsed->options, 0);
    EXPECT_EQ(parsed->universe, 1);
    EXPECT_EQ(parsed->data, dmp);
}

TEST(DataFramingLayer, ReportsEachBadFieldWithItsText) {
    // The golden length 600 is 0x0258, so 0x57 and 0x59 in the low byte state 599 and 601.
    // Priority 201 and universes 0 and 64000 are the first values outside the accepted ranges 0 to
    // 200 and 1 to 63999.
    const test::FieldCase cases[] = {
        {"length one less", 1, {0x57}, "Invalid Flags & Length in Data Framing Layer."},
        {"length one more", 1, {0x59}, "Invalid Flags & Length in Data Framing Layer."},
        {"vector 3", 5, {0x03}, "Invalid Vector 3 in Data Framing Layer."},
        {"vector 4 (a root vector)", 5, {0x04}, "Invalid Vector 4 in Data Framing Layer."},
        {"priority 201", 70, {201}, "Invalid Priority 201 in Data Framing Layer."},
        {"priority 255", 70, {255}, "Invalid Priority 255 in Data Framing Layer."},
        {"universe 0", 75, {0x00, 0x00}, "Invalid Universe 0 in Data Framing Layer."},
        {"universe 64000", 75, {0xFA, 0x00}, "Invalid Universe 64000 in Data Framing Layer."},
        {"universe 65535", 75, {0xFF, 0xFF}, "Invalid Universe 65535 in Data Framing Layer."},
    };
    test::expectEachFieldRefused(goldenFramingLayer(), cases,
                                 [](std::span<const std::uint8_t> bytes) { return parseDataFramingLayer(bytes); });
}

TEST(DataFramingLayer, AcceptsTheEdgesOfEachRange) {
    struct Case {
        std::string_view name;
        std::size_t offset;
        FramingBytes bytes;
    };
    // These are the last accepted values next to the refused ones above: 0xF9FF is 63999. The
    // flags case writes 0x0258, which clears the flags but keeps the length at 600.
    const Case cases[] = {
        {"priority 200", 70, {200}},          {"priority 0", 70, {0}},
        {"universe 1", 75, {0x00, 0x01}},     {"universe 63999", 75, {0xF9, 0xFF}},
        {"any sync address", 71, {0xBE, 0xEF}}, {"flags nibble 0", 0, {0x02, 0x58}},
        {"all options bits", 74, {0xFF}},     {"sequence 255", 73, {0xFF}},
    };
    const FramingBytes golden = goldenFramingLayer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a fresh copy of the golden layer, so the changes do not add up.
        const auto parsed = parseDataFramingLayer(test::withField(golden, c.offset, c.bytes));
        EXPECT_TRUE(parsed.ok()) << parsed.error().errorDescription();
    }
}

// Faults pile up from the last check to the first, so each new error kind shows that its check
// comes before the ones already failing.
TEST(DataFramingLayer, ChecksLengthBeforeVectorBeforePriorityBeforeUniverse) {
    FramingBytes bytes = goldenFramingLayer();
    writeUInt16(bytes, 75, 0);  // bad universe
    EXPECT_EQ(parseDataFramingLayer(bytes).error().kind, Kind::invalidUniverse);
    bytes[70] = 222;            // bad priority
    EXPECT_EQ(parseDataFramingLayer(bytes).error().kind, Kind::invalidPriority);
    bytes[5] = 9;               // bad vector
    EXPECT_EQ(parseDataFramingLayer(bytes).error().kind, Kind::invalidVector);
    // Clearing the low byte leaves 0x0200, a stated length of 512 against 600 real bytes.
    bytes[1] = 0;               // bad length
    EXPECT_EQ(parseDataFramingLayer(bytes).error().kind, Kind::invalidFlagsAndLength);
}

TEST(DataFramingLayer, RefusesEveryTruncation) {
    const FramingBytes golden = goldenFramingLayer();
    // From 78 to 599 bytes the header is complete and at least one DMP byte follows, but the
    // length field still states 600, so the mismatch is reported.
    for (std::size_t length = 0; length < golden.size(); ++length) {
        SCOPED_TRACE(length);
        const auto parsed = parseDataFramingLayer(std::span(golden).first(length));
        ASSERT_FALSE(parsed.ok());
        // 77 bytes is the header alone, without a DMP byte.
        EXPECT_EQ(parsed.error().kind, length <= kDataFramingLayerLength ? Kind::lengthOutOfRange
                                                                         : Kind::invalidFlagsAndLength);
    }
}

TEST(DataFramingLayer, HasAFixedTextForEveryError) {
    // Built by hand to test the texts alone. The last member names the field that could not be
    // read and appears only in the unableToParse text.
    const std::pair<DataFramingLayerValidationError, std::string_view> cases[] = {
        {{Kind::unableToParse, 0, 0, 0, "Source Name"}, "Unable to parse Source Name in Data Framing Layer."},
        {{Kind::unableToParse, 0, 0, 0, "Universe Number"}, "Unable to parse Universe Number in Data Framing Layer."},
        {{Kind::lengthOutOfRange, 0, 0, 0, {}}, "Invalid Length for Data Framing Layer."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.errorDescription(), text);
}

// One argument is wrong in each call, a name field one byte short or a priority one above 200, so
// the exception can be tied to that argument.
TEST(DataFramingLayer, BuilderRefusesBrokenPreconditions) {
    EXPECT_THROW(buildDataFramingLayer(FramingBytes(63, 0), 100, 1), std::invalid_argument);
    EXPECT_THROW(buildDataFramingLayer(FramingBytes(64, 0), 201, 1), std::invalid_argument);
}
