/*
 * Converts between the bytes of a binary property list and a tree of values that owns all its
 * contents, and repairs text that is not valid UTF-8. Reading takes two passes over the objects:
 * the first measures how large the tree would become and refuses bad input, the second builds it
 * relying on those checks. Writing also takes two passes: the first gives each object its number
 * and gathers the references, the second emits the objects in that same order.
 */
#include "app/archive/PropertyList.h"

#include "app/archive/BinaryPropertyList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

namespace pelomar::archive {

// Compares the kind first, then the content, so integer 1, real 1.0 and true all differ.
// Dictionaries compare as lists of entries: the same keys in another order are unequal.
bool operator==(const PropertyList& a, const PropertyList& b) {
    return a.value == b.value;
}

// A linear search, so with duplicate keys the earliest entry wins. Null means either a missing key
// or a value that is not a dictionary. The pointer leads into this tree and is lost when the
// dictionary changes.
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
        // The lead byte gives the sequence length, the smallest code that needs that length, and
        // the first bits of the code. For E2 82 AC the code goes from 0x2 to 0x82 to 0x20AC, which
        // is above the minimum of 0x800. A stray continuation byte such as 0x82 matches no pattern
        // and gets length 0.
        const Lead lead = (c & 0xE0) == 0xC0   ? Lead{2, 0x80, c & 0x1Fu}
                          : (c & 0xF0) == 0xE0 ? Lead{3, 0x800, c & 0x0Fu}
                          : (c & 0xF8) == 0xF0 ? Lead{4, 0x10000, c & 0x07u}
                                               : Lead{0, 0, 0};
        const std::size_t length = lead.length;
        std::uint32_t code = lead.code;
        // The length test comes before the loop, so a sequence cut off by the end of the text is
        // refused without reading beyond it.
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
            // Only the bad lead byte is skipped, and what follows is examined afresh: E2 followed
            // by 'A' gives U+FFFD and then 'A', while a truncated E2 82 gives two replacements.
            ++i;
        }
    }
    return out;
}

namespace {

ArchiveError malformedList(std::string detail) {
    return {ArchiveError::Kind::malformed, std::move(detail)};
}

// Reads a file as a tree. The tree copies an object at every reference to it, so the
// sharing is measured first: a file may expand to about one value per reference byte, and
// to a few times its size in text, never more.
class TreeReader {
public:
    // Keeps a reference, so the reader must outlive this object.
    explicit TreeReader(const bplist::Reader& reader) : reader_(reader) {}

    Result<PropertyList, ArchiveError> read() {
        const std::uint64_t size = reader_.bytes().size();
        state_.assign(reader_.count(), State::unvisited);
        sizes_.assign(reader_.count(), Expansion{});
        // The constant parts leave small files some room. A file of 1000 bytes may expand to 3024
        // values and 1,080,576 counted bytes.
        valueLimit_ = 2 * size + 1024;
        byteLimit_ = 32 * size + (1u << 20);
        // Has to run before build(), which unwraps every result without testing it and has no
        // limits of its own.
        auto total = measure(reader_.root(), 1);
        if (!total) return fail(total.error());
        return build(reader_.root());
    }

private:
    enum class State : std::uint8_t { unvisited, inProgress, done };
    // The cost of an object with everything below it, counted again for each reference as the tree
    // will hold it.
    struct Expansion {
        std::uint64_t values = 1;
        std::uint64_t bytes = 0;
    };

