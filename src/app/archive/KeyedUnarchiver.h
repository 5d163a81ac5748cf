#pragma once

#include "app/archive/ArchiveError.h"
#include "app/archive/ArchiveValue.h"
#include "app/archive/Archivable.h"
#include "app/archive/ClassRegistry.h"
#include "app/archive/ArchiveTable.h"
#include "app/base/Result.h"
#include "app/base/Uuid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelomar::archive {

// Limits of the reader, so that no archive makes it recurse or work without end. Each
// reference followed and each list element read is a step; an archive may take a few
// steps per byte (a value list shared by many records is read again at each use).
inline constexpr std::size_t kMaxArchiveDepth = 128;
inline constexpr std::uint64_t kMinDecodeSteps = std::uint64_t{1} << 16;
inline constexpr std::uint64_t kDecodeStepsPerByte = 4;

// Reads a keyed archive back into objects made by the factories of a ClassRegistry.
class KeyedUnarchiver {
public:
    // Reads a whole archive and returns its root as T. Never crashes or hangs on damaged input:
    // UIDs range-checked, cycles and excessive depth refused, unknown class / wrong kind /
    // missing required key -> failure. A success always holds an object.
    template <typename T>
    static Result<std::shared_ptr<T>, ArchiveError> unarchive(std::span<const std::uint8_t> bytes,
                                                               const ClassRegistry& registry) {
        auto root = unarchiveRoot(bytes, registry);
        if (!root) return fail(root.error());
        auto typed = std::dynamic_pointer_cast<T>(root.value());
        if (!typed) return fail(ArchiveError{ArchiveError::Kind::wrongKind, "root"});
        return typed;
    }
    static Result<std::shared_ptr<Archivable>, ArchiveError> unarchiveRoot(std::span<const std::uint8_t> bytes,
                                                                           const ClassRegistry& registry);
    // The same, dropping the bytes once they are read into the table (which copies what it
    // keeps), so that a large file and the objects made from it are never held at once.
    template <typename T>
    static Result<std::shared_ptr<T>, ArchiveError> unarchive(std::vector<std::uint8_t>&& bytes,
                                                               const ClassRegistry& registry) {
        auto root = unarchiveRoot(std::move(bytes), registry);
        if (!root) return fail(root.error());
        auto typed = std::dynamic_pointer_cast<T>(root.value());
        if (!typed) return fail(ArchiveError{ArchiveError::Kind::wrongKind, "root"});
        return typed;
    }
    static Result<std::shared_ptr<Archivable>, ArchiveError> unarchiveRoot(std::vector<std::uint8_t>&& bytes,
                                                                           const ClassRegistry& registry);

    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    // The calls below read keys of the object whose factory is running.
    bool containsValue(std::string_view key) const;
    // Absent key -> the archive's own zero (false, 0, 0.0). Numbers convert among bool/int/real
    // like the platform decoder; a non-number is a wrong kind (sticky failure, returns zero).
    bool decodeBool(std::string_view key);
    std::int64_t decodeInteger(std::string_view key);
    double decodeDouble(std::string_view key);
    float decodeFloat(std::string_view key);
    // Absent key or "$null" -> no value; wrong kind -> sticky failure and no value.
    std::optional<std::string> decodeString(std::string_view key);
    std::optional<std::vector<std::uint8_t>> decodeData(std::string_view key);
    std::optional<Uuid> decodeUUID(std::string_view key);
    template <typename T>
    std::shared_ptr<T> decodeObject(std::string_view key) {  // wrong class -> failure
        auto object = decodeArchivable(key);
        if (!object) return nullptr;
        auto typed = std::dynamic_pointer_cast<T>(object);
        if (!typed) failWithError({ArchiveError::Kind::wrongKind, std::string(key)});
        return typed;
    }
    // Absent objects in the list ("$null", or a factory that gave nullptr) are skipped.
    template <typename T>
    std::optional<std::vector<std::shared_ptr<T>>> decodeObjects(std::string_view key) {
        auto objects = decodeArchivableList(key);
        if (!objects) return std::nullopt;
        std::vector<std::shared_ptr<T>> typed;
        typed.reserve(objects->size());
        for (auto& object : *objects) {
            auto item = std::dynamic_pointer_cast<T>(object);
            if (!item) {
                failWithError({ArchiveError::Kind::wrongKind, std::string(key)});
                return std::nullopt;
            }
            typed.push_back(std::move(item));
        }
        return typed;
    }
    std::optional<std::vector<std::string>> decodeStrings(std::string_view key);
    std::optional<std::vector<Uuid>> decodeUUIDs(std::string_view key);
    std::optional<std::vector<std::int64_t>> decodeIntegers(std::string_view key);
    std::optional<std::vector<double>> decodeDoubles(std::string_view key);
    std::optional<ArchiveValue> decodeValue(std::string_view key);

