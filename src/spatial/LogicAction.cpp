/*
 * Implements a rule that tests one coordinate against a zone or against an axis of another
 * coordinate, along with its menu tables and its archived form. The operand setters store a value
 * and re-derive the state in one critical section; evaluate checks that state first and then looks
 * the operands up in the records it is given. Getters return values taken under the mutex, so each
 * field is read whole, yet another thread may change a second field between two reads. Decoding
 * takes the stored state as it is instead of deriving it.
 */
#include "spatial/LogicAction.h"

#include "app/General/LogLines.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/Locked.h"
#include "model/ArchiveReading.h"
#include "spatial/Coordinate.h"
#include "spatial/Zone.h"

namespace pelomar {

namespace {

// menuIndex searches this table for the type, so the order of rows sets the menu order
// independently of the stored raw values.
constexpr std::array<LogicActionTypeTitle, 2> kTypeTitles{{
    {"Intensity", LogicActionType::intensity},
    {"Control", LogicActionType::control},
}};

constexpr std::array<LogicAction::EqualityTitle, 4> kEqualityTitles{{
    {"Is Inside", LogicAction::Equality::isIn},
    {"Is Outside", LogicAction::Equality::isNotIn},
    {"Is Less Than", LogicAction::Equality::isLessThan},
    {"Is Greater Than", LogicAction::Equality::isGreaterThan},
}};

// Matches by object identity, so two coordinates with equal contents stay distinct, and the first
// hit wins. The result points into `inputs` and holds only while that vector is unchanged; null
// means there is no record for the coordinate.
const CoordinateInput* entryFor(const std::vector<CoordinateInput>& inputs, const Coordinate* coordinate) {
    for (const CoordinateInput& input : inputs)
        if (input.coordinate.get() == coordinate) return &input;
    return nullptr;
}

// The match is exact and case-sensitive: "Y" picks pose.y, while "y" gives no value, which
// evaluate turns into false.
std::optional<double> poseAxis(const Pose& pose, std::string_view axis) {
    if (axis == "X") return pose.x;
    if (axis == "Y") return pose.y;
    if (axis == "Z") return pose.z;
    return std::nullopt;
}

}  // namespace

std::string_view caseName(LogicActionType type) {
    switch (type) {
        case LogicActionType::intensity: return "intensity";
        case LogicActionType::control: return "control";
    }
    // Reached only by a value outside the enum, since both cases return above.
    return "intensity";
}

// Unknown numbers are refused instead of mapped to a default, so that decode can drop the rule: 1
// gives control, 2 gives nothing.
std::optional<LogicActionType> logicActionTypeFromRaw(std::int64_t raw) {
    if (raw == 0) return LogicActionType::intensity;
    if (raw == 1) return LogicActionType::control;
    return std::nullopt;
}

std::span<const LogicActionTypeTitle> logicActionTypeTitles() { return kTypeTitles; }

std::size_t menuIndex(LogicActionType type) {
    for (std::size_t i = 0; i < kTypeTitles.size(); ++i)
        if (kTypeTitles[i].type == type) return i;
    return 0;
}

std::string_view caseName(LogicAction::Equality equality) {
    switch (equality) {
        case LogicAction::Equality::isIn: return "isIn";
        case LogicAction::Equality::isNotIn: return "isNotIn";
        case LogicAction::Equality::isLessThan: return "isLessThan";
        case LogicAction::Equality::isGreaterThan: return "isGreaterThan";
    }
    return "isIn";
}

std::optional<LogicAction::Equality> equalityFromRaw(std::int64_t raw) {
    // The bounds are the lowest and highest raw values of Equality: 3 casts to isGreaterThan, 4 is
    // refused. A case added to the enum needs the upper bound raised with it.
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<LogicAction::Equality>(raw);
}

std::optional<LogicAction::State> logicActionStateFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<LogicAction::State>(raw);
}

std::span<const LogicAction::EqualityTitle> LogicAction::equalityTitles() { return kEqualityTitles; }

std::size_t LogicAction::menuIndex(Equality equality) {
    for (std::size_t i = 0; i < kEqualityTitles.size(); ++i)
        if (kEqualityTitles[i].equality == equality) return i;
    return 0;
}

LogicAction::LogicAction() : _identifier(Uuid::generate()) {}

// The source is read through its locking getters, while the copy's fields are written without a
// lock because no other thread can reach the new object yet. The state is carried over, not
// derived, so one put in by setState survives the copy.
std::shared_ptr<LogicAction> LogicAction::copying(const LogicAction& source) {
    auto copy = std::make_shared<LogicAction>();
    copy->_label = source.label();
    copy->_logicType = source.logicType();
    copy->_leftCoordinate = source.leftCoordinate();
    copy->_coordinateAxis = source.coordinateAxis();
    copy->_equality = source.equality();
    copy->_rightZone = source.rightZone();
    copy->_rightCoordinate = source.rightCoordinate();
    copy->_permit = source.permit();
    copy->_state = source.state();
    return copy;
}

