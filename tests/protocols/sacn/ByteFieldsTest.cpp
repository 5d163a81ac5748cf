/*
 * Checks the fixed-width name fields of sACN packets in both directions. paddedStringData cuts a
 * name at a character boundary, repairs ill-formed UTF-8 and fills up with NULs; readPaddedString
 * takes the text out again and stops at the first ill-formed byte or U+FFFD. One test also sends
 * names through the data and universe discovery framing layers, to see that the field arrives
 * there unaltered.
 */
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

using FieldBytes = std::vector<std::uint8_t>;

// Pads with NULs up to length. A longer prefix would be cut here without a NUL at the end, so
// expected values have to fit.
FieldBytes field(std::string_view prefix, std::size_t length = 64) {
    FieldBytes bytes(prefix.begin(), prefix.end());
    bytes.resize(length, 0);
    return bytes;
}

}  // namespace

TEST(ByteFields, ReadsPaddedNames) {
    struct Case {
        std::string_view name;
        FieldBytes bytes;
        std::string expected;
    };
    // Literals with a NUL inside need an explicit length, since a string_view made from a bare
    // literal ends at the first NUL. The 8 in the second case covers Desk, NUL, 0xFF, a and b.
    // That literal is split after \xFF because the hex escape would otherwise swallow the letters
    // behind it.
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
    const FieldBytes shifted = [] {
        FieldBytes b{0x01, 0x02};
        const FieldBytes name = field("Desk");
        b.insert(b.end(), name.begin(), name.end());
        return b;
    }();
    // The buffer has 66 bytes. 2 + 64 just fits, while 3 + 64 = 67 runs past the end and gives
    // nullopt, not a shorter name.
    EXPECT_EQ(readPaddedString(shifted, 2, 64), "Desk");
    EXPECT_EQ(readPaddedString(shifted, 3, 64), std::nullopt);
}

TEST(ByteFields, PadsAndTruncatesNamesAtCharacterBoundaries) {
    EXPECT_EQ(paddedStringData("abc", 64), field("abc"));
    const std::string seventy(70, 'n');
    // The last byte is kept for a NUL, so 63 of the 70 letters stay.
    EXPECT_EQ(paddedStringData(seventy, 64), field(std::string(63, 'n')));
    // 62 letters and a 3-byte character: the character does not fit, two NULs follow.
    const std::string sixtyTwo(62, 'a');
    const FieldBytes cut = paddedStringData(sixtyTwo + "✓", 64);
    EXPECT_EQ(cut, field(sixtyTwo));
    // A first character longer than the field leaves only NULs.
    EXPECT_EQ(paddedStringData("✓", 2), FieldBytes(2, 0));
    EXPECT_EQ(paddedStringData("", 4), FieldBytes(4, 0));
}

// The device name becomes the source name of every packet the package sends: levels and
// universe discovery both carry the cut field, terminator included, and read it back.
TEST(ByteFields, SourceNamesAtTheFieldsEdgeKeepTheirTerminator) {
    for (const test::NameFieldCase& c : test::nameFieldCases(kSourceNameFieldLength)) {
        SCOPED_TRACE(c.name);
        const std::string kept = c.text.substr(0, c.kept);
        const FieldBytes name = paddedStringData(c.text, kSourceNameFieldLength);
        EXPECT_EQ(name, field(kept));
        // In both layers the name starts at byte 6, and its 64 bytes end before byte 70.
        const FieldBytes levels = buildDataFramingLayer(name, 100, 1);
        EXPECT_EQ(FieldBytes(levels.begin() + 6, levels.begin() + 70), field(kept));
        const FieldBytes discovery = buildUniverseDiscoveryFramingLayer(name);
        EXPECT_EQ(FieldBytes(discovery.begin() + 6, discovery.begin() + 70), field(kept));
        EXPECT_EQ(readPaddedString(levels, 6, kSourceNameFieldLength), kept);
    }
}

TEST(ByteFields, IllFormedNamesAreRepairedSoTheFieldStaysUTF8) {
    // The stray 0xFF becomes the three bytes of U+FFFD. Reading cuts at that character, so the
    // name comes back as "a".
    EXPECT_EQ(paddedStringData("a\xFF", 8), field("a\xEF\xBF\xBD", 8));
    EXPECT_EQ(readPaddedString(paddedStringData("a\xFF", 8), 0, 8), "a");
    EXPECT_EQ(readPaddedString(FieldBytes{}, 0, 1), std::nullopt);
}
