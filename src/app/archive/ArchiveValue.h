/*
 * Holds one archived value of a closed set of kinds in a variant, with constructors to fill it and
 * pointer accessors to ask for a kind. Lists and dictionaries contain further values, so the type
 * is recursive: it is declared first, named by the container types, and its constructors are
 * defined once it is complete. A caller tries an accessor and tests the pointer; null means that
 * another kind is stored.
 */
#pragma once

#include "app/base/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace pelomar::archive {

class Archivable;
// Declared early because the list and dictionary types name it as their element; their members may
// be used only once it is complete.
struct ArchiveValue;
using ArchiveArray = std::vector<ArchiveValue>;
using ArchiveDictionary = std::vector<std::pair<ArchiveValue, ArchiveValue>>;  // in stored order

using ArchiveValueStorage = std::variant<std::monostate, bool, std::int64_t, double, std::string,
                                         std::vector<std::uint8_t>, Uuid, ArchiveArray, ArchiveDictionary,
                                         std::shared_ptr<Archivable>>;

// A plain value of the general form: null, a number, a text, data, a UUID, a list, a
// dictionary or an archived object. std::get, std::get_if and std::visit work on it.
struct ArchiveValue : ArchiveValueStorage {
    // Defined below: building the variant needs every kind complete.
    ArchiveValue();  // null
    ArchiveValue(std::nullptr_t);
    ArchiveValue(bool v);
    // Leaves bool to its own constructor. Unsigned values above the signed 64-bit range wrap in
    // the cast: 0xFFFFFFFFFFFFFFFF is stored as -1.
    template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    ArchiveValue(I v);
    ArchiveValue(double v);
    ArchiveValue(std::string v);
    ArchiveValue(std::string_view v);
    // Without this overload a literal would become a bool, since a pointer converts to bool before
    // any class type is tried. The pointer must not be null.
    ArchiveValue(const char* v);
    ArchiveValue(std::vector<std::uint8_t> v);
    ArchiveValue(const Uuid& v);
    ArchiveValue(ArchiveArray v);
    ArchiveValue(ArchiveDictionary v);
    // Takes a pointer to a derived class directly and shares its ownership. An empty pointer is
    // still stored as an object, so isNull() is false for it.
    template <typename T, std::enable_if_t<std::is_convertible_v<std::shared_ptr<T>, std::shared_ptr<Archivable>>, int> = 0>
    ArchiveValue(std::shared_ptr<T> v);

    const ArchiveValueStorage& storage() const { return *this; }

    bool isNull() const { return std::holds_alternative<std::monostate>(storage()); }
    const bool* asBool() const { return std::get_if<bool>(this); }
    // No conversion between kinds: a value made from 3 answers here, while asDouble() gives null.
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(this); }
    const double* asDouble() const { return std::get_if<double>(this); }
    const std::string* asString() const { return std::get_if<std::string>(this); }
    const std::vector<std::uint8_t>* asData() const { return std::get_if<std::vector<std::uint8_t>>(this); }
    const Uuid* asUUID() const { return std::get_if<Uuid>(this); }
    const ArchiveArray* asArray() const { return std::get_if<ArchiveArray>(this); }
    // The order of the pairs counts in comparisons too: the same pairs stored in another order are
    // not equal.
    const ArchiveDictionary* asDictionary() const { return std::get_if<ArchiveDictionary>(this); }
    const std::shared_ptr<Archivable>* asObject() const { return std::get_if<std::shared_ptr<Archivable>>(this); }

    // Objects compare by identity, everything else by value.
    friend bool operator==(const ArchiveValue& a, const ArchiveValue& b);
};

inline ArchiveValue::ArchiveValue() = default;
inline ArchiveValue::ArchiveValue(std::nullptr_t) {}
// Naming the alternative outright leaves the variant no choice to make between bool, integer and
// real.
inline ArchiveValue::ArchiveValue(bool v) : ArchiveValueStorage(std::in_place_type<bool>, v) {}
template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int>>
inline ArchiveValue::ArchiveValue(I v)
    : ArchiveValueStorage(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(v)) {}
inline ArchiveValue::ArchiveValue(double v) : ArchiveValueStorage(std::in_place_type<double>, v) {}
inline ArchiveValue::ArchiveValue(std::string v) : ArchiveValueStorage(std::in_place_type<std::string>, std::move(v)) {}
inline ArchiveValue::ArchiveValue(std::string_view v) : ArchiveValueStorage(std::in_place_type<std::string>, v) {}
inline ArchiveValue::ArchiveValue(const char* v) : ArchiveValueStorage(std::in_place_type<std::string>, v) {}
inline ArchiveValue::ArchiveValue(std::vector<std::uint8_t> v)
    : ArchiveValueStorage(std::in_place_type<std::vector<std::uint8_t>>, std::move(v)) {}
inline ArchiveValue::ArchiveValue(const Uuid& v) : ArchiveValueStorage(std::in_place_type<Uuid>, v) {}
inline ArchiveValue::ArchiveValue(ArchiveArray v) : ArchiveValueStorage(std::in_place_type<ArchiveArray>, std::move(v)) {}
inline ArchiveValue::ArchiveValue(ArchiveDictionary v)
    : ArchiveValueStorage(std::in_place_type<ArchiveDictionary>, std::move(v)) {}
template <typename T, std::enable_if_t<std::is_convertible_v<std::shared_ptr<T>, std::shared_ptr<Archivable>>, int>>
inline ArchiveValue::ArchiveValue(std::shared_ptr<T> v)
    : ArchiveValueStorage(std::in_place_type<std::shared_ptr<Archivable>>, std::move(v)) {}

}  // namespace pelomar::archive
