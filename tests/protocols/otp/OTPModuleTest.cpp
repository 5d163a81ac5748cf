/*
 * Checks the standard OTP modules from bytes to values and back, and the merging of several
 * modules into one. Each module has its own struct, while a type descriptor carries its
 * identifier, lengths, default, parser and merge, which lets table-driven tests treat them alike.
 * Parsing refuses short data and out-of-range values, whereas constructors and writers bring such
 * values into range instead. Merging must give the same result in whatever order the modules
 * arrive, so those cases run through many orders. Values typed as text are converted separately,
 * with 0 standing for anything unusable.
 */
#include "protocols/otp/OTPModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <string_view>
#include <vector>

namespace pelomar::otp {
namespace {

using Error = ModuleLayerValidationError;
using Scaling = OTPModulePosition::Scaling;

OTPModulePosition position(Scaling scaling, std::int32_t x, std::int32_t y = 0, std::int32_t z = 0) {
    OTPModulePosition p;
    p.scaling = scaling;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

OTPModuleReferenceFrame frame(std::uint8_t system, std::uint16_t group, std::uint32_t point) {
    OTPModuleReferenceFrame f;
    f.systemNumber = system;
    f.groupNumber = group;
    f.pointNumber = point;
    return f;
}

TEST(OTPModule, IdentifiersAndSizesOfTheSixStandardTypes) {
    // In each row the module length is the data length plus 6, so the two columns have to change
    // together.
    struct Row { OTPModuleType type; std::uint16_t number; std::uint16_t dataLength; std::uint16_t moduleLength; };
    const Row rows[] = {
        {otpModuleType<OTPModulePosition>(), 1, 13, 19},
        {otpModuleType<OTPModulePositionVelAccel>(), 2, 24, 30},
        {otpModuleType<OTPModuleRotation>(), 3, 12, 18},
        {otpModuleType<OTPModuleRotationVelAccel>(), 4, 24, 30},
        {otpModuleType<OTPModuleScale>(), 5, 12, 18},
        {otpModuleType<OTPModuleReferenceFrame>(), 6, 7, 13},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(row.type.identifier, (OTPModuleIdentifier{0, row.number}));
        EXPECT_EQ(row.type.dataLength, row.dataLength);
        EXPECT_EQ(row.type.moduleLength, row.moduleLength);
        // The size comes from really serialising a default module, which ties the declared length
        // to what the writer produces.
        EXPECT_EQ(moduleData(row.type.makeDefault()).size(), row.dataLength);
        EXPECT_EQ(moduleIdentifier(row.type.makeDefault()), row.type.identifier);
    }
}

TEST(OTPModule, PositionDataGoldenBytes) {
    // The first byte holds the scaling in its top bit, then x, y and z follow as big-endian signed
    // 32-bit values: 0x05DC is 1500 and 0xFFFFFFEC is -20.
    const Bytes mm = {0x80, 0x00, 0x00, 0x05, 0xDC, 0xFF, 0xFF, 0xFF, 0xEC, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(position(Scaling::mm, 1500, -20, 0).moduleData(), mm);
    Bytes um = mm;
    // Only the scaling byte differs, as the coordinates are written as they stand and not
    // converted between units.
    um[0] = 0x00;
    EXPECT_EQ(position(Scaling::μm, 1500, -20, 0).moduleData(), um);

    const auto parsed = OTPModulePosition::parse(mm);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value(), position(Scaling::mm, 1500, -20, 0));
}

TEST(OTPModule, PositionScalingIsBitSevenOnly) {
    Bytes data(13, 0);
    // All bits set gives mm. 0x7F below sets every bit except the top one and gives μm, so the
    // lower seven bits have no say.
    data[0] = 0xFF;
    EXPECT_EQ(OTPModulePosition::parse(data).value().scaling, Scaling::mm);
    data[0] = 0x7F;
    EXPECT_EQ(OTPModulePosition::parse(data).value().scaling, Scaling::μm);
    EXPECT_EQ(scalingFromRawValue(0), Scaling::μm);
    EXPECT_EQ(scalingFromRawValue(1), Scaling::mm);
    EXPECT_EQ(scalingFromRawValue(2), std::nullopt);
}

TEST(OTPModule, ParseReadsTheStartAndIgnoresTheRest) {
    Bytes data(20, 0);
    // x occupies bytes 1 to 4, so byte 4 is its lowest byte and x reads as 7. The 7 bytes beyond
    // the 13 of a position are not an error.
    data[4] = 7;
    EXPECT_EQ(OTPModulePosition::parse(data).value().x, 7);
}

TEST(OTPModule, EveryPrefixShorterThanTheDataFailsWithInsufficientLength) {
    for (const OTPModuleType& type : standardModuleTypes()) {
        // Default data is within range, as the full-length parse after the loop confirms, so a
        // failing prefix can only fail for its length.
        const Bytes data = moduleData(type.makeDefault());
        for (std::size_t size = 0; size < type.dataLength; ++size) {
            SCOPED_TRACE(type.identifier.description() + " size " + std::to_string(size));
            const auto parsed = type.parse(ByteView(data).first(size));
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error(), Error::insufficientLength());
        }
        EXPECT_TRUE(type.parse(data).ok());
    }
}

TEST(OTPModule, OutOfRangeValuesNameTheirFieldValueAndModule) {
    struct Case { std::string_view name; OTPModuleType type; Bytes data; std::string text; };
    // Writes raw field values directly, since the module constructors and writers would bring the
    // bad ones into range first.
    const auto be32 = [](std::uint32_t v) {
        Bytes b;
        appendUInt32(b, v);
        return b;
    };
    const auto concat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const Bytes zero4(4, 0);
    // The rotation limit is exclusive: 360000000 is the first value refused. Rotation is read as
    // unsigned, so 0xFFFFFFFF is reported as 4294967295, while velocity and acceleration are
    // signed and keep their minus sign. With two bad fields, the earlier one in the data is
    // reported. In the frame rows 0xEA61 is 60001, one more than the highest group number that
    // parses in the next test.
    const Case cases[] = {
        {"rotation x", otpModuleType<OTPModuleRotation>(), concat({be32(360'000'000), zero4, zero4}),
         "Invalid value 360000000 for Rotation X in Module [0: 3] in Module Layer."},
        {"rotation z", otpModuleType<OTPModuleRotation>(), concat({zero4, zero4, be32(0xFFFFFFFF)}),
         "Invalid value 4294967295 for Rotation Z in Module [0: 3] in Module Layer."},
        {"first bad field decides", otpModuleType<OTPModuleRotation>(),
         concat({zero4, be32(400'000'000), be32(500'000'000)}),
         "Invalid value 400000000 for Rotation Y in Module [0: 3] in Module Layer."},
        {"rotation velocity x", otpModuleType<OTPModuleRotationVelAccel>(),
         concat({be32(static_cast<std::uint32_t>(-360'000'001)), zero4, zero4, zero4, zero4, zero4}),
         "Invalid value -360000001 for Velocity X in Module [0: 4] in Module Layer."},
        {"rotation acceleration z", otpModuleType<OTPModuleRotationVelAccel>(),
         concat({zero4, zero4, zero4, zero4, zero4, be32(360'000'001)}),
         "Invalid value 360000001 for Acceleration Z in Module [0: 4] in Module Layer."},
        {"frame system 0", otpModuleType<OTPModuleReferenceFrame>(), Bytes{0, 0, 1, 0, 0, 0, 1},
         "Invalid value 0 for System Number in Module [0: 6] in Module Layer."},
        {"frame group 60001", otpModuleType<OTPModuleReferenceFrame>(), Bytes{1, 0xEA, 0x61, 0, 0, 0, 1},
         "Invalid value 60001 for Group Number in Module [0: 6] in Module Layer."},
        {"frame point 0", otpModuleType<OTPModuleReferenceFrame>(), Bytes{1, 0, 1, 0, 0, 0, 0},
         "Invalid value 0 for Point Number in Module [0: 6] in Module Layer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = c.type.parse(c.data);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().kind, Error::Kind::invalidValue);
        EXPECT_EQ(parsed.error().moduleIdentifier, c.type.identifier);
        // The error reports the module length, which is 6 more than the data handed to the parser.
        EXPECT_EQ(parsed.error().length, c.type.moduleLength);
        EXPECT_EQ(parsed.error().logDescription(), c.text);
    }
}

TEST(OTPModule, RangeEndsParse) {
    Bytes rotation;
    appendUInt32(rotation, 359'999'999);
    appendUInt32(rotation, 0);
    appendUInt32(rotation, 0);
    EXPECT_EQ(OTPModuleRotation::parse(rotation).value().x, 359'999'999u);

    Bytes velocity;
    // Six values follow each other, vX first and aZ last, so both ends of the range and both ends
    // of the data are covered. Unlike rotation, the limit of 360000000 itself is allowed here,
    // with either sign.
    appendInt32(velocity, -360'000'000);
    for (int i = 0; i < 4; ++i) appendInt32(velocity, 0);
    appendInt32(velocity, 360'000'000);
    const auto parsed = OTPModuleRotationVelAccel::parse(velocity);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value().vX, -360'000'000);
    EXPECT_EQ(parsed.value().aZ, 360'000'000);

    EXPECT_TRUE(OTPModuleReferenceFrame::parse(frame(200, 60000, 4'000'000'000).moduleData()).ok());
}

TEST(OTPModule, RotationsReduceOnConstructionAndClampOnWriting) {
    // The constructor wraps a full turn away: 400000000 - 360000000 = 40000000, and exactly
    // 360000000 becomes 0.
    EXPECT_EQ(OTPModuleRotation(400'000'000, 360'000'000, 5).x, 40'000'000u);
    EXPECT_EQ(OTPModuleRotation(400'000'000, 360'000'000, 5).y, 0u);
    OTPModuleRotation stored;
    // Assigning the field directly skips the constructor's reduction, so the writer has to catch
    // it. It clamps to 359999999 and does not wrap to 40000000.
    stored.x = 400'000'000;
    Bytes expected;
    appendUInt32(expected, 359'999'999);
    appendUInt32(expected, 0);
    appendUInt32(expected, 0);
    EXPECT_EQ(stored.moduleData(), expected);

    // Velocities and accelerations are clamped already on construction, because wrapping a rate
    // around would change its meaning.
    const OTPModuleRotationVelAccel clamped(400'000'000, -400'000'000, 1, 2, 3, 4);
    EXPECT_EQ(clamped.vX, 360'000'000);
    EXPECT_EQ(clamped.vY, -360'000'000);
    OTPModuleRotationVelAccel raw;
    raw.aZ = std::numeric_limits<std::int32_t>::min();
    // aZ is the sixth 32-bit value and so starts at offset 20. The smallest 32-bit integer is
    // clamped on writing as well.
    EXPECT_EQ(readInt32(raw.moduleData(), 20), -360'000'000);
}

TEST(OTPModule, Defaults) {
    EXPECT_EQ(OTPModulePosition{}, position(Scaling::μm, 0, 0, 0));
    // 1000000 is what the scale text "1" converts to, so a default scale leaves sizes unchanged.
    EXPECT_EQ(OTPModuleScale{}.x, 1'000'000);
    EXPECT_EQ(OTPModuleScale{}.z, 1'000'000);
    EXPECT_EQ(OTPModuleReferenceFrame{}, frame(1, 1, 1));
}

TEST(OTPModule, LogDescriptions) {
    EXPECT_EQ(position(Scaling::mm, 1500, -20, 0).logDescription(), "0:1 position x:1500, y:-20, z:0 scaling: mm");
    EXPECT_EQ(position(Scaling::μm, 1, 2, 3).logDescription(), "0:1 position x:1, y:2, z:3 scaling: μm");
    OTPModulePositionVelAccel pva;
    pva.vX = 1;
    pva.aZ = -6;
    EXPECT_EQ(pva.logDescription(), "0:2 position vX:1, vY:0, vZ:0 aX:0, aY:0, aZ:-6");
    EXPECT_EQ(OTPModuleRotation(1, 2, 3).logDescription(), "0:3 rotation x:1, y:2, z:3");
    EXPECT_EQ(OTPModuleRotationVelAccel(1, 2, 3, 4, 5, 6).logDescription(),
              "0:4 rotation vX:1, vY:2, vZ:3 aX:4, aY:5, aZ:6");
    EXPECT_EQ(OTPModuleScale{}.logDescription(), "0:5 scale x:1000000, y:1000000, z:1000000");
    EXPECT_EQ(frame(1, 2, 3).logDescription(), "0:6 address: 1/2/3");
    // The free function must give the same text for a wrapped module as the struct's own method.
    EXPECT_EQ(logDescription(OTPModule{frame(1, 2, 3)}), "0:6 address: 1/2/3");
}

TEST(OTPModule, EqualityNeedsTheSameTypeAndValues) {
    const OTPModule mm = position(Scaling::mm, 1, 2, 3);
    const OTPModule um = position(Scaling::μm, 1, 2, 3);
    // Carries the same three numbers as the positions, so only the type can make it unequal.
    const OTPModule rotation = OTPModuleRotation(1, 2, 3);
    EXPECT_NE(mm, rotation);
    EXPECT_NE(mm, um);
    EXPECT_EQ(mm, OTPModule{position(Scaling::mm, 1, 2, 3)});
}

// Every order for a few modules; for many, every rotation of the list and its reverse.
std::vector<std::vector<std::size_t>> arrivalOrders(std::size_t count) {
    std::vector<std::size_t> order(count);
    // Ascending order is needed here: next_permutation visits every order only when it starts from
    // the lowest one.
    std::iota(order.begin(), order.end(), 0);
    std::vector<std::vector<std::size_t>> orders;
    // Five modules have 120 orders, but twelve would have 479001600. For a count of 0 the loop
    // body still runs once and yields one empty order, so merges of nothing are tested too.
    if (count <= 5) {
        do orders.push_back(order);
        while (std::next_permutation(order.begin(), order.end()));
        return orders;
    }
    // Each shift adds two orders, so twelve modules give 24, and every module gets a turn at the
    // front and at the back.
    for (std::size_t shift = 0; shift < count; ++shift) {
        orders.push_back(order);
        orders.emplace_back(order.rbegin(), order.rend());
        std::rotate(order.begin(), order.begin() + 1, order.end());
    }
    return orders;
}

// One merge with its expected outcome. An empty `expected` and `exclude` are separate results: a
// merge can yield no module without asking for the point to be left out.
struct MergeCase {
    std::string_view name;
    OTPModuleType type;
    std::vector<OTPModule> modules;
    std::optional<OTPModule> expected;
    bool exclude;
};

TEST(OTPModule, MergesGiveOneResultInEveryArrivalOrder) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // Two of these sum to about twice the 32-bit limits, yet their mean has to come back as
    // exactly the same values.
    OTPModulePositionVelAccel pvaMax;
    pvaMax.vX = kMax;
    pvaMax.aZ = kMin;
    OTPModuleScale scaleMax;
    scaleMax.x = kMax;
    scaleMax.y = kMin;
    scaleMax.z = 3;
    OTPModuleScale scaleOther;
    scaleOther.x = kMax;
    scaleOther.y = kMin;
    scaleOther.z = -4;
    OTPModuleScale scaleMerged = scaleMax;
    scaleMerged.z = 0;  // (3 - 4) / 2 truncated toward zero

    // Twelve rotations near the limit sum past 2^32, seven velocities past 2^31.
    std::vector<OTPModule> manyRotations(11, OTPModuleRotation(359'999'999, 359'999'999, 0));
    // The sum is 12 × 359999999 - 11 = 4319999977. Divided by 12 that is 359999998 with remainder
    // 1, and the remainder is dropped.
    manyRotations.push_back(OTPModuleRotation(359'999'988, 359'999'999, 0));
    // Seven times 360000000 is 2520000000, more than a signed 32-bit sum can hold.
    const std::vector<OTPModule> manyVelocities(7, OTPModuleRotationVelAccel(360'000'000, -360'000'000, 0, 0, 0, 0));

    // In the first case 1000 μm becomes 1 mm, so x is (1 + 3) / 2 = 2. Its y of 5 μm truncates to
    // 0 mm, giving (0 + 5) / 2 = 2, and z likewise gives 3. Merged positions come out in mm even
    // if all inputs were in μm. Rotations average as plain numbers, so 359 and 1 degrees give 180,
    // not 0. A module of a foreign type voids the whole merge and is not skipped, but it does not
    // exclude the point; frames that differ or are absent do.
    const MergeCase cases[] = {
        {"micrometres become millimetres before the mean", otpModuleType<OTPModulePosition>(),
         {position(Scaling::μm, 1000, 5, 6), position(Scaling::mm, 3, 5, 6)},
         position(Scaling::mm, 2, 2, 3), false},
        {"micrometres truncate toward zero", otpModuleType<OTPModulePosition>(),
         {position(Scaling::μm, 1), position(Scaling::μm, -1)}, position(Scaling::mm, 0), false},
        {"large millimetre sums do not overflow", otpModuleType<OTPModulePosition>(),
         {position(Scaling::mm, 2'000'000'000, -2'000'000'000), position(Scaling::mm, 2'000'000'000, -2'000'000'000),
          position(Scaling::mm, 2'000'000'000, -2'000'000'000)},
         position(Scaling::mm, 2'000'000'000, -2'000'000'000), false},
        {"rotation is the plain mean", otpModuleType<OTPModuleRotation>(),
         {OTPModuleRotation(359'000'000, 0, 0), OTPModuleRotation(1'000'000, 0, 0)},
         OTPModuleRotation(180'000'000, 0, 0), false},
        {"rotation sums past 32 bits", otpModuleType<OTPModuleRotation>(), manyRotations,
         OTPModuleRotation(359'999'998, 359'999'999, 0), false},
        {"rotation velocity sums past 32 bits", otpModuleType<OTPModuleRotationVelAccel>(), manyVelocities,
         OTPModuleRotationVelAccel(360'000'000, -360'000'000, 0, 0, 0, 0), false},
        {"position velocity at the 32-bit limits", otpModuleType<OTPModulePositionVelAccel>(), {pvaMax, pvaMax},
         pvaMax, false},
        {"scale at the 32-bit limits", otpModuleType<OTPModuleScale>(), {scaleMax, scaleOther}, scaleMerged, false},
        {"equal reference frames", otpModuleType<OTPModuleReferenceFrame>(), {frame(1, 2, 3), frame(1, 2, 3)},
         frame(1, 2, 3), false},
        {"differing reference frames exclude the point", otpModuleType<OTPModuleReferenceFrame>(),
         {frame(1, 2, 3), frame(1, 2, 3), frame(1, 2, 4)}, std::nullopt, true},
        {"no reference frames exclude the point", otpModuleType<OTPModuleReferenceFrame>(), {}, std::nullopt, true},
        {"no positions", otpModuleType<OTPModulePosition>(), {}, std::nullopt, false},
        {"a module of another type", otpModuleType<OTPModulePosition>(),
         {position(Scaling::mm, 1), OTPModuleRotation(1, 2, 3)}, std::nullopt, false},
        {"a frame among positions", otpModuleType<OTPModuleReferenceFrame>(), {frame(1, 1, 1), position(Scaling::mm, 1)},
         std::nullopt, false},
    };
    for (const MergeCase& c : cases) {
        for (const std::vector<std::size_t>& order : arrivalOrders(c.modules.size())) {
            std::vector<OTPModule> arrived;
            for (std::size_t i : order) arrived.push_back(c.modules[i]);
            // The order goes into the trace, so a failure that depends on arrival order can be
            // repeated.
            SCOPED_TRACE(std::string(c.name) + " order " + ::testing::PrintToString(order));
            const OTPModuleMerge merged = c.type.merge(arrived);
            EXPECT_EQ(merged.module, c.expected);
            EXPECT_EQ(merged.exclude, c.exclude);
        }
    }
}

TEST(OTPModule, ValuesFromText) {
    struct Case { std::string_view text; std::uint32_t rotation; std::int32_t velocity; std::int32_t scale; };
    // Rotation and scale multiply the number by 1000000, velocity by 1000. The product must be
    // whole and fit the 32-bit field, or the result is 0; only then is it clamped to the module's
    // range. So "400" clamps to 359999999 as a rotation, while "5000" makes 5000000000, which does
    // not fit, and gives 0. "1.000001" works as a rotation but gives 0 as a velocity, since
    // 1000.001 is not whole. Malformed text also gives 0, so a caller cannot tell it from a real
    // zero.
    const Case cases[] = {
        {"90.5", 90'500'000, 90'500, 90'500'000},
        {"400", 359'999'999, 400'000, 400'000'000},
        {"400000", 0, 360'000'000, 0},
        {"-1", 0, -1'000, -1'000'000},
        {"0.0000001", 0, 0, 0},
        {"1", 1'000'000, 1'000, 1'000'000},
        {"1 ", 0, 0, 0},
        {" 1", 0, 0, 0},
        {"", 0, 0, 0},
        {"abc", 0, 0, 0},
        {"5000", 0, 5'000'000, 0},
        {"-400000", 0, -360'000'000, 0},
        {"-3000000", 0, 0, 0},
        // Exact on the decimal digits: binary floating point misses these by a hair.
        {"1.001", 1'001'000, 1'001, 1'001'000},
        {"1.000001", 1'000'001, 0, 1'000'001},
        {"0.000001", 1, 0, 1},
        {"359.999999", 359'999'999, 0, 359'999'999},
        {"0.1", 100'000, 100, 100'000},
        {"2.675", 2'675'000, 2'675, 2'675'000},
        {"1.0000010", 1'000'001, 0, 1'000'001},
        {"0.0010000000000000000000001", 0, 0, 0},
        {"-0.5", 0, -500, -500'000},
        {"-0", 0, 0, 0},
        {".5", 500'000, 500, 500'000},
        {"5.", 5'000'000, 5'000, 5'000'000},
        {"1e2", 100'000'000, 100'000, 100'000'000},
        {"1.5E-3", 1'500, 0, 1'500},
        {"2147.483647", 359'999'999, 0, 2'147'483'647},
        {"2147.483648", 359'999'999, 0, 0},
        {"4294.967295", 359'999'999, 0, 0},
        {"4294.967296", 0, 0, 0},
        {"1e999999999", 0, 0, 0},
        {"0e999999999", 0, 0, 0},
        {"1e-999999999", 0, 0, 0},
        {"99999999999999999999999", 0, 0, 0},
        {"+1", 0, 0, 0},
        {"1e", 0, 0, 0},
        {"1.2.3", 0, 0, 0},
        {"-", 0, 0, 0},
        {".", 0, 0, 0},
        {"inf", 0, 0, 0},
        {"nan", 0, 0, 0},
        {"0x10", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + std::string(c.text) + "\"");
        // Clamps a text of "400" where the rotation constructor would reduce the same angle to 40
        // degrees.
        EXPECT_EQ(OTPModuleRotation::valueFromDegrees(c.text), c.rotation);
        EXPECT_EQ(OTPModuleRotationVelAccel::valueFromDegrees(c.text), c.velocity);
        EXPECT_EQ(OTPModuleScale::valueFromScale(c.text), c.scale);
    }
}

TEST(OTPModule, AssociatedTypes) {
    const auto table = associatedModuleTypes();
    // Stops the test here if the size is wrong, because the lines below index both entries.
    ASSERT_EQ(table.size(), 2u);
    // Velocity and acceleration modules each name the plain position or rotation module they
    // require. The table's order is checked as well, as entries are compared by index.
    EXPECT_EQ(table[0].moduleType, otpModuleType<OTPModulePositionVelAccel>());
    EXPECT_EQ(table[0].requiredType, otpModuleType<OTPModulePosition>());
    EXPECT_EQ(table[1].moduleType, otpModuleType<OTPModuleRotationVelAccel>());
    EXPECT_EQ(table[1].requiredType, otpModuleType<OTPModuleRotation>());
}

}  // namespace
}  // namespace pelomar::otp
