#pragma once

#include "app/archive/ArchiveError.h"
#include "app/archive/ByteSink.h"
#include "app/base/Result.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// A keyed archive as one flat table: what the archiver fills, the writer turns into bytes
// in one pass, and the reader makes from bytes in one pass. Used only inside this folder.
namespace pelomar::archive {

// A value of a record's key, an element of a list stored in a record, or the contents of
// an object of "$objects" that is not a record.
struct TableValue {
    enum class Kind : std::uint8_t { boolean, integer, real, uid, text, data, list, record, other };
    Kind kind = Kind::other;
    // The value in two halves, so that a value takes 12 bytes and a record's field 16: the
    // reader keeps one for every key of every record. Boolean (0 or 1), integer (two's
    // complement), real (its bits), UID and text id (low half) are the value's bits; data
    // is its offset in ArchiveTable::data and its bytes, a list its first element in
    // ArchiveTable::lists and its elements.
    std::uint32_t low = 0;
    std::uint32_t high = 0;

    static TableValue fromBits(Kind kind, std::uint64_t bits) {
        return {kind, static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
    }
    static TableValue boolean(bool value) { return {Kind::boolean, value ? 1u : 0u, 0}; }
    static TableValue integer(std::int64_t value) { return fromBits(Kind::integer, static_cast<std::uint64_t>(value)); }
    static TableValue real(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof value);
        return fromBits(Kind::real, bits);
    }
    static TableValue uid(std::uint32_t value) { return {Kind::uid, value, 0}; }
    static TableValue text(std::uint32_t id) { return {Kind::text, id, 0}; }
    static TableValue data(std::uint32_t offset, std::uint32_t size) { return {Kind::data, offset, size}; }
    static TableValue list(std::uint32_t first, std::uint32_t size) { return {Kind::list, first, size}; }

    std::uint64_t bits() const { return (std::uint64_t{high} << 32) | low; }
    std::int64_t asInteger() const { return static_cast<std::int64_t>(bits()); }
    double asReal() const {
        const std::uint64_t raw = bits();
        double value = 0;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    bool asBoolean() const { return low != 0; }
    std::uint32_t asUID() const { return low; }
    std::uint32_t textID() const { return low; }
    std::uint32_t offset() const { return low; }  // data, list
    std::uint32_t size() const { return high; }   // data, list
};

struct TableField {
    std::uint32_t key = 0;  // text id
    TableValue value;
};
static_assert(sizeof(TableField) == 16, "a field of every record is kept: its size is the table's");

// One object of "$objects". A record (value.kind record) has a class reference and its
// keys; every other object is its value.
struct TableObject {
    static constexpr std::uint32_t kNoClass = 0xFFFFFFFF;   // no "$class" key
    static constexpr std::uint32_t kBadClass = 0xFFFFFFFE;  // "$class" that is not a UID of an object

    TableValue value;
    std::uint32_t classReference = kNoClass;
    std::uint32_t firstField = 0;
    std::uint32_t fieldCount = 0;
};

// The texts of an archive, each stored once: equal texts have equal ids.
class TextTable {
public:
    // The texts every archive uses, under these ids in every table.
    enum WellKnown : std::uint32_t {
        kNull,           // "$null"
        kClass,          // "$class"
        kClassName,      // "$classname"
        kClasses,        // "$classes"
        kElements,       // "NS.objects"
        kKeys,           // "NS.keys"
        kUUIDBytes,      // "NS.uuidbytes"
        kStringContents, // "NS.string"
        kDataContents,   // "NS.data"
        kVersion,        // "$version"
        kArchiver,       // "$archiver"
        kTop,            // "$top"
        kObjects,        // "$objects"
        kRoot,           // "root"
        kArchiverName,   // "NSKeyedArchiver"
        kWellKnownCount
    };

    TextTable();
    TextTable(const TextTable&) = delete;
    TextTable& operator=(const TextTable&) = delete;
    // The blocks move with the table; the one emptied holds nothing, not half a block.
    TextTable(TextTable&& other) noexcept { *this = std::move(other); }
    TextTable& operator=(TextTable&& other) noexcept {
        blocks_ = std::move(other.blocks_);
        free_ = std::exchange(other.free_, nullptr);
        left_ = std::exchange(other.left_, 0);
        views_ = std::move(other.views_);
        places_ = std::move(other.places_);
        other.blocks_.clear();
        other.views_.clear();
        other.places_.clear();
        return *this;
    }

    std::uint32_t intern(std::string_view text);
    std::optional<std::uint32_t> find(std::string_view text) const;
    std::string_view operator[](std::uint32_t id) const { return views_[id]; }
    std::size_t size() const { return views_.size(); }

private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
    static std::uint32_t hashOf(std::string_view text);
    // Where `text` is, or the empty place where it would go.
    std::size_t placeOf(std::string_view text, std::uint32_t hash) const;
    std::string_view store(std::string_view text);
    void grow();

