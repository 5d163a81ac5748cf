/*
 * Converts between the bytes of a keyed archive and a flat ArchiveTable, where texts are ids, and
 * records and lists are ranges of shared vectors. Reading checks the archiver's own entries, then
 * turns each entry of "$objects" into a table object. Writing first numbers the objects and
 * collects their references, then emits them in that same order, so numbering must be complete
 * before any output. TextTable and NumberTable supply the hash lookups that give equal texts and
 * equal numbers a single id.
 */
#include "app/archive/ArchiveTable.h"

#include "app/archive/ArchiveFormat.h"
#include "app/archive/BinaryPropertyList.h"
#include "app/base/LargePages.h"

#include <algorithm>
#include <bit>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace pelomar::archive {

namespace {

// Marks an entry of the number and memo vectors below that has not been assigned yet.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

ArchiveError tableError(ArchiveError::Kind kind, std::string detail) {
    return {kind, std::move(detail)};
}

}  // namespace

TextTable::TextTable() {
    static constexpr std::string_view kWellKnown[kWellKnownCount] = {
        format::kNull, "$class", "$classname", "$classes", "NS.objects", "NS.keys", "NS.uuidbytes", "NS.string",
        "NS.data", "$version", "$archiver", "$top", "$objects", "root", format::kArchiverName,
    };
    // A text's id is its position in this list ("$null" gets 0, "$class" 1), so the order must
    // agree with the id constants such as kClass and kRoot that the reader and writer compare
    // against.
    for (std::string_view text : kWellKnown) intern(text);
}

std::uint32_t TextTable::hashOf(std::string_view text) {
    const std::size_t hash = std::hash<std::string_view>{}(text);
    // Folds the upper half into the lower, so that both halves of the hash affect the result.
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// Returns the place that holds the text, or the empty place where it belongs. The capacity is a
// power of two, so the mask acts as a modulo: with 64 places a hash of 130 starts at 2, then tries
// 3, 4 and so on, wrapping at the end. At least one place must be empty, or the search for an
// absent text would not end.
std::size_t TextTable::placeOf(std::string_view text, std::uint32_t hash) const {
    const std::size_t mask = places_.size() - 1;
    for (std::size_t place = hash & mask;; place = (place + 1) & mask) {
        const std::uint64_t entry = places_[place];
        if (entry == kEmpty) return place;
        // An entry keeps the hash in its upper 32 bits and the id in its lower 32. Comparing
        // hashes first avoids a text comparison when they differ.
        if (static_cast<std::uint32_t>(entry >> 32) == hash && sameText(views_[static_cast<std::uint32_t>(entry)], text)) {
            return place;
        }
    }
}

// Returns the text's id, adding the text on first sight; ids count up from 0 and survive growth.
// With 64 places, 32 texts fit: the 33rd makes 2 * 33 = 66 exceed 64 and doubles the table.
// Growing comes before the probe because it moves the places.
std::uint32_t TextTable::intern(std::string_view text) {
    // At most half full, so that a probe ends soon.
    if (2 * (views_.size() + 1) > places_.size()) grow();
    const std::uint32_t hash = hashOf(text);
    const std::size_t place = placeOf(text, hash);
    if (places_[place] != kEmpty) return static_cast<std::uint32_t>(places_[place]);
    // The largest id given out is 0xFFFFFFFE, which leaves kNone free as a marker.
    if (views_.size() >= 0xFFFFFFFFu) throw std::length_error("TextTable: too many texts");
    const auto id = static_cast<std::uint32_t>(views_.size());
    // The table keeps its own copy, so the caller's text may go away afterwards.
    views_.push_back(store(text));
    places_[place] = (std::uint64_t{hash} << 32) | id;
    return id;
}

std::optional<std::uint32_t> TextTable::find(std::string_view text) const {
    // Without places the mask would wrap around from 0 - 1 and the probe would read outside the
    // vector.
    if (places_.empty()) return std::nullopt;
    const std::uint64_t entry = places_[placeOf(text, hashOf(text))];
    if (entry == kEmpty) return std::nullopt;
    return static_cast<std::uint32_t>(entry);
}

// Copies the text into memory that stays put when blocks_ grows, so earlier views remain valid. A
// text that does not fit the current block gets its own when it is over 16,384 bytes; a smaller
// one opens a new shared block, and the rest of the old one is left unused.
std::string_view TextTable::store(std::string_view text) {
    constexpr std::size_t kBlockSize = 64 * 1024;
    if (text.size() > left_) {
        // A text larger than a block gets one of its own; the current block stays in use.
        if (text.size() > kBlockSize / 4) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size() + 1));
            std::memcpy(blocks_.back().get(), text.data(), text.size());
            return {blocks_.back().get(), text.size()};
        }
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
        free_ = blocks_.back().get();
        left_ = kBlockSize;
    }
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(free_, text.data(), text.size());
    const std::string_view stored(free_, text.size());
    free_ += text.size();
    left_ -= text.size();
    return stored;
}

