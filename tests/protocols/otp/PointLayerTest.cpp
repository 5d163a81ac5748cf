/*
 * Checks how a point layer is built and parsed: a 24-byte header followed by module layers, with a
 * Length field that counts the bytes after the layer's first four. The tests assemble input with
 * the builders, in many cases damage one field, and pass it to parsePointLayer with the module
 * types to accept and, where reports matter, a callback. Two kinds of failure are kept apart. A
 * bad header refuses the point, giving a size to skip when one can be derived, while a bad module
 * still leaves a parsed point holding the modules that could be read.
 */
#include "protocols/otp/PointLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/otp/ModuleLayer.h"
#include "support/FieldCases.h"

namespace pelomar::otp {
namespace {

using PointError = PointLayerValidationError;

// A module whose type is not in the list given to parsePointLayer is stepped over without a
// report, so tests that expect modules or reports back need the wide list.
const std::vector<OTPModuleType> kPointModuleTypes(standardModuleTypes().begin(), standardModuleTypes().end());

struct PointLayerReports {
    std::vector<std::string> texts;
    // The callable holds a pointer to this object, so the object must stay in place and outlive
    // the parse that uses it.
    LayerErrorReporter reporter() {
        return [this](const std::string& text) { texts.push_back(text); };
    }
};

// y and z keep their defaults, which the golden bytes expect to be zero for z.
OTPModulePosition millimetrePosition(std::int32_t x) {
    OTPModulePosition p;
    p.scaling = OTPModulePosition::Scaling::mm;
    p.x = x;
    return p;
}

// A point layer around the given module layer bytes, Length set.
Bytes pointLayer(const Bytes& moduleLayers, std::uint8_t priority = 100) {
    Bytes bytes = buildPointLayer(priority, 1, 1, 12345678);
    appendBytes(bytes, moduleLayers);
    // buildPointLayer leaves Length at zero, so it can only be filled in once the modules are
    // appended. With one position module the layer is 24 + 19 = 43 bytes and Length becomes 39.
    writeUInt16(bytes, kPointLayerLengthOffset, static_cast<std::uint16_t>(bytes.size() - 4));
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) appendBytes(all, p);
    return all;
}

TEST(PointLayer, BuildsAndParsesTheGoldenPoint) {
    const Bytes golden = {
        0x00, 0x01,                                      // vector
        0x00, 0x27,                                      // length 39
        0x64,                                            // priority 100
        0x00, 0x01,                                      // group 1
        0x00, 0x00, 0x00, 0x01,                          // point 1
        0x00, 0x00, 0x00, 0x00, 0x00, 0xBC, 0x61, 0x4E,  // timestamp 12345678
        0x00,                                            // options
        0x00, 0x00, 0x00, 0x00,                          // reserved
        0x00, 0x00, 0x00, 0x0F, 0x00, 0x01,              // position module layer header
        0x80, 0x00, 0x00, 0x05, 0xDC, 0xFF, 0xFF, 0xFF, 0xEC, 0x00, 0x00, 0x00, 0x00,
    };
    const Bytes header = buildPointLayer(100, 1, 1, 12345678);
    EXPECT_EQ(header.size(), 24u);
    // Vector 1, then a Length still at zero because the builder cannot know what modules will
    // follow.
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), (Bytes{0, 1, 0, 0}));

    OTPModulePosition position = millimetrePosition(1500);
    // A negative coordinate covers the sign: -20 travels as 0xFFFFFFEC.
    position.y = -20;
    EXPECT_EQ(pointLayer(buildModuleLayer(position)), golden);

    const auto parsed = parsePointLayer(golden, kPointModuleTypes);
    ASSERT_TRUE(parsed.ok());
    const PointLayer expected{100, 1, 1, 12345678, {position}};
    EXPECT_EQ(parsed->pointLayer, expected);
    // The parsed length is the whole layer, 43, not the 39 in the Length field, so a caller can
    // step straight to the next point.
    EXPECT_EQ(parsed->length, golden.size());
}