    // The texts themselves, packed into blocks that never move, so the views stay valid.
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
    std::vector<std::string_view> views_;  // by id: decoders compare keys with them at every read
    // Open addressing, each place the text's hash (high half) and id (low half): a look-up
    // reads one place and, only when the hashes agree, the text.
    std::vector<std::uint64_t> places_;
};

// Keys are short and compared at every read and write: a word at a time, without a call.
inline bool sameText(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const auto word = [](const char* p) {
        std::uint64_t value = 0;
        std::memcpy(&value, p, sizeof value);
        return value;
    };
    const auto halfWord = [](const char* p) {
        std::uint32_t value = 0;
        std::memcpy(&value, p, sizeof value);
        return value;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            if (word(a.data() + i) != word(b.data() + i)) return false;
        }
        return word(a.data() + n - 8) == word(b.data() + n - 8);  // the last word, overlapping
    }
    if (n >= 4) return halfWord(a.data()) == halfWord(b.data()) && halfWord(a.data() + n - 4) == halfWord(b.data() + n - 4);
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Coders pass their keys as literals: an address and length seen before name the same text
// again, found without hashing (and checked against the text, as a buffer may be reused).
// Two places for each address, the newer first, so that two keys of one record that meet
// there do not push each other out at every object.
class KeyCache {
public:
    std::optional<std::uint32_t> find(std::string_view key, const TextTable& texts) const {
        const std::size_t first = slot(key);
        for (const std::size_t place : {first, first + 1}) {
            const Entry& entry = entries_[place];
            if (entry.data == key.data() && entry.size == key.size() && sameText(texts[entry.id], key)) return entry.id;
        }
        return std::nullopt;
    }
    void remember(std::string_view key, std::uint32_t id) {
        const std::size_t first = slot(key);
        entries_[first + 1] = entries_[first];
        entries_[first] = {key.data(), key.size(), id};
    }

private:
    struct Entry {
        const char* data = nullptr;
        std::size_t size = 0;
        std::uint32_t id = 0;
    };
    static constexpr unsigned kPlaceBits = 10;
    // The first of the two places.
    static std::size_t slot(std::string_view key) {
        const auto address = reinterpret_cast<std::uintptr_t>(key.data()) + key.size();
        return static_cast<std::size_t>((std::uint64_t{address} * 0x9E3779B97F4A7C15ull) >> (64 - kPlaceBits)) & ~std::size_t{1};
    }
    std::array<Entry, std::size_t{1} << kPlaceBits> entries_{};
};

// Numbers by a 64-bit key (a value's bits, an object's address) in one flat table: the
// writers look one up for nearly every value and object of a show, hundreds of thousands.
class NumberTable {
public:
    std::optional<std::uint32_t> find(std::uint64_t key) const;
    // The number stored under `key`, or `number`, stored now.
    std::uint32_t insert(std::uint64_t key, std::uint32_t number);
    std::size_t size() const { return size_; }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    // A key and its number side by side: a look-up in a large table costs one cache miss.
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t number = kEmpty;  // kEmpty where no key is
    };
    std::size_t slotOf(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void grow();

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
    unsigned shift_ = 64;
};

struct ArchiveTable {
    TextTable texts;
    std::vector<TableObject> objects;
    // Read archives only: the object each UID names (a file may give one object several
    // UIDs). Empty when UIDs are object indexes.
    std::vector<std::uint32_t> objectOfUID;
    std::vector<TableField> fields;
    std::vector<TableValue> lists;
    std::vector<std::uint8_t> data;
    TableValue root;  // "$top" "root"

    std::size_t uidCount() const { return objectOfUID.empty() ? objects.size() : objectOfUID.size(); }
    // The object index of a UID below uidCount().
    std::uint32_t objectIndex(std::uint32_t uid) const { return objectOfUID.empty() ? uid : objectOfUID[uid]; }
    std::span<const TableField> fieldsOf(const TableObject& object) const {
        return {fields.data() + object.firstField, object.fieldCount};
    }
    std::span<const TableValue> elements(const TableValue& list) const { return {lists.data() + list.offset(), list.size()}; }
    std::span<const std::uint8_t> bytes(const TableValue& value) const { return {data.data() + value.offset(), value.size()}; }
    std::string_view text(const TableValue& value) const { return texts[value.textID()]; }
    // The first value stored under a key of a record.
    const TableValue* field(const TableObject& record, std::uint32_t key) const;
};

// The sizes of the largest table made or read in this process. A show is saved again and
// again at about the same size, the first time right after it was read, so a new table
// reserves these once instead of growing step by step (each step a copy into memory never
// touched before). Reserving more than is used costs address space, not memory.
struct TableSizes {
    std::size_t objects = 0;
    std::size_t fields = 0;
    std::size_t lists = 0;
};
TableSizes largestTableSizes();
void noteTableSizes(const ArchiveTable& table);

// "$archiver" "NSKeyedArchiver", "$version" 100000, "$top" {"root": table.root}, "$objects"
// the objects in UID order. Objects are numbered breadth first and equal scalars and texts
// stored once, so a table read from a file we wrote writes that file again byte for byte.
std::vector<std::uint8_t> writeKeyedArchive(const ArchiveTable& table);
// The same, emptying the table's fields and lists as soon as they are numbered.
std::vector<std::uint8_t> writeKeyedArchive(ArchiveTable&& table);
// The same bytes handed to `sink` piece by piece, never all held at once.
void writeKeyedArchive(ArchiveTable&& table, const ByteSink& sink);

// Reads the layout above. Every size, count and offset is checked against the file, and
// each object of the file is read once however often it is referred to, so the table never
// holds more than a few times the file's size.
Result<ArchiveTable, ArchiveError> readKeyedArchive(std::span<const std::uint8_t> bytes);

}  // namespace pelomar::archive