// Rebuilds the places from views_, which leaves ids and stored texts untouched. The texts are
// known to differ from one another, so the first empty place will do and no text is compared.
void TextTable::grow() {
    const std::size_t capacity = places_.empty() ? 64 : places_.size() * 2;
    places_.assign(capacity, kEmpty);
    const std::size_t mask = capacity - 1;
    for (std::uint32_t id = 0; id < views_.size(); ++id) {
        const std::uint32_t hash = hashOf(views_[id]);
        std::size_t place = hash & mask;
        while (places_[place] != kEmpty) place = (place + 1) & mask;
        places_[place] = (std::uint64_t{hash} << 32) | id;
    }
}

std::optional<std::uint32_t> NumberTable::find(std::uint64_t key) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = slotOf(key);; slot = (slot + 1) & mask) {
        const Slot& entry = slots_[slot];
        // insert fills the first empty slot on this same path, so meeting one proves that the key
        // is absent.
        if (entry.number == kEmpty) return std::nullopt;
        if (entry.key == key) return entry.number;
    }
}

// Returns the number already kept for the key, or stores and returns the given one; a caller
// learns which by comparing. Of 64 slots 44 can be filled: the 45th entry makes 450 exceed 448 and
// doubles the table.
std::uint32_t NumberTable::insert(std::uint64_t key, std::uint32_t number) {
    // A slot whose number is kEmpty counts as free, so that number cannot be stored.
    if (number == kEmpty) throw std::length_error("NumberTable: number out of range");
    // At most 70 % full, so that a probe ends soon.
    if ((size_ + 1) * 10 > slots_.size() * 7) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = slotOf(key);; slot = (slot + 1) & mask) {
        Slot& entry = slots_[slot];
        if (entry.number == kEmpty) {
            entry = {key, number};
            ++size_;
            return number;
        }
        if (entry.key == key) return entry.number;
    }
}

void NumberTable::grow() {
    const std::size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
    std::vector<Slot> old(capacity);
    // After the swap slots_ holds the new, larger vector and old holds the entries to put back.
    old.swap(slots_);
    // Leaves just enough top bits to index the slots: for 64 slots the shift is 64 - 6 = 58, and a
    // 64-bit value shifted by 58 lies in 0 to 63. It must be set before the entries go back in,
    // since their slots depend on the capacity.
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    // insert counts the entries again as they return.
    size_ = 0;
    for (const Slot& entry : old) {
        if (entry.number != kEmpty) insert(entry.key, entry.number);
    }
}