TEST(PointLayer, BadFieldsGiveTheirTextsAndTheSizeToSkip) {
    const Bytes valid = pointLayer(buildModuleLayer(millimetrePosition(1)));  // 43 bytes, Length 39
    // In each row, bytes is the bad value for the field at offset, and length is the skip size the
    // error must carry. A refused field beside a good Length still gives 39 + 4 = 43. When Length
    // itself is refused there is no size to give: 19 is below the 20 header bytes that follow it,
    // and 40 is one more than the data holds.
    struct Case { std::string_view name; std::size_t offset; Bytes bytes; std::string_view text; std::optional<std::uint32_t> length; };
    const Case cases[] = {
        {"vector 2", 0, {0x00, 0x02}, "Invalid Vector 2 in Point Layer.", 43},
        {"length 19", 2, {0x00, 0x13}, "Invalid Length 19 in Point Layer.", std::nullopt},
        {"length past the data", 2, {0x00, 0x28}, "Invalid Length 40 in Point Layer.", std::nullopt},
        {"priority 201", 4, {0xC9}, "Invalid Priority 201 in Point Layer.", 43},
        {"group 0", 5, {0x00, 0x00}, "Invalid Group Number 0 in Point Layer.", 43},
        {"group 60001", 5, {0xEA, 0x61}, "Invalid Group Number 60001 in Point Layer.", 43},
        {"point 0", 7, {0x00, 0x00, 0x00, 0x00}, "Invalid Point Number 0 in Point Layer.", 43},
        {"point 4000000001", 7, {0xEE, 0x6B, 0x28, 0x01}, "Invalid Point Number 4000000001 in Point Layer.", 43},
    };
    test::expectEachFieldRefused(
        valid, cases, [](ByteView bytes) { return parsePointLayer(bytes, kPointModuleTypes); },
        [](const Case& c, const PointLayerValidationError& error) { EXPECT_EQ(error.length, c.length); });
}

TEST(PointLayer, RangeEndsAreAccepted) {
    Bytes bytes = buildPointLayer(0, 60000, 4'000'000'000, 0);
    // Length 20 is the smallest accepted value: the header without its first four bytes, and no
    // modules.
    writeUInt16(bytes, kPointLayerLengthOffset, 20);
    const auto parsed = parsePointLayer(bytes, kPointModuleTypes);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->pointLayer.groupNumber, 60000);
    EXPECT_EQ(parsed->pointLayer.pointNumber, 4'000'000'000u);
    EXPECT_EQ(parsePointLayer(pointLayer({}, 200), kPointModuleTypes).value().pointLayer.priority, 200);
}

// The skip size is 0xFFFF + 4 = 0x10003, which 16-bit arithmetic would turn into 3. The vector
// must be checked before Length is compared with the data, since a Length past the data gives no
// skip size.
TEST(PointLayer, SkipLengthDoesNotWrapAtSixteenBits) {
    Bytes bytes = pointLayer({});
    bytes[1] = 0x07;                      // bad vector
    writeUInt16(bytes, kPointLayerLengthOffset, 0xFFFF);
    EXPECT_EQ(parsePointLayer(bytes, kPointModuleTypes).error().length, 0x10003u);
}

TEST(PointLayer, PrefixesShorterThanTheHeaderAreInsufficient) {
    const Bytes valid = pointLayer({});
    // Sizes 0 to 23 cover every cut inside the header. Even from size 4 on, where the Length field
    // is present, no skip size is given.
    for (std::size_t size = 0; size < kPointLayerHeaderSize; ++size) {
        SCOPED_TRACE(size);
        const auto parsed = parsePointLayer(ByteView(valid).first(size), kPointModuleTypes);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().logDescription(), "Insufficient length " + std::to_string(size) + " for Point Layer.");
        EXPECT_FALSE(parsed.error().length.has_value());
    }
}

// An unsupported type is not an error: the rotation leaves no report and the position after it is
// still read.
TEST(PointLayer, SkipsUnknownModulesSilentlyAndReadsOn) {
    const std::vector<OTPModuleType> positionsOnly = {otpModuleType<OTPModulePosition>()};
    const Bytes bytes =
        pointLayer(concat({buildModuleLayer(OTPModuleRotation(1, 2, 3)), buildModuleLayer(millimetrePosition(5))}));
    PointLayerReports reports;
    const auto parsed = parsePointLayer(bytes, positionsOnly, reports.reporter());
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->pointLayer.modules, (std::vector<OTPModule>{millimetrePosition(5)}));
    EXPECT_TRUE(reports.texts.empty());
}

TEST(PointLayer, ReportsAndSkipsABadModuleValue) {
    Bytes badRotation = buildModuleLayer(OTPModuleRotation(1, 2, 3));
    // Offset 10 is Rotation Y: 4 bytes up to the end of Length, 2 for the module number and 4 for
    // X. The bad value sits between two good modules to show that only its own module is dropped.
    writeUInt32(badRotation, 10, 400'000'000);
    const Bytes bytes = pointLayer(
        concat({buildModuleLayer(millimetrePosition(1)), badRotation, buildModuleLayer(millimetrePosition(2))}));
    PointLayerReports reports;
    const auto parsed = parsePointLayer(bytes, kPointModuleTypes, reports.reporter());
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->pointLayer.modules, (std::vector<OTPModule>{millimetrePosition(1), millimetrePosition(2)}));
    EXPECT_EQ(reports.texts,
              (std::vector<std::string>{"Invalid value 400000000 for Rotation Y in Module [0: 3] in Module Layer."}));
}

