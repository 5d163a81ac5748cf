#include "app/archive/KeyedArchiver.h"

#include "app/archive/ArchiveFormat.h"

#include <stdexcept>

namespace pelomar::archive {

namespace {

PropertyList uid(std::uint32_t value) {
    return PropertyList(PropertyListUID{value});
}

}  // namespace

KeyedArchiver::KeyedArchiver() {
    objects_.emplace_back(std::string(format::kNull));
}

KeyedArchiver::~KeyedArchiver() = default;

std::vector<std::uint8_t> KeyedArchiver::archivedData(const Archivable& root) {
    KeyedArchiver archiver;
    const std::uint32_t rootUID = archiver.objectReference(&root, root.weak_from_this().lock());
    PropertyListDictionary top{
        {"$version", PropertyList(format::kVersion)},
        {"$archiver", PropertyList(std::string(format::kArchiverName))},
        {"$top", PropertyList(PropertyListDictionary{{"root", uid(rootUID)}})},
        {"$objects", PropertyList(std::move(archiver.objects_))},
    };
    return buildBinaryPropertyList(PropertyList(std::move(top)));
}

void KeyedArchiver::encodeBool(std::string_view key, bool value) {
    setField(key, PropertyList(value));
}

void KeyedArchiver::encodeInteger(std::string_view key, std::int64_t value) {
    setField(key, PropertyList(value));
}

void KeyedArchiver::encodeDouble(std::string_view key, double value) {
    setField(key, PropertyList(value));
}

void KeyedArchiver::encodeFloat(std::string_view key, float value) {
    setField(key, PropertyList(static_cast<double>(value)));
}

void KeyedArchiver::encodeString(std::string_view key, std::string_view value) {
    setField(key, uid(stringReference(value)));
}

void KeyedArchiver::encodeData(std::string_view key, std::span<const std::uint8_t> value) {
    setField(key, uid(addObject(PropertyList(std::vector<std::uint8_t>(value.begin(), value.end())))));
}

void KeyedArchiver::encodeUUID(std::string_view key, const Uuid& value) {
    setField(key, uid(uuidReference(value)));
}

void KeyedArchiver::encodeObject(std::string_view key, const std::shared_ptr<const Archivable>& object) {
    setField(key, uid(objectReference(object.get(), object)));
}

void KeyedArchiver::encodeObject(std::string_view key, const Archivable* object) {
    setField(key, uid(objectReference(object, nullptr)));
}

void KeyedArchiver::encodeObject(std::string_view key, std::nullptr_t) {
    setField(key, uid(0));
}

void KeyedArchiver::encodeObjectList(std::string_view key,
                                     const std::vector<std::shared_ptr<const Archivable>>& objects) {
    const std::uint32_t array = reserveObject();
    std::vector<std::uint32_t> elements;
    elements.reserve(objects.size());
    for (const auto& object : objects) elements.push_back(objectReference(object.get(), object));
    objects_[array] = arrayRecord(elements);
    setField(key, uid(array));
}

void KeyedArchiver::encodeStrings(std::string_view key, const std::vector<std::string>& values) {
    ArchiveArray array(values.begin(), values.end());
    encodeValue(key, ArchiveValue(std::move(array)));
}

void KeyedArchiver::encodeUUIDs(std::string_view key, const std::vector<Uuid>& values) {
    ArchiveArray array(values.begin(), values.end());
    encodeValue(key, ArchiveValue(std::move(array)));
}

void KeyedArchiver::encodeIntegers(std::string_view key, const std::vector<std::int64_t>& values) {
    ArchiveArray array(values.begin(), values.end());
    encodeValue(key, ArchiveValue(std::move(array)));
}

void KeyedArchiver::encodeDoubles(std::string_view key, const std::vector<double>& values) {
    ArchiveArray array(values.begin(), values.end());
    encodeValue(key, ArchiveValue(std::move(array)));
}

void KeyedArchiver::encodeValue(std::string_view key, const ArchiveValue& value) {
    setField(key, uid(valueReference(value)));
}

void KeyedArchiver::setField(std::string_view key, PropertyList value) {
    if (frames_.empty()) throw std::logic_error("KeyedArchiver: a key encoded outside encode()");
    auto& fields = frames_.back();
    std::string stored = format::storedKey(key);
    for (auto& entry : fields) {
        if (entry.key == stored) {
            entry.value = std::move(value);
            return;
        }
    }
    fields.push_back({std::move(stored), std::move(value)});
}

std::uint32_t KeyedArchiver::reserveObject() {
    objects_.emplace_back();
    return static_cast<std::uint32_t>(objects_.size() - 1);
}

std::uint32_t KeyedArchiver::addObject(PropertyList value) {
    objects_.push_back(std::move(value));
    return static_cast<std::uint32_t>(objects_.size() - 1);
}

std::uint32_t KeyedArchiver::objectReference(const Archivable* object, std::shared_ptr<const Archivable> owner) {
    if (!object) return 0;
    if (!owner) owner = object->weak_from_this().lock();
    if (owner) {
        if (const auto it = objectUIDs_.find(object); it != objectUIDs_.end()) return it->second;
    } else if (const auto it = inProgress_.find(object); it != inProgress_.end()) {
        // A reference back to an object still being written: store the reference, as the
        // platform does (the reader refuses such a cycle, but writing must end).
        return it->second;
    }

    std::vector<std::string> chain = object->archiveClassChain();
    if (chain.empty()) throw std::invalid_argument("Archivable::archiveClassChain() is empty");

    // The object's UID is taken before its keys, so it precedes what it refers to.
    const std::uint32_t objectUID = reserveObject();
    if (owner) {
        objectUIDs_.emplace(object, objectUID);
        retained_.push_back(std::move(owner));
    } else {
        inProgress_.emplace(object, objectUID);
    }

    frames_.emplace_back();
    object->encode(*this);
    PropertyListDictionary fields = std::move(frames_.back());
    frames_.pop_back();
    fields.insert(fields.begin(), {"$class", uid(classReference(chain))});
    objects_[objectUID] = PropertyList(std::move(fields));

    inProgress_.erase(object);
    return objectUID;
}

std::uint32_t KeyedArchiver::stringReference(std::string_view value) {
    if (const auto it = stringUIDs_.find(value); it != stringUIDs_.end()) return it->second;
    const std::uint32_t stringUID = addObject(PropertyList(std::string(value)));
    stringUIDs_.emplace(std::string(value), stringUID);
    return stringUID;
}

std::uint32_t KeyedArchiver::uuidReference(const Uuid& value) {
    const std::uint32_t uuidUID = reserveObject();
    const auto& bytes = value.bytes();
    PropertyListDictionary fields{
        {"$class", uid(classReference({"NSUUID", "NSObject"}))},
        {"NS.uuidbytes", PropertyList(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))},
    };
    objects_[uuidUID] = PropertyList(std::move(fields));
    return uuidUID;
}

