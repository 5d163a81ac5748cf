#include "protocols/otp/ByteCodec.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace pelomar::otp {
namespace {

Bytes field(std::string_view text, std::size_t width = kNameFieldWidth) {
    Bytes bytes(text.begin(), text.end());
    bytes.resize(width, 0);
    return bytes;
}

TEST(ByteCodec, ReadsBigEndianFieldsAndNothingPastTheEnd) {
    const Bytes bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0xFF, 0xFF, 0xEC};
    EXPECT_EQ(readUInt8(bytes, 0), 0x01);
    EXPECT_EQ(readUInt16(bytes, 0), 0x0102);
    EXPECT_EQ(readUInt32(bytes, 0), 0x01020304u);
    EXPECT_EQ(readUInt64(bytes, 0), 0x0102030405060708ull);
    EXPECT_EQ(readInt32(bytes, 8), -20);
    EXPECT_EQ(readUInt32(bytes, 8), 0xFFFFFFECu);

    EXPECT_EQ(readUInt8(bytes, 12), std::nullopt);
    EXPECT_EQ(readUInt16(bytes, 11), std::nullopt);
    EXPECT_EQ(readUInt32(bytes, 9), std::nullopt);
    EXPECT_EQ(readUInt64(bytes, 5), std::nullopt);
    EXPECT_EQ(readUInt16(bytes, static_cast<std::size_t>(-1)), std::nullopt);
}

TEST(ByteCodec, ReadsAUUIDInItsOwnByteOrderOnlyWhenAllSixteenBytesAreThere) {
    Bytes bytes = {0xAA};
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 0x11));
    const auto uuid = readUUID(bytes, 1);
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuid->toString(), "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_EQ(readUUID(bytes, 2), std::nullopt);  // 15 bytes from there
}

TEST(ByteCodec, WritesBigEndianFieldsInOrder) {
    Bytes bytes;
    appendUInt8(bytes, 0x01);
    appendUInt16(bytes, 0x0203);
    appendUInt32(bytes, 0x04050607);
    appendInt32(bytes, -20);
    appendUInt64(bytes, 0x08090A0B0C0D0E0Full);
    appendUUID(bytes, *Uuid::fromString("00112233-4455-6677-8899-aabbccddeeff"));
    const Bytes expected = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xFF, 0xFF, 0xFF, 0xEC,
                            0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x00, 0x11, 0x22,
                            0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD,
                            0xEE, 0xFF};
    EXPECT_EQ(bytes, expected);
}

TEST(ByteCodec, PatchesFieldsInPlaceAndRefusesOffsetsPastTheEnd) {
    Bytes bytes(6, 0);
    writeUInt16(bytes, 0, 0x0102);
    writeUInt32(bytes, 2, 0x03040506);
    EXPECT_EQ(bytes, (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
    EXPECT_THROW(writeUInt16(bytes, 5, 0), std::out_of_range);
    EXPECT_THROW(writeUInt32(bytes, 3, 0), std::out_of_range);
}

TEST(ByteCodec, BitFlagsNumberBitsFromTheLeastSignificant) {
    const auto high = bitFlags(0x80);
    const auto low = bitFlags(0x01);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(high[i], i == 7) << i;
        EXPECT_EQ(low[i], i == 0) << i;
    }
}

TEST(ByteCodec, FixedWidthNamesAreCutOnWholeCharacters) {
    const std::string ascii31(31, 'a');
    const std::string ascii32(32, 'b');
    const std::string euro = "\xE2\x82\xAC";  // 3 bytes
    std::string longCluster = "a";
    for (int i = 0; i < 20; ++i) longCluster += "\xCC\x81";  // 41 bytes, one character
    const std::string emoji = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // 11 bytes, one character

    struct Case { std::string_view name; std::string text; Bytes expected; };
    const Case cases[] = {
        {"short ASCII name padded with NULs", "Spot Left", field("Spot Left")},
        {"31 ASCII and a 3-byte character: the character is dropped whole", ascii31 + euro, field(ascii31)},
        {"32 bytes: the last letter gives way to the terminator", ascii32, field(std::string(31, 'b'))},
        {"28 ASCII and a 3-byte character fill the room before the terminator", std::string(28, 'c') + euro,
         field(std::string(28, 'c') + euro)},
        {"29 ASCII and a 3-byte character: the character is dropped whole", std::string(29, 'c') + euro,
         field(std::string(29, 'c'))},
        {"first character longer than the field", longCluster + "tail", field("")},
        {"emoji sequence kept whole or dropped whole", std::string(25, 'd') + emoji, field(std::string(25, 'd'))},
        {"not UTF-8", "ab\xFF", field("")},
        {"empty", "", field("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fixedWidthData(c.text, kNameFieldWidth), c.expected);
    }
}

TEST(ByteCodec, TruncatedUTF8KeepsTheLongestWholePrefix) {
    EXPECT_EQ(truncatedUTF8("e\xCC\x81" "e\xCC\x81", 4), "e\xCC\x81");
    EXPECT_EQ(truncatedUTF8("abc", 3), "abc");
    EXPECT_EQ(truncatedUTF8("abc", 0), "");
}

TEST(ByteCodec, ReadsFixedTextTrimmingOnlyTheOuterNULs) {
    Bytes leading = field("");
    leading[1] = 'A';
    leading[2] = 'B';
    leading[3] = 'C';
    Bytes inner = field("A");
    inner[2] = 'B';

    EXPECT_EQ(readFixedText(field("Spot Left"), 32, 0), "Spot Left");
    EXPECT_EQ(readFixedText(leading, 32, 0), "ABC");
    EXPECT_EQ(readFixedText(inner, 32, 0), std::string("A\0B", 3));
    EXPECT_EQ(readFixedText(field(std::string(32, 'z')), 32, 0), std::string(32, 'z'));
    EXPECT_EQ(readFixedText(field(""), 32, 0), "");
}

TEST(ByteCodec, FixedTextIsAbsentWhenCutShortOrNotUTF8) {
    Bytes cutCharacter = field(std::string(30, 'a'));
    cutCharacter[30] = 0xE2;
    cutCharacter[31] = 0x82;
    EXPECT_EQ(readFixedText(cutCharacter, 32, 0), std::nullopt);

    const Bytes datagram(78, 'a');
    EXPECT_EQ(readFixedText(datagram, 32, 47), std::nullopt);
    EXPECT_EQ(readFixedText(datagram, 32, 46), std::string(32, 'a'));
}

TEST(ByteCodec, FixedWidthNamesReadBackUnchanged) {
    for (const std::string& name : {std::string("Spot Left"), std::string("Caf\xC3\xA9 \xE2\x82\xAC"), std::string(31, 'x')}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFixedText(fixedWidthData(name, 32), 32, 0), name);
    }
}

}  // namespace
}  // namespace pelomar::otp
