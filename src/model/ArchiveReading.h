#pragma once

#include <memory>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/ArchiveValue.h"
#include "app/archive/KeyedUnarchiver.h"
#include "app/base/Uuid.h"

namespace pelomar::record_reading {

// Reading the show's records leaves the rest of the show readable: a damaged record makes
// only that record unreadable (its factory gives null and its list skips it), so these
// readers never raise the unarchiver's sticky failure for a value of the wrong kind.

// What a key holds, told apart without failing the archive.
template <typename T>
struct Read {
    bool present = false;    // the key exists and is not "$null"
    std::optional<T> value;  // present and of the expected kind
    bool wrongKind() const { return present && !value; }
};

Read<Uuid> readUUID(archive::KeyedUnarchiver& coder, std::string_view key);
Read<std::string> readString(archive::KeyedUnarchiver& coder, std::string_view key);
// Numbers convert among Boolean, integer and real as the unarchiver's own typed reads do.
Read<std::int64_t> readInteger(archive::KeyedUnarchiver& coder, std::string_view key);
Read<double> readDouble(archive::KeyedUnarchiver& coder, std::string_view key);
Read<bool> readBool(archive::KeyedUnarchiver& coder, std::string_view key);
// Lists of whole numbers or UUIDs: one element of another kind makes the whole list so.
Read<std::vector<std::int64_t>> readIntegers(archive::KeyedUnarchiver& coder, std::string_view key);
Read<std::vector<Uuid>> readUUIDs(archive::KeyedUnarchiver& coder, std::string_view key);

// The keys of one record that held a value of another kind and were read as their default;
// at its end the record reports them in one line ("[File] [Error] …"), or that it was left out.
class WrongKinds {
public:
    explicit WrongKinds(std::string_view record) : record_(record) {}
    WrongKinds(archive::KeyedUnarchiver& coder, std::string_view record) : coder_(&coder), record_(record) {}
    WrongKinds(const WrongKinds&) = delete;
    WrongKinds& operator=(const WrongKinds&) = delete;
    ~WrongKinds();

    // The value, or `fallback` (noted) when the key holds another kind; absent gives `fallback`.
    template <typename T>
    T valueOr(const Read<T>& read, std::string_view key, T fallback) {
        if (read.wrongKind()) keys_.emplace_back(key);
        return read.value.value_or(std::move(fallback));
    }
    // The record cannot stand: reported as left out.
    std::nullptr_t leaveOut(std::string_view key);

    // Shorthands over the unarchiver given at construction, in place of its failing typed reads.
    bool boolean(std::string_view key, bool fallback = false);
    std::int64_t integer(std::string_view key, std::int64_t fallback = 0);
    double real(std::string_view key, double fallback = 0);
    float single(std::string_view key, float fallback = 0);  // beyond float's range: infinite
    // No value when absent; of another kind it is also noted.
    std::optional<std::string> text(std::string_view key);
    std::optional<Uuid> uuid(std::string_view key);

private:
    archive::KeyedUnarchiver* coder_ = nullptr;
    std::string record_;
    std::vector<std::string> keys_;
    std::string leftOutBy_;
};

// The object under the key when it is a T.
template <typename T>
Read<std::shared_ptr<T>> readObject(archive::KeyedUnarchiver& coder, std::string_view key) {
    Read<std::shared_ptr<T>> read;
    std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
    if (!value || value->isNull()) return read;
    read.present = true;
    if (const std::shared_ptr<archive::Archivable>* object = value->asObject()) {
        if (auto typed = std::dynamic_pointer_cast<T>(*object)) read.value = std::move(typed);
    }
    return read;
}

// A list of T objects; entries that could not be read (null) are left out, any entry of
// another kind makes the whole value of the wrong kind.
template <typename T>
Read<std::vector<std::shared_ptr<T>>> readObjects(archive::KeyedUnarchiver& coder, std::string_view key) {
    Read<std::vector<std::shared_ptr<T>>> read;
    std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
    if (!value || value->isNull()) return read;
    read.present = true;
    const archive::ArchiveArray* elements = value->asArray();
    if (!elements) return read;
    std::vector<std::shared_ptr<T>> list;
    list.reserve(elements->size());
    for (const archive::ArchiveValue& element : *elements) {
        if (element.isNull()) continue;
        const std::shared_ptr<archive::Archivable>* object = element.asObject();
        std::shared_ptr<T> typed = object ? std::dynamic_pointer_cast<T>(*object) : nullptr;
        if (!typed) return read;
        list.push_back(std::move(typed));
    }
    read.value = std::move(list);
    return read;
}

}  // namespace pelomar::record_reading
