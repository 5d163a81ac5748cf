#pragma once

#include "app/archive/Archivable.h"
#include "app/archive/ArchiveValue.h"
#include "app/archive/ArchiveTable.h"
#include "app/archive/ByteSink.h"
#include "app/base/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace pelomar::archive {

// Writes an object graph in the keyed-archive layout: a binary property list whose
// "$objects" holds every object once, referred to by UID.
class KeyedArchiver {
public:
    // Whole archive: "$archiver" "NSKeyedArchiver", "$version" 100000, "$top" {"root": UID},
    // "$objects" beginning with "$null". Binary property list bytes, never empty; an encode()
    // that throws passes its exception on.
    static std::vector<std::uint8_t> archivedData(const Archivable& root);
    // The same bytes handed to `sink` piece by piece as they are made, for a writer that
    // need not hold the whole archive (a file).
    static void archive(const Archivable& root, const ByteSink& sink);

    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;
    ~KeyedArchiver();

    // The calls below store a key of the object whose encode() is running; a key stored
    // twice keeps the later value.
    void encodeBool(std::string_view key, bool value);
    void encodeInteger(std::string_view key, std::int64_t value);
    void encodeDouble(std::string_view key, double value);
    void encodeFloat(std::string_view key, float value);
    void encodeString(std::string_view key, std::string_view value);        // NSString object
    void encodeData(std::string_view key, std::span<const std::uint8_t> value);
    void encodeUUID(std::string_view key, const Uuid& value);                // NSUUID "NS.uuidbytes"
    // null -> reference to "$null"; the same object encoded twice is stored once (one UID).
    // An object owned by a std::shared_ptr is recognised by either overload; one that is
    // not (a wrapper made on the stack) is stored anew at each call.
    void encodeObject(std::string_view key, const std::shared_ptr<const Archivable>& object);
    void encodeObject(std::string_view key, const Archivable* object);
    void encodeObject(std::string_view key, std::nullptr_t);
    // NSArray ("NS.objects") of objects / strings / UUIDs / NSNumbers.
    template <typename T>
    void encodeObjects(std::string_view key, const std::vector<std::shared_ptr<T>>& objects) {
        static_assert(std::is_base_of_v<Archivable, std::remove_const_t<T>>);
        // The list's UID is taken before its elements', as for any object.
        const std::uint32_t array = reserveObject();
        std::vector<std::uint32_t> elements;
        elements.reserve(objects.size());
        for (const auto& object : objects) elements.push_back(ownedReference(object));
        setArrayField(key, array, elements);
    }
    void encodeStrings(std::string_view key, const std::vector<std::string>& values);
    void encodeUUIDs(std::string_view key, const std::vector<Uuid>& values);
    void encodeIntegers(std::string_view key, const std::vector<std::int64_t>& values);
    void encodeDoubles(std::string_view key, const std::vector<double>& values);
    // General form, for dictionaries ("NS.keys"/"NS.objects") and nested lists.
    void encodeValue(std::string_view key, const ArchiveValue& value);

private:
    KeyedArchiver();
    // The table of the whole graph below `root`.
    static ArchiveTable tableOf(const Archivable& root);

    // The object whose encode() is running: its keys so far are pending_[firstField...].
    struct Frame {
        std::size_t firstField;
        std::uint32_t serial;
    };
    // An object owned by a std::shared_ptr: one stored before is found by its address
    // alone, without copying the pointer.
    template <typename T>
    std::uint32_t ownedReference(const std::shared_ptr<T>& object) {
        const Archivable* base = object.get();
        if (!base) return 0;
        if (const auto uid = objectUIDs_.find(reinterpret_cast<std::uintptr_t>(base))) return *uid;
        return objectReference(base, std::shared_ptr<const Archivable>(object));
    }
    void setArrayField(std::string_view key, std::uint32_t array, const std::vector<std::uint32_t>& elements);
    // An NSArray record of the UIDs `reference` gives for each value.
    template <typename Values, typename Reference>
    void encodeArray(std::string_view key, const Values& values, Reference reference);
    std::uint32_t keyID(std::string_view key);
    void setField(std::string_view key, TableValue value);
    std::uint32_t reserveObject();
    std::uint32_t addObject(TableValue value);
    std::uint32_t objectReference(const Archivable* object, std::shared_ptr<const Archivable> owner);
    std::uint32_t stringReference(std::string_view value);
    std::uint32_t uuidReference(const Uuid& value);
    std::uint32_t valueReference(const ArchiveValue& value);
    std::uint32_t classReference(const std::vector<std::string>& chain);
    TableValue dataValue(std::span<const std::uint8_t> bytes);
    TableValue uidList(const std::vector<std::uint32_t>& uids);
    // Stores the keys of a record made here, not by an encode().
    void setRecord(std::uint32_t object, std::uint32_t classUID, std::initializer_list<TableField> fields);
    void setArrayRecord(std::uint32_t object, const std::vector<std::uint32_t>& elements);

    ArchiveTable table_;
    std::vector<TableField> pending_;  // keys of the objects being encoded, innermost last
    std::vector<Frame> frames_;
    // The serial of the last frame that stored each key (by text id): a key whose serial is
    // older than the running frame's cannot be among its keys yet.
    std::vector<std::uint32_t> keySerials_;
    std::uint32_t nextSerial_ = 1;
    KeyCache keyCache_;
    std::vector<std::uint32_t> stringUIDs_;  // by text id; 0 for none yet
    NumberTable objectUIDs_;  // by address
    // Objects stored so far stay alive until the archive is done, so an address once seen
    // always means the same object.
    std::vector<std::shared_ptr<const Archivable>> retained_;
    std::unordered_map<const Archivable*, std::uint32_t> inProgress_;  // unowned, being encoded
    std::map<std::vector<std::string>, std::uint32_t> classUIDs_;
};

}  // namespace pelomar::archive
