/*
 * Checks that a module advertisement layer comes back from the parser as it was built, and that
 * malformed layers are refused with an exact error text. Layers go through
 * withModuleAdvertisementLength before they are parsed, because the parser compares the Length
 * field with the bytes it is given.
 */
#include "protocols/otp/ModuleAdvertisementLayer.h"

#include <gtest/gtest.h>

#include <string_view>

namespace pelomar::otp {
namespace {

// Length leaves out the vector and the Length field itself, hence the 4: a 20-byte layer gets 16.
// Call it again after a resize.
Bytes withModuleAdvertisementLength(Bytes layer) {
    writeUInt16(layer, kModuleAdvertisementLayerLengthOffset, static_cast<std::uint16_t>(layer.size() - 4));
    return layer;
}

TEST(ModuleAdvertisementLayer, ListsIdentifiersInWireOrder) {
    const OTPModuleIdentifier identifiers[] = {{0, 3}, {0, 1}, {9, 7}};
    const Bytes layer = withModuleAdvertisementLength(buildModuleAdvertisementLayer(identifiers));
    EXPECT_EQ(layer.size(), 8u + 12u);
    EXPECT_EQ(parseModuleAdvertisementLayer(layer).value(),
              (std::vector<OTPModuleIdentifier>{{0, 3}, {0, 1}, {9, 7}}));
}

TEST(ModuleAdvertisementLayer, BadLayersGiveTheirTexts) {
    const OTPModuleIdentifier one[] = {{0, 1}};
    const Bytes valid = withModuleAdvertisementLength(buildModuleAdvertisementLayer(one));
    Bytes vector2 = valid;
    writeUInt16(vector2, 0, 2);
    // Two extra bytes make a list of 6, not a multiple of the 4 an identifier takes. Length is
    // rewritten to match, so the list is the only thing wrong.
    Bytes partial = valid;
    partial.resize(partial.size() + 2, 0);
    partial = withModuleAdvertisementLength(partial);
    // One too many: this 12-byte layer should say 8 and says 9.
    Bytes lengthOff = valid;
    writeUInt16(lengthOff, kModuleAdvertisementLayerLengthOffset, static_cast<std::uint16_t>(valid.size() - 3));

    struct Case { std::string_view name; Bytes bytes; std::string_view text; };
    const Case cases[] = {
        {"vector 2, valid one layer up", vector2, "Invalid Vector 2 in Module Advertisement Layer."},
        {"no identifiers", withModuleAdvertisementLength(buildModuleAdvertisementLayer({})),
         "Invalid List of Module Identifiers in Module Advertisement Layer."},
        {"half an identifier", partial, "Invalid List of Module Identifiers in Module Advertisement Layer."},
        {"length off by one", lengthOff, "Invalid Length in Module Advertisement Layer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseModuleAdvertisementLayer(c.bytes).error().logDescription(), c.text);
    }
    // Too few bytes is reported ahead of a wrong Length: the 4-byte prefix still holds a Length of
    // 8 that no longer fits.
    for (std::size_t size = 0; size < kModuleAdvertisementLayerHeaderSize; ++size) {
        EXPECT_EQ(parseModuleAdvertisementLayer(ByteView(valid).first(size)).error().logDescription(),
                  "Insufficient length for Module Advertisement Layer.");
    }
}

}  // namespace
}  // namespace pelomar::otp