namespace {

// Maxima over the whole process. Each is raised on its own, so the three may stem from different
// archives.
struct LargestSizes {
    std::atomic<std::size_t> objects{0};
    std::atomic<std::size_t> fields{0};
    std::atomic<std::size_t> lists{0};
};

LargestSizes& largestSizes() {
    static LargestSizes sizes;
    return sizes;
}

// Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once this
// size is stored or another thread has stored one at least as large. Relaxed order is enough
// because the counter guards no other data.
void raise(std::atomic<std::size_t>& largest, std::size_t size) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (seen < size && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

}  // namespace

TableSizes largestTableSizes() {
    const LargestSizes& sizes = largestSizes();
    return {sizes.objects.load(std::memory_order_relaxed), sizes.fields.load(std::memory_order_relaxed),
            sizes.lists.load(std::memory_order_relaxed)};
}

void noteTableSizes(const ArchiveTable& table) {
    LargestSizes& sizes = largestSizes();
    raise(sizes.objects, table.objects.size());
    raise(sizes.fields, table.fields.size());
    raise(sizes.lists, table.lists.size());
}

// Searches the record's fields in order. The pointer leads into the table and is good only while
// its fields stay in place. In a table from the reader "$class" is not found here, because it is
// kept in classReference.
const TableValue* ArchiveTable::field(const TableObject& record, std::uint32_t key) const {
    for (const TableField& entry : fieldsOf(record)) {
        if (entry.key == key) return &entry.value;
    }
    return nullptr;
}

namespace {

// Numbers the file's objects breadth first from the top dictionary, as a writer of the
// whole tree would: the top, its keys and values, "$objects" in UID order, then the keys
// and values of each record, then the elements of each list. Equal scalars, UIDs and texts
// get one number, found by id or value, never by comparing texts.
class TableWriter {
public:
    // The number vectors are sized from the table as it stands, so no text or object may be added
    // to it while the writer is in use.
    explicit TableWriter(const ArchiveTable& table)
        : table_(table), textItems_(table.texts.size(), kNone), uidItems_(table.objects.size(), kNone) {
        smallIntegers_.fill(kNone);
    }

    // Gives every object of the file its number and its references.
    void number() {
        reserveLarge(items_, table_.objects.size() * 2 + 16);
        reserveLarge(refs_, table_.fields.size() * 2 + table_.lists.size() + table_.objects.size() * 2 + 16);
        items_.push_back({Kind::top, 0, 0});
        // items_ is also the queue: numberChildren appends to it while this loop advances, so the
        // size has to be read again on each pass.
        for (std::size_t i = 0; i < items_.size(); ++i) numberChildren(i);
    }

    // The bytes, from the numbers and the table's texts and data (its fields and lists are no
    // longer read).
    std::vector<std::uint8_t> write() {
        // Enough for every object at its largest, so the output grows once.
        std::size_t textBytes = 0;
        // Texts that nothing refers to have no number and are not written, so they do not count
        // here.
        for (std::uint32_t id = 0; id < textItems_.size(); ++id) {
            if (textItems_[id] != kNone) textBytes += 2 * table_.texts[id].size();
        }
        bplist::Writer out(items_.size(), items_.size() * 10 + refs_.size() * bplist::sizeFor(items_.size()) +
                                              table_.data.size() + textBytes);
        return write(out);
    }

    void write(const ByteSink& sink) {
        bplist::Writer out(items_.size(), sink);
        write(out);
    }

private:
    // Emits the items in number order. The reference count set in each case must equal what
    // numberChildren appended for that item; one too many or too few would shift the references of
    // every later container.
    std::vector<std::uint8_t> write(bplist::Writer& out) {
        // Each item's references follow the previous item's in refs_.
        std::size_t firstRef = 0;
        for (const Item& item : items_) {
            out.beginObject();
            std::size_t references = 0;
            switch (item.kind) {
            case Kind::top:
                out.dictionary(4);
                // Four keys and four values.
                references = 8;
                break;
            case Kind::topRoot:
                out.dictionary(1);
                references = 2;
                break;
            case Kind::objects:
                out.array(table_.objects.size());
                references = table_.objects.size();
                break;
            case Kind::record:
                // The size comes from the item and not from the record's fields, which may have
                // been released by now.
                out.dictionary(item.size);
                references = 2 * std::size_t{item.size};
                break;
            case Kind::list:
                out.array(item.size);
                references = item.size;
                break;
            case Kind::text: out.text(table_.texts[static_cast<std::uint32_t>(item.bits)]); break;
            case Kind::integer: out.integer(static_cast<std::int64_t>(item.bits)); break;
            case Kind::real: out.real(TableValue::fromBits(TableValue::Kind::real, item.bits).asReal()); break;
            case Kind::boolean: out.boolean(item.bits != 0); break;
            case Kind::uid: out.uid(static_cast<std::uint32_t>(item.bits)); break;
            case Kind::data: out.data({table_.data.data() + item.bits, item.size}); break;
            }
            out.references({refs_.data() + firstRef, references});
            firstRef += references;
        }
        return out.finish();
    }

