#include "app/archive/ArchiveTable.h"

#include "app/archive/BinaryPropertyList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace pelomar::archive {
namespace {

using ErrorKind = ArchiveError::Kind;

// What a table holds in memory, near enough.
std::size_t tableBytes(const ArchiveTable& table) {
    std::size_t bytes = table.objects.size() * sizeof(TableObject) + table.objectOfUID.size() * 4 +
                        table.fields.size() * sizeof(TableField) + table.lists.size() * sizeof(TableValue) +
                        table.data.size();
    for (std::uint32_t id = 0; id < table.texts.size(); ++id) bytes += table.texts[id].size() + 48;
    return bytes;
}

// A keyed archive laid out by hand: objects 0..9 are the top dictionary, its keys and values,
// "$null" (9), and `objects` (the "$objects" elements, as object numbers) from 6 on; `more`
// writes objects 10 on.
struct Crafted {
    std::vector<std::uint64_t> objects;  // "$objects" elements
    std::uint64_t count = 10;            // objects in the file
    std::function<void(bplist::Writer&)> more;

    std::vector<std::uint8_t> bytes() const {
        bplist::Writer out(count);
        out.beginObject();  // 0: the top
        out.dictionary(3);
        for (std::uint64_t r : {1, 2, 3, 4, 5, 6}) out.reference(r);
        out.beginObject();
        out.text("$archiver");
        out.beginObject();
        out.text("$top");
        out.beginObject();
        out.text("$objects");
        out.beginObject();
        out.text("NSKeyedArchiver");
        out.beginObject();  // 5: $top
        out.dictionary(1);
        out.reference(7);
        out.reference(8);
        out.beginObject();  // 6: $objects
        out.array(objects.size());
        for (std::uint64_t r : objects) out.reference(r);
        out.beginObject();
        out.text("root");
        out.beginObject();
        out.uid(1);
        out.beginObject();
        out.text("$null");
        if (more) more(out);
        return out.finish();
    }
};

TEST(NumberTable, KeepsTheFirstNumberOfEveryKeyThroughGrowth) {
    // Keys that differ only in their high bits, their low bits, or not at all in the low 32.
    NumberTable table;
    std::vector<std::uint64_t> keys = {0, 1, ~std::uint64_t{0}, std::uint64_t{1} << 63};
    for (std::uint64_t i = 1; i < 5000; ++i) keys.push_back(i << 40);
    for (std::uint64_t i = 2; i < 5000; ++i) keys.push_back(i * 8);
    for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(table.insert(keys[i], static_cast<std::uint32_t>(i)), i);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(table.insert(keys[i], 7), i);
        EXPECT_EQ(table.find(keys[i]), i);
    }
    EXPECT_EQ(table.size(), keys.size());
    EXPECT_FALSE(table.find(3));
    EXPECT_FALSE(NumberTable().find(0));
}

TEST(ArchiveTable, SharingInTheFileIsReadOnceHoweverOftenItIsReferred) {
    // 100,000 UIDs naming one record of 1,000 keys, whose list of 1,000 elements is shared by
    // every key: expanded, 10^8 fields and 10^9 elements from a file of under a megabyte.
    constexpr std::uint64_t kUIDs = 100000;
    constexpr std::uint64_t kKeys = 1000;
    Crafted archive;
    archive.objects.assign(kUIDs, 10);
    archive.objects.front() = 9;
    archive.count = 10 + 1 + kKeys + 2;
    archive.more = [&](bplist::Writer& out) {
        out.beginObject();  // 10: the record
        out.dictionary(kKeys);
        for (std::uint64_t k = 0; k < kKeys; ++k) out.reference(11 + k);
        for (std::uint64_t k = 0; k < kKeys; ++k) out.reference(11 + kKeys);
        for (std::uint64_t k = 0; k < kKeys; ++k) {
            out.beginObject();
            out.text("key " + std::to_string(k));
        }
        out.beginObject();  // the shared list
        out.array(kKeys);
        for (std::uint64_t k = 0; k < kKeys; ++k) out.reference(12 + kKeys);
        out.beginObject();
        out.integer(7);
    };
    const std::vector<std::uint8_t> bytes = archive.bytes();
    auto table = readKeyedArchive(bytes);
    ASSERT_TRUE(table.ok()) << table.error().errorDescription();
    EXPECT_EQ(table->uidCount(), kUIDs);
    EXPECT_EQ(table->objects.size(), 2u) << "one record for every UID that names it";
    EXPECT_EQ(table->fields.size(), kKeys);
    EXPECT_EQ(table->lists.size(), kKeys) << "one list for every key that holds it";
    EXPECT_LT(tableBytes(*table), 8 * bytes.size());
}

