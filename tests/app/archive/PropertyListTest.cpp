/*
 * Checks the binary property list reader and writer against bytes whose contents are known. Three
 * kinds of input reach parseBinaryPropertyList: a golden file from Python, damaged or shortened
 * copies of it, and small files that craft assembles where exact bytes matter. Values the
 * project's own writer can express go through buildBinaryPropertyList and back. Refusals are
 * compared by error kind, so a file turned away for a different reason than intended still fails
 * its test. validUTF8 is also called directly, apart from any file.
 */
#include "app/archive/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace pelomar::archive {
namespace {

using ListErrorKind = ArchiveError::Kind;

// Written by Python 3.11 plistlib.dumps({"a": -1, "b": [True, 1.5], "c": UID(3), "s": "é"},
// fmt=FMT_BINARY, sort_keys=True): 1-byte offsets and references.
const std::vector<std::uint8_t> kPythonGolden = {
    0x62, 0x70, 0x6C, 0x69, 0x73, 0x74, 0x30, 0x30,  // 0x00 "bplist00"
    0xD4, 0x01, 0x02, 0x03, 0x04,                    // 0x08 object 0: dictionary of 4, keys 1..4
    0x05, 0x06, 0x09, 0x0A,                          // 0x0D          values 5, 6, 9, 10
    0x51, 0x61,                                      // 0x11 object 1: "a"
    0x51, 0x62,                                      // 0x13 object 2: "b"
    0x51, 0x63,                                      // 0x15 object 3: "c"
    0x51, 0x73,                                      // 0x17 object 4: "s"
    0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 0x19 object 5: 8-byte integer -1
    0xA2, 0x07, 0x08,                                // 0x22 object 6: array [7, 8]
    0x09,                                            // 0x25 object 7: true
    0x23, 0x3F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x26 object 8: real 1.5
    0x80, 0x03,                                      // 0x2F object 9: UID 3
    0x61, 0x00, 0xE9,                                // 0x31 object 10: UTF-16 "é"
    0x08, 0x11, 0x13, 0x15, 0x17, 0x19, 0x22, 0x25, 0x26, 0x2F, 0x31,  // 0x34 offset table
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // 0x3F trailer: unused
    0x01,                                            // 0x45 offset size
    0x01,                                            // 0x46 reference size
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B,  // 0x47 object count
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x4F root object
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34,  // 0x57 offset table offset
};

// Lays out hand-made objects with 2-byte offsets, for files no writer makes.
std::vector<std::uint8_t> craft(const std::vector<std::vector<std::uint8_t>>& objects, std::uint8_t refSize = 1) {
    std::vector<std::uint8_t> bytes = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::size_t> offsets;
    for (const auto& object : objects) {
        // Recorded before the object is appended, so the first offset is 8, just after the header.
        offsets.push_back(bytes.size());
        bytes.insert(bytes.end(), object.begin(), object.end());
    }
    // The table begins where the objects end. For the single object {0x09} that is 9; the table
    // then holds 0x00 0x08, and the file is 9 + 2 + 32 = 43 bytes long.
    const std::size_t table = bytes.size();
    for (const std::size_t offset : offsets) {
        // High byte first, because the format is big-endian. Only the low 16 bits survive, so
        // every object has to start below 65536; the highest start in these tests is 40012.
        bytes.push_back(static_cast<std::uint8_t>(offset >> 8));
        bytes.push_back(static_cast<std::uint8_t>(offset));
    }
    // shift is signed so that the loop can end: after the lowest byte it becomes -8.
    auto push64 = [&](std::uint64_t v) {
        for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    // The trailer is 32 bytes: six unused, the offset size, the reference size, then three 8-byte
    // numbers. A reader finds it by counting back from the end of the file, so nothing may be
    // appended after it.
    bytes.insert(bytes.end(), 6, 0);
    bytes.push_back(2);
    bytes.push_back(refSize);
    push64(objects.size());
    // Object 0 is the root, so callers must put the outermost object first.
    push64(0);
    push64(table);
    return bytes;
}

// A round trip cannot reveal a mistake that reader and writer share. Bytes from another
// implementation can, which is why this test does not use buildBinaryPropertyList.
TEST(PropertyList, ReadsPythonWrittenFile) {
    auto parsed = parseBinaryPropertyList(kPythonGolden);
    ASSERT_TRUE(parsed.ok()) << parsed.error().errorDescription();
    const PropertyList expected(PropertyListDictionary{
        {"a", PropertyList(-1)},
        {"b", PropertyList(PropertyListArray{PropertyList(true), PropertyList(1.5)})},
        {"c", PropertyList(PropertyListUID{3})},
        {"s", PropertyList("\xC3\xA9")},
    });
    EXPECT_EQ(parsed.value(), expected);
}

// The values sit at edges of the encoding: integers around 1-, 2- and 4-byte widths and at both
// 64-bit limits, a character that needs a UTF-16 surrogate pair, and strings and data longer than
// 14, whose length no longer fits in the marker byte.
TEST(PropertyList, RoundTripsEveryKind) {
    const PropertyList original(PropertyListDictionary{
        {"integers", PropertyList(PropertyListArray{
                         std::numeric_limits<std::int64_t>::min(), -1, 0, 255, 256, 65536,
                         std::int64_t{1} << 40, std::numeric_limits<std::int64_t>::max()})},
        {"reals", PropertyList(PropertyListArray{0.5, 0.1, -0.0, 1e300, 5e-324,
                                                 std::numeric_limits<double>::infinity()})},
        {"strings", PropertyList(PropertyListArray{"", "plain", "h\xC3\xA9llo \xF0\x9F\x98\x80",
                                                   std::string(300, 'x')})},
        {"data", PropertyList(PropertyListArray{std::vector<std::uint8_t>{},
                                                std::vector<std::uint8_t>(1000, 0xAB)})},
        {"booleans", PropertyList(PropertyListArray{true, false})},
        {"uids", PropertyList(PropertyListArray{PropertyListUID{0}, PropertyListUID{70000}})},
        {"nested", PropertyList(PropertyListArray{PropertyList(PropertyListDictionary{}),
                                                  PropertyList(PropertyListArray{PropertyListArray{}})})},
    });
    const auto bytes = buildBinaryPropertyList(original);
    auto parsed = parseBinaryPropertyList(bytes);
    ASSERT_TRUE(parsed.ok()) << parsed.error().errorDescription();
    EXPECT_EQ(parsed.value(), original);
    // 0.0 == -0.0 in C++, so equality alone could miss a lost sign. The lookup goes by position:
    // "reals" is entry 1 of the dictionary and -0.0 is element 2 of its array, and both indexes
    // must follow if the literal above is reordered.
    const auto& reals = std::get<PropertyListDictionary>(parsed.value().value).at(1).value;
    EXPECT_TRUE(std::signbit(std::get<double>(std::get<PropertyListArray>(reals.value).at(2).value)));
}

// Each case overwrites one byte of the golden file, so its offset refers to the layout noted
// beside those bytes. A change to kPythonGolden means every offset here has to be worked out
// again.
TEST(PropertyList, RefusesDamagedFiles) {
    struct Case {
        std::string_view name;
        std::size_t offset;
        std::uint8_t value;
        ListErrorKind kind;
    };
    // Examples: 0x56 is the low byte of the root index, and 0x0B is one past the last of 11
    // objects, 0 to 10. At 0x23 lies the first reference of array object 6, so writing 0x06 makes
    // it contain itself. At 0x31, 0x6A announces ten UTF-16 units, 20 bytes, where only two remain
    // before the offset table.
    const Case cases[] = {
        {"magic", 0x00, 'x', ListErrorKind::notAnArchive},
        {"version", 0x07, '1', ListErrorKind::notAnArchive},
        {"offset size 0", 0x45, 0, ListErrorKind::malformed},
        {"offset size 3", 0x45, 3, ListErrorKind::malformed},
        {"reference size 0", 0x46, 0, ListErrorKind::malformed},
        {"object count 0", 0x4E, 0, ListErrorKind::malformed},
        {"object count past the table", 0x47, 0xFF, ListErrorKind::malformed},
        {"root out of range", 0x56, 0x0B, ListErrorKind::badReference},
        {"offset table past the end", 0x5E, 0x60, ListErrorKind::malformed},
        {"offset table inside the header", 0x5E, 0x02, ListErrorKind::malformed},
        {"object offset past the objects", 0x34, 0x50, ListErrorKind::malformed},
        {"object offset inside the header", 0x35, 0x03, ListErrorKind::malformed},
        {"dictionary key not a string", 0x09, 0x05, ListErrorKind::malformed},
        {"array reference out of range", 0x23, 0x0B, ListErrorKind::badReference},
        {"array holds itself", 0x23, 0x06, ListErrorKind::cycle},
        {"dictionary holds the root", 0x0D, 0x00, ListErrorKind::cycle},
        {"date marker", 0x25, 0x33, ListErrorKind::malformed},
        {"fill marker", 0x25, 0x0F, ListErrorKind::malformed},
        {"set marker", 0x22, 0xC2, ListErrorKind::malformed},
        {"unknown marker", 0x25, 0x70, ListErrorKind::malformed},
        {"integer of 32 bytes", 0x19, 0x15, ListErrorKind::malformed},
        {"real of 2 bytes", 0x26, 0x21, ListErrorKind::malformed},
        {"array length marker not an integer", 0x22, 0xAF, ListErrorKind::malformed},
        {"string past the objects", 0x31, 0x6A, ListErrorKind::malformed},
        {"UID of 3 bytes", 0x2F, 0x82, ListErrorKind::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so damage does not add up.
        auto bytes = kPythonGolden;
        bytes[c.offset] = c.value;
        auto parsed = parseBinaryPropertyList(bytes);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().kind, c.kind) << parsed.error().errorDescription();
    }
}

// The golden file has 95 bytes, so prefixes of 0 to 94 are tried. Any non-empty prefix has to be
// malformed, even one shorter than the magic; only empty input counts as notAnArchive, which the
// last check covers.
TEST(PropertyList, EveryTruncationFailsCleanly) {
    for (std::size_t size = 0; size < kPythonGolden.size(); ++size) {
        SCOPED_TRACE(size);
        auto parsed = parseBinaryPropertyList(std::span(kPythonGolden.data(), size));
        ASSERT_FALSE(parsed.ok());
        if (size >= 1) {
            EXPECT_EQ(parsed.error().kind, ListErrorKind::malformed);
        }
    }
    EXPECT_EQ(parseBinaryPropertyList({}).error().kind, ListErrorKind::notAnArchive);
}

TEST(PropertyList, RefusesNestingBeyondItsLimit) {
    // depth counts arrays, and the innermost empty one is already the first, so the loop starts at
    // 1: nested(3) is [[[]]].
    auto nested = [](std::size_t depth) {
        PropertyList value(PropertyListArray{});
        for (std::size_t i = 1; i < depth; ++i) value = PropertyList(PropertyListArray{std::move(value)});
        return buildBinaryPropertyList(value);
    };
    // The limit itself is still accepted and one level more is not. The writer has to produce both
    // files, so the limit belongs to reading.
    EXPECT_TRUE(parseBinaryPropertyList(nested(kMaxPropertyListDepth)).ok());
    auto tooDeep = parseBinaryPropertyList(nested(kMaxPropertyListDepth + 1));
    ASSERT_FALSE(tooDeep.ok());
    EXPECT_EQ(tooDeep.error().kind, ListErrorKind::tooDeep);
}

TEST(PropertyList, ReadsSharedObjectsButRefusesSharingThatMultiplies) {
    // Object i is an array holding object i + 1 twice; the last one is the integer 7.
    auto doubling = [](std::size_t levels) {
        // With two levels the objects are 0: [1, 1], 1: [2, 2] and 2: the integer 7, which expands
        // to [[7, 7], [7, 7]]. Indexes are stored in one byte, so levels must stay at or below
        // 255.
        std::vector<std::vector<std::uint8_t>> objects;
        for (std::size_t i = 0; i < levels; ++i) {
            const auto next = static_cast<std::uint8_t>(i + 1);
            objects.push_back({0xA2, next, next});
        }
        objects.push_back({0x10, 0x07});
        return craft(objects);
    };
    auto shallow = parseBinaryPropertyList(doubling(2));
    ASSERT_TRUE(shallow.ok()) << shallow.error().errorDescription();
    const PropertyList pair(PropertyListArray{7, 7});
    EXPECT_EQ(shallow.value(), PropertyList(PropertyListArray{pair, pair}));

    // 2^60 values from a few hundred bytes.
    auto exploding = parseBinaryPropertyList(doubling(60));
    // Sharing is legal and there is no cycle here, so the reader has to refuse on the amount of
    // expanded content. The expected kind is malformed, not tooDeep.
    ASSERT_FALSE(exploding.ok());
    EXPECT_EQ(exploding.error().kind, ListErrorKind::malformed);
}

TEST(PropertyList, RefusesLengthsBeyondTheFile) {
    struct Case {
        std::string_view name;
        std::vector<std::uint8_t> object;
    };
    // A low nibble of F says that the length follows as an integer object; 0x13 introduces one of
    // 8 bytes and 0x10 one of 1 byte. At 2^63, doubling the length, for key and value references
    // or for two bytes per unit, wraps to 0 in 64 bits, so a bounds check that multiplies first
    // would pass. The last case uses a 16-byte length, a width that is accepted for an integer
    // value in ReadsWideIntegersOnlyWhenTheyFit.
    const Case cases[] = {
        {"array of 2^62", {0xAF, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0, 0x01}},
        {"dictionary of 2^63", {0xDF, 0x13, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"data of 2^40", {0x4F, 0x13, 0, 0, 0x01, 0, 0, 0, 0, 0}},
        {"UTF-16 of 2^63 units", {0x6F, 0x13, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"string of 20 in 2", {0x5F, 0x10, 0x14, 'a', 'b'}},
        {"length of 16 bytes", {0x5F, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 'a'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parseBinaryPropertyList(craft({c.object}));
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().kind, ListErrorKind::malformed);
    }
}

TEST(PropertyList, ReadsKeysWithAnyCharacterButRefusesTextThatMultiplies) {
    // A dictionary whose key is UTF-16 "a", U+0000.
    auto nulKey = parseBinaryPropertyList(craft({{0xD1, 0x01, 0x02}, {0x62, 0x00, 0x61, 0x00, 0x00}, {0x09}}));
    ASSERT_TRUE(nulKey.ok()) << nulKey.error().errorDescription();
    // The explicit length 2 keeps the U+0000; without it the string would stop after "a".
    EXPECT_EQ(nulKey.value(), PropertyList(PropertyListDictionary{{std::string("a\0", 2), PropertyList(true)}}));

    // One 1000-byte text referenced 20000 times: 20 MB from a 41 kB file.
    std::vector<std::uint8_t> text = {0x5F, 0x11, 0x03, 0xE8};
    text.insert(text.end(), 1000, 'x');
    // 0x4E20 is 20000, and 0x03E8 above is 1000. References are two bytes wide here, so each
    // pushed pair 0x00 0x01 names object 1, the text.
    std::vector<std::uint8_t> array = {0xAF, 0x11, 0x4E, 0x20};
    for (int i = 0; i < 20000; ++i) {
        array.push_back(0x00);
        array.push_back(0x01);
    }
    auto copies = parseBinaryPropertyList(craft({array, text}, 2));
    ASSERT_FALSE(copies.ok());
    EXPECT_EQ(copies.error().kind, ListErrorKind::malformed);
}

TEST(PropertyList, ReadsWideIntegersOnlyWhenTheyFit) {
    // Marker 0x14 announces 16 bytes in two's complement. Fifteen 0xFF bytes and a final 0xFB make
    // -5, which fits in 64 bits although it is stored in 128.
    std::vector<std::uint8_t> minusFive(17, 0xFF);
    minusFive[0] = 0x14;
    minusFive[16] = 0xFB;
    auto parsed = parseBinaryPropertyList(craft({minusFive}));
    ASSERT_TRUE(parsed.ok()) << parsed.error().errorDescription();
    EXPECT_EQ(parsed.value(), PropertyList(-5));

    std::vector<std::uint8_t> twoTo64(17, 0x00);
    twoTo64[0] = 0x14;
    // Byte 8 is the lowest byte of the upper half, so the value is exactly 2^64. Its lower 64 bits
    // are all zero, and a reader that kept only those would return 0 instead of failing.
    twoTo64[8] = 0x01;
    auto tooLarge = parseBinaryPropertyList(craft({twoTo64}));
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_EQ(tooLarge.error().kind, ListErrorKind::invalidValue);
}

TEST(PropertyList, ReplacesInvalidUTF8InsteadOfCuttingTheText) {
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view output;
    };
    // Each invalid piece becomes one U+FFFD (EF BF BD). A sequence cut short counts once, while in
    // the overlong, surrogate and out-of-range cases the second byte cannot follow the first, so
    // every byte is replaced separately: ED A0 80 gives three.
    const Case cases[] = {
        {"valid", "a\xC3\xA9\xF0\x9F\x98\x80", "a\xC3\xA9\xF0\x9F\x98\x80"},
        {"cut sequence at the end", "ab\xC3", "ab\xEF\xBF\xBD"},
        {"lone continuation", "\x80z", "\xEF\xBF\xBDz"},
        {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validUTF8(c.input), c.output);
    }
    // The space after \xC3 is not part of the broken sequence and must survive. It also ends the
    // hex escape, which would otherwise take in the following "cd".
    auto parsed = parseBinaryPropertyList(buildBinaryPropertyList(PropertyList("ab\xC3 cd")));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value(), PropertyList("ab\xEF\xBF\xBD cd"));
}

}  // namespace
}  // namespace pelomar::archive
