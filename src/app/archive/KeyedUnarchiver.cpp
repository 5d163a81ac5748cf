#include "app/archive/KeyedUnarchiver.h"

#include "app/archive/ArchiveFormat.h"

#include <cmath>
#include <exception>
#include <limits>

namespace pelomar::archive {

namespace {

ArchiveError error(ArchiveError::Kind kind, std::string_view detail) {
    return {kind, std::string(detail)};
}

}  // namespace

Result<std::shared_ptr<Archivable>, ArchiveError> KeyedUnarchiver::unarchiveRoot(std::span<const std::uint8_t> bytes,
                                                                                 const ClassRegistry& registry) {
    using Kind = ArchiveError::Kind;
    auto parsed = parseBinaryPropertyList(bytes);
    if (!parsed) return fail(parsed.error());
    const PropertyList& top = parsed.value();

    const PropertyList* archiver = top.find("$archiver");
    if (!archiver || !archiver->asString() || *archiver->asString() != format::kArchiverName) {
        return fail(error(Kind::notAnArchive, "$archiver"));
    }
    const PropertyList* objects = top.find("$objects");
    if (!objects || !objects->asArray() || objects->asArray()->empty()) return fail(error(Kind::malformed, "$objects"));
    const PropertyList& null = objects->asArray()->front();
    if (!null.asString() || *null.asString() != format::kNull) return fail(error(Kind::malformed, "$null"));
    const PropertyList* topObjects = top.find("$top");
    if (!topObjects || !topObjects->asDictionary()) return fail(error(Kind::malformed, "$top"));
    const PropertyList* root = topObjects->find("root");
    if (!root) return fail(error(Kind::missingKey, "root"));

    KeyedUnarchiver unarchiver(*objects->asArray(), registry, bytes.size());
    std::shared_ptr<Archivable> object;
    try {
        object = unarchiver.objectAt(*root, "root");
    } catch (const std::exception& e) {
        // A factory that throws on what it read fails the read, not the program.
        unarchiver.failWithError(error(Kind::invalidValue, e.what()));
    }
    if (unarchiver.error_) return fail(*unarchiver.error_);
    if (!object) return fail(error(Kind::invalidValue, "root object is absent"));
    return object;
}

KeyedUnarchiver::KeyedUnarchiver(const PropertyListArray& objects, const ClassRegistry& registry,
                                 std::size_t archiveSize)
    : objects_(objects),
      registry_(registry),
      states_(objects.size(), State::unvisited),
      decoded_(objects.size()),
      maxSteps_(kMinDecodeSteps + kDecodeStepsPerByte * std::uint64_t{archiveSize}) {}

bool KeyedUnarchiver::containsValue(std::string_view key) const {
    return field(key) != nullptr;
}

bool KeyedUnarchiver::decodeBool(std::string_view key) {
    const auto number = decodeNumber(key);
    if (!number) return false;
    if (const bool* b = std::get_if<bool>(&*number)) return *b;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&*number)) return *i != 0;
    return std::get<double>(*number) != 0.0;
}

std::int64_t KeyedUnarchiver::decodeInteger(std::string_view key) {
    const auto number = decodeNumber(key);
    if (!number) return 0;
    if (const bool* b = std::get_if<bool>(&*number)) return *b ? 1 : 0;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&*number)) return *i;
    const double d = std::get<double>(*number);
    // A real becomes its whole part; one outside the integers has no such part.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
        failWithError(error(ArchiveError::Kind::invalidValue, key));
        return 0;
    }
    return static_cast<std::int64_t>(d);
}

double KeyedUnarchiver::decodeDouble(std::string_view key) {
    const auto number = decodeNumber(key);
    if (!number) return 0.0;
    if (const bool* b = std::get_if<bool>(&*number)) return *b ? 1.0 : 0.0;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&*number)) return static_cast<double>(*i);
    return std::get<double>(*number);
}

