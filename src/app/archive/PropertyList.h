#pragma once

#include "app/archive/ArchiveError.h"
#include "app/base/Result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace pelomar::archive {

// A reference into a keyed archive's "$objects" (the binary property list UID type).
struct PropertyListUID {
    std::uint32_t value = 0;
    friend bool operator==(const PropertyListUID&, const PropertyListUID&) = default;
};

struct PropertyList;
struct PropertyListEntry;
using PropertyListArray = std::vector<PropertyList>;
using PropertyListDictionary = std::vector<PropertyListEntry>;  // keys in stored order

// One value of a binary property list, with only the kinds keyed archives use. Strings
// are always valid UTF-8: invalid sequences read or written become U+FFFD.
struct PropertyList {
    using Storage = std::variant<bool, std::int64_t, double, std::string, std::vector<std::uint8_t>,
                                 PropertyListArray, PropertyListDictionary, PropertyListUID>;
    Storage value;

    // Defined below PropertyListEntry: building the variant needs every kind complete.
    PropertyList();
    PropertyList(bool v);
    template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    PropertyList(I v);
    PropertyList(double v);
    PropertyList(std::string v);
    PropertyList(const char* v);
    PropertyList(std::vector<std::uint8_t> v);
    PropertyList(PropertyListArray v);
    PropertyList(PropertyListDictionary v);
    PropertyList(PropertyListUID v);

    const bool* asBool() const { return std::get_if<bool>(&value); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&value); }
    const double* asReal() const { return std::get_if<double>(&value); }
    const std::string* asString() const { return std::get_if<std::string>(&value); }
    const std::vector<std::uint8_t>* asData() const { return std::get_if<std::vector<std::uint8_t>>(&value); }
    const PropertyListArray* asArray() const { return std::get_if<PropertyListArray>(&value); }
    const PropertyListDictionary* asDictionary() const { return std::get_if<PropertyListDictionary>(&value); }
    const PropertyListUID* asUID() const { return std::get_if<PropertyListUID>(&value); }

    // The first value stored under key, when this is a dictionary.
    const PropertyList* find(std::string_view key) const;

    friend bool operator==(const PropertyList& a, const PropertyList& b);
};

struct PropertyListEntry {
    std::string key;
    PropertyList value;
    friend bool operator==(const PropertyListEntry&, const PropertyListEntry&) = default;
};

inline PropertyList::PropertyList() : value(false) {}
inline PropertyList::PropertyList(bool v) : value(v) {}
template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int>>
inline PropertyList::PropertyList(I v) : value(static_cast<std::int64_t>(v)) {}
inline PropertyList::PropertyList(double v) : value(v) {}
inline PropertyList::PropertyList(std::string v) : value(std::move(v)) {}
inline PropertyList::PropertyList(const char* v) : value(std::string(v)) {}
inline PropertyList::PropertyList(std::vector<std::uint8_t> v) : value(std::move(v)) {}
inline PropertyList::PropertyList(PropertyListArray v) : value(std::move(v)) {}
inline PropertyList::PropertyList(PropertyListDictionary v) : value(std::move(v)) {}
inline PropertyList::PropertyList(PropertyListUID v) : value(v) {}

// Nesting limit of the reader; every other limit follows from the file's own size.
inline constexpr std::size_t kMaxPropertyListDepth = 128;

// Reads a binary property list ("bplist00") as a tree, for looking at a file whole (the
// keyed archive reads its files through its own table). Every object's marker, length and
// references are checked against the file: references in range, no reference cycles,
// bounded depth, and no sharing that would multiply into more values than the file holds.
Result<PropertyList, ArchiveError> parseBinaryPropertyList(std::span<const std::uint8_t> bytes);

// Writes a binary property list: objects numbered breadth first, equal scalars stored once.
std::vector<std::uint8_t> buildBinaryPropertyList(const PropertyList& root);

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validUTF8(std::string_view text);

}  // namespace pelomar::archive
