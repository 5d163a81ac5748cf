#include "protocols/sacn/ByteFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/UniverseDiscoveryLayer.h"
#include "support/NameFieldCases.h"

using namespace pelomar;
using namespace pelomar::sacn;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes field(std::string_view prefix, std::size_t length = 64) {
    Bytes bytes(prefix.begin(), prefix.end());
    bytes.resize(length, 0);
    return bytes;
}

}  // namespace

TEST(ByteFields, ReadsBigEndianNumbersAndRefusesFieldsPastTheEnd) {
    const Bytes bytes{0x72, 0x58, 0x00, 0x00, 0x00, 0x04};
    EXPECT_EQ(readUInt8(bytes, 5), 0x04);
    EXPECT_EQ(readUInt16(bytes, 0), 0x7258);
    EXPECT_EQ(readUInt32(bytes, 2), 4u);
    EXPECT_EQ(readUInt16(bytes, 5), std::nullopt);  // the last byte alone
    EXPECT_EQ(readUInt32(bytes, 3), std::nullopt);
    EXPECT_EQ(readUInt8(bytes, 6), std::nullopt);
    EXPECT_EQ(readUInt8(bytes, 1000), std::nullopt);
    const Bytes empty;
    EXPECT_EQ(readUInt8(empty, 0), std::nullopt);
    EXPECT_EQ(readUInt16(empty, 0), std::nullopt);
    EXPECT_EQ(readUInt32(empty, 0), std::nullopt);
    EXPECT_EQ(readUUID(empty, 0), std::nullopt);
    EXPECT_EQ(readPaddedString(empty, 0, 1), std::nullopt);
}

TEST(ByteFields, ReadsUUIDInWireOrder) {
    Bytes bytes{0xEE};
    for (std::uint8_t i = 0; i < 16; ++i) bytes.push_back(static_cast<std::uint8_t>(0x10 + i));
    EXPECT_EQ(readUUID(bytes, 1)->toString(), "10111213-1415-1617-1819-1A1B1C1D1E1F");
    EXPECT_EQ(readUUID(bytes, 2), std::nullopt);
}

TEST(ByteFields, ReadsPaddedNames) {
    struct Case {
        std::string_view name;
        Bytes bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"letters and NUL padding", field("Desk"), "Desk"},
        {"cut at an ill-formed byte", field(std::string_view("Desk\0\xFF" "abc", 8)), "Desk"},
        {"inner NULs stay", field(std::string_view("\0a\0b", 4)), std::string("a\0b", 3)},
        {"encoded U+FFFD cuts too", field("ab\xEF\xBF\xBD" "cd"), "ab"},
        {"cut-off sequence at the end", field("ab\xC3", 3), "ab"},
        {"overlong form is ill-formed", field("ab\xC0\x80"), "ab"},
        {"surrogate is ill-formed", field("ab\xED\xA0\x80"), "ab"},
        {"multi-byte letters survive", field("Bühne ✓"), "Bühne ✓"},
        {"full width, no NUL", field(std::string(64, 'x')), std::string(64, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readPaddedString(c.bytes, 0, c.bytes.size()), c.expected);
    }
    const Bytes shifted = [] {
        Bytes b{0x01, 0x02};
        const Bytes name = field("Desk");
        b.insert(b.end(), name.begin(), name.end());
        return b;
    }();
    EXPECT_EQ(readPaddedString(shifted, 2, 64), "Desk");
    EXPECT_EQ(readPaddedString(shifted, 3, 64), std::nullopt);
}

TEST(ByteFields, PadsAndTruncatesNamesAtCharacterBoundaries) {
    EXPECT_EQ(paddedStringData("abc", 64), field("abc"));
    const std::string seventy(70, 'n');
    EXPECT_EQ(paddedStringData(seventy, 64), field(std::string(63, 'n')));
    // 62 letters and a 3-byte character: the character does not fit, two NULs follow.
    const std::string sixtyTwo(62, 'a');
    const Bytes cut = paddedStringData(sixtyTwo + "✓", 64);
    EXPECT_EQ(cut, field(sixtyTwo));
    // A first character longer than the field leaves only NULs.
    EXPECT_EQ(paddedStringData("✓", 2), Bytes(2, 0));
    EXPECT_EQ(paddedStringData("", 4), Bytes(4, 0));
}

// The device name becomes the source name of every packet the package sends: levels and
// universe discovery both carry the cut field, terminator included, and read it back.
TEST(ByteFields, SourceNamesAtTheFieldsEdgeKeepTheirTerminator) {
    for (const test::NameFieldCase& c : test::nameFieldCases(kSourceNameFieldLength)) {
        SCOPED_TRACE(c.name);
        const std::string kept = c.text.substr(0, c.kept);
        const Bytes name = paddedStringData(c.text, kSourceNameFieldLength);
        EXPECT_EQ(name, field(kept));
        const Bytes levels = buildDataFramingLayer(name, 100, 1);
        EXPECT_EQ(Bytes(levels.begin() + 6, levels.begin() + 70), field(kept));
        const Bytes discovery = buildUniverseDiscoveryFramingLayer(name);
        EXPECT_EQ(Bytes(discovery.begin() + 6, discovery.begin() + 70), field(kept));
        EXPECT_EQ(readPaddedString(levels, 6, kSourceNameFieldLength), kept);
    }
}

TEST(ByteFields, KeepsCombinedCharactersWhole) {
    // "e" + combining acute (2 bytes) is one character of 3 bytes.
    EXPECT_EQ(truncatedToUTF8Length("ae\xCC\x81", 2), "a");
    EXPECT_EQ(truncatedToUTF8Length("ae\xCC\x81", 4), "ae\xCC\x81");
    // A flag is two regional indicators (4 bytes each).
    EXPECT_EQ(truncatedToUTF8Length("x\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 6), "x");
    // Joined emoji: man, ZWJ, laptop (4 + 3 + 4 bytes).
    EXPECT_EQ(truncatedToUTF8Length("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x92\xBB", 8), "");
    // Bengali ka + virama: a mark outside the common combining blocks.
    EXPECT_EQ(truncatedToUTF8Length("\xE0\xA6\x95\xE0\xA7\x8D", 3), "");
    EXPECT_EQ(truncatedToUTF8Length("fits", 64), "fits");
    // Ill-formed input is repaired, so the field stays valid UTF-8.
    EXPECT_EQ(truncatedToUTF8Length("a\xFF", 64), "a\xEF\xBF\xBD");
}