    enum class Kind : std::uint8_t { top, topRoot, objects, record, list, text, integer, real, boolean, uid, data };
    // One for every object of the file: kept small.
    struct Item {
        Kind kind;
        std::uint32_t size;  // record: entries; list: elements; data: bytes
        std::uint64_t bits;  // record: object index; list: first element; data: offset; else the value
    };
    // The kind, its padding and the size share the first eight bytes. With the 8-byte bits placed
    // between them the struct would take 24.
    static_assert(sizeof(Item) == 16);

    // Appends an item and returns its position, which is the object's number in the file.
    std::uint32_t add(Kind kind, std::uint64_t bits, std::uint32_t size = 0) {
        items_.push_back({kind, size, bits});
        return static_cast<std::uint32_t>(items_.size() - 1);
    }

    // For values with a small, dense key: the slot remembers the number, so the item is added only
    // the first time. The slot must not lie in items_, which add may reallocate.
    std::uint32_t shared(std::uint32_t& slot, Kind kind, std::uint64_t bits) {
        if (slot == kNone) slot = add(kind, bits);
        return slot;
    }

    // Offers the next free number to the table. Numbers handed out earlier are all smaller, so
    // getting next back means the value is new and its item must be added now, at exactly that
    // position.
    std::uint32_t shared(NumberTable& seen, Kind kind, std::uint64_t bits) {
        const auto next = static_cast<std::uint32_t>(items_.size());
        const std::uint32_t number = seen.insert(bits, next);
        if (number == next) add(kind, bits);
        return number;
    }

    std::uint32_t text(std::uint32_t id) { return shared(textItems_[id], Kind::text, id); }

    // Returns the number of the value's object, adding it if needed. Scalars and texts are shared,
    // while a data object or list gets a new item for each reference to it.
    std::uint32_t value(const TableValue& value) {
        switch (value.kind) {
        case TableValue::Kind::boolean: return shared(booleans_[value.asBoolean()], Kind::boolean, value.asBoolean());
        case TableValue::Kind::integer: {
            const std::uint64_t bits = value.bits();
            // 0 to 255 are looked up directly. A negative integer has very large unsigned bits and
            // so goes to the hash table.
            if (bits < smallIntegers_.size()) return shared(smallIntegers_[bits], Kind::integer, bits);
            return shared(integers_, Kind::integer, bits);
        }
        // Reals have a table of their own because an integer can have the same bits.
        case TableValue::Kind::real: return shared(reals_, Kind::real, value.bits());
        case TableValue::Kind::uid:
            // A UID beyond the table's objects has no slot in uidItems_ and is shared through the
            // hash table instead.
            if (value.asUID() < uidItems_.size()) return shared(uidItems_[value.asUID()], Kind::uid, value.asUID());
            return shared(uids_, Kind::uid, value.asUID());
        case TableValue::Kind::text: return text(value.textID());
        case TableValue::Kind::data: return add(Kind::data, value.offset(), value.size());
        case TableValue::Kind::list: return add(Kind::list, value.offset(), value.size());
        case TableValue::Kind::record:
        case TableValue::Kind::other: break;
        }
        // "other" ends here too, so a table that holds a nested value the reader left unread
        // cannot be written.
        throw std::logic_error("writeKeyedArchive: a record stored in place of a value");
    }

    // Numbers one entry of "$objects". Anything but a record goes through value(), so a text here
    // shares its item with the same text used as a key or a field's value.
    std::uint32_t object(std::uint32_t index) {
        const TableObject& object = table_.objects[index];
        if (object.value.kind != TableValue::Kind::record) return value(object.value);
        const bool hasClass = object.classReference != TableObject::kNoClass;
        // "$class" is kept apart from the fields but is an entry in the file: two fields and a
        // class make a size of 3.
        return add(Kind::record, index, object.fieldCount + (hasClass ? 1 : 0));
    }

