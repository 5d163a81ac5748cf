#include "app/archive/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

namespace pelomar::archive {

bool operator==(const PropertyList& a, const PropertyList& b) {
    return a.value == b.value;
}

const PropertyList* PropertyList::find(std::string_view key) const {
    const auto* dictionary = asDictionary();
    if (!dictionary) return nullptr;
    for (const auto& entry : *dictionary) {
        if (entry.key == key) return &entry.value;
    }
    return nullptr;
}

std::string validUTF8(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        struct Lead {
            std::size_t length;
            std::uint32_t min;
            std::uint32_t code;
        };
        const Lead lead = (c & 0xE0) == 0xC0   ? Lead{2, 0x80, c & 0x1Fu}
                          : (c & 0xF0) == 0xE0 ? Lead{3, 0x800, c & 0x0Fu}
                          : (c & 0xF8) == 0xF0 ? Lead{4, 0x10000, c & 0x07u}
                                               : Lead{0, 0, 0};
        const std::size_t length = lead.length;
        std::uint32_t code = lead.code;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        valid = valid && code >= lead.min && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.append(kReplacement);
            ++i;
        }
    }
    return out;
}

namespace {

constexpr std::uint8_t kMagic[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
constexpr std::size_t kMagicSize = sizeof(kMagic);
constexpr std::size_t kTrailerSize = 32;

ArchiveError malformed(std::string detail) {
    return {ArchiveError::Kind::malformed, std::move(detail)};
}

std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | p[i];
    return value;
}

bool isPowerOfTwoUpTo8(std::uint8_t size) {
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// Walks every object reachable from the root the way libplist's reader will, so that only
// a structure it reads safely is handed to it.
class BinaryPropertyListValidator {
public:
    explicit BinaryPropertyListValidator(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    Status<ArchiveError> validate() {
        if (bytes_.size() < kMagicSize || std::memcmp(bytes_.data(), kMagic, kMagicSize) != 0) {
            const std::size_t n = std::min(bytes_.size(), kMagicSize);
            if (n > 0 && std::memcmp(bytes_.data(), kMagic, n) == 0) return fail(malformed("truncated"));
            return fail(ArchiveError{ArchiveError::Kind::notAnArchive, "not a binary property list"});
        }
        if (bytes_.size() < kMagicSize + kTrailerSize) return fail(malformed("truncated"));
        if (bytes_.size() > std::numeric_limits<std::uint32_t>::max()) return fail(malformed("file too large"));

        const std::uint8_t* trailer = bytes_.data() + bytes_.size() - kTrailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        count_ = readBigEndian(trailer + 8, 8);
        const std::uint64_t root = readBigEndian(trailer + 16, 8);
        tableOffset_ = readBigEndian(trailer + 24, 8);
        const std::uint64_t tableSpace = bytes_.size() - kTrailerSize;

        if (!isPowerOfTwoUpTo8(offsetSize_) || !isPowerOfTwoUpTo8(refSize_)) {
            return fail(malformed("bad trailer sizes"));
        }
        if (tableOffset_ < kMagicSize || tableOffset_ > tableSpace) return fail(malformed("bad offset table position"));
        if (count_ == 0 || count_ > (tableSpace - tableOffset_) / offsetSize_) {
            return fail(malformed("bad object count"));
        }
        if (root >= count_) return fail(ArchiveError{ArchiveError::Kind::badReference, "root object"});

        state_.assign(count_, State::unvisited);
        sizes_.assign(count_, Expansion{});
        keys_.assign(count_, KeyState::unchecked);
        // libplist copies an object at every reference to it. Without shared containers a
        // file expands to at most one value per reference byte; a little more leaves room
        // for writers that share, none for doubling chains. Shared texts are copied too:
        // short keys many times over are normal, a long text many times over is not.
        limit_ = std::min<std::uint64_t>(kMaxPropertyListValues, 2 * std::uint64_t{bytes_.size()} + 1024);
        byteLimit_ = std::min<std::uint64_t>(kMaxPropertyListBytes, 32 * std::uint64_t{bytes_.size()} + (1u << 20));
        auto total = visit(root, 1);
        if (!total) return fail(total.error());
        return Ok{};
    }

private:
    enum class State : std::uint8_t { unvisited, inProgress, done };
    enum class KeyState : std::uint8_t { unchecked, usable, unusable };

    // What one object becomes in libplist's tree: its values, and the bytes they hold.
    struct Expansion {
        std::uint64_t values = 1;
        std::uint64_t bytes = 0;
    };

    Result<Expansion, ArchiveError> visit(std::uint64_t index, std::size_t depth) {
        if (depth > kMaxPropertyListDepth) return fail(ArchiveError{ArchiveError::Kind::tooDeep, "property list"});
        if (state_[index] == State::done) return sizes_[index];
        if (state_[index] == State::inProgress) {
            return fail(ArchiveError{ArchiveError::Kind::cycle, "object " + std::to_string(index)});
        }
        state_[index] = State::inProgress;

        auto size = visitObject(index, depth);
        if (!size) return size;
        state_[index] = State::done;
        sizes_[index] = *size;
        return *size;
    }

    static Expansion leaf(std::uint64_t bytes = 8) { return Expansion{1, bytes}; }

    Result<Expansion, ArchiveError> visitObject(std::uint64_t index, std::size_t depth) {
        const std::uint64_t offset = readBigEndian(bytes_.data() + tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < kMagicSize || offset >= tableOffset_) {
            return fail(malformed("offset of object " + std::to_string(index) + " out of range"));
        }
        const std::uint64_t end = tableOffset_;  // objects lie between the header and the table
        std::uint64_t pos = offset + 1;
        const std::uint8_t marker = bytes_[offset];
        const std::uint8_t type = marker >> 4;
        const std::uint8_t info = marker & 0x0F;
        auto need = [&](std::uint64_t size) { return size <= end - pos; };
        const std::string where = "object " + std::to_string(index);

        switch (type) {
        case 0x0:
            if (info == 0x8 || info == 0x9) return leaf();
            return fail(malformed("unsupported marker in " + where));
        case 0x1: {
            if (info > 4) return fail(malformed("bad integer size in " + where));
            const std::uint64_t size = std::uint64_t{1} << info;
            if (!need(size)) return fail(malformed("integer past end in " + where));
            if (size == 16) {
                // Only 128-bit values that fit 64 bits signed are read as integers.
                const std::uint64_t high = readBigEndian(bytes_.data() + pos, 8);
                const std::uint64_t low = readBigEndian(bytes_.data() + pos + 8, 8);
                const bool negative = (low >> 63) != 0;
                if (high != (negative ? ~std::uint64_t{0} : 0)) {
                    return fail(ArchiveError{ArchiveError::Kind::invalidValue, "integer too large in " + where});
                }
            }
            return leaf();
        }
        case 0x2: {
            if (info != 2 && info != 3) return fail(malformed("bad real size in " + where));
            if (!need(std::uint64_t{1} << info)) return fail(malformed("real past end in " + where));
            return leaf();
        }
        case 0x8: {
            const std::uint8_t size = static_cast<std::uint8_t>(info + 1);
            if (!isPowerOfTwoUpTo8(size)) return fail(malformed("bad UID size in " + where));
            if (!need(size)) return fail(malformed("UID past end in " + where));
            if (readBigEndian(bytes_.data() + pos, size) > std::numeric_limits<std::uint32_t>::max()) {
                return fail(ArchiveError{ArchiveError::Kind::badReference, "UID too large in " + where});
            }
            return leaf();
        }
        case 0x4:
        case 0x5:
        case 0x6:
        case 0xA:
        case 0xD:
            break;
        default:
            return fail(malformed("unsupported marker in " + where));
        }

        std::uint64_t length = info;
        if (info == 0x0F) {
            if (!need(1)) return fail(malformed("length past end in " + where));
            const std::uint8_t lengthMarker = bytes_[pos];
            if ((lengthMarker >> 4) != 0x1 || (lengthMarker & 0x0F) > 3) {
                return fail(malformed("bad length marker in " + where));
            }
            const std::uint64_t size = std::uint64_t{1} << (lengthMarker & 0x0F);
            ++pos;
            if (!need(size)) return fail(malformed("length past end in " + where));
            length = readBigEndian(bytes_.data() + pos, size);
            pos += size;
        }

        switch (type) {
        case 0x4:
        case 0x5:
            if (!need(length)) return fail(malformed("contents past end in " + where));
            return leaf(length + 1);
        case 0x6:
            if (length > (end - pos) / 2) return fail(malformed("contents past end in " + where));
            return leaf(4 * (length + 1));  // libplist's UTF-8 buffer
        case 0xA:
            return visitReferences(pos, end, length, false, depth, where);
        default:
            return visitReferences(pos, end, length, true, depth, where);
        }
    }

    // An array's references, or a dictionary's keys followed by as many values.
    Result<Expansion, ArchiveError> visitReferences(std::uint64_t pos, std::uint64_t end, std::uint64_t length,
                                                    bool dictionary, std::size_t depth, const std::string& where) {
        const std::uint64_t perEntry = dictionary ? 2u * refSize_ : refSize_;
        if (length > (end - pos) / perEntry) return fail(malformed("references past end in " + where));
        Expansion total = leaf(0);
        const std::uint64_t references = dictionary ? 2 * length : length;
        for (std::uint64_t i = 0; i < references; ++i) {
            const std::uint64_t target = readBigEndian(bytes_.data() + pos + i * refSize_, refSize_);
            if (target >= count_) return fail(ArchiveError{ArchiveError::Kind::badReference, "reference in " + where});
            auto size = visit(target, depth + 1);
            if (!size) return size;
            if (dictionary && i < length && !isUsableKey(target)) {
                return fail(malformed("dictionary key is not a usable text in " + where));
            }
            total.values += size->values;
            total.bytes += size->bytes;
            if (total.values > limit_) return fail(malformed("too many values"));
            if (total.bytes > byteLimit_) return fail(malformed("too much text and data"));
        }
        return total;
    }

    // A key must be a text; libplist asserts (and so aborts) on a UTF-16 key holding U+0000.
    // Called after the object was visited, so its length is known to lie in the file.
    bool isUsableKey(std::uint64_t index) {
        if (keys_[index] != KeyState::unchecked) return keys_[index] == KeyState::usable;
        const std::uint64_t offset = readBigEndian(bytes_.data() + tableOffset_ + index * offsetSize_, offsetSize_);
        const std::uint8_t type = bytes_[offset] >> 4;
        bool usable = type == 0x5;
        if (type == 0x6) {
            std::uint64_t pos = offset + 1;
            std::uint64_t length = bytes_[offset] & 0x0F;
            if (length == 0x0F) {
                const std::uint64_t size = std::uint64_t{1} << (bytes_[pos] & 0x0F);
                length = readBigEndian(bytes_.data() + pos + 1, size);
                pos += 1 + size;
            }
            usable = true;
            for (std::uint64_t i = 0; i < length && usable; ++i) {
                usable = bytes_[pos + 2 * i] != 0 || bytes_[pos + 2 * i + 1] != 0;
            }
        }
        keys_[index] = usable ? KeyState::usable : KeyState::unusable;
        return usable;
    }

    std::span<const std::uint8_t> bytes_;
    std::uint8_t offsetSize_ = 0;
    std::uint8_t refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::uint64_t limit_ = 0;
    std::uint64_t byteLimit_ = 0;
    std::vector<State> state_;
    std::vector<Expansion> sizes_;
    std::vector<KeyState> keys_;
};

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// libplist hands out copies made with malloc.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

Result<PropertyList, ArchiveError> fromPlist(plist_t node, std::size_t depth) {
    if (depth > kMaxPropertyListDepth) return fail(ArchiveError{ArchiveError::Kind::tooDeep, "property list"});
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return PropertyList(value != 0);
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Stored two's complement: 8-byte integers are signed in the format.
        return PropertyList(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return PropertyList(value);
    }
    case PLIST_STRING: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (!text) return PropertyList(std::string());
        return PropertyList(validUTF8(std::string_view(text, length)));
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* data = plist_get_data_ptr(node, &length);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(data);
        return PropertyList(std::vector<std::uint8_t>(begin, begin + (data ? length : 0)));
    }
    case PLIST_UID: {
        std::uint64_t value = 0;
        plist_get_uid_val(node, &value);
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return fail(ArchiveError{ArchiveError::Kind::badReference, "UID too large"});
        }
        return PropertyList(PropertyListUID{static_cast<std::uint32_t>(value)});
    }
    case PLIST_ARRAY: {
        PropertyListArray array;
        array.reserve(plist_array_get_size(node));
        plist_array_iter rawIter = nullptr;
        plist_array_new_iter(node, &rawIter);
        std::unique_ptr<void, FreeDeleter> iter(rawIter);
        // Item by index walks the list from its head each time; the iterator does not.
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, rawIter, &item);
            if (!item) break;
            auto value = fromPlist(item, depth + 1);
            if (!value) return value;
            array.push_back(std::move(value).value());
        }
        return PropertyList(std::move(array));
    }
    case PLIST_DICT: {
        PropertyListDictionary dictionary;
        dictionary.reserve(plist_dict_get_size(node));
        plist_dict_iter rawIter = nullptr;
        plist_dict_new_iter(node, &rawIter);
        std::unique_ptr<void, FreeDeleter> iter(rawIter);
        for (;;) {
            char* rawKey = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, rawIter, &rawKey, &item);
            std::unique_ptr<char, FreeDeleter> key(rawKey);
            if (!item) break;
            auto value = fromPlist(item, depth + 1);
            if (!value) return value;
            dictionary.push_back({validUTF8(key ? key.get() : ""), std::move(value).value()});
        }
        return PropertyList(std::move(dictionary));
    }
    default:
        return fail(malformed("unsupported value"));
    }
}