TEST(PointLayer, StepsOverEachModuleByItsOwnLength) {
    // A position whose Length says 17 (two bytes of extension data) before a rotation: the
    // rotation is read from where the position's Length ends, not 19 bytes in.
    Bytes extended = buildModuleLayer(millimetrePosition(3));
    // Byte 3 is the low byte of Length. Raising it from 15 to 17 makes the module 4 + 17 = 21
    // bytes, matching the two bytes appended below.
    extended[3] = 17;
    extended.push_back(0x12);
    extended.push_back(0x34);
    const Bytes bytes = pointLayer(concat({extended, buildModuleLayer(OTPModuleRotation(10, 20, 30))}));
    PointLayerReports reports;
    const auto parsed = parsePointLayer(bytes, kPointModuleTypes, reports.reporter());
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->pointLayer.modules,
              (std::vector<OTPModule>{millimetrePosition(3), OTPModuleRotation(10, 20, 30)}));
    EXPECT_TRUE(reports.texts.empty());
}

TEST(PointLayer, ReportsAndSkipsAModuleTooShortForItsType) {
    // A rotation layer with Length 6 (4 data bytes) before a position.
    const Bytes shortRotation = {0x00, 0x00, 0x00, 0x06, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01};
    // Length 6 is too small for a rotation but still marks where the layer ends, so the position
    // is found 10 bytes further on.
    const Bytes bytes = pointLayer(concat({shortRotation, buildModuleLayer(millimetrePosition(4))}));
    PointLayerReports reports;
    const auto parsed = parsePointLayer(bytes, kPointModuleTypes, reports.reporter());
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->pointLayer.modules, (std::vector<OTPModule>{millimetrePosition(4)}));
    EXPECT_EQ(reports.texts, (std::vector<std::string>{"Insufficient length for Module Layer."}));
}

TEST(PointLayer, StopsAtAModuleHeaderCutShort) {
    // Five bytes remain where a module header needs six, so no further module can be located. The
    // modules already read are kept, and the point's length still covers the stray bytes.
    const Bytes bytes = pointLayer(concat({buildModuleLayer(millimetrePosition(1)), Bytes{0, 0, 0, 1, 0}}));
    PointLayerReports reports;
    const auto parsed = parsePointLayer(bytes, kPointModuleTypes, reports.reporter());
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->pointLayer.modules, (std::vector<OTPModule>{millimetrePosition(1)}));
    EXPECT_EQ(parsed->length, bytes.size());
    EXPECT_EQ(reports.texts, (std::vector<std::string>{"Insufficient length for Module Layer."}));
}

TEST(PointLayer, StopsAtAModuleLengthPastThePoint) {
    Bytes tooLong = buildModuleLayer(millimetrePosition(2));
    // The module now claims 4 + 40 = 44 bytes where 19 remain. Its end lies outside the point, so
    // reading stops here instead of skipping on.
    tooLong[3] = 40;
    const Bytes bytes = pointLayer(concat({buildModuleLayer(millimetrePosition(1)), tooLong}));
    PointLayerReports reports;
    const auto parsed = parsePointLayer(bytes, kPointModuleTypes, reports.reporter());
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->pointLayer.modules, (std::vector<OTPModule>{millimetrePosition(1)}));
    EXPECT_EQ(reports.texts, (std::vector<std::string>{"Invalid Length in Module Layer."}));
}

TEST(PointLayer, ModulesEndWhereThePointLengthEnds) {
    // The bytes after the point layer belong to the next point and are not read as modules.
    Bytes bytes =
        concat({pointLayer(buildModuleLayer(millimetrePosition(1))), buildModuleLayer(millimetrePosition(2))});
    // The buffer holds 43 + 19 = 62 bytes, but Length 39 ends the point at 43.
    const auto parsed = parsePointLayer(bytes, kPointModuleTypes);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->pointLayer.modules, (std::vector<OTPModule>{millimetrePosition(1)}));
    EXPECT_EQ(parsed->length, 43u);
}

// The reporter is optional and must not affect which modules are kept. Here the bad value is at
// offset 6, Rotation X, in the first module.
TEST(PointLayer, WithoutAReporterBadModulesAreSkippedAlike) {
    Bytes badRotation = buildModuleLayer(OTPModuleRotation(1, 2, 3));
    writeUInt32(badRotation, 6, 400'000'000);
    const Bytes bytes = pointLayer(concat({badRotation, buildModuleLayer(millimetrePosition(2))}));
    const auto parsed = parsePointLayer(bytes, kPointModuleTypes);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->pointLayer.modules, (std::vector<OTPModule>{millimetrePosition(2)}));
}

}  // namespace
}  // namespace pelomar::otp
