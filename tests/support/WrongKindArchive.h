/*
 * Alters a binary keyed archive so that tests can feed a reader a value of an unexpected kind. The
 * bytes are parsed into a tree, the new value is appended to the object table, matching records
 * are pointed at it, and the tree is serialized again. Class names are resolved through the same
 * table, so the references in the archive must be valid indexes.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive/PropertyList.h"

namespace pelomar::test {

// The keyed archive with the value under `key` in every record of class `className` replaced
// by `value`: one value of another kind, as a hand edit or another writer leaves it.
inline std::vector<std::uint8_t> withValueUnder(const std::vector<std::uint8_t>& bytes, std::string_view className,
                                                std::string_view key, archive::PropertyList value) {
    using namespace archive;
    PropertyList root = parseBinaryPropertyList(bytes).value();
    auto& top = std::get<PropertyListDictionary>(root.value);
    const auto found =
        std::find_if(top.begin(), top.end(), [](const PropertyListEntry& entry) { return entry.key == "$objects"; });
    if (found == top.end()) {
        ADD_FAILURE() << "the archive has no $objects";
        return bytes;
    }
    PropertyListArray& objects = std::get<PropertyListArray>(found->value.value);
    // Appending leaves existing indexes unchanged, so other references still hold; with 12 objects
    // the new value gets index 12.
    objects.push_back(std::move(value));
    const PropertyListUID text{static_cast<std::uint32_t>(objects.size() - 1)};
    auto nameOf = [&](const PropertyList& record) -> std::string {
        const PropertyList* classRef = record.find("$class");
        if (!classRef || !classRef->asUID()) return {};
        // A record names its class indirectly: its $class is an index to another record, which
        // holds $classname.
        const PropertyList* name = objects[classRef->asUID()->value].find("$classname");
        return name && name->asString() ? *name->asString() : std::string();
    };
    std::size_t replaced = 0;
    for (PropertyList& object : objects) {
        if (!object.asDictionary() || nameOf(object) != className) continue;
        for (PropertyListEntry& entry : std::get<PropertyListDictionary>(object.value)) {
            if (entry.key == key) {
                // All matches share the one appended object, and a value that was stored inline
                // becomes a reference as well.
                entry.value = text;
                ++replaced;
            }
        }
    }
    // Without a match the archive would keep its meaning and the caller's test would prove
    // nothing.
    EXPECT_GT(replaced, 0u) << className << " " << key;
    return buildBinaryPropertyList(root);
}

inline std::vector<std::uint8_t> withTextUnder(const std::vector<std::uint8_t>& bytes, std::string_view className,
                                               std::string_view key) {
    // Suits keys whose reader expects something other than a string.
    return withValueUnder(bytes, className, key, archive::PropertyList("not of this kind"));
}

}  // namespace pelomar::test