Uuid LogicAction::identifier() const { return readLocked(mutex, _identifier); }
std::string LogicAction::label() const { return readLocked(mutex, _label); }
std::int64_t LogicAction::order() const { return readLocked(mutex, _order); }
LogicActionType LogicAction::logicType() const { return readLocked(mutex, _logicType); }
std::shared_ptr<Coordinate> LogicAction::leftCoordinate() const { return readLocked(mutex, _leftCoordinate); }
std::optional<std::string> LogicAction::coordinateAxis() const { return readLocked(mutex, _coordinateAxis); }
LogicAction::Equality LogicAction::equality() const { return readLocked(mutex, _equality); }
std::shared_ptr<Zone> LogicAction::rightZone() const { return readLocked(mutex, _rightZone); }
std::shared_ptr<Coordinate> LogicAction::rightCoordinate() const { return readLocked(mutex, _rightCoordinate); }
bool LogicAction::permit() const { return readLocked(mutex, _permit); }
LogicAction::State LogicAction::state() const { return readLocked(mutex, _state); }
std::optional<bool> LogicAction::lastResult() const { return readLocked(mutex, _lastResult); }

template <typename T>
void LogicAction::logChange(std::string_view key, const T& value) const {
    // label() takes the mutex for itself, so this call belongs outside the setters' own critical
    // sections.
    logLogicActionChange(label(), key, value);
}

// One lock spans the write and the derivation, so a thread that has seen the new field can't
// afterwards read a state derived from the old one.
template <typename T, typename U>
void LogicAction::storeAndUpdateState(T& field, U&& value) {
    std::lock_guard<PThreadMutex> guard(mutex);
    field = std::forward<U>(value);
    updateState();
}

void LogicAction::setLabel(std::string label) {
    // Logging comes first because the line should carry the label held until now, and because the
    // next statement moves `label` away.
    logChange("Label", label);
    writeLocked(mutex, _label, std::move(label));
}
void LogicAction::setLogicType(LogicActionType type) {
    logChange("LogicType", caseName(type));
    // Neither the type nor the permit enters into updateState, so a plain locked write is enough
    // here and in setPermit.
    writeLocked(mutex, _logicType, type);
}
void LogicAction::setCoordinateAxis(std::optional<std::string> axis) {
    logChange("Axis", "");
    storeAndUpdateState(_coordinateAxis, std::move(axis));
}
void LogicAction::setEquality(Equality equality) {
    logChange("Comparison", caseName(equality));
    storeAndUpdateState(_equality, equality);
}
void LogicAction::setPermit(bool permit) {
    logChange("Permit", permit);
    writeLocked(mutex, _permit, permit);
}
void LogicAction::setLeftCoordinate(std::shared_ptr<Coordinate> coordinate) {
    logChange("Left Coordinate", "");
    storeAndUpdateState(_leftCoordinate, std::move(coordinate));
}
void LogicAction::setRightZone(std::shared_ptr<Zone> zone) {
    logChange("Zone", "");
    storeAndUpdateState(_rightZone, std::move(zone));
}
void LogicAction::setRightCoordinate(std::shared_ptr<Coordinate> coordinate) {
    logChange("Right Coordinate", "");
    storeAndUpdateState(_rightCoordinate, std::move(coordinate));
}
void LogicAction::setOrder(std::int64_t order) { writeLocked(mutex, _order, order); }
// Replaces the derived state only until the next setter that goes through storeAndUpdateState,
// which computes it anew.
void LogicAction::setState(State state) { writeLocked(mutex, _state, state); }
void LogicAction::setLastResult(std::optional<bool> result) { writeLocked(mutex, _lastResult, result); }

// Reads the fields directly, as the lock is already held. Example: with a left coordinate, isIn
// and a zone the state is zone; after a switch to isLessThan it is compare if both an axis and a
// right coordinate are set, otherwise invalid. The zone stays stored, so switching back to isIn
// restores the zone state.
void LogicAction::updateState() {
    if (!_leftCoordinate) {
        _state = State::invalid;
    } else if (_equality == Equality::isIn || _equality == Equality::isNotIn) {
        _state = _rightZone ? State::zone : State::invalid;
    } else {
        _state = _coordinateAxis && _rightCoordinate ? State::compare : State::invalid;
    }
}

