#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/ArchiveValue.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"

namespace pelomar {

// Keys that hold "a number object, or nothing": an NSNumber when present, "$null" when not.
void encodeOptionalNumber(archive::KeyedArchiver& coder, std::string_view key, std::optional<std::int64_t> value);
// The whole number stored there; none when absent, null or anything else (no failure).
std::optional<std::int64_t> decodeOptionalNumber(archive::KeyedUnarchiver& coder, std::string_view key);

// The text stored there; none when absent or not a text (no failure).
std::optional<std::string> decodeStringIf(archive::KeyedUnarchiver& coder, std::string_view key);

// The object stored there when it is a T; null when absent or of another class (no failure).
template <typename T>
std::shared_ptr<T> decodeObjectIf(archive::KeyedUnarchiver& coder, std::string_view key) {
    std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
    if (!value) return nullptr;
    const std::shared_ptr<archive::Archivable>* object = value->asObject();
    return object ? std::dynamic_pointer_cast<T>(*object) : nullptr;
}

// The list stored there when it is a list of T objects; none otherwise (no failure).
template <typename T>
std::optional<std::vector<std::shared_ptr<T>>> decodeObjectsIf(archive::KeyedUnarchiver& coder,
                                                               std::string_view key) {
    std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
    if (!value) return std::nullopt;
    const archive::ArchiveArray* elements = value->asArray();
    if (!elements) return std::nullopt;
    std::vector<std::shared_ptr<T>> list;
    list.reserve(elements->size());
    for (const archive::ArchiveValue& element : *elements) {
        const std::shared_ptr<archive::Archivable>* object = element.asObject();
        std::shared_ptr<T> typed = object ? std::dynamic_pointer_cast<T>(*object) : nullptr;
        if (!typed) return std::nullopt;
        list.push_back(std::move(typed));
    }
    return list;
}

}  // namespace pelomar