std::uint32_t KeyedArchiver::valueReference(const ArchiveValue& value) {
    struct Visitor {
        KeyedArchiver& archiver;
        std::uint32_t operator()(std::monostate) const { return 0; }
        std::uint32_t operator()(bool v) const { return archiver.addObject(PropertyList(v)); }
        std::uint32_t operator()(std::int64_t v) const { return archiver.addObject(PropertyList(v)); }
        std::uint32_t operator()(double v) const { return archiver.addObject(PropertyList(v)); }
        std::uint32_t operator()(const std::string& v) const { return archiver.stringReference(v); }
        std::uint32_t operator()(const std::vector<std::uint8_t>& v) const {
            return archiver.addObject(PropertyList(v));
        }
        std::uint32_t operator()(const Uuid& v) const { return archiver.uuidReference(v); }
        std::uint32_t operator()(const ArchiveArray& v) const {
            const std::uint32_t array = archiver.reserveObject();
            std::vector<std::uint32_t> elements;
            elements.reserve(v.size());
            for (const auto& element : v) elements.push_back(archiver.valueReference(element));
            archiver.objects_[array] = archiver.arrayRecord(elements);
            return array;
        }
        std::uint32_t operator()(const ArchiveDictionary& v) const {
            const std::uint32_t dictionary = archiver.reserveObject();
            PropertyListArray keys;
            PropertyListArray objects;
            keys.reserve(v.size());
            objects.reserve(v.size());
            for (const auto& [key, object] : v) {
                keys.push_back(uid(archiver.valueReference(key)));
                objects.push_back(uid(archiver.valueReference(object)));
            }
            PropertyListDictionary fields{
                {"$class", uid(archiver.classReference({"NSDictionary", "NSObject"}))},
                {"NS.keys", PropertyList(std::move(keys))},
                {"NS.objects", PropertyList(std::move(objects))},
            };
            archiver.objects_[dictionary] = PropertyList(std::move(fields));
            return dictionary;
        }
        std::uint32_t operator()(const std::shared_ptr<Archivable>& v) const {
            return archiver.objectReference(v.get(), v);
        }
    };
    return std::visit(Visitor{*this}, value.storage());
}

std::uint32_t KeyedArchiver::classReference(const std::vector<std::string>& chain) {
    if (const auto it = classUIDs_.find(chain); it != classUIDs_.end()) return it->second;
    PropertyListArray classes(chain.begin(), chain.end());
    PropertyListDictionary record{
        {"$classname", PropertyList(chain.front())},
        {"$classes", PropertyList(std::move(classes))},
    };
    const std::uint32_t classUID = addObject(PropertyList(std::move(record)));
    classUIDs_.emplace(chain, classUID);
    return classUID;
}

PropertyList KeyedArchiver::arrayRecord(const std::vector<std::uint32_t>& elements) {
    PropertyListArray references;
    references.reserve(elements.size());
    for (const std::uint32_t element : elements) references.push_back(uid(element));
    PropertyListDictionary fields{
        {"$class", uid(classReference({"NSArray", "NSObject"}))},
        {"NS.objects", PropertyList(std::move(references))},
    };
    return PropertyList(std::move(fields));
}

}  // namespace pelomar::archive