// False means either a failed test or a missing piece. A left coordinate without a record
// therefore gives false for isNotIn too, not true.
bool LogicAction::evaluate(const std::vector<CoordinateInput>& inputs) const {
    if (state() == State::invalid) return false;
    const std::shared_ptr<Coordinate> left = leftCoordinate();
    // Checked although the state was valid, because another thread may have cleared the reference
    // since; the local shared_ptr then keeps the coordinate alive for the rest of the call. The
    // zone, axis and right coordinate are checked again for the same reason.
    if (!left) return false;
    const CoordinateInput* leftEntry = entryFor(inputs, left.get());
    if (!leftEntry) return false;

    const Equality comparison = equality();
    if (comparison == Equality::isIn || comparison == Equality::isNotIn) {
        const std::shared_ptr<Zone> zone = rightZone();
        if (!zone) return false;
        bool inside = false;
        // Zones are compared by pointer. With an empty list `inside` stays false, so isIn gives
        // false and isNotIn gives true.
        for (const std::shared_ptr<Zone>& member : leftEntry->zones) inside = inside || member == zone;
        return comparison == Equality::isIn ? inside : !inside;
    }
    const std::optional<std::string> axis = coordinateAxis();
    if (!axis) return false;
    const std::shared_ptr<Coordinate> right = rightCoordinate();
    if (!right) return false;
    const CoordinateInput* rightEntry = entryFor(inputs, right.get());
    if (!rightEntry) return false;
    const std::optional<double> leftValue = poseAxis(leftEntry->pose, *axis);
    const std::optional<double> rightValue = poseAxis(rightEntry->pose, *axis);
    if (!leftValue || !rightValue) return false;
    // Both comparisons are strict: on axis "X" with 2 on the left and 5 on the right, isLessThan
    // is true and isGreaterThan false; with 5 on both sides each is false.
    return comparison == Equality::isLessThan ? *leftValue < *rightValue : *leftValue > *rightValue;
}

std::vector<std::string> LogicAction::archiveClassChain() const { return {"Pelomar.LogicAction", "NSObject"}; }

void LogicAction::encode(archive::KeyedArchiver& coder) const {
    coder.encodeUUID("identifier", identifier());
    coder.encodeString("label", label());
    coder.encodeInteger("order", order());
    // The enums are stored as raw numbers, so renumbering their cases would change the meaning of
    // saved rules.
    coder.encodeInteger("logicType", static_cast<std::int64_t>(logicType()));
    coder.encodeObject("leftCoordinate", std::shared_ptr<const archive::Archivable>(leftCoordinate()));
    const std::optional<std::string> axis = coordinateAxis();
    // An unset axis is written as a null object, which keeps the key present in the archive.
    if (axis)
        coder.encodeString("coordinateAxis", *axis);
    else
        coder.encodeObject("coordinateAxis", nullptr);
    coder.encodeInteger("equality", static_cast<std::int64_t>(equality()));
    coder.encodeObject("rightZone", std::shared_ptr<const archive::Archivable>(rightZone()));
    coder.encodeObject("rightCoordinate", std::shared_ptr<const archive::Archivable>(rightCoordinate()));
    coder.encodeBool("permit", permit());
    coder.encodeInteger("state", static_cast<std::int64_t>(state()));
}

std::shared_ptr<LogicAction> LogicAction::decode(archive::KeyedUnarchiver& coder) {
    using namespace record_reading;
    WrongKinds report("logic action");
    Read<std::string> label = readString(coder, "label");
    // A missing number becomes 0, which is a valid case in all three enums: intensity, isIn and
    // invalid. Only a number outside the cases makes the checks below leave the rule out.
    auto raw = [&](const char* key) { return report.valueOr(readInteger(coder, key), key, std::int64_t{0}); };
    const std::optional<LogicActionType> type = logicActionTypeFromRaw(raw("logicType"));
    const std::optional<Equality> equality = equalityFromRaw(raw("equality"));
    const std::optional<State> state = logicActionStateFromRaw(raw("state"));
    if (!label.value) return report.leaveOut("label");
    if (!type) return report.leaveOut("logicType");
    if (!equality) return report.leaveOut("equality");
    if (!state) return report.leaveOut("state");

    auto action = std::make_shared<LogicAction>();
    // Absent or of another kind, a fresh identifier stands.
    action->_identifier = report.valueOr(readUUID(coder, "identifier"), "identifier", action->_identifier);
    action->_label = std::move(*label.value);
    action->_order = raw("order");
    action->_logicType = *type;
    // A reference that can't be read becomes null and doesn't cost the rule; evaluate then returns
    // false where it needs that reference.
    action->_leftCoordinate = readObject<Coordinate>(coder, "leftCoordinate").value.value_or(nullptr);
    action->_coordinateAxis = readString(coder, "coordinateAxis").value;
    action->_equality = *equality;
    action->_rightZone = readObject<Zone>(coder, "rightZone").value.value_or(nullptr);
    action->_rightCoordinate = readObject<Coordinate>(coder, "rightCoordinate").value.value_or(nullptr);
    action->_permit = report.valueOr(readBool(coder, "permit"), "permit", false);
    action->_state = *state;
    return action;
}

}  // namespace pelomar
