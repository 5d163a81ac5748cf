/*
 * Checks the building and parsing of single module layers, the innermost layer of a transform
 * message. The parser gets the bytes from the start of one module to wherever the buffer ends,
 * together with the list of types it may decode, so the Length field alone decides where the
 * module stops. Most cases bend a copy of kPositionLayer in one place. Beside the error kind they
 * check the layer size handed back, which a caller needs to step to the next module after one it
 * cannot use.
 */
#include "protocols/otp/ModuleLayer.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelomar::otp {
namespace {

using ModuleError = ModuleLayerValidationError;

// The widest list the parser can be given here. A module whose type is not in the list it gets
// comes back as unknownModule, however well formed it is.
const std::vector<OTPModuleType> kAllTypes(standardModuleTypes().begin(), standardModuleTypes().end());

// The position module of mm, 1500, -20, 0 as a module layer.
const Bytes kPositionLayer = {
    0x00, 0x00,              // manufacturer 0
    0x00, 0x0F,              // length 15
    0x00, 0x01,              // module number 1
    0x80,                    // options: mm
    0x00, 0x00, 0x05, 0xDC,  // x 1500
    0xFF, 0xFF, 0xFF, 0xEC,  // y -20
    0x00, 0x00, 0x00, 0x00,  // z 0
};

OTPModulePosition goldenPosition() {
    OTPModulePosition p;
    p.scaling = OTPModulePosition::Scaling::mm;
    p.x = 1500;
    p.y = -20;
    return p;
}

TEST(ModuleLayer, BuildsAndParsesTheGoldenPositionModule) {
    EXPECT_EQ(buildModuleLayer(goldenPosition()), kPositionLayer);
    const auto parsed = parseModuleLayer(kPositionLayer, kAllTypes);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->module, OTPModule{goldenPosition()});
    // The whole layer, not the Length field: 15 plus the 4 bytes of manufacturer and Length that
    // the field leaves out.
    EXPECT_EQ(parsed->length, 19u);
}

TEST(ModuleLayer, EveryStandardModuleRoundTrips) {
    // Negative numbers sit in several of the signed fields, so that a lost sign or two swapped
    // fields would show in the comparison.
    OTPModuleRotationVelAccel rotationVelocity(1, -2, 3, -4, 5, -6);
    OTPModuleScale scale;
    scale.y = -3;
    OTPModuleReferenceFrame frame;
    frame.pointNumber = 99;
    OTPModulePositionVelAccel positionVelocity;
    positionVelocity.aY = -77;
    const std::vector<OTPModule> modules = {goldenPosition(), positionVelocity, OTPModuleRotation(1, 2, 3),
                                            rotationVelocity, scale, frame};
    for (const OTPModule& module : modules) {
        SCOPED_TRACE(logDescription(module));
        const Bytes bytes = buildModuleLayer(module);
        const auto parsed = parseModuleLayer(bytes, kAllTypes);
        ASSERT_TRUE(parsed.ok()) << parsed.error().logDescription();
        EXPECT_EQ(parsed->module, module);
        EXPECT_EQ(parsed->length, bytes.size());
    }
}

TEST(ModuleLayer, TypesNotAskedForAreUnknownWithTheirSize) {
    const std::vector<OTPModuleType> rotationOnly = {otpModuleType<OTPModuleRotation>()};
    const auto parsed = parseModuleLayer(kPositionLayer, rotationOnly);
    ASSERT_FALSE(parsed.ok());
    // The error carries 19, the full size of the layer, so an unknown module can be stepped over
    // like a known one.
    EXPECT_EQ(parsed.error(), ModuleError::unknownModule({0, 1}, 19));
    EXPECT_EQ(parsed.error().logDescription(), "Unsupported Module [0: 1] in Module Layer.");

    Bytes manufacturer = kPositionLayer;
    // The low byte of the manufacturer: 0x42 is the decimal 66 in the text. Module number 1 is a
    // position only under manufacturer 0.
    manufacturer[1] = 0x42;
    EXPECT_EQ(parseModuleLayer(manufacturer, kAllTypes).error().logDescription(),
              "Unsupported Module [66: 1] in Module Layer.");
}

