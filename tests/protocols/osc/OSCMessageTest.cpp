/*
 * Encodes OSC messages and decodes packets, checking round trips, exact wire bytes, nested bundles
 * and refusals. Small helpers build byte sequences by hand, so bundles and expected bytes do not
 * depend on the encoder's own layout code. Malformed packets are mostly made by encoding a good
 * message and damaging one known byte.
 */
#include "protocols/osc/OSCMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace pelomar::osc {
namespace {

// Adds neither a closing NUL nor padding; callers supply those themselves.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Big-endian. The cast to unsigned makes the shifts of a negative value well defined.
Bytes int32Bytes(std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u)};
}

// A bundle is an 8-byte name, an 8-byte time tag and then each element after its own 32-bit size.
// The value 1 is OSC's time tag for "immediately". Elements may be bundles themselves, which is
// how the tests nest them.
Bytes bundle(std::initializer_list<Bytes> elements) {
    // The length is given because the NUL is part of the name and a plain C string would end
    // before it.
    Bytes out = concat({bytesOf(std::string("#bundle\0", 8)), Bytes{0, 0, 0, 0, 0, 0, 0, 1}});
    for (const Bytes& element : elements) {
        const Bytes size = int32Bytes(static_cast<std::int32_t>(element.size()));
        out.insert(out.end(), size.begin(), size.end());
        out.insert(out.end(), element.begin(), element.end());
    }
    return out;
}

struct RoundTrip {
    const char* name;
    OSCMessage message;
    std::string typeTags;
    std::size_t size;
};

TEST(OSCMessageTest, EncodesAndDecodesEveryArgumentType) {
    // Sizes follow from padding each part to four bytes. For "mixed", the 15-character address
    // takes 16, ",ifs" with its NUL takes 8, and the three arguments take 4 each: 36. Bools and
    // nil live in the type tags alone and add no argument bytes.
    const std::vector<RoundTrip> cases = {
        {"no argument", {"/a", {}}, ",", 8},
        {"int32", {"/level", {std::int32_t{-3}}}, ",i", 16},
        {"int32 extremes",
         {"/x", {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}},
         ",ii",
         16},
        {"float32", {"/f", {0.1f}}, ",f", 12},
        {"string padded to four", {"/s", {std::string("abc")}}, ",s", 12},
        {"string of four gets four NULs", {"/s", {std::string("abcd")}}, ",s", 16},
        {"empty string", {"/s", {std::string()}}, ",s", 12},
        {"UTF-8 string", {"/s", {std::string("B\xC3\xBChne")}}, ",s", 16},
        {"int64 and double", {"/w", {std::int64_t{1} << 40, 2.5}}, ",hd", 24},
        {"bools and nil", {"/b", {true, false, OSCNil{}}}, ",TFN", 12},
        {"blob padded", {"/blob", {OSCBlob{{1, 2, 3, 4, 5}}}}, ",b", 24},
        {"mixed", {"/eos/user/1/cmd", {std::int32_t{7}, 1.5f, std::string("go")}}, ",ifs", 36},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message.typeTags(), c.typeTags);
        const auto bytes = encodeOSCMessage(c.message);
        ASSERT_TRUE(bytes.ok()) << bytes.error().description;
        EXPECT_EQ(bytes->size(), c.size);
        const auto decoded = decodeOSCPacket(bytes.value());
        ASSERT_TRUE(decoded.ok()) << decoded.error().description;
        ASSERT_EQ(decoded->size(), 1u);
        EXPECT_EQ(decoded->front(), c.message);
    }
}

// A round trip would also pass if both directions shared the same wrong byte order, so the bytes
// are spelled out here.
TEST(OSCMessageTest, WireFormIsBigEndianAndPadded) {
    const std::string address = "/eos/user/99/chan/1000/param/intens/dmx";
    const auto asFloat = encodeOSCMessage({address, {127.5f}});
    ASSERT_TRUE(asFloat.ok());
    // The address has 39 characters, so a single NUL fills it to 40. Then come ",f" with two NULs
    // and 127.5 as 0x42FF0000.
    EXPECT_EQ(asFloat.value(), concat({bytesOf(address), Bytes{0}, Bytes{0x2C, 0x66, 0, 0}, Bytes{0x42, 0xFF, 0, 0}}));

    const auto asInt = encodeOSCMessage({address, {std::int32_t{127}}});
    ASSERT_TRUE(asInt.ok());
    EXPECT_EQ(asInt.value(), concat({bytesOf(address), Bytes{0}, Bytes{0x2C, 0x69, 0, 0}, Bytes{0, 0, 0, 0x7F}}));
}