    Result<Expansion, ArchiveError> measure(std::uint64_t index, std::size_t depth) {
        if (depth > kMaxPropertyListDepth) return fail(ArchiveError{ArchiveError::Kind::tooDeep, "property list"});
        if (state_[index] == State::done) return sizes_[index];
        // In progress means the object is an ancestor of itself on the current path. An object
        // that is merely shared is already done when met again, and its stored size is reused.
        if (state_[index] == State::inProgress) {
            return fail(ArchiveError{ArchiveError::Kind::cycle, "object " + std::to_string(index)});
        }
        state_[index] = State::inProgress;
        auto object = reader_.object(index);
        if (!object) return fail(object.error());
        Expansion size{1, 8};
        if (bplist::Reader::isText(*object) || object->type == bplist::Type::data) {
            // A UTF-16 unit needs at most three bytes in UTF-8, hence the factor.
            size.bytes = 3 * object->length + 1;
        } else if (object->type == bplist::Type::array || object->type == bplist::Type::dictionary) {
            const bool dictionary = object->type == bplist::Type::dictionary;
            // A dictionary of n entries holds its n key references first, then its n value
            // references.
            const std::uint64_t references = dictionary ? 2 * object->length : object->length;
            for (std::uint64_t i = 0; i < references; ++i) {
                auto target = reader_.reference(*object, i);
                if (!target) return fail(target.error());
                auto child = measure(*target, depth + 1);
                if (!child) return child;
                if (dictionary && i < object->length) {
                    // The second read needs no check, because measure() has just accepted this
                    // object.
                    auto key = reader_.object(*target);
                    if (!bplist::Reader::isText(*key)) return fail(malformedList("dictionary key is not a text"));
                }
                // A shared child is measured once but added at every reference: ten references to
                // an array of 100 scalars give 1 + 10 * 101 = 1011 values. Testing the limits
                // inside the loop stops the count soon after it passes them.
                size.values += child->values;
                size.bytes += child->bytes;
                if (size.values > valueLimit_) return fail(malformedList("too many values"));
                if (size.bytes > byteLimit_) return fail(malformedList("too much text and data"));
            }
        }
        state_[index] = State::done;
        sizes_[index] = size;
        return size;
    }

    // Only what measure() accepted reaches here.
    PropertyList build(std::uint64_t index) {
        const bplist::Object object = reader_.object(index).value();
        switch (object.type) {
        case bplist::Type::boolean: return PropertyList(reader_.boolean(object));
        case bplist::Type::integer: return PropertyList(reader_.integer(object));
        case bplist::Type::real: return PropertyList(reader_.real(object));
        case bplist::Type::uid: return PropertyList(PropertyListUID{reader_.uid(object)});
        case bplist::Type::ascii:
        case bplist::Type::utf16: return PropertyList(reader_.text(object));
        case bplist::Type::data: {
            const auto data = reader_.data(object);
            return PropertyList(std::vector<std::uint8_t>(data.begin(), data.end()));
        }
        case bplist::Type::array: {
            PropertyListArray array;
            // The length can be reserved as it stands, since measure() has followed every one of
            // these references within the value limit.
            array.reserve(object.length);
            for (std::uint64_t i = 0; i < object.length; ++i) array.push_back(build(reader_.reference(object, i).value()));
            return PropertyList(std::move(array));
        }
        case bplist::Type::dictionary: {
            PropertyListDictionary dictionary;
            dictionary.reserve(object.length);
            for (std::uint64_t i = 0; i < object.length; ++i) {
                const bplist::Object key = reader_.object(reader_.reference(object, i).value()).value();
                // Value i sits object.length references after key i. Duplicate keys are all kept,
                // in stored order.
                dictionary.push_back({reader_.text(key), build(reader_.reference(object, object.length + i).value())});
            }
            return PropertyList(std::move(dictionary));
        }
        }
        return PropertyList();
    }