    // Appends the references of item i to refs_, in the order they are written.
    void numberChildren(std::size_t i) {
        // A copy, since the additions below may reallocate items_ and leave a reference dangling.
        const Item item = items_[i];
        switch (item.kind) {
        // The top is item 0. Its four keys become items 1 to 4, the version 5, the archiver's name
        // 6, the root dictionary 7 and the object array 8, so its references are 1 to 8.
        case Kind::top: {
            for (std::uint32_t key : {TextTable::kVersion, TextTable::kArchiver, TextTable::kTop, TextTable::kObjects}) {
                refs_.push_back(text(key));
            }
            refs_.push_back(value(TableValue::integer(format::kVersion)));
            refs_.push_back(text(TextTable::kArchiverName));
            refs_.push_back(add(Kind::topRoot, 0));
            refs_.push_back(add(Kind::objects, 0));
            break;
        }
        case Kind::topRoot:
            refs_.push_back(text(TextTable::kRoot));
            refs_.push_back(value(table_.root));
            break;
        case Kind::objects:
            for (std::uint32_t index = 0; index < table_.objects.size(); ++index) refs_.push_back(object(index));
            break;
        // A property list dictionary stores all its keys and then all its values, so both passes
        // must use the same order, with "$class" leading each. Two fields and a class give three
        // keys followed by three values.
        case Kind::record: {
            const TableObject& record = table_.objects[item.bits];
            const bool hasClass = record.classReference != TableObject::kNoClass;
            const auto fields = table_.fieldsOf(record);
            if (hasClass) refs_.push_back(text(TextTable::kClass));
            for (const TableField& field : fields) refs_.push_back(text(field.key));
            if (hasClass) refs_.push_back(value(TableValue::uid(record.classReference)));
            for (const TableField& field : fields) refs_.push_back(value(field.value));
            break;
        }
        case Kind::list: {
            const TableValue list = TableValue::list(static_cast<std::uint32_t>(item.bits), item.size);
            for (const TableValue& element : table_.elements(list)) refs_.push_back(value(element));
            break;
        }
        // The other kinds refer to nothing.
        default:
            return;
        }
    }

    const ArchiveTable& table_;
    // An item's position is its object number.
    std::vector<Item> items_;
    std::vector<std::uint32_t> refs_;
    // By text id: the number of its item.
    std::vector<std::uint32_t> textItems_;
    // By UID: the number of its item.
    std::vector<std::uint32_t> uidItems_;
    std::array<std::uint32_t, 256> smallIntegers_{};
    std::uint32_t booleans_[2] = {kNone, kNone};
    NumberTable integers_;
    NumberTable reals_;
    NumberTable uids_;
};

// Reads each object of the file at most once: a record's keys and values, a list's
// elements, a text or a data object are kept by the file's object number and shared by
// every reference to them. Lists are read only as values of a record; anything deeper is
// kept as "other", unread. The first error found stops the read.
class TableReader {
public:
    explicit TableReader(const bplist::Reader& reader)
        : reader_(reader), count_(reader.count()) {
        // The memos are indexed by file object number, so an index taken from the archive has to
        // pass reference() before it is used on them.
        for (std::vector<std::uint32_t>* memo : {&textMemo_, &valueMemo_, &objectMemo_}) {
            reserveLarge(*memo, count_);
            memo->assign(count_, kNone);
        }
    }

    Result<ArchiveTable, ArchiveError> read() {
        // Relies on each false below having set error_, through failWith or header. The table is
        // moved out at the end, so a reader serves one read.
        if (!readTop()) return fail(std::move(*error_));
        noteTableSizes(table_);
        return std::move(table_);
    }

private:
    bool failWith(ArchiveError::Kind kind, std::string detail) {
        error_ = tableError(kind, std::move(detail));
        return false;
    }

