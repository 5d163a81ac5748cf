/*
 * Rebuilds an object graph from the bytes of a keyed archive. The bytes are parsed into a table,
 * then objectAt() follows UIDs from the root: it finds an object's class, pushes a frame for its
 * record and runs the factory, which calls the decode methods to read keys of the innermost frame
 * and so reaches further objects. Decoded objects are kept by table index, so shared references
 * yield one shared object. Failures collect in error_, where the first one stays and fails the
 * whole read. Depth, cycle and step checks bound the work.
 */
#include "app/archive/KeyedUnarchiver.h"

#include "app/archive/ArchiveFormat.h"
#include "app/base/LargePages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

namespace pelomar::archive {

namespace {

// The detail is copied, so an error stays usable after the key or table text it was made from is
// gone.
ArchiveError error(ArchiveError::Kind kind, std::string_view detail) {
    return {kind, std::string(detail)};
}

}  // namespace

Result<std::shared_ptr<Archivable>, ArchiveError> KeyedUnarchiver::unarchiveRoot(std::span<const std::uint8_t> bytes,
                                                                                 const ClassRegistry& registry) {
    auto table = readKeyedArchive(bytes);
    if (!table) return fail(table.error());
    return unarchiveTable(*table, registry, bytes.size());
}

// Takes over the caller's buffer so that the archive bytes and the objects built from them need
// not be in memory together.
Result<std::shared_ptr<Archivable>, ArchiveError> KeyedUnarchiver::unarchiveRoot(std::vector<std::uint8_t>&& bytes,
                                                                                 const ClassRegistry& registry) {
    // Read before the swap below empties the vector; the step budget is computed from it.
    const std::size_t size = bytes.size();
    auto table = readKeyedArchive(bytes);
    // Swapping with an empty temporary gives the memory back at once, where clear() would keep the
    // capacity. Decoding starts after this, so the table must not point into the buffer.
    std::vector<std::uint8_t>().swap(bytes);
    if (!table) return fail(table.error());
    return unarchiveTable(*table, registry, size);
}

// Both public forms end here. A recorded error outranks a returned object, so a factory that
// ignored a failed key cannot pass off a half-read object as a result.
Result<std::shared_ptr<Archivable>, ArchiveError> KeyedUnarchiver::unarchiveTable(const ArchiveTable& table,
                                                                                  const ClassRegistry& registry,
                                                                                  std::size_t archiveSize) {
    KeyedUnarchiver unarchiver(table, registry, archiveSize);
    std::shared_ptr<Archivable> object;
    try {
        object = unarchiver.objectAt(table.root, "root");
    } catch (const std::exception& e) {
        // A factory that throws on what it read fails the read, not the program.
        unarchiver.failWithError(error(ArchiveError::Kind::invalidValue, e.what()));
    }
    if (unarchiver.error_) return fail(*unarchiver.error_);
    // Reached without an error when the root refers to "$null" or its factory returned null.
    if (!object) return fail(error(ArchiveError::Kind::invalidValue, "root object is absent"));
    return object;
}

// The step budget grows with the archive's size, on top of a fixed minimum that leaves room for
// tiny archives. The size is widened to 64 bits before the multiplication.
KeyedUnarchiver::KeyedUnarchiver(const ArchiveTable& table, const ClassRegistry& registry, std::size_t archiveSize)
    : table_(table),
      registry_(registry),
      states_(table.objects.size(), kUnvisited),
      maxSteps_(kMinDecodeSteps + kDecodeStepsPerByte * std::uint64_t{archiveSize}) {
    // At most one for every object, so it never grows by copying.
    reserveLarge(decoded_, table.objects.size());
}

// True for a key that refers to "$null" as well, since only the presence of the field is tested.
// The search moves the frame's cursor, which field() allows for when the same key is read next.
bool KeyedUnarchiver::containsValue(std::string_view key) const {
    return field(key) != nullptr;
}

// Any number will do: nonzero is true. An absent key or "$null" gives false without a failure; a
// value that is not a number gives false and fails the read.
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
    // The cast below drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    const double d = std::get<double>(*number);
    // A real becomes its whole part; one outside the integers has no such part.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
        // The bounds are -2^63, which fits, and 2^63, which does not. The test is written as a
        // negation so that NaN, for which both comparisons are false, lands here too; casting such
        // values would be undefined behaviour.
        failWithError(error(ArchiveError::Kind::invalidValue, key));
        return 0;
    }
    return static_cast<std::int64_t>(d);
}