TEST(ArchiveTable, NestingInsideARecordIsKeptUnread) {
    // A key whose value is a list nested 100,000 deep: the reader does not descend.
    constexpr std::uint64_t kDepth = 100000;
    Crafted archive;
    archive.objects = {9, 10};
    archive.count = 10 + 3 + kDepth + 1;
    archive.more = [&](bplist::Writer& out) {
        out.beginObject();  // 10: a record {"deep": 12}
        out.dictionary(1);
        out.reference(11);
        out.reference(12);
        out.beginObject();
        out.text("deep");
        for (std::uint64_t d = 0; d <= kDepth; ++d) {
            out.beginObject();
            out.array(1);
            out.reference(13 + d);
        }
        out.beginObject();
        out.boolean(true);
    };
    auto table = readKeyedArchive(archive.bytes());
    ASSERT_TRUE(table.ok()) << table.error().errorDescription();
    const TableValue* deep = table->field(table->objects[table->objectIndex(1)], *table->texts.find("deep"));
    ASSERT_TRUE(deep);
    ASSERT_EQ(deep->kind, TableValue::Kind::list);
    EXPECT_EQ(table->elements(*deep).front().kind, TableValue::Kind::other);
}

TEST(ArchiveTable, HostileFilesFailCleanly) {
    auto patched = [](std::vector<std::uint8_t> bytes, std::size_t fromEnd, std::uint8_t value) {
        if (fromEnd <= bytes.size()) bytes[bytes.size() - fromEnd] = value;
        return bytes;
    };
    Crafted plain;
    plain.objects = {9};
    const std::vector<std::uint8_t> good = plain.bytes();
    ASSERT_TRUE(readKeyedArchive(good).ok());

    // A record of "$objects" whose value is the text "ab", its marker then made to say more.
    auto lengthened = [](std::uint8_t marker) {
        Crafted archive;
        archive.objects = {9, 10};
        archive.count = 13;
        archive.more = [](bplist::Writer& out) {
            out.beginObject();
            out.dictionary(1);
            out.reference(11);
            out.reference(12);
            out.beginObject();
            out.text("key");
            out.beginObject();
            out.text("ab");
        };
        std::vector<std::uint8_t> bytes = archive.bytes();
        const std::uint8_t text[] = {0x52, 'a', 'b'};
        auto at = std::search(bytes.begin(), bytes.end(), std::begin(text), std::end(text));
        if (at != bytes.end()) *at = marker;
        return bytes;
    };
    struct Case {
        std::string_view name;
        std::vector<std::uint8_t> bytes;
        ErrorKind kind;
    };
    const Case cases[] = {
        // The trailer's last byte is the low byte of the offset table's place.
        {"offset table past the end", patched(good, 1, 0xF0), ErrorKind::malformed},
        {"offset table inside the header", patched(good, 1, 0x02), ErrorKind::malformed},
        {"more objects than the table holds", patched(good, 17, 0xFF), ErrorKind::malformed},
        {"root past the objects", patched(good, 9, 0x0A), ErrorKind::badReference},
        {"text longer than the file", lengthened(0x5E), ErrorKind::malformed},
        {"text length that is no integer", lengthened(0x5F), ErrorKind::malformed},
        {"reference past the objects", [] {
             Crafted archive;
             archive.objects = {9, 10};
             return archive.bytes();
         }(), ErrorKind::badReference},
        // Read first as a value (data at offset 100 of the table's bytes), then named as a key.
        {"data named as a key", [] {
             Crafted archive;
             archive.objects = {9, 10};
             archive.count = 16;
             archive.more = [](bplist::Writer& out) {
                 out.beginObject();  // 10: {"a": 13, "b": 14, 14: 15}
                 out.dictionary(3);
                 for (std::uint64_t r : {11, 12, 14, 13, 14, 15}) out.reference(r);
                 out.beginObject();
                 out.text("a");
                 out.beginObject();
                 out.text("b");
                 out.beginObject();
                 out.data(std::vector<std::uint8_t>(100, 7));
                 out.beginObject();
                 out.data(std::vector<std::uint8_t>{1});
                 out.beginObject();
                 out.boolean(true);
             };
             return archive.bytes();
         }(), ErrorKind::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = readKeyedArchive(c.bytes);
        ASSERT_FALSE(table.ok());
        EXPECT_EQ(table.error().kind, c.kind) << table.error().errorDescription();
    }
}

}  // namespace
}  // namespace pelomar::archive