// Writes "bplist00": objects numbered breadth first, equal scalars (the keys above all)
// stored once, as the platform writers do. libplist's own writer finds its duplicates
// through a fixed-size hash table, which makes the hundreds of thousands of values of a
// large show cost quadratic time, and it writes 3-byte offsets that other readers refuse;
// sizes here are 1, 2, 4 or 8 bytes.
class BinaryPropertyListWriter {
public:
    std::vector<std::uint8_t> write(const PropertyList& root) {
        number(&root, nullptr);
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const Item item = items_[i];
            if (item.key) continue;
            if (const auto* array = item.value->asArray()) {
                items_[i].firstRef = refs_.size();
                for (const PropertyList& element : *array) refs_.push_back(number(&element, nullptr));
            } else if (const auto* dictionary = item.value->asDictionary()) {
                items_[i].firstRef = refs_.size();
                for (const PropertyListEntry& entry : *dictionary) refs_.push_back(number(nullptr, &entry.key));
                for (const PropertyListEntry& entry : *dictionary) refs_.push_back(number(&entry.value, nullptr));
            }
        }
        refSize_ = sizeFor(items_.size() - 1);
        out_.reserve(kMagicSize + items_.size() * 4 + refs_.size() * refSize_ + 64);
        out_.assign(kMagic, kMagic + kMagicSize);
        std::vector<std::uint64_t> offsets;
        offsets.reserve(items_.size());
        for (const Item& item : items_) {
            offsets.push_back(out_.size());
            if (item.key) {
                writeString(*item.key);
            } else {
                writeValue(item);
            }
        }
        const std::uint64_t tableOffset = out_.size();
        const std::uint8_t offsetSize = sizeFor(tableOffset);
        for (std::uint64_t offset : offsets) appendBigEndian(offset, offsetSize);
        out_.insert(out_.end(), 6, 0);
        out_.push_back(offsetSize);
        out_.push_back(refSize_);
        appendBigEndian(offsets.size(), 8);
        appendBigEndian(0, 8);
        appendBigEndian(tableOffset, 8);
        return std::move(out_);
    }

