/*
 * Pins down how bit flags and fixed-width text fields are encoded and read. Writing cuts a name on
 * whole user-visible characters and pads it with NULs, and reading strips the outer NULs and
 * refuses bytes that are missing or are not UTF-8. The last test joins both directions and shows
 * that a name which fits its field survives the round trip.
 */
#include "protocols/otp/ByteCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace pelomar::otp {
namespace {

// Builds the expected field without using the encoder under test. The resize only pads here, as
// the texts passed in are no longer than the width.
Bytes field(std::string_view text, std::size_t width = kNameFieldWidth) {
    Bytes bytes(text.begin(), text.end());
    bytes.resize(width, 0);
    return bytes;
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
    // A character here is what a reader sees as one, not a code point: the letter and its twenty
    // 2-byte accents make 1 + 20 * 2 = 41 bytes that must stay together.
    for (int i = 0; i < 20; ++i) longCluster += "\xCC\x81";  // 41 bytes, one character
    const std::string emoji = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // 11 bytes, one character

    struct Case { std::string_view name; std::string text; Bytes expected; };
    // The cut keeps a prefix and stops at the first character that does not fit: 29 + 3 = 32 fits,
    // 30 + 3 = 33 does not. In the long-cluster case the "tail" behind it would fit, yet the field
    // stays empty. One invalid byte also empties the whole field, including the valid letters
    // before it.
    const Case cases[] = {
        {"short ASCII name padded with NULs", "Spot Left", field("Spot Left")},
        {"31 ASCII and a 3-byte character: the character is dropped whole", ascii31 + euro, field(ascii31)},
        {"exactly 32 bytes fill the field without a NUL", ascii32, field(ascii32)},
        {"33 bytes: the last letter is cut", ascii32 + "b", field(ascii32)},
        {"29 ASCII and a 3-byte character fill the field", std::string(29, 'c') + euro,
         field(std::string(29, 'c') + euro)},
        {"30 ASCII and a 3-byte character: the character is dropped whole", std::string(30, 'c') + euro,
         field(std::string(30, 'c'))},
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

TEST(ByteCodec, ReadsFixedTextTrimmingOnlyTheOuterNULs) {
    Bytes leading = field("");
    leading[1] = 'A';
    leading[2] = 'B';
    leading[3] = 'C';
    Bytes inner = field("A");
    inner[2] = 'B';

    EXPECT_EQ(readFixedText(field("Spot Left"), 0, 32), "Spot Left");
    EXPECT_EQ(readFixedText(leading, 0, 32), "ABC");
    // The explicit length is needed because a string made from the literal alone would end at the
    // inner NUL.
    EXPECT_EQ(readFixedText(inner, 0, 32), std::string("A\0B", 3));
    EXPECT_EQ(readFixedText(field(std::string(32, 'z')), 0, 32), std::string(32, 'z'));
    EXPECT_EQ(readFixedText(field(""), 0, 32), "");
}

TEST(ByteCodec, FixedTextIsAbsentWhenCutShortOrNotUTF8) {
    Bytes cutCharacter = field(std::string(30, 'a'));
    // The first two bytes of a three-byte character fill the end of the field, so the text breaks
    // off in the middle of a character.
    cutCharacter[30] = 0xE2;
    cutCharacter[31] = 0x82;
    EXPECT_EQ(readFixedText(cutCharacter, 0, 32), std::nullopt);

    const Bytes datagram(78, 'a');
    // Offset 47 needs 47 + 32 = 79 bytes and there are 78, whereas offset 46 ends exactly at the
    // last byte.
    EXPECT_EQ(readFixedText(datagram, 47, 32), std::nullopt);
    EXPECT_EQ(readFixedText(datagram, 46, 32), std::string(32, 'a'));
}

TEST(ByteCodec, FixedWidthNamesReadBackUnchanged) {
    for (const std::string& name : {std::string("Spot Left"), std::string("Caf\xC3\xA9 \xE2\x82\xAC"), std::string(32, 'x'),
                                  std::string(29, 'x') + "\xE2\x82\xAC"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFixedText(fixedWidthData(name, 32), 0, 32), name);
    }
}

}  // namespace
}  // namespace pelomar::otp
