#include "app/archive/ArchiveTable.h"

#include "app/archive/ArchiveFormat.h"
#include "app/archive/BinaryPropertyList.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace pelomar::archive {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

ArchiveError error(ArchiveError::Kind kind, std::string detail) {
    return {kind, std::move(detail)};
}

}  // namespace

TextTable::TextTable() {
    static constexpr std::string_view kWellKnown[kWellKnownCount] = {
        format::kNull, "$class", "$classname", "$classes", "NS.objects", "NS.keys", "NS.uuidbytes", "NS.string",
        "NS.data", "$version", "$archiver", "$top", "$objects", "root", format::kArchiverName,
    };
    for (std::string_view text : kWellKnown) intern(text);
}

std::uint32_t TextTable::intern(std::string_view text) {
    if (const auto it = ids_.find(text); it != ids_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(texts_.size());
    texts_.emplace_back(text);
    ids_.emplace(texts_.back(), id);
    return id;
}

std::optional<std::uint32_t> TextTable::find(std::string_view text) const {
    if (const auto it = ids_.find(text); it != ids_.end()) return it->second;
    return std::nullopt;
}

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
    explicit TableWriter(const ArchiveTable& table)
        : table_(table), textItems_(table.texts.size(), kNone), uidItems_(table.objects.size(), kNone) {
        smallIntegers_.fill(kNone);
    }

    // Gives every object of the file its number and its references.
    void number() {
        items_.reserve(table_.objects.size() * 2 + 16);
        refs_.reserve(table_.fields.size() * 2 + table_.lists.size() + table_.objects.size() * 2 + 16);
        items_.push_back({Kind::top, 0, 0, 0});
        for (std::size_t i = 0; i < items_.size(); ++i) numberChildren(i);
    }

    // The bytes, from the numbers and the table's texts and data (its fields and lists are no
    // longer read).
    std::vector<std::uint8_t> write() {

        // Enough for every object at its largest, so the output grows once.
        std::size_t textBytes = 0;
        for (std::uint32_t id = 0; id < textItems_.size(); ++id) {
            if (textItems_[id] != kNone) textBytes += 2 * table_.texts[id].size();
        }
        bplist::Writer out(items_.size(), items_.size() * 10 + refs_.size() * bplist::sizeFor(items_.size()) +
                                              table_.data.size() + textBytes);
        for (const Item& item : items_) {
            out.beginObject();
            std::size_t references = 0;
            switch (item.kind) {
            case Kind::top:
                out.dictionary(4);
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
            for (std::size_t r = 0; r < references; ++r) out.reference(refs_[item.firstRef + r]);
        }
        return out.finish();
    }

private:
    enum class Kind : std::uint8_t { top, topRoot, objects, record, list, text, integer, real, boolean, uid, data };
    struct Item {
        Kind kind;
        std::uint32_t size;  // record: entries; list: elements; data: bytes
        std::uint64_t bits;  // record: object index; list: first element; data: offset; else the value
        std::uint32_t firstRef;
    };

    std::uint32_t add(Kind kind, std::uint64_t bits, std::uint32_t size = 0) {
        items_.push_back({kind, size, bits, 0});
        return static_cast<std::uint32_t>(items_.size() - 1);
    }

    std::uint32_t shared(std::uint32_t& slot, Kind kind, std::uint64_t bits) {
        if (slot == kNone) slot = add(kind, bits);
        return slot;
    }

    std::uint32_t shared(std::unordered_map<std::uint64_t, std::uint32_t>& seen, Kind kind, std::uint64_t bits) {
        const auto [it, inserted] = seen.try_emplace(bits, 0);
        if (inserted) it->second = add(kind, bits);
        return it->second;
    }

    std::uint32_t text(std::uint32_t id) { return shared(textItems_[id], Kind::text, id); }

    std::uint32_t value(const TableValue& value) {
        switch (value.kind) {
        case TableValue::Kind::boolean: return shared(booleans_[value.asBoolean()], Kind::boolean, value.asBoolean());
        case TableValue::Kind::integer: {
            const std::uint64_t bits = value.bits();
            if (bits < smallIntegers_.size()) return shared(smallIntegers_[bits], Kind::integer, bits);
            return shared(integers_, Kind::integer, bits);
        }
        case TableValue::Kind::real: return shared(reals_, Kind::real, value.bits());
        case TableValue::Kind::uid:
            if (value.asUID() < uidItems_.size()) return shared(uidItems_[value.asUID()], Kind::uid, value.asUID());
            return shared(uids_, Kind::uid, value.asUID());
        case TableValue::Kind::text: return text(value.textID());
        case TableValue::Kind::data: return add(Kind::data, value.offset(), value.size());
        case TableValue::Kind::list: return add(Kind::list, value.offset(), value.size());
        case TableValue::Kind::record:
        case TableValue::Kind::other: break;
        }
        throw std::logic_error("writeKeyedArchive: a record stored in place of a value");
    }

    std::uint32_t object(std::uint32_t index) {
        const TableObject& object = table_.objects[index];
        if (object.value.kind != TableValue::Kind::record) return value(object.value);
        const bool hasClass = object.classReference != TableObject::kNoClass;
        return add(Kind::record, index, object.fieldCount + (hasClass ? 1 : 0));
    }

    void numberChildren(std::size_t i) {
        const Item item = items_[i];
        const auto first = static_cast<std::uint32_t>(refs_.size());
        switch (item.kind) {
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
        default:
            return;
        }
        items_[i].firstRef = first;
    }

    const ArchiveTable& table_;
    std::vector<Item> items_;
    std::vector<std::uint32_t> refs_;
    std::vector<std::uint32_t> textItems_;
    std::vector<std::uint32_t> uidItems_;
    std::array<std::uint32_t, 256> smallIntegers_{};
    std::uint32_t booleans_[2] = {kNone, kNone};
    std::unordered_map<std::uint64_t, std::uint32_t> integers_;
    std::unordered_map<std::uint64_t, std::uint32_t> reals_;
    std::unordered_map<std::uint64_t, std::uint32_t> uids_;
};

// Reads each object of the file at most once: a record's keys and values, a list's
// elements, a text or a data object are kept by the file's object number and shared by
// every reference to them. Lists are read only as values of a record; anything deeper is
// kept as "other", unread.
class TableReader {
public:
    explicit TableReader(const bplist::Reader& reader)
        : reader_(reader), valueMemo_(reader.count(), kNone), objectMemo_(reader.count(), kNone) {}

    Result<ArchiveTable, ArchiveError> read() {
        using Kind = ArchiveError::Kind;
        auto top = reader_.object(reader_.root());
        if (!top) return fail(top.error());
        if (top->type != bplist::Type::dictionary) return fail(error(Kind::notAnArchive, "$archiver"));

        std::optional<std::uint64_t> archiver, topObjects, objects;
        for (std::uint64_t i = 0; i < top->length; ++i) {
            auto key = keyAt(*top, i);
            if (!key) return fail(key.error());
            auto target = reader_.reference(*top, top->length + i);
            if (!target) return fail(target.error());
            std::optional<std::uint64_t>* slot = *key == TextTable::kArchiver ? &archiver
                                                 : *key == TextTable::kTop    ? &topObjects
                                                 : *key == TextTable::kObjects ? &objects
                                                                               : nullptr;
            if (slot && !*slot) *slot = *target;
        }

        if (!archiver) return fail(error(Kind::notAnArchive, "$archiver"));
        auto archiverName = value(*archiver, false);
        if (!archiverName) return fail(archiverName.error());
        if (archiverName->kind != TableValue::Kind::text || archiverName->textID() != TextTable::kArchiverName) {
            return fail(error(Kind::notAnArchive, "$archiver"));
        }

        if (!objects) return fail(error(Kind::malformed, "$objects"));
        auto list = reader_.object(*objects);
        if (!list) return fail(list.error());
        if (list->type != bplist::Type::array || list->length == 0) return fail(error(Kind::malformed, "$objects"));
        // Upper bounds from the file, so the tables grow once; pages never filled cost nothing.
        table_.objectOfUID.reserve(list->length);
        table_.objects.reserve(list->length);
        const std::uint64_t references = reader_.bytes().size() / reader_.referenceSize();
        constexpr std::uint64_t kMostReserved = std::uint64_t{1} << 24;
        table_.fields.reserve(std::min(references / 2, kMostReserved));
        table_.lists.reserve(std::min(references / 4, kMostReserved));
        for (std::uint64_t uid = 0; uid < list->length; ++uid) {
            auto target = reader_.reference(*list, uid);
            if (!target) return fail(target.error());
            auto index = object(*target);
            if (!index) return fail(index.error());
            table_.objectOfUID.push_back(*index);
        }
        const TableValue& null = table_.objects[table_.objectOfUID.front()].value;
        if (null.kind != TableValue::Kind::text || null.textID() != TextTable::kNull) {
            return fail(error(Kind::malformed, "$null"));
        }

        if (!topObjects) return fail(error(Kind::malformed, "$top"));
        auto topRecord = reader_.object(*topObjects);
        if (!topRecord) return fail(topRecord.error());
        if (topRecord->type != bplist::Type::dictionary) return fail(error(Kind::malformed, "$top"));
        bool hasRoot = false;
        for (std::uint64_t i = 0; i < topRecord->length && !hasRoot; ++i) {
            auto key = keyAt(*topRecord, i);
            if (!key) return fail(key.error());
            if (*key != TextTable::kRoot) continue;
            auto target = reader_.reference(*topRecord, topRecord->length + i);
            if (!target) return fail(target.error());
            auto root = value(*target, false);
            if (!root) return fail(root.error());
            table_.root = *root;
            hasRoot = true;
        }
        if (!hasRoot) return fail(error(Kind::missingKey, "root"));
        return std::move(table_);
    }

private:
    Result<std::uint32_t, ArchiveError> keyAt(const bplist::Object& dictionary, std::uint64_t i) {
        auto target = reader_.reference(dictionary, i);
        if (!target) return fail(target.error());
        // Keys are shared texts: most were read before.
        if (valueMemo_[*target] != kNone) return valueMemo_[*target];
        auto key = reader_.object(*target);
        if (!key) return fail(key.error());
        if (!bplist::Reader::isText(*key)) return fail(error(ArchiveError::Kind::malformed, "dictionary key is not a text"));
        return text(*key, *target);
    }

    std::uint32_t text(const bplist::Object& object, std::uint64_t index) {
        std::uint32_t& memo = valueMemo_[index];
        if (memo != kNone) return memo;
        const std::string_view ascii = reader_.asciiText(object);
        memo = !ascii.empty() || object.length == 0 ? table_.texts.intern(ascii) : table_.texts.intern(reader_.text(object));
        return memo;
    }

    Result<TableValue, ArchiveError> value(std::uint64_t index, bool inRecord) {
        auto object = reader_.object(index);
        if (!object) return fail(object.error());
        switch (object->type) {
        case bplist::Type::boolean: return TableValue::boolean(reader_.boolean(*object));
        case bplist::Type::integer: return TableValue::integer(reader_.integer(*object));
        case bplist::Type::real: return TableValue::real(reader_.real(*object));
        case bplist::Type::uid: return TableValue::uid(reader_.uid(*object));
        case bplist::Type::ascii:
        case bplist::Type::utf16: return TableValue::text(text(*object, index));
        case bplist::Type::data: {
            std::uint32_t& memo = valueMemo_[index];
            if (memo == kNone) {
                memo = static_cast<std::uint32_t>(table_.data.size());
                const auto bytes = reader_.data(*object);
                table_.data.insert(table_.data.end(), bytes.begin(), bytes.end());
            }
            return TableValue::data(memo, static_cast<std::uint32_t>(object->length));
        }
        case bplist::Type::array: {
            if (!inRecord) return TableValue{};
            if (valueMemo_[index] == kNone) {
                const auto first = static_cast<std::uint32_t>(table_.lists.size());
                for (std::uint64_t i = 0; i < object->length; ++i) {
                    auto target = reader_.reference(*object, i);
                    if (!target) return fail(target.error());
                    auto element = value(*target, false);
                    if (!element) return fail(element.error());
                    table_.lists.push_back(*element);
                }
                valueMemo_[index] = first;
            }
            return TableValue::list(valueMemo_[index], static_cast<std::uint32_t>(object->length));
        }
        case bplist::Type::dictionary: return TableValue{};
        }
        return TableValue{};
    }

    Result<std::uint32_t, ArchiveError> object(std::uint64_t index) {
        if (objectMemo_[index] != kNone) return objectMemo_[index];
        auto header = reader_.object(index);
        if (!header) return fail(header.error());
        TableObject result;
        if (header->type == bplist::Type::dictionary) {
            result.value.kind = TableValue::Kind::record;
            result.firstField = static_cast<std::uint32_t>(table_.fields.size());
            const std::uint32_t serial = ++recordSerial_;
            for (std::uint64_t i = 0; i < header->length; ++i) {
                auto key = keyAt(*header, i);
                if (!key) return fail(key.error());
                auto target = reader_.reference(*header, header->length + i);
                if (!target) return fail(target.error());
                auto v = value(*target, *key != TextTable::kClass);
                if (!v) return fail(v.error());
                // A key stored twice keeps its first value, the one a reader looks up.
                if (*key >= keySerials_.size()) keySerials_.resize(table_.texts.size(), 0);
                if (keySerials_[*key] == serial) continue;
                keySerials_[*key] = serial;
                if (*key == TextTable::kClass) {
                    // The archiver's own key, never a decoder's.
                    const bool usable = v->kind == TableValue::Kind::uid && v->asUID() != 0;
                    result.classReference = usable ? v->asUID() : TableObject::kBadClass;
                    continue;
                }
                table_.fields.push_back({*key, *v});
            }
            result.fieldCount = static_cast<std::uint32_t>(table_.fields.size() - result.firstField);
        } else {
            auto v = value(index, false);
            if (!v) return fail(v.error());
            result.value = *v;
        }
        table_.objects.push_back(result);
        objectMemo_[index] = static_cast<std::uint32_t>(table_.objects.size() - 1);
        return objectMemo_[index];
    }

    const bplist::Reader& reader_;
    ArchiveTable table_;
    std::vector<std::uint32_t> valueMemo_;   // by file object: its text id, list start or data offset
    std::vector<std::uint32_t> objectMemo_;  // by file object: its index in table_.objects
    std::vector<std::uint32_t> keySerials_;  // by text id: the last record that had the key
    std::uint32_t recordSerial_ = 0;
};

}  // namespace

std::vector<std::uint8_t> writeKeyedArchive(const ArchiveTable& table) {
    TableWriter writer(table);
    writer.number();
    return writer.write();
}

std::vector<std::uint8_t> writeKeyedArchive(ArchiveTable&& table) {
    TableWriter writer(table);
    writer.number();
    // The largest part of the table, let go before the file is made beside what remains.
    std::vector<TableField>().swap(table.fields);
    std::vector<TableValue>().swap(table.lists);
    return writer.write();
}

Result<ArchiveTable, ArchiveError> readKeyedArchive(std::span<const std::uint8_t> bytes) {
    auto reader = bplist::Reader::open(bytes);
    if (!reader) return fail(reader.error());
    return TableReader(*reader).read();
}

}  // namespace pelomar::archive