TEST(ModuleLayer, TheTypeSeesExactlyTheDataItsLengthCovers) {
    // Length 17: two bytes more than a position needs. The size handed back is the layer's.
    Bytes longer = kPositionLayer;
    // Length 17 covers 2 bytes of module number and 15 of data, of which the position reads 13.
    longer[3] = 17;
    longer.push_back(0xAB);
    longer.push_back(0xCD);
    longer.insert(longer.end(), kPositionLayer.begin(), kPositionLayer.end());  // the next layer
    const auto parsed = parseModuleLayer(longer, kAllTypes);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->module, OTPModule{goldenPosition()});
    // 17 + 4, so the next layer is found behind the two extra bytes. Handing back the 19 bytes a
    // position needs would leave the caller in the middle of this one.
    EXPECT_EQ(parsed->length, 21u);
}

TEST(ModuleLayer, DataShorterThanTheTypeNeedsIsALengthErrorThatCanBeSkipped) {
    // Length 12 leaves 10 data bytes for a 13-byte position, although the bytes after it
    // (the next layer) would fill it.
    Bytes shorter = {0x00, 0x00, 0x00, 0x0C, 0x00, 0x01, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    shorter.insert(shorter.end(), kPositionLayer.begin(), kPositionLayer.end());
    const auto parsed = parseModuleLayer(shorter, kAllTypes);
    ASSERT_FALSE(parsed.ok());
    // 12 + 4 = 16, the offset at which the next layer starts.
    EXPECT_EQ(parsed.error(), ModuleError::insufficientLength(16));
    EXPECT_EQ(parsed.error().logDescription(), "Insufficient length for Module Layer.");
}

TEST(ModuleLayer, OutOfRangeValuesCarryTheLayerSize) {
    Bytes rotation = buildModuleLayer(OTPModuleRotation(1, 2, 3));
    // Offset 6 is the first byte after the module number, where X begins.
    writeUInt32(rotation, 6, 360'000'000);
    rotation[3] += 4;  // four trailing bytes in the layer
    rotation.insert(rotation.end(), 4, 0);
    const auto parsed = parseModuleLayer(rotation, kAllTypes);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().kind, ModuleError::Kind::invalidValue);
    // The layer was built with 18 bytes, 6 of header and 12 of angles, and the four trailing bytes
    // make it 22. The size follows the Length field here too, not the type.
    EXPECT_EQ(parsed.error().length, 22u);
    EXPECT_EQ(parsed.error().logDescription(),
              "Invalid value 360000000 for Rotation X in Module [0: 3] in Module Layer.");
}

TEST(ModuleLayer, LengthsTheLayerCannotHoldAreInvalid) {
    struct Case { std::string_view name; std::uint16_t length; };
    // The layer has 19 bytes, so 15 is the largest Length that fits; 16 would need a twentieth
    // byte. At the low end, Length has to cover at least the 2-byte module number. These errors
    // carry no size, since a wrong Length gives no next layer to step to.
    const Case cases[] = {
        {"past the bytes there", 16},
        {"far past", 0xFFFF},
        {"no room for the module number", 1},
        {"zero", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = kPositionLayer;
        writeUInt16(bytes, 2, c.length);
        EXPECT_EQ(parseModuleLayer(bytes, kAllTypes).error(), ModuleError::invalidLength());
    }
    EXPECT_EQ(ModuleError::invalidLength().logDescription(), "Invalid Length in Module Layer.");
}

TEST(ModuleLayer, PrefixesShorterThanTheHeaderAreInsufficient) {
    for (std::size_t size = 0; size < kModuleLayerHeaderSize; ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(parseModuleLayer(ByteView(kPositionLayer).first(size), kAllTypes).error(),
                  ModuleError::insufficientLength());
    }
    // From here on the header is complete and its Length of 15 can be read, but the 19 bytes it
    // calls for are not all there. The error therefore changes from insufficient to invalid
    // length.
    for (std::size_t size = kModuleLayerHeaderSize; size < kPositionLayer.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(parseModuleLayer(ByteView(kPositionLayer).first(size), kAllTypes).error(),
                  ModuleError::invalidLength());
    }
}

TEST(ModuleLayerValidationError, UnableToParseText) {
    EXPECT_EQ(ModuleError::unableToParse("Module Number", 10).logDescription(),
              "Unable to parse Module Number in Module Layer.");
}

}  // namespace
}  // namespace pelomar::otp