    const bplist::Reader& reader_;
    std::uint64_t valueLimit_ = 0;
    std::uint64_t byteLimit_ = 0;
    std::vector<State> state_;
    std::vector<Expansion> sizes_;
};

// Writes a tree: objects numbered breadth first, equal scalars (the keys above all) stored
// once, as the platform writers do.
class TreeWriter {
public:
    std::vector<std::uint8_t> write(const PropertyList& root) {
        // The root comes first and so becomes object 0.
        number(&root, nullptr);
        // The list is its own work queue: number() appends children while the loop runs, which
        // yields the breadth-first order.
        for (std::size_t i = 0; i < items_.size(); ++i) {
            // A copy, because number() may reallocate items_. For the same reason firstRef is set
            // through the index.
            const Item item = items_[i];
            // Key items have a null value pointer, so they must be skipped before it is used.
            if (item.key) continue;
            if (const auto* array = item.value->asArray()) {
                items_[i].firstRef = refs_.size();
                for (const PropertyList& element : *array) refs_.push_back(number(&element, nullptr));
            } else if (const auto* dictionary = item.value->asDictionary()) {
                items_[i].firstRef = refs_.size();
                // All keys go before all values, as the format wants. {"a": 1, "b": 1} numbers the
                // root 0, the keys 1 and 2 and the shared integer 3, giving the references 1, 2,
                // 3, 3.
                for (const PropertyListEntry& entry : *dictionary) refs_.push_back(number(nullptr, &entry.key));
                for (const PropertyListEntry& entry : *dictionary) refs_.push_back(number(&entry.value, nullptr));
            }
        }
        // Created only now, since the object count is not final until the queue has run out.
        bplist::Writer out(items_.size(), items_.size() * 4 + refs_.size() * 2);
        // Objects must be emitted in list order, because the references are positions in items_.
        for (const Item& item : items_) {
            out.beginObject();
            if (item.key) {
                out.text(*item.key);
                continue;
            }
            const PropertyList& value = *item.value;
            if (const bool* flag = value.asBool()) {
                out.boolean(*flag);
            } else if (const std::int64_t* integer = value.asInteger()) {
                out.integer(*integer);
            } else if (const double* real = value.asReal()) {
                out.real(*real);
            } else if (const std::string* text = value.asString()) {
                out.text(*text);
            } else if (const auto* data = value.asData()) {
                out.data(*data);
            } else if (const PropertyListUID* uid = value.asUID()) {
                out.uid(uid->value);
            } else if (const auto* array = value.asArray()) {
                out.array(array->size());
                for (std::size_t r = 0; r < array->size(); ++r) out.reference(refs_[item.firstRef + r]);
            } else if (const auto* dictionary = value.asDictionary()) {
                out.dictionary(dictionary->size());
                for (std::size_t r = 0; r < 2 * dictionary->size(); ++r) out.reference(refs_[item.firstRef + r]);
            }
        }
        return out.finish();
    }

private:
    // Points into the caller's tree, which must stay unchanged during write(). Either value or key
    // is set, the other being null.
    struct Item {
        const PropertyList* value;
        const std::string* key;  // a dictionary key, written as a text
        std::size_t firstRef = 0;
    };

    // The object number of a value, the number of its equal twin for a scalar seen before.
    std::uint64_t number(const PropertyList* value, const std::string* key) {
        const std::uint64_t next = items_.size();
        // Keys and string values share one table, so a key "a" and a value "a" become a single
        // object.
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
            // Reals are matched by their bits: 0.0 and -0.0 stay separate, and a NaN finds its
            // twin although it never compares equal to itself.
            std::uint64_t bits = 0;
            std::memcpy(&bits, real, sizeof bits);
            auto [it, inserted] = reals_.try_emplace(bits, next);
            if (!inserted) return it->second;
        } else if (const PropertyListUID* uid = value->asUID()) {
            auto [it, inserted] = uids_.try_emplace(uid->value, next);
            if (!inserted) return it->second;
        }
        // Arrays, dictionaries and data reach this point without any lookup, so equal ones are
        // stored separately. The new item lands at position next, the number already entered in
        // the tables.
        items_.push_back({value, key});
        return next;
    }

    std::vector<Item> items_;
    std::vector<std::uint64_t> refs_;
    std::unordered_map<std::string, std::uint64_t> strings_;
    std::unordered_map<std::int64_t, std::uint64_t> integers_;
    std::unordered_map<std::uint64_t, std::uint64_t> reals_;
    std::unordered_map<std::uint32_t, std::uint64_t> uids_;
    std::optional<std::uint64_t> trueObject_;
    std::optional<std::uint64_t> falseObject_;
};

}  // namespace

// The bytes are needed only during the call, as the tree holds copies.
Result<PropertyList, ArchiveError> parseBinaryPropertyList(std::span<const std::uint8_t> bytes) {
    auto reader = bplist::Reader::open(bytes);
    if (!reader) return fail(reader.error());
    return TreeReader(*reader).read();
}

std::vector<std::uint8_t> buildBinaryPropertyList(const PropertyList& root) {
    // Each call needs a fresh writer: its items and tables are never cleared, so a second tree
    // would be numbered after the first.
    return TreeWriter().write(root);
}

}  // namespace pelomar::archive