float KeyedUnarchiver::decodeFloat(std::string_view key) {
    const double d = decodeDouble(key);
    constexpr double kMax = std::numeric_limits<float>::max();
    if (d > kMax) return std::numeric_limits<float>::infinity();
    if (d < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

std::optional<std::string> KeyedUnarchiver::decodeString(std::string_view key) {
    const PropertyList* value = field(key);
    if (!value) return std::nullopt;
    return stringFrom(*value, key);
}

std::optional<std::vector<std::uint8_t>> KeyedUnarchiver::decodeData(std::string_view key) {
    const PropertyList* value = field(key);
    if (!value) return std::nullopt;
    return dataFrom(*value, key);
}

std::optional<Uuid> KeyedUnarchiver::decodeUUID(std::string_view key) {
    const PropertyList* value = field(key);
    if (!value) return std::nullopt;
    return uuidFrom(*value, key);
}

std::optional<std::vector<std::string>> KeyedUnarchiver::decodeStrings(std::string_view key) {
    return decodeList<std::string>(key, &KeyedUnarchiver::stringFrom);
}

std::optional<std::vector<Uuid>> KeyedUnarchiver::decodeUUIDs(std::string_view key) {
    return decodeList<Uuid>(key, &KeyedUnarchiver::uuidFrom);
}

std::optional<std::vector<std::int64_t>> KeyedUnarchiver::decodeIntegers(std::string_view key) {
    return decodeList<std::int64_t>(key, &KeyedUnarchiver::integerElement);
}

std::optional<std::vector<double>> KeyedUnarchiver::decodeDoubles(std::string_view key) {
    return decodeList<double>(key, &KeyedUnarchiver::doubleElement);
}

std::optional<ArchiveValue> KeyedUnarchiver::decodeValue(std::string_view key) {
    const PropertyList* value = field(key);
    if (!value || error_) return std::nullopt;
    return valueAt(*value, key);
}

void KeyedUnarchiver::failWithError(ArchiveError failure) {
    if (!error_) error_ = std::move(failure);
}

bool KeyedUnarchiver::hasFailed() const {
    return error_.has_value();
}

const PropertyList* KeyedUnarchiver::field(std::string_view key) const {
    if (frames_.empty()) return nullptr;
    const std::string stored = format::storedKey(key);
    for (const auto& entry : *frames_.back()) {
        if (entry.key == stored) return &entry.value;
    }
    return nullptr;
}

const PropertyList* KeyedUnarchiver::resolve(const PropertyList& value, std::string_view key, bool& isNull) {
    isNull = false;
    const PropertyListUID* uid = value.asUID();
    if (!uid) return &value;
    if (uid->value == 0) {
        isNull = true;
        return nullptr;
    }
    if (uid->value >= objects_.size()) {
        failWithError(error(ArchiveError::Kind::badReference, key));
        return nullptr;
    }
    return &objects_[uid->value];
}

std::optional<KeyedUnarchiver::Number> KeyedUnarchiver::decodeNumber(std::string_view key) {
    const PropertyList* value = field(key);
    if (!value) return std::nullopt;
    bool isNull = false;
    const PropertyList* target = resolve(*value, key, isNull);
    if (!target) return std::nullopt;
    if (const bool* b = target->asBool()) return Number(*b);
    if (const std::int64_t* i = target->asInteger()) return Number(*i);
    if (const double* d = target->asReal()) return Number(*d);
    failWithError(error(ArchiveError::Kind::wrongKind, key));
    return std::nullopt;
}

std::optional<std::string_view> KeyedUnarchiver::className(const PropertyListDictionary& record,
                                                           std::string_view key) {
    const PropertyList* classReference = nullptr;
    for (const auto& entry : record) {
        if (entry.key == "$class") {
            classReference = &entry.value;
            break;
        }
    }
    if (!classReference) {
        failWithError(error(ArchiveError::Kind::wrongKind, key));
        return std::nullopt;
    }
    if (!classReference->asUID() || classReference->asUID()->value == 0) {
        failWithError(error(ArchiveError::Kind::malformed, "$class of " + std::string(key)));
        return std::nullopt;
    }
    bool isNull = false;
    const PropertyList* classRecord = resolve(*classReference, key, isNull);
    if (!classRecord) return std::nullopt;
    const PropertyList* name = classRecord->find("$classname");
    if (!name || !name->asString()) {
        failWithError(error(ArchiveError::Kind::malformed, "$classname of " + std::string(key)));
        return std::nullopt;
    }
    return std::string_view(*name->asString());
}

std::optional<std::string> KeyedUnarchiver::stringFrom(const PropertyList& value, std::string_view key) {
    bool isNull = false;
    const PropertyList* target = resolve(value, key, isNull);
    if (!target) return std::nullopt;
    if (const std::string* text = target->asString()) return *text;
    if (const auto* record = target->asDictionary()) {
        const auto name = className(*record, key);
        if (!name) return std::nullopt;
        if (format::isStringClass(*name)) {
            if (const PropertyList* inner = target->find("NS.string")) {
                const PropertyList* text = resolve(*inner, key, isNull);
                if (text && text->asString()) return *text->asString();
                if (hasFailed()) return std::nullopt;
            }
        }
    }
    failWithError(error(ArchiveError::Kind::wrongKind, key));
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> KeyedUnarchiver::dataFrom(const PropertyList& value, std::string_view key) {
    bool isNull = false;
    const PropertyList* target = resolve(value, key, isNull);
    if (!target) return std::nullopt;
    if (const auto* data = target->asData()) return *data;
    if (const auto* record = target->asDictionary()) {
        const auto name = className(*record, key);
        if (!name) return std::nullopt;
        if (format::isDataClass(*name)) {
            if (const PropertyList* inner = target->find("NS.data")) {
                const PropertyList* data = resolve(*inner, key, isNull);
                if (data && data->asData()) return *data->asData();
                if (hasFailed()) return std::nullopt;
            }
        }
    }
    failWithError(error(ArchiveError::Kind::wrongKind, key));
    return std::nullopt;
}

std::optional<Uuid> KeyedUnarchiver::uuidFrom(const PropertyList& value, std::string_view key) {
    bool isNull = false;
    const PropertyList* target = resolve(value, key, isNull);
    if (!target) return std::nullopt;
    if (const auto* record = target->asDictionary()) {
        const auto name = className(*record, key);
        if (!name) return std::nullopt;
        const PropertyList* bytes = target->find("NS.uuidbytes");
        if (format::isUUIDClass(*name) && bytes && bytes->asData()) {
            const auto& data = *bytes->asData();
            Uuid::Bytes uuid{};
            if (data.size() != uuid.size()) {
                failWithError(error(ArchiveError::Kind::invalidValue, key));
                return std::nullopt;
            }
            std::copy(data.begin(), data.end(), uuid.begin());
            return Uuid(uuid);
        }
    }
    failWithError(error(ArchiveError::Kind::wrongKind, key));
    return std::nullopt;
}

std::optional<std::int64_t> KeyedUnarchiver::integerElement(const PropertyList& value, std::string_view key) {
    bool isNull = false;
    const PropertyList* target = resolve(value, key, isNull);
    if (target && target->asInteger()) return *target->asInteger();
    return std::nullopt;
}

std::optional<double> KeyedUnarchiver::doubleElement(const PropertyList& value, std::string_view key) {
    bool isNull = false;
    const PropertyList* target = resolve(value, key, isNull);
    if (target && target->asReal()) return *target->asReal();
    if (target && target->asInteger()) return static_cast<double>(*target->asInteger());
    return std::nullopt;
}

const PropertyListArray* KeyedUnarchiver::arrayElements(std::string_view key) {
    const PropertyList* value = field(key);
    if (!value || error_) return nullptr;
    bool isNull = false;
    const PropertyList* target = resolve(*value, key, isNull);
    if (!target) return nullptr;
    const auto* record = target->asDictionary();
    if (!record) {
        failWithError(error(ArchiveError::Kind::wrongKind, key));
        return nullptr;
    }
    const auto name = className(*record, key);
    if (!name) return nullptr;
    if (!format::isArrayClass(*name)) {
        failWithError(error(ArchiveError::Kind::wrongKind, key));
        return nullptr;
    }
    const PropertyList* elements = target->find("NS.objects");
    if (!elements || !elements->asArray()) {
        failWithError(error(ArchiveError::Kind::malformed, "NS.objects of " + std::string(key)));
        return nullptr;
    }
    return elements->asArray();
}

template <typename T>
std::optional<std::vector<T>> KeyedUnarchiver::decodeList(
    std::string_view key, std::optional<T> (KeyedUnarchiver::*element)(const PropertyList&, std::string_view)) {
    const PropertyListArray* elements = arrayElements(key);
    if (!elements) return std::nullopt;
    std::vector<T> values;
    values.reserve(elements->size());
    for (const PropertyList& item : *elements) {
        if (!step(key)) return std::nullopt;
        auto value = (this->*element)(item, key);
        if (!value) {
            // "$null" or another kind inside a list of values.
            failWithError(error(ArchiveError::Kind::wrongKind, key));
            return std::nullopt;
        }
        values.push_back(std::move(*value));
    }
    return values;
}

std::shared_ptr<Archivable> KeyedUnarchiver::decodeArchivable(std::string_view key) {
    const PropertyList* value = field(key);
    if (!value) return nullptr;
    return objectAt(*value, key);
}

std::optional<std::vector<std::shared_ptr<Archivable>>> KeyedUnarchiver::decodeArchivableList(std::string_view key) {
    const PropertyListArray* elements = arrayElements(key);
    if (!elements) return std::nullopt;
    std::vector<std::shared_ptr<Archivable>> objects;
    objects.reserve(elements->size());
    for (const PropertyList& item : *elements) {
        if (!step(key)) return std::nullopt;
        auto object = objectAt(item, key);
        if (error_) return std::nullopt;
        if (object) objects.push_back(std::move(object));
    }
    return objects;
}

std::shared_ptr<Archivable> KeyedUnarchiver::objectAt(const PropertyList& reference, std::string_view key) {
    if (error_) return nullptr;
    const PropertyListUID* uid = reference.asUID();
    if (!uid) {
        failWithError(error(ArchiveError::Kind::wrongKind, key));
        return nullptr;
    }
    const std::uint32_t index = uid->value;
    if (index == 0) return nullptr;
    if (index >= objects_.size()) {
        failWithError(error(ArchiveError::Kind::badReference, key));
        return nullptr;
    }
    if (states_[index] == State::decoded) return decoded_[index];
    if (!enter(index, key)) return nullptr;

    const PropertyListDictionary* record = objects_[index].asDictionary();
    if (!record) {
        failWithError(error(ArchiveError::Kind::wrongKind, key));
        leave(index, State::unvisited);
        return nullptr;
    }
    const auto name = className(*record, key);
    if (!name) {
        leave(index, State::unvisited);
        return nullptr;
    }
    if (format::isValueClass(*name)) {
        failWithError(error(ArchiveError::Kind::wrongKind, key));
        leave(index, State::unvisited);
        return nullptr;
    }
    const ClassRegistry::Factory* factory = registry_.factoryFor(*name);
    if (!factory) {
        failWithError(error(ArchiveError::Kind::unknownClass, *name));
        leave(index, State::unvisited);
        return nullptr;
    }

    frames_.push_back(record);
    std::shared_ptr<Archivable> object = (*factory)(*this);
    frames_.pop_back();
    decoded_[index] = object;
    leave(index, State::decoded);
    return object;
}

std::optional<ArchiveValue> KeyedUnarchiver::valueAt(const PropertyList& reference, std::string_view key) {
    if (error_) return std::nullopt;
    const PropertyList* target = &reference;
    const PropertyListUID* uid = reference.asUID();
    if (uid) {
        if (uid->value == 0) return ArchiveValue();
        if (uid->value >= objects_.size()) {
            failWithError(error(ArchiveError::Kind::badReference, key));
            return std::nullopt;
        }
        target = &objects_[uid->value];
    }
    if (const bool* b = target->asBool()) return ArchiveValue(*b);
    if (const std::int64_t* i = target->asInteger()) return ArchiveValue(*i);
    if (const double* d = target->asReal()) return ArchiveValue(*d);
    if (const std::string* s = target->asString()) return ArchiveValue(*s);
    if (const auto* data = target->asData()) return ArchiveValue(*data);

    const PropertyListDictionary* record = target->asDictionary();
    if (!uid || !record) {
        // Containers and references are never stored in place of an object.
        failWithError(error(ArchiveError::Kind::malformed, key));
        return std::nullopt;
    }
    const auto name = className(*record, key);
    if (!name) return std::nullopt;
    if (format::isStringClass(*name)) {
        auto text = stringFrom(*target, key);
        if (!text) return std::nullopt;
        return ArchiveValue(std::move(*text));
    }
    if (format::isDataClass(*name)) {
        auto data = dataFrom(*target, key);
        if (!data) return std::nullopt;
        return ArchiveValue(std::move(*data));
    }
    if (format::isUUIDClass(*name)) {
        auto uuid = uuidFrom(*target, key);
        if (!uuid) return std::nullopt;
        return ArchiveValue(*uuid);
    }
    if (format::isArrayClass(*name) || format::isDictionaryClass(*name)) {
        return recordValue(uid->value, format::isDictionaryClass(*name), key);
    }

    auto object = objectAt(reference, key);
    if (error_) return std::nullopt;
    if (!object) return ArchiveValue();
    return ArchiveValue(std::move(object));
}

std::optional<ArchiveValue> KeyedUnarchiver::recordValue(std::uint32_t index, bool dictionary, std::string_view key) {
    if (!enter(index, key)) return std::nullopt;
    const PropertyList& record = objects_[index];
    const PropertyList* objectsField = record.find("NS.objects");
    const PropertyList* keysField = record.find("NS.keys");
    const PropertyListArray* objects = objectsField ? objectsField->asArray() : nullptr;
    const PropertyListArray* keys = keysField ? keysField->asArray() : nullptr;
    std::optional<ArchiveValue> result;
    if (!objects || (dictionary && (!keys || keys->size() != objects->size()))) {
        failWithError(error(ArchiveError::Kind::malformed, key));
    } else if (dictionary && keys) {
        ArchiveDictionary entries;
        entries.reserve(objects->size());
        for (std::size_t i = 0; i < objects->size() && step(key); ++i) {
            auto entryKey = valueAt((*keys)[i], key);
            auto entryValue = entryKey ? valueAt((*objects)[i], key) : std::nullopt;
            if (!entryValue) break;
            entries.emplace_back(std::move(*entryKey), std::move(*entryValue));
        }
        if (!error_) result = ArchiveValue(std::move(entries));
    } else {
        ArchiveArray elements;
        elements.reserve(objects->size());
        for (const PropertyList& item : *objects) {
            if (!step(key)) break;
            auto element = valueAt(item, key);
            if (!element) break;
            elements.push_back(std::move(*element));
        }
        if (!error_) result = ArchiveValue(std::move(elements));
    }
    // Plain values are not kept: each use reads them again (within the step budget).
    leave(index, State::unvisited);
    return result;
}

bool KeyedUnarchiver::enter(std::uint32_t index, std::string_view key) {
    if (states_[index] == State::inProgress) {
        failWithError(error(ArchiveError::Kind::cycle, key));
        return false;
    }
    if (depth_ >= kMaxArchiveDepth) {
        failWithError(error(ArchiveError::Kind::tooDeep, key));
        return false;
    }
    if (!step(key)) return false;
    states_[index] = State::inProgress;
    ++depth_;
    return true;
}

void KeyedUnarchiver::leave(std::uint32_t index, State state) {
    states_[index] = state;
    --depth_;
}

bool KeyedUnarchiver::step(std::string_view key) {
    if (++steps_ <= maxSteps_) return true;
    failWithError(error(ArchiveError::Kind::malformed, "too many values at " + std::string(key)));
    return false;
}

}  // namespace pelomar::archive
