/*
 * Implements a coordinate: its locked accessors, the log lines its edits leave, its numbering and
 * its archive form. The bindings sit in two arrays of three, and the per-axis accessors go through
 * readField and setField, which pick the array, the axis and the field. A logged change is written
 * out before the lock is taken, because the line needs the coordinate's name, which is read
 * through locking getters. decode starts from a default-constructed coordinate, whose values stand
 * where a missing key may keep them.
 */
#include "spatial/Coordinate.h"

#include <array>
#include <atomic>
#include <mutex>
#include <type_traits>

#include "app/General/LogLines.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveReading.h"
#include "model/Conversion3D.h"
#include "model/Locked.h"
#include "spatial/SpatialShow.h"
#include "spatial/Zone.h"

namespace pelomar {

namespace {

// Every program that holds coordinates links this file, so its show reader knows the
// spatial classes before it reads the first show; without them a show with coordinates
// would not read at all.
[[maybe_unused]] const bool kShowClassesAdded = (addSpatialShowClasses(), true);

// Coordinates read without an "order" are numbered in reading order across the run.
std::atomic<std::int64_t> unorderedCoordinateCounter{0};

// Indexed by axis number: x = 0, y = 1, z = 2. The capitals go into logged change keys, the small
// letters into archive keys, so changing a small letter would lose the axes of saved shows.
constexpr std::array<char, 3> kAxisLetters{'X', 'Y', 'Z'};
constexpr std::array<char, 3> kKeyLetters{'x', 'y', 'z'};

std::size_t at(CoordinateAxis axis) { return static_cast<std::size_t>(axis); }

std::string changeKey(CoordinateAxis axis, std::string_view suffix) {
    std::string key(1, kAxisLetters[at(axis)]);
    key += suffix;
    return key;
}

// Axis 1 with "RotSystem" gives "yRotSystem", where changeKey gives "YRotSystem" for the log.
std::string archiveKey(std::size_t axis, std::string_view suffix) {
    std::string key(1, kKeyLetters[axis]);
    key += suffix;
    return key;
}

Dimensions dimensionsFor(bool x, bool y, bool z) {
    if (x && !y && !z) return Dimensions::oneX;
    if (!x && y && !z) return Dimensions::oneY;
    if (!x && !y && z) return Dimensions::oneZ;
    if (x && y && !z) return Dimensions::twoXY;
    if (x && !y && z) return Dimensions::twoXZ;
    if (!x && y && z) return Dimensions::twoYZ;
    // Reached with all three axes bound and also with none, since the cases of one or two have
    // returned above.
    return Dimensions::threeXYZ;
}

// The printable form of a field's value in a change line.
template <typename T>
auto changeValue(const T& value) {
    if constexpr (std::is_same_v<T, RotationFormat>)
        return caseName(value);
    else
        return value;
}

}  // namespace

Coordinate::Coordinate() : _uniqueIdentifier(Uuid::generate()), _rootZone(Zone::makeRoot()) {}

std::shared_ptr<Coordinate> Coordinate::copying(const Coordinate& source) {
    auto copy = std::make_shared<Coordinate>();
    // The constructor supplies the new unique identifier, and _order keeps its initial 0. The
    // source's getters lock one by one, so an edit made meanwhile may show in some fields and not
    // in others.
    copy->_identifier = source.identifier();
    copy->_label = source.label();
    copy->_dimensions = source.dimensions();
    copy->_rotDimensions = source.rotDimensions();
    copy->_usesRotation = source.usesRotation();
    copy->_rotationScheme = source.rotationScheme();
    {
        // Both arrays are copied under one lock, so that they belong to the same moment. The scope
        // ends before rootZone() below, which takes the same mutex.
        std::lock_guard<PThreadMutex> guard(source.mutex);
        copy->_position = source._position;
        copy->_rotation = source._rotation;
    }
    copy->_rootZone = source.rootZone()->deepCopy();
    return copy;
}

// Each getter locks for its own read alone, so two calls in a row can straddle an edit.
Uuid Coordinate::uniqueIdentifier() const { return readLocked(mutex, _uniqueIdentifier); }
std::int64_t Coordinate::identifier() const { return readLocked(mutex, _identifier); }
std::string Coordinate::label() const { return readLocked(mutex, _label); }
std::int64_t Coordinate::order() const { return readLocked(mutex, _order); }
Dimensions Coordinate::dimensions() const { return readLocked(mutex, _dimensions); }
Dimensions Coordinate::rotDimensions() const { return readLocked(mutex, _rotDimensions); }
bool Coordinate::usesRotation() const { return readLocked(mutex, _usesRotation); }
RotationScheme Coordinate::rotationScheme() const { return readLocked(mutex, _rotationScheme); }
std::shared_ptr<Zone> Coordinate::rootZone() const { return readLocked(mutex, _rootZone); }

Coordinate::PoseBinding Coordinate::poseBinding() const {
    std::lock_guard<PThreadMutex> guard(mutex);
    // One lock covers both arrays, where separate getters could mix values from before and after
    // an edit. Setters still write one field at a time, so an edit made of several calls can be
    // seen half done.
    PoseBinding binding{_position, std::nullopt};
    if (_usesRotation) binding.rotation = _rotation;
    return binding;
}

// The output loop reads these two on every pass it makes; an edit is news to it.
void Coordinate::setIdentifier(std::int64_t identifier) {
    // Stored first, rung second, so that a reader woken by the ring finds the new number.
    writeLocked(mutex, _identifier, identifier);
    ringEditWakes();
}
void Coordinate::setOrder(std::int64_t order) { writeLocked(mutex, _order, order); }
void Coordinate::setUsesRotation(bool usesRotation) { writeLocked(mutex, _usesRotation, usesRotation); }
void Coordinate::setRotationScheme(RotationScheme scheme) {
    writeLocked(mutex, _rotationScheme, scheme);
    ringEditWakes();
}

template <typename T>
void Coordinate::logChange(std::string_view key, const T& value) const {
    logCoordinateChange(displayName(), key, value);
}

void Coordinate::setLabel(std::string label) {
    // Logged before the store, so the line names the coordinate by its old label and gives the new
    // one as the value. The text must also be read before it is moved from.
    logChange("Label", label);
    writeLocked(mutex, _label, std::move(label));
}

// block picks _position or _rotation, at(axis) the entry and field the member in it.
// setAxisOffset(CoordinateAxis::y, 2.5) logs "YOffset" with 2.5, then writes _position[1].offset.
// The axis indexes the array unchecked, so it must be x, y or z. A value equal to the old one is
// logged and stored all the same.
template <typename T, typename Binding>
void Coordinate::setField(std::array<Binding, 3> Coordinate::*block, T Binding::*field, CoordinateAxis axis,
                          std::string_view key, T value) {
    logChange(changeKey(axis, key), changeValue(value));
    std::lock_guard<PThreadMutex> guard(mutex);
    (this->*block)[at(axis)].*field = std::move(value);
}

// The result is copied while the guard still holds the mutex, so a string cannot change halfway
// through the copy.
template <typename T, typename Binding>
T Coordinate::readField(const std::array<Binding, 3> Coordinate::*block, T Binding::*field, CoordinateAxis axis) const {
    std::lock_guard<PThreadMutex> guard(mutex);
    return (this->*block)[at(axis)].*field;
}

std::int64_t Coordinate::axisSystem(CoordinateAxis axis) const {
    return readField(&Coordinate::_position, &AxisBinding::system, axis);
}
std::string Coordinate::axisWorld(CoordinateAxis axis) const {
    return readField(&Coordinate::_position, &AxisBinding::world, axis);
}
std::string Coordinate::axisIdentifier(CoordinateAxis axis) const {
    return readField(&Coordinate::_position, &AxisBinding::identifier, axis);
}
std::string Coordinate::axisVariableIdentifier(CoordinateAxis axis) const {
    return readField(&Coordinate::_position, &AxisBinding::variableIdentifier, axis);
}
double Coordinate::axisOffset(CoordinateAxis axis) const {
    return readField(&Coordinate::_position, &AxisBinding::offset, axis);
}
double Coordinate::axisMultiplier(CoordinateAxis axis) const {
    return readField(&Coordinate::_position, &AxisBinding::multiplier, axis);
}
std::int64_t Coordinate::rotSystem(CoordinateAxis axis) const {
    return readField(&Coordinate::_rotation, &RotationBinding::system, axis);
}
std::string Coordinate::rotWorld(CoordinateAxis axis) const {
    return readField(&Coordinate::_rotation, &RotationBinding::world, axis);
}
std::string Coordinate::rotIdentifier(CoordinateAxis axis) const {
    return readField(&Coordinate::_rotation, &RotationBinding::identifier, axis);
}
std::string Coordinate::rotVariableIdentifier(CoordinateAxis axis) const {
    return readField(&Coordinate::_rotation, &RotationBinding::variableIdentifier, axis);
}
double Coordinate::rotMultiplier(CoordinateAxis axis) const {
    return readField(&Coordinate::_rotation, &RotationBinding::multiplier, axis);
}
double Coordinate::rotOffset(CoordinateAxis axis) const {
    return readField(&Coordinate::_rotation, &RotationBinding::offset, axis);
}
RotationFormat Coordinate::rotFormat(CoordinateAxis axis) const {
    return readField(&Coordinate::_rotation, &RotationBinding::format, axis);
}

void Coordinate::setAxisSystem(CoordinateAxis axis, std::int64_t value) {
    setField(&Coordinate::_position, &AxisBinding::system, axis, "System", value);
}
void Coordinate::setAxisWorld(CoordinateAxis axis, std::string value) {
    setField(&Coordinate::_position, &AxisBinding::world, axis, "World", std::move(value));
}
void Coordinate::setAxisIdentifier(CoordinateAxis axis, std::string value) {
    setField(&Coordinate::_position, &AxisBinding::identifier, axis, "Identifier", std::move(value));
}
void Coordinate::setAxisVariableIdentifier(CoordinateAxis axis, std::string value) {
    setField(&Coordinate::_position, &AxisBinding::variableIdentifier, axis, "VariableID", std::move(value));
}
void Coordinate::setAxisOffset(CoordinateAxis axis, double value) {
    setField(&Coordinate::_position, &AxisBinding::offset, axis, "Offset", value);
}
void Coordinate::setAxisMultiplier(CoordinateAxis axis, double value) {
    setField(&Coordinate::_position, &AxisBinding::multiplier, axis, "Multiplier", value);
}
void Coordinate::setRotSystem(CoordinateAxis axis, std::int64_t value) {
    setField(&Coordinate::_rotation, &RotationBinding::system, axis, "RotSystem", value);
}
void Coordinate::setRotWorld(CoordinateAxis axis, std::string value) {
    setField(&Coordinate::_rotation, &RotationBinding::world, axis, "RotWorld", std::move(value));
}
void Coordinate::setRotIdentifier(CoordinateAxis axis, std::string value) {
    setField(&Coordinate::_rotation, &RotationBinding::identifier, axis, "RotIdentifier", std::move(value));
}
void Coordinate::setRotVariableIdentifier(CoordinateAxis axis, std::string value) {
    setField(&Coordinate::_rotation, &RotationBinding::variableIdentifier, axis, "RotVariableID", std::move(value));
}
void Coordinate::setRotMultiplier(CoordinateAxis axis, double value) {
    setField(&Coordinate::_rotation, &RotationBinding::multiplier, axis, "RotMultiplier", value);
}
void Coordinate::setRotOffset(CoordinateAxis axis, double value) {
    setField(&Coordinate::_rotation, &RotationBinding::offset, axis, "RotOffset", value);
}
void Coordinate::setRotFormat(CoordinateAxis axis, RotationFormat value) {
    setField(&Coordinate::_rotation, &RotationBinding::format, axis, "RotFormat", value);
}

// label() and identifier() lock one after the other, so the caller must not already hold the
// mutex.
std::string Coordinate::displayName() const { return "\"" + label() + "\" (" + std::to_string(identifier()) + ")"; }

// The axis setters do not call this, so after a change of system the stored dimensions stay as
// they were until it is run. With X and Z bound and Y at 9999, bound is {true, false, true} and
// the result is twoXZ.
void Coordinate::updateDimensions(bool rotation) {
    bool bound[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const auto axis = static_cast<CoordinateAxis>(i);
        bound[i] = (rotation ? rotSystem(axis) : axisSystem(axis)) != kUnboundSystem;
    }
    const Dimensions derived = dimensionsFor(bound[0], bound[1], bound[2]);
    logChange(rotation ? "Rotation Dimensions" : "Dimensions", dimensionsCaseName(derived));
    // Both members have the same type, so the conditional yields the chosen member itself, not a
    // copy, for writeLocked to assign.
    writeLocked(mutex, rotation ? _rotDimensions : _dimensions, derived);
}

std::int64_t Coordinate::nextFreeIdentifier(const std::vector<std::shared_ptr<Coordinate>>& coordinates) {
    // The list is searched anew for each candidate, so its order and duplicates do not matter: 1,
    // 2 and 4 give 3, and an empty list gives 1.
    for (std::int64_t candidate = 1; candidate <= 999; ++candidate) {
        bool taken = false;
        for (const std::shared_ptr<Coordinate>& coordinate : coordinates) {
            if (coordinate->identifier() == candidate) {
                taken = true;
                break;
            }
        }
        if (!taken) return candidate;
    }
    return 1000;
}

std::optional<std::int64_t> Coordinate::freeIdentifier(const std::vector<std::shared_ptr<Coordinate>>& coordinates) {
    std::array<bool, 1001> taken{};
    for (const std::shared_ptr<Coordinate>& coordinate : coordinates) {
        const std::int64_t number = coordinate->identifier();
        // Numbers such as 0 or 1500 block no candidate, and 1500 would index past the array.
        if (number >= 1 && number <= 1000) taken[static_cast<std::size_t>(number)] = true;
    }
    for (std::size_t candidate = 1; candidate <= 1000; ++candidate)
        if (!taken[candidate]) return static_cast<std::int64_t>(candidate);
    return std::nullopt;
}

std::vector<std::string> Coordinate::archiveClassChain() const { return {"Pelomar.Coordinate", "NSObject"}; }

void Coordinate::encode(archive::KeyedArchiver& coder) const {
    // These getters lock one at a time, so the fields written may span an edit made while saving.
    // Each key here has its counterpart in decode.
    coder.encodeUUID("uniqueIdentifier", uniqueIdentifier());
    coder.encodeInteger("identifier", identifier());
    coder.encodeString("label", label());
    coder.encodeInteger("order", order());
    coder.encodeInteger("dimensions", rawValue(dimensions()));
    coder.encodeInteger("rotDimensions", rawValue(rotDimensions()));
    coder.encodeBool("usesRotation", usesRotation());
    coder.encodeInteger("rotationScheme", rawValue(rotationScheme()));
    std::array<AxisBinding, 3> position;
    std::array<RotationBinding, 3> rotation;
    {
        // The bindings are copied out first, so the mutex is not held while the coder works
        // through the three axes.
        std::lock_guard<PThreadMutex> guard(mutex);
        position = _position;
        rotation = _rotation;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const AxisBinding& p = position[i];
        const RotationBinding& r = rotation[i];
        coder.encodeInteger(archiveKey(i, "System"), p.system);
        coder.encodeString(archiveKey(i, "World"), p.world);
        coder.encodeString(archiveKey(i, "Identifier"), p.identifier);
        coder.encodeString(archiveKey(i, "VariableIdentifier"), p.variableIdentifier);
        coder.encodeDouble(archiveKey(i, "Offset"), p.offset);
        coder.encodeDouble(archiveKey(i, "Multiplier"), p.multiplier);
        coder.encodeInteger(archiveKey(i, "RotSystem"), r.system);
        coder.encodeString(archiveKey(i, "RotWorld"), r.world);
        coder.encodeString(archiveKey(i, "RotIdentifier"), r.identifier);
        coder.encodeString(archiveKey(i, "RotVariableIdentifier"), r.variableIdentifier);
        coder.encodeDouble(archiveKey(i, "RotMultiplier"), r.multiplier);
        coder.encodeDouble(archiveKey(i, "RotOffset"), r.offset);
        coder.encodeInteger(archiveKey(i, "RotFormat"), static_cast<std::int64_t>(r.format));
    }
    coder.encodeObject("zone", std::shared_ptr<const archive::Archivable>(rootZone()));
}

std::shared_ptr<Coordinate> Coordinate::decode(archive::KeyedUnarchiver& coder) {
    using namespace record_reading;
    WrongKinds report("coordinate");
    auto coordinate = std::make_shared<Coordinate>();
    Coordinate& c = *coordinate;

    const Read<Uuid> unique = readUUID(coder, "uniqueIdentifier");
    Read<std::string> label = readString(coder, "label");
    // A missing unique identifier is accepted, and the one generated by the constructor stays; a
    // value of another kind is not. The label has no such leeway: missing or of another kind, it
    // ends the decoding.
    if (unique.wrongKind()) return report.leaveOut("uniqueIdentifier");
    if (!label.value) return report.leaveOut("label");
    if (unique.value) c._uniqueIdentifier = *unique.value;
    // The fallback is 0, although a newly constructed coordinate starts at 1.
    c._identifier = report.valueOr(readInteger(coder, "identifier"), "identifier", std::int64_t{0});
    c._label = std::move(*label.value);

    // Both fields take the same steps through a pointer to member. A missing key keeps threeXYZ,
    // while a number that dimensionsFromRaw does not accept drops the whole coordinate.
    for (auto [key, field] :
         {std::pair{"dimensions", &Coordinate::_dimensions}, std::pair{"rotDimensions", &Coordinate::_rotDimensions}}) {
        const Read<std::int64_t> raw = readInteger(coder, key);
        if (!raw.value) {
            report.valueOr(raw, key, std::int64_t{0});
            continue;
        }
        const std::optional<Dimensions> dimensions = dimensionsFromRaw(*raw.value);
        if (!dimensions) return report.leaveOut(key);
        c.*field = *dimensions;
    }
    c._usesRotation = report.valueOr(readBool(coder, "usesRotation"), "usesRotation", false);
    // Without the key the scheme stays zyx. A number that rotationSchemeFromRaw does not know also
    // ends as zyx, so unlike the dimensions it does not cost the coordinate.
    if (const Read<std::int64_t> scheme = readInteger(coder, "rotationScheme"); scheme.present)
        c._rotationScheme = rotationSchemeFromRaw(report.valueOr(scheme, "rotationScheme", std::int64_t{0}))
                                .value_or(RotationScheme::zyx);

    for (std::size_t i = 0; i < 3; ++i) {
        AxisBinding& p = c._position[i];
        RotationBinding& r = c._rotation[i];
        auto number = [&](const char* suffix, auto read, auto fallback) {
            const std::string key = archiveKey(i, suffix);
            return report.valueOr(read(coder, key), key, fallback);
        };
        // The fallback is 0 and not kUnboundSystem, so updateDimensions would count an axis
        // without this key as bound. The rotation system below falls back to its initial 9999,
        // which is unbound.
        p.system = number("System", readInteger, std::int64_t{0});
        // The pairs carry pointers, so the loop writes into the binding itself. Position texts are
        // required: a missing one ends the decoding just as one of another kind does.
        for (auto [suffix, text] : {std::pair{"World", &p.world}, std::pair{"Identifier", &p.identifier},
                                    std::pair{"VariableIdentifier", &p.variableIdentifier}}) {
            Read<std::string> read = readString(coder, archiveKey(i, suffix));
            if (!read.value) return report.leaveOut(archiveKey(i, suffix));
            *text = std::move(*read.value);
        }
        p.offset = number("Offset", readDouble, 0.0);
        p.multiplier = number("Multiplier", readDouble, p.multiplier);

        r.system = number("RotSystem", readInteger, r.system);
        // Rotation texts are optional: a missing one keeps "0", "0" or "Axis", and only a value of
        // another kind ends the decoding.
        for (auto [suffix, text] : {std::pair{"RotWorld", &r.world}, std::pair{"RotIdentifier", &r.identifier},
                                    std::pair{"RotVariableIdentifier", &r.variableIdentifier}}) {
            Read<std::string> read = readString(coder, archiveKey(i, suffix));
            if (read.wrongKind()) return report.leaveOut(archiveKey(i, suffix));
            if (read.value) *text = std::move(*read.value);
        }
        r.multiplier = number("RotMultiplier", readDouble, r.multiplier);
        r.offset = number("RotOffset", readDouble, 0.0);
        r.format = rotationFormatFromStored(number("RotFormat", readInteger, std::int64_t{0}));
    }

    Read<std::shared_ptr<Zone>> zone = readObject<Zone>(coder, "zone");
    if (zone.wrongKind()) return report.leaveOut("zone");
    // Without a stored zone the coordinate keeps the root zone its constructor made.
    if (zone.value) c._rootZone = std::move(*zone.value);

    const Read<std::int64_t> order = readInteger(coder, "order");
    // The counter moves only when no order could be read: the first such coordinate gets 0, the
    // next 1. Order is read last, so a coordinate refused above uses up no number. The increment
    // is atomic, so two threads decoding at once get different numbers.
    c._order = order.value ? *order.value : report.valueOr(order, "order", unorderedCoordinateCounter++);
    return coordinate;
}

}  // namespace pelomar
