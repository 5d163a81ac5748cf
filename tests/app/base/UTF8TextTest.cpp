/*
 * Checks UTF-8 validation, splitting into user-perceived characters, truncation to a byte limit,
 * repair of ill-formed bytes and trimming of outer NULs. A small helper walks a text from boundary
 * to boundary, so the splitting tests can compare whole lists of clusters. Lengths and offsets
 * count bytes, while cuts have to fall between whole characters.
 */
#include "app/base/UTF8Text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace pelomar {
namespace {

std::vector<std::string> clusters(std::string_view text) {
    std::vector<std::string> result;
    // The walk ends only if each boundary lies beyond the offset it was asked from, even at an
    // invalid byte: a, 0xFF, b gives offsets 0, 1, 2 and 3.
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t next = nextGraphemeClusterBoundary(text, offset);
        result.emplace_back(text.substr(offset, next - offset));
        offset = next;
    }
    return result;
}

TEST(UTF8Text, RejectsIllFormedSequences) {
    struct Case { std::string_view name; std::string text; bool valid; };
    // Some literals are split because a hex escape would swallow a following letter such as f. In
    // the case across a word, "Stage l" takes seven bytes, so the two-byte character starts at
    // index 7 and ends at index 8, over the eight-byte border.
    const Case cases[] = {
        {"ascii", "Spot 1", true},
        {"two-byte", "\xC3\xA9", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"lone continuation", "\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut three-byte", "\xE2\x82", false},
        // Past eight bytes of ASCII, which are skipped a word at a time.
        {"long ascii", "Spot 1 on the stage left", true},
        {"two-byte across a word", "Stage l\xC3\xA9" "ft of centre", true},
        {"lone continuation after a word", "Stage le\x80", false},
        {"cut three-byte after a word", "Stage le\xE2\x82", false},
        {"ill-formed after two words", "Spot 1 on stage \xC0\xAF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidUTF8(c.text), c.valid);
    }
}

TEST(UTF8Text, KeepsEachUserPerceivedCharacterWhole) {
    struct Case { std::string_view name; std::string text; std::vector<std::string> expected; };
    // Four regional indicators of four bytes each must split into two flags of eight bytes, not
    // into one run or four pieces.
    const Case cases[] = {
        {"letters", "ab", {"a", "b"}},
        {"combining acute", "e\xCC\x81x", {"e\xCC\x81", "x"}},
        {"CR LF stays together", "\r\na", {"\r\n", "a"}},
        {"family emoji joined by ZWJ", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!",
         {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "!"}},
        {"skin tone modifier", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}},
        {"flags pair up", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
         {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"}},
        {"Hangul jamo L V T", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"}},
        {"Hangul syllables", "\xEA\xB0\x80\xEA\xB0\x81", {"\xEA\xB0\x80", "\xEA\xB0\x81"}},
        {"invalid byte alone", "a\xFF" "b", {"a", "\xFF", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clusters(c.text), c.expected);
    }
}

TEST(UTF8Text, TruncatesToWholeCharacters) {
    // "e" + combining acute (2 bytes) is one character of 3 bytes.
    EXPECT_EQ(truncatedToUTF8Length("ae\xCC\x81", 2), "a");
    EXPECT_EQ(truncatedToUTF8Length("ae\xCC\x81", 4), "ae\xCC\x81");
    // Each character takes three bytes, so a limit of 4 holds the first and a single byte of the
    // second. The cut falls back to 3.
    EXPECT_EQ(truncatedToUTF8Length("e\xCC\x81" "e\xCC\x81", 4), "e\xCC\x81");
    // A flag is two regional indicators (4 bytes each).
    EXPECT_EQ(truncatedToUTF8Length("x\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 6), "x");
    // Joined emoji: man, ZWJ, laptop (4 + 3 + 4 bytes).
    EXPECT_EQ(truncatedToUTF8Length("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x92\xBB", 8), "");
    // Bengali ka + virama: a mark outside the common combining blocks.
    EXPECT_EQ(truncatedToUTF8Length("\xE0\xA6\x95\xE0\xA7\x8D", 3), "");
    EXPECT_EQ(truncatedToUTF8Length("abc", 3), "abc");
    EXPECT_EQ(truncatedToUTF8Length("abc", 0), "");
}

TEST(UTF8Text, RepairsEachIllFormedByteAndTrimsOuterNULs) {
    EXPECT_EQ(repairedUTF8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // Both bytes of the cut sequence are replaced one by one, so two bytes become two U+FFFD
    // characters, six bytes in all.
    EXPECT_EQ(repairedUTF8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(repairedUTF8("\xC3\xA9"), "\xC3\xA9");
    // The length is given because a view built from a plain literal would stop at the first NUL.
    // Of six bytes, three remain: the NUL between a and b is kept.
    EXPECT_EQ(trimmedNULs(std::string_view("\0\0a\0b\0", 6)), std::string_view("a\0b", 3));
    EXPECT_EQ(trimmedNULs(std::string_view("\0\0", 2)), "");
    const std::uint8_t bytes[] = {'o', 'k', 0xFF};
    EXPECT_EQ(utf8Text(std::span(bytes, 2)), "ok");
    // The whole array includes 0xFF, so the answer is no text at all, not a repaired one.
    EXPECT_EQ(utf8Text(bytes), std::nullopt);
}

}  // namespace
}  // namespace pelomar