    // The object's header; on failure the reader's own reason for it.
    bool header(std::uint64_t index, bplist::Object& object) {
        if (reader_.parse(index, object)) return true;
        // parse tells only that it failed, so the object is asked for once more to get the reason.
        error_ = reader_.object(index).error();
        return false;
    }

    // Fetches the i-th reference of a container and refuses one that names no object of the file.
    // A dictionary's value i stands at length + i: with three entries, key 1 belongs to reference
    // 4.
    bool reference(const bplist::Object& container, std::uint64_t i, std::uint64_t& target) {
        target = reader_.referenceAt(container, i);
        if (target < count_) return true;
        return failWith(ArchiveError::Kind::badReference, "reference out of range");
    }

    // Checks the archiver's name before anything else, so that an ordinary property list is
    // reported as notAnArchive and not as malformed.
    bool readTop() {
        using Kind = ArchiveError::Kind;
        bplist::Object top;
        if (!header(reader_.root(), top)) return false;
        if (top.type != bplist::Type::dictionary) return failWith(Kind::notAnArchive, "$archiver");

        std::optional<std::uint64_t> archiver, topObjects, objects;
        for (std::uint64_t i = 0; i < top.length; ++i) {
            std::uint32_t key = 0;
            std::uint64_t target = 0;
            if (!keyAt(top, i, key) || !reference(top, top.length + i, target)) return false;
            std::optional<std::uint64_t>* slot = key == TextTable::kArchiver  ? &archiver
                                                 : key == TextTable::kTop     ? &topObjects
                                                 : key == TextTable::kObjects ? &objects
                                                                              : nullptr;
            // The first of several equal keys counts.
            if (slot && !*slot) *slot = target;
        }

        if (!archiver) return failWith(Kind::notAnArchive, "$archiver");
        TableValue archiverName;
        if (!value(*archiver, false, archiverName)) return false;
        // Interned texts are equal exactly when their ids are, so comparing ids is enough.
        if (archiverName.kind != TableValue::Kind::text || archiverName.textID() != TextTable::kArchiverName) {
            return failWith(Kind::notAnArchive, "$archiver");
        }

        if (!objects) return failWith(Kind::malformed, "$objects");
        bplist::Object list;
        if (!header(*objects, list)) return false;
        // Entry 0 must exist, as the "$null" check below reads it without asking.
        if (list.type != bplist::Type::array || list.length == 0) return failWith(Kind::malformed, "$objects");
        // Upper bounds from the file, so the tables grow once; pages never filled cost nothing.
        reserveLarge(table_.objectOfUID, list.length);
        reserveLarge(table_.objects, list.length);
        // A field takes two references, and the file cannot hold more references than its size
        // allows. At 1,000,000 bytes with 2-byte references that is 500,000, which reserves
        // 250,000 fields and 125,000 list elements. The cap of 16,777,216 limits what a large file
        // can reserve.
        const std::uint64_t references = reader_.bytes().size() / reader_.referenceSize();
        constexpr std::uint64_t kMostReserved = std::uint64_t{1} << 24;
        reserveLarge(table_.fields, std::min(references / 2, kMostReserved));
        reserveLarge(table_.lists, std::min(references / 4, kMostReserved));
        for (std::uint64_t uid = 0; uid < list.length; ++uid) {
            std::uint64_t target = 0;
            std::uint32_t index = 0;
            if (!reference(list, uid, target) || !object(target, index)) return false;
            // Two UIDs that name the same file object get the same index.
            table_.objectOfUID.push_back(index);
        }
        // UID 0 stands for a null reference, so its object has to be the text "$null".
        const TableValue& null = table_.objects[table_.objectOfUID.front()].value;
        if (null.kind != TableValue::Kind::text || null.textID() != TextTable::kNull) {
            return failWith(Kind::malformed, "$null");
        }

        if (!topObjects) return failWith(Kind::malformed, "$top");
        bplist::Object topRecord;
        if (!header(*topObjects, topRecord)) return false;
        if (topRecord.type != bplist::Type::dictionary) return failWith(Kind::malformed, "$top");
        for (std::uint64_t i = 0; i < topRecord.length; ++i) {
            std::uint32_t key = 0;
            if (!keyAt(topRecord, i, key)) return false;
            // Entries other than "root" have their keys checked but their values are not read.
            if (key != TextTable::kRoot) continue;
            std::uint64_t target = 0;
            return reference(topRecord, topRecord.length + i, target) && value(target, false, table_.root);
        }
        return failWith(Kind::missingKey, "root");
    }