// A NUL ends a string on the wire, so "/a\0b" would be read back as "/a".
TEST(OSCMessageTest, RefusesNulInsideTexts) {
    EXPECT_FALSE(encodeOSCMessage({std::string("/a\0b", 4), {}}).ok());
    const auto argument = encodeOSCMessage({"/a", {std::string("x\0y", 3)}});
    ASSERT_FALSE(argument.ok());
    EXPECT_NE(argument.error().description.find("NUL"), std::string::npos);
}

TEST(OSCMessageTest, DecodesBundlesDepthFirst) {
    const Bytes one = encodeOSCMessage({"/one", {std::int32_t{1}}}).value();
    const Bytes two = encodeOSCMessage({"/two", {}}).value();
    const Bytes three = encodeOSCMessage({"/three", {std::string("x")}}).value();
    // The middle message sits one level deeper, yet must come out between its neighbours.
    const auto decoded = decodeOSCPacket(bundle({one, bundle({two}), three}));
    ASSERT_TRUE(decoded.ok()) << decoded.error().description;
    ASSERT_EQ(decoded->size(), 3u);
    EXPECT_EQ((*decoded)[0].address, "/one");
    EXPECT_EQ((*decoded)[1].address, "/two");
    EXPECT_EQ((*decoded)[2].address, "/three");

    // A header without elements is a valid packet with no messages, not an error.
    const auto empty = decodeOSCPacket(bundle({}));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST(OSCMessageTest, RefusesBundlesNestedTooDeeply) {
    Bytes packet = encodeOSCMessage({"/deep", {}}).value();
    // The bound is inclusive, so this wraps kMaxBundleDepth + 1 times.
    for (int i = 0; i <= kMaxBundleDepth; ++i) packet = bundle({packet});
    const auto decoded = decodeOSCPacket(packet);
    ASSERT_FALSE(decoded.ok());
    EXPECT_FALSE(decoded.error().description.empty());
}

TEST(OSCMessageTest, MalformedPacketsGiveAnErrorNotAThrow) {
    const Bytes good = encodeOSCMessage({"/s", {std::string("abc"), std::int32_t{5}}}).value();
    Bytes badTag = encodeOSCMessage({"/t", {std::int32_t{5}}}).value();
    // Bytes 0 to 3 hold the padded address and byte 4 the comma, so byte 5 is the first type tag.
    badTag[5] = 'Q';
    Bytes bundleTooLong = bundle({encodeOSCMessage({"/a", {}}).value()});
    // The element's size fills bytes 16 to 19 after the header. Its low byte goes from 8 to 64,
    // far past the end.
    bundleTooLong[19] = 0x40;
    Bytes blobTooLong = encodeOSCMessage({"/b", {OSCBlob{{1, 2, 3, 4}}}}).value();
    // The blob's size is in bytes 8 to 11, after the address and tags; it now claims 127 bytes
    // where 4 follow.
    blobTooLong[11] = 0x7F;
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"not a multiple of four", Bytes(good.begin(), good.end() - 1)},
        {"argument cut off", Bytes(good.begin(), good.end() - 4)},
        {"address without NUL", bytesOf("/abc")},
        {"unknown type tag", badTag},
        {"bundle element longer than the bundle", bundleTooLong},
        {"blob longer than the message", blobTooLong},
        {"bundle header cut off", bytesOf(std::string("#bundle\0", 8))},
        {"type-tag padding not NUL", bytesOf(std::string("/b\0\0,b\0+\0\0\0\0\0\0\0\4", 16))},
        {"address padding not NUL", bytesOf(std::string("/a\0x,\0\0\0", 8))},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const auto decoded = decodeOSCPacket(bytes);
        ASSERT_FALSE(decoded.ok());
        EXPECT_FALSE(decoded.error().description.empty());
    }
}

}  // namespace
}  // namespace pelomar::osc