double KeyedUnarchiver::decodeDouble(std::string_view key) {
    const auto number = decodeNumber(key);
    if (!number) return 0.0;
    if (const bool* b = std::get_if<bool>(&*number)) return *b ? 1.0 : 0.0;
    // Integers beyond 2^53 in magnitude may be rounded, as a double has 53 bits of precision.
    if (const std::int64_t* i = std::get_if<std::int64_t>(&*number)) return static_cast<double>(*i);
    return std::get<double>(*number);
}

// Narrows what decodeDouble() gives. Values beyond the float range become infinities by hand,
// because the plain cast is undefined for them. NaN fails both comparisons and passes through the
// cast as NaN.
float KeyedUnarchiver::decodeFloat(std::string_view key) {
    const double d = decodeDouble(key);
    constexpr double kMax = std::numeric_limits<float>::max();
    if (d > kMax) return std::numeric_limits<float>::infinity();
    if (d < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Empty for an absent key, for "$null" and after a failure; hasFailed() tells the last from the
// other two.
std::optional<std::string> KeyedUnarchiver::decodeString(std::string_view key) {
    const TableValue* value = field(key);
    if (!value) return std::nullopt;
    return stringFrom(*value, key);
}

std::optional<std::vector<std::uint8_t>> KeyedUnarchiver::decodeData(std::string_view key) {
    const TableValue* value = field(key);
    if (!value) return std::nullopt;
    return dataFrom(*value, key);
}

std::optional<Uuid> KeyedUnarchiver::decodeUUID(std::string_view key) {
    const TableValue* value = field(key);
    if (!value) return std::nullopt;
    return uuidFrom(*value, key);
}

// Reads a simple value without building an ArchiveValue. Absent keys leave the default Plain, and
// whatever is present but not simple is reported as other, so the caller can turn to decodeValue()
// for it.
KeyedUnarchiver::Plain KeyedUnarchiver::decodePlain(std::string_view key) {
    Plain plain;
    const TableValue* value = field(key);
    // After a failure decodeValue() reads nothing either.
    if (!value || error_) return plain;
    // Set before anything is looked at, so each early return below already says that the key is
    // present.
    plain.kind = Plain::Kind::other;
    const TableValue* target = value;
    const TableObject* object = nullptr;
    if (value->kind == TableValue::Kind::uid) {
        const std::uint32_t uid = value->asUID();
        if (uid == 0) {
            plain.kind = Plain::Kind::null;
            return plain;
        }
        // No failure is recorded for a UID past the table here; decodeValue() on the same key
        // records badReference.
        if (uid >= table_.uidCount()) return plain;
        object = &table_.objects[table_.objectIndex(uid)];
        target = &object->value;
    }
    switch (target->kind) {
    case TableValue::Kind::boolean:
        plain.kind = Plain::Kind::boolean;
        plain.boolean = target->asBoolean();
        return plain;
    case TableValue::Kind::integer:
        plain.kind = Plain::Kind::integer;
        plain.integer = target->asInteger();
        return plain;
    case TableValue::Kind::real:
        plain.kind = Plain::Kind::real;
        plain.real = target->asReal();
        return plain;
    case TableValue::Kind::text:
        plain.kind = Plain::Kind::text;
        plain.text = table_.text(*target);
        return plain;
    case TableValue::Kind::record: {
        // The class is stored with the object entry, so a record found inline has none to look up.
        if (!object) return plain;
        // classOf() records a failure for a broken class, so this branch can fail the read even
        // though it returns a Plain.
        const ClassInfo* info = classOf(*object, key);
        if (!info || !format::isUUIDClass(info->name)) return plain;
        const TableValue* bytes = recordField(*object, TextTable::kUUIDBytes);
        Uuid::Bytes uuid{};
        // The length must match before the copy, which writes into a fixed-size array. A mismatch
        // is left as other, while uuidFrom() reports it as invalidValue.
        if (!bytes || bytes->kind != TableValue::Kind::data || bytes->size() != uuid.size()) return plain;
        const auto data = table_.bytes(*bytes);
        std::copy(data.begin(), data.end(), uuid.begin());
        plain.kind = Plain::Kind::uuid;
        plain.uuid = Uuid(uuid);
        return plain;
    }
    default: return plain;
    }
}

// This and the next three lists share decodeList() and differ in the member function that converts
// one element.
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

// Unlike the scalar decoders, this gives an ArchiveValue holding null for "$null", so an empty
// optional means an absent key or a failure.
std::optional<ArchiveValue> KeyedUnarchiver::decodeValue(std::string_view key) {
    const TableValue* value = field(key);
    if (!value || error_) return std::nullopt;
    return valueAt(*value, key);
}

// The first failure wins. Callers rely on it to add a general error after a call that may have
// recorded a more exact one: a bad UID in a list of strings stays badReference although
// decodeList() then reports wrongKind.
void KeyedUnarchiver::failWithError(ArchiveError failure) {
    if (!error_) error_ = std::move(failure);
}

bool KeyedUnarchiver::hasFailed() const {
    return error_.has_value();
}

std::optional<std::uint32_t> KeyedUnarchiver::keyID(std::string_view key) const {
    // Keys starting with '$' are stored under another spelling, so they are converted first. They
    // bypass the cache, which is asked with the caller's own spelling.
    if (!key.empty() && key.front() == '$') return table_.texts.find(format::storedKey(key));
    if (const auto id = keyCache_.find(key, table_.texts)) return id;
    const std::optional<std::uint32_t> id = table_.texts.find(key);
    // Only keys that were found are remembered; a key missing from the table's texts is looked up
    // again each time.
    if (id) keyCache_.remember(key, *id);
    return id;
}

// Finds a key of the object whose factory is running, or null when there is no such key or no
// factory is running. The cursor stands one past the field found last. With fields a, b, c, asking
// for b searches and leaves the cursor at 2, c then matches at once and moves it to 3, and asking
// for c again matches the field before the cursor.
const TableValue* KeyedUnarchiver::field(std::string_view key) const {
    if (frames_.empty()) return nullptr;
    Frame& frame = frames_.back();
    const std::span<const TableField> fields = table_.fieldsOf(*frame.record);
    // Decoders mostly read keys in the order they were written, so the key at the cursor is
    // tried first, by its text, before any look-up; then the key found last, as a decoder
    // may test for a key before it reads it.
    if (key.empty() || key.front() != '$') {
        // Compares the text directly and so skips keys with '$', whose stored spelling differs
        // from the one asked for.
        if (frame.cursor < fields.size() && sameText(table_.texts[fields[frame.cursor].key], key)) {
            return &fields[frame.cursor++].value;
        }
        if (frame.cursor > 0 && frame.cursor <= fields.size() && sameText(table_.texts[fields[frame.cursor - 1].key], key)) {
            return &fields[frame.cursor - 1].value;
        }
    }
    const std::optional<std::uint32_t> id = keyID(key);
    // A text that appears nowhere in the table cannot be a key of this record.
    if (!id) return nullptr;
    // A record holds each key once (the reader keeps the first), so the first match found
    // from the cursor on is the one.
    for (std::size_t i = frame.cursor; i < fields.size(); ++i) {
        if (fields[i].key == *id) {
            frame.cursor = static_cast<std::uint32_t>(i + 1);
            return &fields[i].value;
        }
    }
    // Wraps round to the fields before the cursor, for keys read out of order. A hit moves the
    // cursor back, so reading on from there is quick again.
    for (std::size_t i = 0; i < frame.cursor && i < fields.size(); ++i) {
        if (fields[i].key == *id) {
            frame.cursor = static_cast<std::uint32_t>(i + 1);
            return &fields[i].value;
        }
    }
    return nullptr;
}

// Follows one reference. An inline value is its own target, with no object and index 0. An empty
// result means either "$null", with isNull set and no error, or a UID past the table, with
// badReference recorded.
std::optional<KeyedUnarchiver::Target> KeyedUnarchiver::resolve(const TableValue& value, std::string_view key,
                                                                bool& isNull) {
    isNull = false;
    if (value.kind != TableValue::Kind::uid) return Target{&value, nullptr, 0};
    const std::uint32_t uid = value.asUID();
    if (uid == 0) {
        isNull = true;
        return std::nullopt;
    }
    if (uid >= table_.uidCount()) {
        failWithError(error(ArchiveError::Kind::badReference, key));
        return std::nullopt;
    }
    const std::uint32_t index = table_.objectIndex(uid);
    const TableObject& object = table_.objects[index];
    return Target{&object.value, &object, index};
}

// Common source of the scalar decoders, which convert the number as they need. Absent keys and
// "$null" give an empty result without an error, so those decoders fall back to zero or false;
// another kind fails the read.
std::optional<KeyedUnarchiver::Number> KeyedUnarchiver::decodeNumber(std::string_view key) {
    const TableValue* value = field(key);
    if (!value) return std::nullopt;
    bool isNull = false;
    const auto target = resolve(*value, key, isNull);
    if (!target) return std::nullopt;
    switch (target->value->kind) {
    case TableValue::Kind::boolean: return Number(target->value->asBoolean());
    case TableValue::Kind::integer: return Number(target->value->asInteger());
    case TableValue::Kind::real: return Number(target->value->asReal());
    default: break;
    }
    failWithError(error(ArchiveError::Kind::wrongKind, key));
    return std::nullopt;
}

// Gives the name and factory for a record's class, reading the class record once and keeping the
// result by its table index. Null means that a failure has been recorded, so callers just return.
const KeyedUnarchiver::ClassInfo* KeyedUnarchiver::classOf(const TableObject& record, std::string_view key) {
    // The two marker values are tested before the range check, so they get errors of their own and
    // are not treated as UIDs.
    if (record.classReference == TableObject::kNoClass) {
        failWithError(error(ArchiveError::Kind::wrongKind, key));
        return nullptr;
    }
    if (record.classReference == TableObject::kBadClass) {
        failWithError(error(ArchiveError::Kind::malformed, "$class of " + std::string(key)));
        return nullptr;
    }
    if (record.classReference >= table_.uidCount()) {
        failWithError(error(ArchiveError::Kind::badReference, key));
        return nullptr;
    }
    const std::uint32_t index = table_.objectIndex(record.classReference);
    // Every object read asks for its class: the last few are kept by index.
    ClassInfo*& cached = classCache_[index % classCache_.size()];
    // Class indexes that differ by a multiple of the cache size share a slot, so the stored index
    // has to be compared.
    if (cached && cached->index == index) return cached;
    // classCache_ and callers hold pointers to these entries, so classes_ must be a container that
    // does not move them as it grows.
    ClassInfo& info = classes_[index];  // a new entry is unknown
    if (info.known) {
        cached = &info;
        return &info;
    }
    info.index = index;
    const TableObject& classRecord = table_.objects[index];
    const TableValue* name =
        classRecord.value.kind == TableValue::Kind::record ? recordField(classRecord, TextTable::kClassName) : nullptr;
    if (!name || name->kind != TableValue::Kind::text) {
        failWithError(error(ArchiveError::Kind::malformed, "$classname of " + std::string(key)));
        return nullptr;
    }
    info.name = table_.text(*name);
    // Value classes are read by the decoders here and get no factory. An unregistered class is not
    // an error yet; objectAt() reports it when an object of it is wanted.
    info.factory = format::isValueClass(info.name) ? nullptr : registry_.factoryFor(info.name);
    // Set last, so an entry left by a failed read is never taken as complete.
    info.known = true;
    cached = &info;
    return &info;
}

// Accepts bare text or a record of a string class whose contents field leads to text. "$null"
// gives an empty result with no error, which decodeString() passes on and decodeList() turns into
// a failure.
std::optional<std::string> KeyedUnarchiver::stringFrom(const TableValue& value, std::string_view key) {
    bool isNull = false;
    const auto target = resolve(value, key, isNull);
    if (!target) return std::nullopt;
    if (target->value->kind == TableValue::Kind::text) return std::string(table_.text(*target->value));
    if (target->value->kind == TableValue::Kind::record) {
        const ClassInfo* info = classOf(*target->object, key);
        if (!info) return std::nullopt;
        if (format::isStringClass(info->name)) {
            if (const TableValue* inner = recordField(*target->object, TextTable::kStringContents)) {
                const auto text = resolve(*inner, key, isNull);
                if (text && text->value->kind == TableValue::Kind::text) return std::string(table_.text(*text->value));
                // The inner reference was bad and its error is recorded. An inner "$null" or other
                // kind records nothing and falls through to wrongKind.
                if (hasFailed()) return std::nullopt;
            }
        }
    }
    failWithError(error(ArchiveError::Kind::wrongKind, key));
    return std::nullopt;
}

// Works as stringFrom() does, for bare bytes or a record of a data class. The result is a copy,
// independent of the table.
std::optional<std::vector<std::uint8_t>> KeyedUnarchiver::dataFrom(const TableValue& value, std::string_view key) {
    bool isNull = false;
    const auto target = resolve(value, key, isNull);
    if (!target) return std::nullopt;
    auto copy = [this](const TableValue& data) {
        const auto bytes = table_.bytes(data);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    if (target->value->kind == TableValue::Kind::data) return copy(*target->value);
    if (target->value->kind == TableValue::Kind::record) {
        const ClassInfo* info = classOf(*target->object, key);
        if (!info) return std::nullopt;
        if (format::isDataClass(info->name)) {
            if (const TableValue* inner = recordField(*target->object, TextTable::kDataContents)) {
                const auto data = resolve(*inner, key, isNull);
                if (data && data->value->kind == TableValue::Kind::data) return copy(*data->value);
                if (hasFailed()) return std::nullopt;
            }
        }
    }
    failWithError(error(ArchiveError::Kind::wrongKind, key));
    return std::nullopt;
}

// A UUID has no bare form: it must be a record of the UUID class holding its bytes. The wrong
// number of bytes is invalidValue, while a wrong class or missing bytes is wrongKind.
std::optional<Uuid> KeyedUnarchiver::uuidFrom(const TableValue& value, std::string_view key) {
    bool isNull = false;
    const auto target = resolve(value, key, isNull);
    if (!target) return std::nullopt;
    if (target->value->kind == TableValue::Kind::record) {
        const ClassInfo* info = classOf(*target->object, key);
        if (!info) return std::nullopt;
        const TableValue* bytes = recordField(*target->object, TextTable::kUUIDBytes);
        if (format::isUUIDClass(info->name) && bytes && bytes->kind == TableValue::Kind::data) {
            const auto data = table_.bytes(*bytes);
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

// Stricter than decodeInteger(): booleans and reals are refused. The error for a wrong kind is
// left to decodeList().
std::optional<std::int64_t> KeyedUnarchiver::integerElement(const TableValue& value, std::string_view key) {
    bool isNull = false;
    const auto target = resolve(value, key, isNull);
    if (target && target->value->kind == TableValue::Kind::integer) return target->value->asInteger();
    return std::nullopt;
}

// Accepts integers as well as reals, so a list of whole numbers can be read as doubles; booleans
// are refused.
std::optional<double> KeyedUnarchiver::doubleElement(const TableValue& value, std::string_view key) {
    bool isNull = false;
    const auto target = resolve(value, key, isNull);
    if (target && target->value->kind == TableValue::Kind::real) return target->value->asReal();
    if (target && target->value->kind == TableValue::Kind::integer) return static_cast<double>(target->value->asInteger());
    return std::nullopt;
}

// Checks that the key leads to an array record and returns its elements as a view into the table.
// An absent key or "$null" is empty without an error, which lets callers tell a missing list from
// an empty one.
std::optional<std::span<const TableValue>> KeyedUnarchiver::arrayElements(std::string_view key) {
    const TableValue* value = field(key);
    if (!value || error_) return std::nullopt;
    bool isNull = false;
    const auto target = resolve(*value, key, isNull);
    if (!target) return std::nullopt;
    if (target->value->kind != TableValue::Kind::record) {
        failWithError(error(ArchiveError::Kind::wrongKind, key));
        return std::nullopt;
    }
    const ClassInfo* info = classOf(*target->object, key);
    if (!info) return std::nullopt;
    if (!format::isArrayClass(info->name)) {
        failWithError(error(ArchiveError::Kind::wrongKind, key));
        return std::nullopt;
    }
    const TableValue* elements = recordField(*target->object, TextTable::kElements);
    if (!elements || elements->kind != TableValue::Kind::list) {
        failWithError(error(ArchiveError::Kind::malformed, "NS.objects of " + std::string(key)));
        return std::nullopt;
    }
    return table_.elements(*elements);
}

// All or nothing: one element that cannot be converted fails the read, and no partial list is
// returned. An empty array gives an empty vector.
template <typename T>
std::optional<std::vector<T>> KeyedUnarchiver::decodeList(
    std::string_view key, std::optional<T> (KeyedUnarchiver::*element)(const TableValue&, std::string_view)) {
    const auto elements = arrayElements(key);
    if (!elements) return std::nullopt;
    std::vector<T> values;
    values.reserve(elements->size());
    for (const TableValue& item : *elements) {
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

// Null stands for an absent key, for "$null", for a factory that returned null and for a failure;
// only the last makes hasFailed() true.
std::shared_ptr<Archivable> KeyedUnarchiver::decodeArchivable(std::string_view key) {
    const TableValue* value = field(key);
    if (!value) return nullptr;
    return objectAt(*value, key);
}

std::optional<std::vector<std::shared_ptr<Archivable>>> KeyedUnarchiver::decodeArchivableList(std::string_view key) {
    const auto elements = arrayElements(key);
    if (!elements) return std::nullopt;
    std::vector<std::shared_ptr<Archivable>> objects;
    objects.reserve(elements->size());
    for (const TableValue& item : *elements) {
        if (!step(key)) return std::nullopt;
        auto object = objectAt(item, key);
        if (error_) return std::nullopt;
        // Null objects are left out, so the result can be shorter than the stored list: A,
        // "$null", B gives two entries. Positions therefore need not match those in the archive.
        if (object) objects.push_back(std::move(object));
    }
    return objects;
}

// Returns the object behind a reference, running its factory on the first visit. Null is an error
// only if error_ is set. After a successful enter(), every return must go through leave(), or the
// object would stay marked as in progress and the depth would be off.
std::shared_ptr<Archivable> KeyedUnarchiver::objectAt(const TableValue& reference, std::string_view key) {
    if (error_) return nullptr;
    if (reference.kind != TableValue::Kind::uid) {
        failWithError(error(ArchiveError::Kind::wrongKind, key));
        return nullptr;
    }
    const std::uint32_t uid = reference.asUID();
    if (uid == 0) return nullptr;
    if (uid >= table_.uidCount()) {
        failWithError(error(ArchiveError::Kind::badReference, key));
        return nullptr;
    }
    const std::uint32_t index = table_.objectIndex(uid);
    // For a finished object the state is its position in decoded_. The test works because the
    // unvisited and in-progress marks must lie above any such position.
    if (states_[index] < decoded_.size()) return decoded_[states_[index]];
    if (!enter(index, key)) return nullptr;

    const TableObject& record = table_.objects[index];
    if (record.value.kind != TableValue::Kind::record) {
        failWithError(error(ArchiveError::Kind::wrongKind, key));
        leave(index);
        return nullptr;
    }
    const ClassInfo* info = classOf(record, key);
    if (!info) {
        leave(index);
        return nullptr;
    }
    // Strings, arrays and other value classes are not Archivable objects, so a reference to one is
    // refused before the factory is considered.
    if (format::isValueClass(info->name)) {
        failWithError(error(ArchiveError::Kind::wrongKind, key));
        leave(index);
        return nullptr;
    }
    if (!info->factory) {
        failWithError(error(ArchiveError::Kind::unknownClass, info->name));
        leave(index);
        return nullptr;
    }

    // From here until the pop, decode calls made by the factory read this record, starting at its
    // first field. Nested objects push frames of their own on top. If the factory throws, the pop
    // is skipped, but unarchiveTable() catches that and reads nothing further.
    frames_.push_back({&record, 0});
    std::shared_ptr<Archivable> object = (*info->factory)(*this);
    frames_.pop_back();
    leave(index);
    // Kept, null too: a factory runs once per object.
    states_[index] = static_cast<std::uint32_t>(decoded_.size());
    decoded_.push_back(object);
    return object;
}

// Turns any stored value into an ArchiveValue. Bare values convert directly, records go by their
// class to the matching reader, and all remaining classes are left to objectAt(). An empty
// optional comes with an error recorded, while "$null" is a valid null value.
std::optional<ArchiveValue> KeyedUnarchiver::valueAt(const TableValue& reference, std::string_view key) {
    if (error_) return std::nullopt;
    const TableValue* target = &reference;
    const TableObject* object = nullptr;
    std::uint32_t index = 0;
    if (reference.kind == TableValue::Kind::uid) {
        const std::uint32_t uid = reference.asUID();
        if (uid == 0) return ArchiveValue();
        if (uid >= table_.uidCount()) {
            failWithError(error(ArchiveError::Kind::badReference, key));
            return std::nullopt;
        }
        index = table_.objectIndex(uid);
        object = &table_.objects[index];
        target = &object->value;
    }
    switch (target->kind) {
    case TableValue::Kind::boolean: return ArchiveValue(target->asBoolean());
    case TableValue::Kind::integer: return ArchiveValue(target->asInteger());
    case TableValue::Kind::real: return ArchiveValue(target->asReal());
    case TableValue::Kind::text: return ArchiveValue(table_.text(*target));
    case TableValue::Kind::data: {
        const auto bytes = table_.bytes(*target);
        return ArchiveValue(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    default: break;
    }

    if (!object || target->kind != TableValue::Kind::record) {
        // Containers and references are never stored in place of an object.
        failWithError(error(ArchiveError::Kind::malformed, key));
        return std::nullopt;
    }
    const ClassInfo* info = classOf(*object, key);
    if (!info) return std::nullopt;
    if (format::isStringClass(info->name)) {
        // Passes the original reference, not the target, since stringFrom() resolves it again
        // itself.
        auto text = stringFrom(reference, key);
        if (!text) return std::nullopt;
        return ArchiveValue(std::move(*text));
    }
    if (format::isDataClass(info->name)) {
        auto data = dataFrom(reference, key);
        if (!data) return std::nullopt;
        return ArchiveValue(std::move(*data));
    }
    if (format::isUUIDClass(info->name)) {
        auto uuid = uuidFrom(reference, key);
        if (!uuid) return std::nullopt;
        return ArchiveValue(*uuid);
    }
    if (format::isArrayClass(info->name) || format::isDictionaryClass(info->name)) {
        return recordValue(index, format::isDictionaryClass(info->name), key);
    }

    auto decoded = objectAt(reference, key);
    if (error_) return std::nullopt;
    // A factory that returned null without failing counts as a null value here.
    if (!decoded) return ArchiveValue();
    return ArchiveValue(std::move(decoded));
}

// Reads an array or dictionary record, calling valueAt() for the contents, which may come back
// here for nested containers. enter() stops a container that holds itself.
std::optional<ArchiveValue> KeyedUnarchiver::recordValue(std::uint32_t index, bool dictionary, std::string_view key) {
    if (!enter(index, key)) return std::nullopt;
    const TableObject& record = table_.objects[index];
    const TableValue* objectsField = recordField(record, TextTable::kElements);
    const TableValue* keysField = recordField(record, TextTable::kKeys);
    const bool hasObjects = objectsField && objectsField->kind == TableValue::Kind::list;
    const bool hasKeys = keysField && keysField->kind == TableValue::Kind::list;
    std::optional<ArchiveValue> result;
    // Keys and values are matched by position, so a dictionary needs both lists at equal length;
    // three keys with two values is malformed.
    if (!hasObjects || (dictionary && (!hasKeys || keysField->size() != objectsField->size()))) {
        failWithError(error(ArchiveError::Kind::malformed, key));
    } else if (dictionary) {
        const auto keys = table_.elements(*keysField);
        const auto objects = table_.elements(*objectsField);
        ArchiveDictionary entries;
        entries.reserve(objects.size());
        for (std::size_t i = 0; i < objects.size() && step(key); ++i) {
            auto entryKey = valueAt(keys[i], key);
            // The value is not read once its key has failed, and the one check below covers both.
            auto entryValue = entryKey ? valueAt(objects[i], key) : std::nullopt;
            if (!entryValue) break;
            // Pairs are appended in stored order with no check for a repeated key.
            entries.emplace_back(std::move(*entryKey), std::move(*entryValue));
        }
        // Each early end of the loop leaves an error recorded, so entries read up to then are
        // dropped and not returned as a shorter dictionary.
        if (!error_) result = ArchiveValue(std::move(entries));
    } else {
        ArchiveArray elements;
        elements.reserve(objectsField->size());
        for (const TableValue& item : table_.elements(*objectsField)) {
            if (!step(key)) break;
            auto element = valueAt(item, key);
            if (!element) break;
            elements.push_back(std::move(*element));
        }
        if (!error_) result = ArchiveValue(std::move(elements));
    }
    // Plain values are not kept: each use reads them again (within the step budget).
    leave(index);
    return result;
}

// Opens an object for reading. On false nothing is marked and the depth is unchanged, so the
// caller must not call leave(). The cycle test comes first, so a loop is named as a cycle even at
// the depth limit.
bool KeyedUnarchiver::enter(std::uint32_t index, std::string_view key) {
    if (states_[index] == kInProgress) {
        failWithError(error(ArchiveError::Kind::cycle, key));
        return false;
    }
    if (depth_ >= kMaxArchiveDepth) {
        failWithError(error(ArchiveError::Kind::tooDeep, key));
        return false;
    }
    if (!step(key)) return false;
    states_[index] = kInProgress;
    ++depth_;
    return true;
}

// Clearing the mark lets the same container be read again through another reference; only one that
// is still open counts as a cycle.
void KeyedUnarchiver::leave(std::uint32_t index) {
    states_[index] = kUnvisited;
    --depth_;
}

// Counts objects entered and list elements read, across the whole archive. Depth alone does not
// bound the work, since containers are read anew at each use: if ten nested arrays each hold the
// next one twice, the innermost contents are reached 2^10 = 1024 times. With a budget of 3, the
// fourth call fails.
bool KeyedUnarchiver::step(std::string_view key) {
    if (++steps_ <= maxSteps_) return true;
    failWithError(error(ArchiveError::Kind::malformed, "too many values at " + std::string(key)));
    return false;
}

}  // namespace pelomar::archive