    // A key's value when it is a number, a text or a UUID as this archiver stores them, read
    // in place: for decoders that tell kinds apart themselves. Never fails; `other` is
    // anything else, which decodeValue() reads in full (and fails on as it does).
    struct Plain {
        enum class Kind : std::uint8_t { absent, null, boolean, integer, real, text, uuid, other };
        Kind kind = Kind::absent;
        bool boolean = false;
        std::int64_t integer = 0;
        double real = 0;
        std::string_view text;  // lives as long as the unarchiver
        Uuid uuid;
    };
    Plain decodePlain(std::string_view key);

    // Sticky: a decoder calls it for a missing required key or a refused value; the whole
    // unarchive then fails with this error. The first error is the one reported.
    void failWithError(ArchiveError error);
    bool hasFailed() const;

private:
    KeyedUnarchiver(const ArchiveTable& table, const ClassRegistry& registry, std::size_t archiveSize);
    static Result<std::shared_ptr<Archivable>, ArchiveError> unarchiveTable(const ArchiveTable& table,
                                                                            const ClassRegistry& registry,
                                                                            std::size_t archiveSize);

    using Number = std::variant<bool, std::int64_t, double>;

    // The record whose factory runs; `cursor` is where its last key was found, since
    // decoders mostly read keys in the order they were written.
    struct Frame {
        const TableObject* record;
        std::uint32_t cursor;
    };
    // What a value refers to: the value itself, or the object its UID names.
    struct Target {
        const TableValue* value = nullptr;
        const TableObject* object = nullptr;  // set when reached through a UID
        std::uint32_t index = 0;              // that object's index
    };
    // A class record, read once for all the objects of that class.
    struct ClassInfo {
        std::uint32_t index = 0;  // of the class record
        bool known = false;
        std::string_view name;
        const ClassRegistry::Factory* factory = nullptr;
    };
    const TableValue* field(std::string_view key) const;
    std::optional<std::uint32_t> keyID(std::string_view key) const;
    std::optional<Target> resolve(const TableValue& value, std::string_view key, bool& isNull);
    const TableValue* recordField(const TableObject& record, std::uint32_t key) const { return table_.field(record, key); }
    std::optional<Number> decodeNumber(std::string_view key);
    std::optional<std::string> stringFrom(const TableValue& value, std::string_view key);
    std::optional<std::vector<std::uint8_t>> dataFrom(const TableValue& value, std::string_view key);
    std::optional<Uuid> uuidFrom(const TableValue& value, std::string_view key);
    std::optional<std::span<const TableValue>> arrayElements(std::string_view key);
    const ClassInfo* classOf(const TableObject& record, std::string_view key);
    std::shared_ptr<Archivable> decodeArchivable(std::string_view key);
    std::optional<std::vector<std::shared_ptr<Archivable>>> decodeArchivableList(std::string_view key);
    std::shared_ptr<Archivable> objectAt(const TableValue& reference, std::string_view key);
    std::optional<ArchiveValue> valueAt(const TableValue& reference, std::string_view key);
    std::optional<ArchiveValue> recordValue(std::uint32_t index, bool dictionary, std::string_view key);
    bool enter(std::uint32_t index, std::string_view key);
    void leave(std::uint32_t index);
    bool step(std::string_view key);
    template <typename T>
    std::optional<std::vector<T>> decodeList(std::string_view key,
                                             std::optional<T> (KeyedUnarchiver::*element)(const TableValue&,
                                                                                           std::string_view));
    std::optional<std::int64_t> integerElement(const TableValue& value, std::string_view key);
    std::optional<double> doubleElement(const TableValue& value, std::string_view key);

    const ArchiveTable& table_;
    const ClassRegistry& registry_;
    mutable std::vector<Frame> frames_;  // the cursors move on lookups
    // By object index: unvisited, in progress, or where decoded_ holds what it was read as.
    static constexpr std::uint32_t kUnvisited = 0xFFFFFFFF;
    static constexpr std::uint32_t kInProgress = 0xFFFFFFFE;
    std::vector<std::uint32_t> states_;
    std::vector<std::shared_ptr<Archivable>> decoded_;  // in the order they were read
    // By object index of the class record: a show has a few dozen, among tens of thousands of objects.
    std::unordered_map<std::uint32_t, ClassInfo> classes_;  // nodes stay put: classCache_ points at them
    std::array<ClassInfo*, 64> classCache_{};
    mutable KeyCache keyCache_;
    std::size_t depth_ = 0;
    std::uint64_t steps_ = 0;
    std::uint64_t maxSteps_ = 0;
    std::optional<ArchiveError> error_;
};

}  // namespace pelomar::archive