    bool keyAt(const bplist::Object& dictionary, std::uint64_t i, std::uint32_t& key) {
        std::uint64_t target = 0;
        if (!reference(dictionary, i, target)) return false;
        // Keys are shared texts: most were read before.
        if (textMemo_[target] != kNone) {
            key = textMemo_[target];
            return true;
        }
        bplist::Object object;
        if (!header(target, object)) return false;
        if (!bplist::Reader::isText(object)) return failWith(ArchiveError::Kind::malformed, "dictionary key is not a text");
        key = text(object, target);
        return true;
    }

    std::uint32_t text(const bplist::Object& object, std::uint64_t index) {
        std::uint32_t& memo = textMemo_[index];
        if (memo != kNone) return memo;
        const std::string_view ascii = reader_.asciiText(object);
        // An empty view means either an empty text or one that asciiText cannot give directly. The
        // length tells them apart, and the latter is fetched through text().
        memo = !ascii.empty() || object.length == 0 ? table_.texts.intern(ascii) : table_.texts.intern(reader_.text(object));
        return memo;
    }

    // Reads one object as a value. inRecord is true only for a record's own values and false for
    // list elements, so the recursion stops after one level: a list that contains itself yields an
    // element of kind "other".
    bool value(std::uint64_t index, bool inRecord, TableValue& out) {
        bplist::Object object;
        if (!header(index, object)) return false;
        switch (object.type) {
        case bplist::Type::boolean: out = TableValue::boolean(reader_.boolean(object)); return true;
        case bplist::Type::integer: out = TableValue::integer(reader_.integer(object)); return true;
        case bplist::Type::real: out = TableValue::real(reader_.real(object)); return true;
        case bplist::Type::uid: out = TableValue::uid(reader_.uid(object)); return true;
        case bplist::Type::ascii:
        case bplist::Type::utf16: out = TableValue::text(text(object, index)); return true;
        case bplist::Type::data: {
            std::uint32_t& memo = valueMemo_[index];
            // Copies the bytes on the first reference; later ones reuse the offset.
            if (memo == kNone) {
                memo = static_cast<std::uint32_t>(table_.data.size());
                const auto bytes = reader_.data(object);
                table_.data.insert(table_.data.end(), bytes.begin(), bytes.end());
            }
            out = TableValue::data(memo, static_cast<std::uint32_t>(object.length));
            return true;
        }
        case bplist::Type::array: {
            if (!inRecord) {
                out = TableValue{};
                return true;
            }
            if (valueMemo_[index] == kNone) {
                // The elements form one unbroken range from here, because reading an element with
                // inRecord false adds nothing to lists.
                const auto first = static_cast<std::uint32_t>(table_.lists.size());
                for (std::uint64_t i = 0; i < object.length; ++i) {
                    std::uint64_t target = 0;
                    TableValue element;
                    if (!reference(object, i, target) || !value(target, false, element)) return false;
                    table_.lists.push_back(element);
                }
                valueMemo_[index] = first;
            }
            out = TableValue::list(valueMemo_[index], static_cast<std::uint32_t>(object.length));
            return true;
        }
        case bplist::Type::dictionary: out = TableValue{}; return true;
        }
        out = TableValue{};
        return true;
    }

