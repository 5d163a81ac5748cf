/*
 * Flattens a graph of objects into one ArchiveTable, from which the archive's bytes are written.
 * Objects refer to each other by UID, their index in table_.objects. While an object's encode()
 * runs, its fields gather at the end of pending_ under its own frame; objects nested in it push
 * frames of their own, and each finished object moves its fields to table_.fields as one unbroken
 * run. Strings and classes are written once and shared, as are objects held by a shared_ptr.
 */
#include "app/archive/KeyedArchiver.h"

#include "app/archive/ArchiveFormat.h"
#include "app/base/LargePages.h"

#include <cstring>
#include <stdexcept>

namespace pelomar::archive {

namespace {

// Offsets and sizes in the table are 32 bits, as in every file the reader accepts.
std::uint32_t tableIndex(std::size_t value) {
    // Without this check the cast would wrap: 4294967296 would become 0 and point at the start of
    // the table.
    if (value > 0xFFFFFFFFu) throw std::length_error("KeyedArchiver: archive too large");
    return static_cast<std::uint32_t>(value);
}

}  // namespace

KeyedArchiver::KeyedArchiver() {
    const TableSizes sizes = largestTableSizes();
    reserveLarge(table_.objects, sizes.objects);
    reserveLarge(table_.fields, sizes.fields);
    reserveLarge(table_.lists, sizes.lists);
    // Added before anything else, so null has UID 0. References to nothing are written as plain 0,
    // and stringUIDs_ can use 0 for "no object yet".
    addObject(TableValue::text(TextTable::kNull));
}

KeyedArchiver::~KeyedArchiver() = default;

ArchiveTable KeyedArchiver::tableOf(const Archivable& root) {
    KeyedArchiver archiver;
    // The lock gives null for a root that no shared_ptr holds; it is then written as an unowned
    // object. The root takes the next UID after null, 1.
    archiver.table_.root = TableValue::uid(archiver.objectReference(&root, root.weak_from_this().lock()));
    noteTableSizes(archiver.table_);
    // A member of a local is not moved implicitly on return; without std::move the whole table
    // would be copied.
    return std::move(archiver.table_);
}

std::vector<std::uint8_t> KeyedArchiver::archivedData(const Archivable& root) { return writeKeyedArchive(tableOf(root)); }

void KeyedArchiver::archive(const Archivable& root, const ByteSink& sink) { writeKeyedArchive(tableOf(root), sink); }

void KeyedArchiver::encodeBool(std::string_view key, bool value) {
    setField(key, TableValue::boolean(value));
}

void KeyedArchiver::encodeInteger(std::string_view key, std::int64_t value) {
    setField(key, TableValue::integer(value));
}

void KeyedArchiver::encodeDouble(std::string_view key, double value) {
    setField(key, TableValue::real(value));
}

void KeyedArchiver::encodeFloat(std::string_view key, float value) {
    setField(key, TableValue::real(static_cast<double>(value)));
}

void KeyedArchiver::encodeString(std::string_view key, std::string_view value) {
    setField(key, TableValue::uid(stringReference(value)));
}

void KeyedArchiver::encodeData(std::string_view key, std::span<const std::uint8_t> value) {
    // The bytes are stored anew on each call: equal data is not shared, unlike equal strings.
    setField(key, TableValue::uid(addObject(dataValue(value))));
}

void KeyedArchiver::encodeUUID(std::string_view key, const Uuid& value) {
    setField(key, TableValue::uid(uuidReference(value)));
}

void KeyedArchiver::encodeObject(std::string_view key, const std::shared_ptr<const Archivable>& object) {
    setField(key, TableValue::uid(ownedReference(object)));
}

void KeyedArchiver::encodeObject(std::string_view key, const Archivable* object) {
    setField(key, TableValue::uid(objectReference(object, nullptr)));
}

void KeyedArchiver::encodeObject(std::string_view key, std::nullptr_t) {
    setField(key, TableValue::uid(0));
}

template <typename Values, typename Reference>
void KeyedArchiver::encodeArray(std::string_view key, const Values& values, Reference reference) {
    // The array takes its UID before its elements: if the next free UID is 5, three integers
    // become 6, 7 and 8 and the list holds those numbers. The elements wait in a local vector
    // because writing one may append lists of its own, which would break up this array's run.
    const std::uint32_t array = reserveObject();
    std::vector<std::uint32_t> elements;
    elements.reserve(values.size());
    for (const auto& value : values) elements.push_back(reference(value));
    setArrayField(key, array, elements);
}

void KeyedArchiver::setArrayField(std::string_view key, std::uint32_t array, const std::vector<std::uint32_t>& elements) {
    setArrayRecord(array, elements);
    setField(key, TableValue::uid(array));
}

void KeyedArchiver::encodeStrings(std::string_view key, const std::vector<std::string>& values) {
    encodeArray(key, values, [this](const std::string& value) { return stringReference(value); });
}

void KeyedArchiver::encodeUUIDs(std::string_view key, const std::vector<Uuid>& values) {
    encodeArray(key, values, [this](const Uuid& value) { return uuidReference(value); });
}

void KeyedArchiver::encodeIntegers(std::string_view key, const std::vector<std::int64_t>& values) {
    encodeArray(key, values, [this](std::int64_t value) { return addObject(TableValue::integer(value)); });
}

void KeyedArchiver::encodeDoubles(std::string_view key, const std::vector<double>& values) {
    encodeArray(key, values, [this](double value) { return addObject(TableValue::real(value)); });
}

void KeyedArchiver::encodeValue(std::string_view key, const ArchiveValue& value) {
    setField(key, TableValue::uid(valueReference(value)));
}

std::uint32_t KeyedArchiver::keyID(std::string_view key) {
    // The cache is skipped here because the text interned is the one storedKey returns, not the
    // key as passed.
    if (!key.empty() && key.front() == '$') return table_.texts.intern(format::storedKey(key));
    if (const auto id = keyCache_.find(key, table_.texts)) return *id;
    const std::uint32_t id = table_.texts.intern(key);
    keyCache_.remember(key, id);
    return id;
}

// Stores a field of the object now being encoded. A key set twice keeps its first position and
// takes the later value.
void KeyedArchiver::setField(std::string_view key, TableValue value) {
    if (frames_.empty()) throw std::logic_error("KeyedArchiver: a key encoded outside encode()");
    const std::uint32_t id = keyID(key);
    if (id >= keySerials_.size()) keySerials_.resize(table_.texts.size(), 0);
    const Frame& frame = frames_.back();
    // Serials grow with each object begun, so a lower mark proves this object has not stored the
    // key. A higher one may hide that it has: object 4 stores "name", its nested object 5 does too
    // and leaves mark 5, and when 4 sets "name" again only the search finds its earlier field.
    if (keySerials_[id] >= frame.serial) {
        // Stored by this object before, or by one it holds: only then is a look needed.
        for (std::size_t i = frame.firstField; i < pending_.size(); ++i) {
            // Finished nested objects have removed their fields, so everything from firstField on
            // belongs to this object.
            if (pending_[i].key == id) {
                pending_[i].value = value;
                return;
            }
        }
    }
    // This may lower a mark left by a nested object, which is harmless: that object is finished,
    // and enclosing objects have smaller serials, so they still search.
    keySerials_[id] = frame.serial;
    pending_.push_back({id, value});
}

// The entry is a placeholder until a record is filled in under the same UID. Keep the number, not
// a reference to the entry: adding objects can move the whole vector.
std::uint32_t KeyedArchiver::reserveObject() {
    table_.objects.emplace_back();
    return static_cast<std::uint32_t>(table_.objects.size() - 1);
}

std::uint32_t KeyedArchiver::addObject(TableValue value) {
    table_.objects.push_back({value});
    return static_cast<std::uint32_t>(table_.objects.size() - 1);
}

TableValue KeyedArchiver::dataValue(std::span<const std::uint8_t> bytes) {
    // The start must be taken before the bytes are appended: with 16 bytes already stored, another
    // 16 give offset 16, length 16.
    const TableValue value = TableValue::data(tableIndex(table_.data.size()), tableIndex(bytes.size()));
    table_.data.insert(table_.data.end(), bytes.begin(), bytes.end());
    return value;
}

TableValue KeyedArchiver::uidList(const std::vector<std::uint32_t>& uids) {
    const TableValue list = TableValue::list(tableIndex(table_.lists.size()), tableIndex(uids.size()));
    for (const std::uint32_t uid : uids) table_.lists.push_back(TableValue::uid(uid));
    return list;
}

void KeyedArchiver::setRecord(std::uint32_t object, std::uint32_t classUID, std::initializer_list<TableField> fields) {
    TableObject& record = table_.objects[object];
    record.value.kind = TableValue::Kind::record;
    record.classReference = classUID;
    record.firstField = static_cast<std::uint32_t>(table_.fields.size());
    record.fieldCount = static_cast<std::uint32_t>(fields.size());
    table_.fields.insert(table_.fields.end(), fields.begin(), fields.end());
}

void KeyedArchiver::setArrayRecord(std::uint32_t object, const std::vector<std::uint32_t>& elements) {
    const std::uint32_t classUID = classReference({"NSArray", "NSObject"});
    setRecord(object, classUID, {{TextTable::kElements, uidList(elements)}});
}

// Returns the object's UID, writing the object first if needed. An owned object is written once
// per archive; an unowned one is written again at each reference, except from within its own
// encode().
std::uint32_t KeyedArchiver::objectReference(const Archivable* object, std::shared_ptr<const Archivable> owner) {
    if (!object) return 0;
    if (!owner) owner = object->weak_from_this().lock();
    if (owner) {
        // The address is a valid key because retained_ keeps each owned object alive, so no other
        // object can take its address while the archiver lives.
        if (const auto uid = objectUIDs_.find(reinterpret_cast<std::uintptr_t>(object))) return *uid;
    } else if (const auto it = inProgress_.find(object); it != inProgress_.end()) {
        // A reference back to an object still being written: store the reference, as the
        // platform does (the reader refuses such a cycle, but writing must end).
        return it->second;
    }

    const std::vector<std::string> chain = object->archiveClassChain();
    if (chain.empty()) throw std::invalid_argument("Archivable::archiveClassChain() is empty");

    // The object's UID is taken before its keys, so it precedes what it refers to.
    const std::uint32_t objectUID = reserveObject();
    // Registered before encode() runs, so a reference back to this object finds its UID instead of
    // recursing forever.
    if (owner) {
        objectUIDs_.insert(reinterpret_cast<std::uintptr_t>(object), objectUID);
        retained_.push_back(std::move(owner));
    } else {
        inProgress_.emplace(object, objectUID);
    }

    frames_.push_back({pending_.size(), nextSerial_++});
    object->encode(*this);
    // Read from frames_ again after encode(), since nested objects push and pop frames there.
    const std::size_t firstPending = frames_.back().firstField;
    frames_.pop_back();
    const auto firstField = static_cast<std::uint32_t>(table_.fields.size());
    // Nested objects have already moved theirs, so the tail is this object's alone. If a parent
    // has 2 pending fields and its child adds 3, those 3 move to the table, pending_ shrinks back
    // to 2, and the parent goes on from there.
    table_.fields.insert(table_.fields.end(), pending_.begin() + static_cast<std::ptrdiff_t>(firstPending),
                         pending_.end());
    pending_.resize(firstPending);
    // Counted before classReference, which may append the class's own fields to the same table.
    const auto fieldCount = static_cast<std::uint32_t>(table_.fields.size() - firstField);
    const std::uint32_t classUID = classReference(chain);
    // Taken only now: encode() and classReference may both add objects, and a reference held
    // across them could dangle.
    TableObject& record = table_.objects[objectUID];
    record.value.kind = TableValue::Kind::record;
    record.classReference = classUID;
    record.firstField = firstField;
    record.fieldCount = fieldCount;

    // Once the call returns, an unowned object may be destroyed and its address reused, so its UID
    // must not be found again.
    inProgress_.erase(object);
    return objectUID;
}

std::uint32_t KeyedArchiver::stringReference(std::string_view value) {
    const std::uint32_t id = table_.texts.intern(value);
    if (id >= stringUIDs_.size()) stringUIDs_.resize(table_.texts.size(), 0);
    // Each distinct text gets one string object, made at its first use as a value; a text interned
    // only as a key or class name gets none.
    if (stringUIDs_[id] == 0) stringUIDs_[id] = addObject(TableValue::text(id));
    return stringUIDs_[id];
}

std::uint32_t KeyedArchiver::uuidReference(const Uuid& value) {
    // Each call makes a new object, even for a UUID already written.
    const std::uint32_t uuidUID = reserveObject();
    const std::uint32_t classUID = classReference({"NSUUID", "NSObject"});
    setRecord(uuidUID, classUID, {{TextTable::kUUIDBytes, dataValue(value.bytes())}});
    return uuidUID;
}

std::uint32_t KeyedArchiver::valueReference(const ArchiveValue& value) {
    struct Visitor {
        KeyedArchiver& archiver;
        std::uint32_t operator()(std::monostate) const { return 0; }
        std::uint32_t operator()(bool v) const { return archiver.addObject(TableValue::boolean(v)); }
        std::uint32_t operator()(std::int64_t v) const { return archiver.addObject(TableValue::integer(v)); }
        std::uint32_t operator()(double v) const { return archiver.addObject(TableValue::real(v)); }
        std::uint32_t operator()(const std::string& v) const { return archiver.stringReference(v); }
        std::uint32_t operator()(const std::vector<std::uint8_t>& v) const {
            return archiver.addObject(archiver.dataValue(v));
        }
        std::uint32_t operator()(const Uuid& v) const { return archiver.uuidReference(v); }
        std::uint32_t operator()(const ArchiveArray& v) const {
            const std::uint32_t array = archiver.reserveObject();
            std::vector<std::uint32_t> elements;
            elements.reserve(v.size());
            for (const auto& element : v) elements.push_back(archiver.valueReference(element));
            archiver.setArrayRecord(array, elements);
            return array;
        }
        std::uint32_t operator()(const ArchiveDictionary& v) const {
            const std::uint32_t dictionary = archiver.reserveObject();
            std::vector<std::uint32_t> keys;
            std::vector<std::uint32_t> objects;
            keys.reserve(v.size());
            objects.reserve(v.size());
            // Keys and values stay parallel: entry i is keys[i] with objects[i]. A dictionary with
            // UID 10 and two entries of integers gets keys 11 and 13, values 12 and 14.
            for (const auto& [key, object] : v) {
                keys.push_back(archiver.valueReference(key));
                objects.push_back(archiver.valueReference(object));
            }
            const std::uint32_t classUID = archiver.classReference({"NSDictionary", "NSObject"});
            // Both lists are built only after all entries are written, since nested containers and
            // new classes append to table_.lists too.
            const TableValue keyList = archiver.uidList(keys);
            const TableValue objectList = archiver.uidList(objects);
            archiver.setRecord(dictionary, classUID,
                               {{TextTable::kKeys, keyList}, {TextTable::kElements, objectList}});
            return dictionary;
        }
        std::uint32_t operator()(const std::shared_ptr<Archivable>& v) const { return archiver.ownedReference(v); }
    };
    return std::visit(Visitor{*this}, value.storage());
}

std::uint32_t KeyedArchiver::classReference(const std::vector<std::string>& chain) {
    // The whole chain is the key, so two classes with the same name but different ancestors get
    // separate class objects.
    if (const auto it = classUIDs_.find(chain); it != classUIDs_.end()) return it->second;
    const std::uint32_t classUID = reserveObject();
    std::vector<std::uint32_t> names;
    names.reserve(chain.size());
    for (const std::string& name : chain) names.push_back(table_.texts.intern(name));
    const TableValue classes = TableValue::list(tableIndex(table_.lists.size()), tableIndex(names.size()));
    // Class names are stored in the list as texts, not as UIDs of string objects, so uidList does
    // not serve here.
    for (const std::uint32_t name : names) table_.lists.push_back(TableValue::text(name));
    // The first name in the chain is the class's own, so the chain must not be empty;
    // objectReference checks this for the chains objects supply.
    setRecord(classUID, TableObject::kNoClass,
              {{TextTable::kClassName, TableValue::text(names.front())}, {TextTable::kClasses, classes}});
    classUIDs_.emplace(chain, classUID);
    return classUID;
}

}  // namespace pelomar::archive