private:
    struct Item {
        const PropertyList* value;
        const std::string* key;  // a dictionary key, written as a string object
        std::size_t firstRef = 0;
    };

    static std::uint8_t sizeFor(std::uint64_t value) {
        if (value <= 0xFF) return 1;
        if (value <= 0xFFFF) return 2;
        if (value <= 0xFFFFFFFF) return 4;
        return 8;
    }

    // The object number of a value, the number of its equal twin for a scalar seen before.
    std::uint64_t number(const PropertyList* value, const std::string* key) {
        const std::uint64_t next = items_.size();
        const std::string* text = key ? key : value->asString();
        if (text) {
            auto [it, inserted] = strings_.try_emplace(*text, next);
            if (!inserted) return it->second;
        } else if (const bool* flag = value->asBool()) {
            std::optional<std::uint64_t>& seen = *flag ? trueObject_ : falseObject_;
            if (seen) return *seen;
            seen = next;
        } else if (const std::int64_t* integer = value->asInteger()) {
            auto [it, inserted] = integers_.try_emplace(*integer, next);
            if (!inserted) return it->second;
        } else if (const double* real = value->asReal()) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, real, sizeof bits);
            auto [it, inserted] = reals_.try_emplace(bits, next);
            if (!inserted) return it->second;
        } else if (const PropertyListUID* uid = value->asUID()) {
            auto [it, inserted] = uids_.try_emplace(uid->value, next);
            if (!inserted) return it->second;
        }
        items_.push_back({value, key});
        return next;
    }

    void appendBigEndian(std::uint64_t value, std::size_t size) {
        for (std::size_t i = size; i-- > 0;) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    void writeInteger(std::int64_t value) {
        if (value < 0) {
            out_.push_back(0x13);
            appendBigEndian(static_cast<std::uint64_t>(value), 8);
            return;
        }
        const auto unsignedValue = static_cast<std::uint64_t>(value);
        const std::uint8_t size = sizeFor(unsignedValue);
        out_.push_back(static_cast<std::uint8_t>(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
        appendBigEndian(unsignedValue, size);
    }

    void writeMarker(std::uint8_t kind, std::uint64_t length) {
        if (length < 15) {
            out_.push_back(static_cast<std::uint8_t>(kind | length));
        } else {
            out_.push_back(static_cast<std::uint8_t>(kind | 0x0F));
            writeInteger(static_cast<std::int64_t>(length));
        }
    }

    void writeString(const std::string& raw) {
        const std::string text = validUTF8(raw);
        const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) {
            writeMarker(0x50, text.size());
            out_.insert(out_.end(), text.begin(), text.end());
            return;
        }
        std::vector<std::uint16_t> units;
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            std::uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
            for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            i += length;
            if (code >= 0x10000) {
                code -= 0x10000;
                units.push_back(static_cast<std::uint16_t>(0xD800 | (code >> 10)));
                units.push_back(static_cast<std::uint16_t>(0xDC00 | (code & 0x3FF)));
            } else {
                units.push_back(static_cast<std::uint16_t>(code));
            }
        }
        writeMarker(0x60, units.size());
        for (std::uint16_t unit : units) appendBigEndian(unit, 2);
    }

    void writeReferences(std::size_t first, std::size_t count) {
        for (std::size_t i = first; i < first + count; ++i) appendBigEndian(refs_[i], refSize_);
    }

    void writeValue(const Item& item) {
        const PropertyList& value = *item.value;
        if (const bool* flag = value.asBool()) {
            out_.push_back(*flag ? 0x09 : 0x08);
        } else if (const std::int64_t* integer = value.asInteger()) {
            writeInteger(*integer);
        } else if (const double* real = value.asReal()) {
            out_.push_back(0x23);
            std::uint64_t bits = 0;
            std::memcpy(&bits, real, sizeof bits);
            appendBigEndian(bits, 8);
        } else if (const std::string* text = value.asString()) {
            writeString(*text);
        } else if (const auto* data = value.asData()) {
            writeMarker(0x40, data->size());
            out_.insert(out_.end(), data->begin(), data->end());
        } else if (const PropertyListUID* uid = value.asUID()) {
            const std::uint8_t size = uid->value <= 0xFF ? 1 : uid->value <= 0xFFFF ? 2 : 4;
            out_.push_back(static_cast<std::uint8_t>(0x80 | (size - 1)));
            appendBigEndian(uid->value, size);
        } else if (const auto* array = value.asArray()) {
            writeMarker(0xA0, array->size());
            writeReferences(item.firstRef, array->size());
        } else if (const auto* dictionary = value.asDictionary()) {
            writeMarker(0xD0, dictionary->size());
            writeReferences(item.firstRef, 2 * dictionary->size());
        }
    }

    std::vector<Item> items_;
    std::vector<std::uint64_t> refs_;
    std::unordered_map<std::string, std::uint64_t> strings_;
    std::unordered_map<std::int64_t, std::uint64_t> integers_;
    std::unordered_map<std::uint64_t, std::uint64_t> reals_;
    std::unordered_map<std::uint32_t, std::uint64_t> uids_;
    std::optional<std::uint64_t> trueObject_;
    std::optional<std::uint64_t> falseObject_;
    std::vector<std::uint8_t> out_;
    std::uint8_t refSize_ = 1;
};

}  // namespace

Result<PropertyList, ArchiveError> parseBinaryPropertyList(std::span<const std::uint8_t> bytes) {
    BinaryPropertyListValidator validator(bytes);
    if (auto checked = validator.validate(); !checked) return fail(checked.error());

    plist_t raw = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &raw);
    PlistPtr root(raw);
    if (!root) return fail(malformed("unreadable property list"));
    return fromPlist(root.get(), 1);
}

std::vector<std::uint8_t> buildBinaryPropertyList(const PropertyList& root) {
    return BinaryPropertyListWriter().write(root);
}

}  // namespace pelomar::archive