    // Reads one entry of "$objects" into the table, or finds the index it got before. Values refer
    // to other entries by UID and are not followed, so cycles between records cause no recursion
    // here.
    bool object(std::uint64_t index, std::uint32_t& out) {
        if (objectMemo_[index] != kNone) {
            out = objectMemo_[index];
            return true;
        }
        bplist::Object header;
        if (!this->header(index, header)) return false;
        TableObject result;
        if (header.type == bplist::Type::dictionary) {
            result.value.kind = TableValue::Kind::record;
            // Nothing called in the loop adds to fields, so the record's fields stay contiguous
            // from here.
            result.firstField = static_cast<std::uint32_t>(table_.fields.size());
            // Each record has its own serial, starting at 1, so marks left by earlier records need
            // no clearing and 0 means not seen yet.
            const std::uint32_t serial = ++recordSerial_;
            for (std::uint64_t i = 0; i < header.length; ++i) {
                std::uint32_t key = 0;
                std::uint64_t target = 0;
                TableValue v;
                // The value is read before the duplicate check, so an error in a repeated key's
                // value still ends the read.
                if (!keyAt(header, i, key) || !reference(header, header.length + i, target) ||
                    !value(target, key != TextTable::kClass, v)) {
                    return false;
                }
                // A key stored twice keeps its first value, the one a reader looks up.
                if (key >= keySerials_.size()) keySerials_.resize(table_.texts.size(), 0);
                if (keySerials_[key] == serial) continue;
                keySerials_[key] = serial;
                if (key == TextTable::kClass) {
                    // The archiver's own key, never a decoder's.
                    const bool usable = v.kind == TableValue::Kind::uid && v.asUID() != 0;
                    // A class that is not a UID, or is UID 0 ("$null"), is recorded as kBadClass
                    // without failing the read.
                    result.classReference = usable ? v.asUID() : TableObject::kBadClass;
                    continue;
                }
                table_.fields.push_back({key, v});
            }
            // Leaves out "$class" and repeated keys, so it can be smaller than the dictionary's
            // length.
            result.fieldCount = static_cast<std::uint32_t>(table_.fields.size() - result.firstField);
        } else if (!value(index, false, result.value)) {
            return false;
        }
        table_.objects.push_back(result);
        // Remembered by file object, so a second UID for it adds no second table object.
        out = objectMemo_[index] = static_cast<std::uint32_t>(table_.objects.size() - 1);
        return true;
    }

    const bplist::Reader& reader_;
    const std::uint64_t count_;
    ArchiveTable table_;
    std::optional<ArchiveError> error_;
    std::vector<std::uint32_t> textMemo_;    // by file object: its text id
    std::vector<std::uint32_t> valueMemo_;   // by file object: its list start or data offset
    std::vector<std::uint32_t> objectMemo_;  // by file object: its index in table_.objects
    std::vector<std::uint32_t> keySerials_;  // by text id: the last record that had the key
    std::uint32_t recordSerial_ = 0;
};

}  // namespace

// Leaves the table intact, so its fields and lists stay in memory beside the output.
std::vector<std::uint8_t> writeKeyedArchive(const ArchiveTable& table) {
    TableWriter writer(table);
    writer.number();
    return writer.write();
}

namespace {

// The largest part of the table, let go once numbered, before the file is made beside what
// remains.
void releaseNumbered(ArchiveTable& table) {
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<TableField>().swap(table.fields);
    std::vector<TableValue>().swap(table.lists);
}

}  // namespace

// Uses the table up. The fields and lists may go only after number() has turned them into
// references, while the texts, data and objects are still read by write().
std::vector<std::uint8_t> writeKeyedArchive(ArchiveTable&& table) {
    TableWriter writer(table);
    writer.number();
    releaseNumbered(table);
    return writer.write();
}

// Like the overload above, but the bytes go to the sink and are not returned.
void writeKeyedArchive(ArchiveTable&& table, const ByteSink& sink) {
    TableWriter writer(table);
    writer.number();
    releaseNumbered(table);
    writer.write(sink);
}

// The table holds its own copies of texts and data, so the bytes need to last only until this
// returns.
Result<ArchiveTable, ArchiveError> readKeyedArchive(std::span<const std::uint8_t> bytes) {
    auto reader = bplist::Reader::open(bytes);
    if (!reader) return fail(reader.error());
    return TableReader(*reader).read();
}

}  // namespace pelomar::archive
