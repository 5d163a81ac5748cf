/*
 * Stores input variables behind a lock, edits them from table cells, copies them and archives
 * them, and turns received DMX levels into a value for the sACN kind. A cell edit enters through
 * applySetting, which picks a setter by key; the logging setters write their line and then store.
 * The sACN class takes its own two keys first and leaves the rest to the base class. When an
 * engine is passed, an edit also keeps that engine's receive universes in step. Decoding accepts
 * universe and address numbers as they are, so they are checked where they are used.
 */
#include "inputs/types/InputSystemVariable.h"

#include <algorithm>
#include <atomic>

#include "app/General/LogLines.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveHelpers.h"
#include "model/Locked.h"
#include "model/TextEntry.h"
#include "spatial/SpatialRuntime.h"

namespace pelomar {

namespace {

// Shared by every show the process reads.
std::atomic<std::int64_t> gUnorderedVariables{0};

// The search for a free number stops one short of this, which leaves 1000 as the answer when
// 1...999 are taken.
constexpr std::int64_t kMaximumIdentifier = 1000;
// Shared by the 16-bit conversion below and by valueFromLevels, so both accept the same universes;
// it must stay within 65535 for the cast.
constexpr std::int64_t kMaximumUniverse = 63999;

// Null when the value holds another kind. The pointer reaches into `value`, so it must not outlive
// it.
const std::string* enteredText(const InputOutputSetting::Value& value) { return std::get_if<std::string>(&value); }

// Only universes the engines know become 16-bit numbers; a damaged show's 70000 must not
// wrap onto universe 4464.
std::optional<std::uint16_t> engineUniverse(std::int64_t universe) {
    if (universe < 1 || universe > kMaximumUniverse) return std::nullopt;
    return static_cast<std::uint16_t>(universe);
}

}  // namespace

InputSystemVariable::InputSystemVariable() : _uniqueIdentifier(Uuid::generate()) {}

// Reads the source through its accessors, each taking the source's lock, so another thread may be
// using the source meanwhile. The identifier is carried over unchanged; copy() replaces it
// afterwards.
InputSystemVariable::InputSystemVariable(Copying, const InputSystemVariable& source)
    : _uniqueIdentifier(Uuid::generate()),
      _identifier(source.identifier()),
      _label(source.label()),
      _minValue(source.minValue()),
      _maxValue(source.maxValue()) {}

Uuid InputSystemVariable::uniqueIdentifier() const { return readLocked(mutex, _uniqueIdentifier); }
std::int64_t InputSystemVariable::identifier() const { return readLocked(mutex, _identifier); }
void InputSystemVariable::setIdentifier(std::int64_t identifier) { writeLocked(mutex, _identifier, identifier); }
std::string InputSystemVariable::label() const { return readLocked(mutex, _label); }
void InputSystemVariable::setLabel(std::string label) {
    // Has to come before the write for a second reason: the write moves `label` away.
    logInputSystemVariableChange(displayName(), "Label", label);
    writeLocked(mutex, _label, std::move(label));
}
std::int64_t InputSystemVariable::order() const { return readLocked(mutex, _order); }
void InputSystemVariable::setOrder(std::int64_t order) { writeLocked(mutex, _order, order); }
double InputSystemVariable::minValue() const { return readLocked(mutex, _minValue); }
void InputSystemVariable::setMinValue(double value) {
    logInputSystemVariableChange(displayName(), "MinValue", value);
    writeLocked(mutex, _minValue, value);
}
double InputSystemVariable::maxValue() const { return readLocked(mutex, _maxValue); }
void InputSystemVariable::setMaxValue(double value) {
    logInputSystemVariableChange(displayName(), "MaxValue", value);
    writeLocked(mutex, _maxValue, value);
}

std::string InputSystemVariable::displayName() const {
    return "\"" + label() + "\" (" + std::to_string(identifier()) + ")";
}

// Takes each variable's lock once to collect the numbers, instead of once per candidate. With 1, 2
// and 4 taken the result is 3; an empty list gives 1. The pointers must not be null.
std::int64_t InputSystemVariable::nextFreeIdentifier(const std::vector<std::shared_ptr<InputSystemVariable>>& variables) {
    std::vector<std::int64_t> taken;
    taken.reserve(variables.size());
    for (const std::shared_ptr<InputSystemVariable>& variable : variables) taken.push_back(variable->identifier());
    for (std::int64_t candidate = 1; candidate < kMaximumIdentifier; ++candidate)
        if (std::find(taken.begin(), taken.end(), candidate) == taken.end()) return candidate;
    return kMaximumIdentifier;
}

std::optional<std::int64_t> InputSystemVariable::freeIdentifier(
    const std::vector<std::shared_ptr<InputSystemVariable>>& variables) {
    const std::int64_t next = nextFreeIdentifier(variables);
    // A result below 1000 was just found to be absent, so this second pass matters for the 1000
    // that the search returns without testing it.
    const bool taken = std::any_of(variables.begin(), variables.end(),
                                   [next](const auto& variable) { return variable->identifier() == next; });
    if (taken) return std::nullopt;
    return next;
}

// `variables` should include the receiver: the source's own number counts as taken only if it is
// in the list. The identifier is set without a change line.
std::shared_ptr<InputSystemVariable> InputSystemVariable::copy(
    const std::vector<std::shared_ptr<InputSystemVariable>>& variables) const {
    // Plain `new`, because std::make_shared cannot reach the protected constructor.
    std::shared_ptr<InputSystemVariable> copied(new InputSystemVariable(Copying{}, *this));
    copied->setIdentifier(nextFreeIdentifier(variables));
    return copied;
}

std::optional<InputOutputSetting> InputSystemVariable::setting(std::string_view key) const {
    if (key == "Label") return InputOutputSetting{std::string(key), std::nullopt, label(), std::nullopt, true};
    if (key == "Min Output") return InputOutputSetting{std::string(key), std::nullopt, minValue(), std::nullopt, true};
    if (key == "Max Output") return InputOutputSetting{std::string(key), std::nullopt, maxValue(), std::nullopt, true};
    return std::nullopt;
}

// Numbers arrive as typed text too, so a double in `value` is ignored, as is an unknown key.
void InputSystemVariable::applySetting(std::string_view key, const InputOutputSetting::Value& value) {
    const std::string* text = enteredText(value);
    if (!text) return;
    if (key == "Label") {
        setLabel(*text);
    } else if (key == "Min Output") {
        setMinValue(parseNumericEntry(*text, minValue()));
    } else if (key == "Max Output") {
        setMaxValue(parseNumericEntry(*text, maxValue()));
    }
}

// Most derived class first. The names are literals, so renaming a C++ class does not change what
// is archived.
std::vector<std::string> InputSystemVariable::archiveClassChain() const {
    return {"Pelomar.InputSystemVariable", "NSObject"};
}

void InputSystemVariable::encode(archive::KeyedArchiver& coder) const { encodeBase(coder); }

// Kept apart from the virtual encode so that a subclass can write its own keys and then these. The
// keys must match those in decodeBase.
void InputSystemVariable::encodeBase(archive::KeyedArchiver& coder) const {
    coder.encodeUUID("uniqueIdentifier", uniqueIdentifier());
    coder.encodeInteger("identifier", identifier());
    coder.encodeString("label", label());
    coder.encodeInteger("order", order());
    coder.encodeDouble("minValue", minValue());
    coder.encodeDouble("maxValue", maxValue());
}

void InputSystemVariable::decodeBase(archive::KeyedUnarchiver& coder) {
    // Not yet shared: the fields are set directly.
    // A value of another kind keeps the new identifier.
    if (std::optional<archive::ArchiveValue> value = coder.decodeValue("uniqueIdentifier")) {
        if (const Uuid* identifier = value->asUUID()) _uniqueIdentifier = *identifier;
    }
    _identifier = coder.decodeInteger("identifier");
    // Without a stored label the default "Label" stays.
    if (std::optional<std::string> label = decodeStringIf(coder, "label")) _label = std::move(*label);
    // In a fresh process three variables without the key get 0, 1 and 2. The atomic step keeps the
    // numbers distinct when shows are read on several threads. encodeBase writes "order" every
    // time, so a variable saved again keeps its number.
    _order = coder.containsValue("order") ? coder.decodeInteger("order") : gUnorderedVariables.fetch_add(1);
    _minValue = coder.decodeDouble("minValue");
    _maxValue = coder.decodeDouble("maxValue");
}

std::shared_ptr<InputSystemVariable> InputSystemVariable::decode(archive::KeyedUnarchiver& coder) {
    auto variable = std::make_shared<InputSystemVariable>();
    variable->decodeBase(coder);
    return variable;
}

// MARK: sACN

InputSystemVariable_SACN::InputSystemVariable_SACN() = default;

InputSystemVariable_SACN::InputSystemVariable_SACN(Copying, const InputSystemVariable& source)
    : InputSystemVariable(Copying{}, source) {
    // For a source of another kind the cast gives null and the member defaults stay: universe 1,
    // address 1, 8-bit.
    if (const auto* sacn = dynamic_cast<const InputSystemVariable_SACN*>(&source)) {
        _universe = sacn->universe();
        _address = sacn->address();
        _bit16 = sacn->bit16();
    }
}

// The copy still has the source's identifier, so a caller adding it to the same list must assign a
// new one, as copy() does.
std::shared_ptr<InputSystemVariable_SACN> InputSystemVariable_SACN::copying(const InputSystemVariable& source) {
    return std::shared_ptr<InputSystemVariable_SACN>(new InputSystemVariable_SACN(Copying{}, source));
}

std::int64_t InputSystemVariable_SACN::universe() const { return readLocked(mutex, _universe); }
void InputSystemVariable_SACN::setUniverse(std::int64_t universe) {
    logInputSystemVariableChange(displayName(), "Universe", universe);
    writeLocked(mutex, _universe, universe);
}
std::int64_t InputSystemVariable_SACN::address() const { return readLocked(mutex, _address); }
void InputSystemVariable_SACN::setAddress(std::int64_t address) {
    logInputSystemVariableChange(displayName(), "Address", address);
    writeLocked(mutex, _address, address);
}
bool InputSystemVariable_SACN::bit16() const { return readLocked(mutex, _bit16); }
void InputSystemVariable_SACN::setBit16(bool bit16) {
    logInputSystemVariableChange(displayName(), "16Bit", bit16);
    writeLocked(mutex, _bit16, bit16);
}

// With the range 0 to 1000, level 51 gives 51 / 255 = 0.2 and so 200; the 16-bit pair 128, 0 gives
// 32768 / 65535 and so about 500.008.
std::optional<double> InputSystemVariable_SACN::valueFromLevels(std::span<const std::uint8_t> levels) const {
    const std::int64_t slot = address();
    const std::int64_t number = universe();
    // A show file can hold any numbers here; neither may become an index unchecked.
    if (number < 1 || number > kMaximumUniverse) return std::nullopt;
    if (slot < 1 || slot > kSlotsPerUniverse || static_cast<std::size_t>(slot) > levels.size()) return std::nullopt;
    // Addresses count from 1, the levels from 0.
    const auto index = static_cast<std::size_t>(slot - 1);
    double fraction = levels[index] / 255.0;
    // The first slot is the high byte. A 16-bit variable with no second slot to read, at address
    // 512 or at the end of a shorter `levels`, falls back to the 8-bit fraction.
    if (bit16() && slot < kSlotsPerUniverse && index + 1 < levels.size())
        fraction = (levels[index] * 256.0 + levels[index + 1]) / 65535.0;
    // Read once, so that both uses in the formula agree even if the minimum is edited meanwhile.
    const double minimum = minValue();
    return minimum + fraction * (maxValue() - minimum);
}

std::shared_ptr<InputSystemVariable> InputSystemVariable_SACN::copy(
    const std::vector<std::shared_ptr<InputSystemVariable>>& variables) const {
    std::shared_ptr<InputSystemVariable_SACN> copied = copying(*this);
    copied->setIdentifier(nextFreeIdentifier(variables));
    return copied;
}

std::optional<InputOutputSetting> InputSystemVariable_SACN::setting(std::string_view key) const {
    if (key == "16 bit") return InputOutputSetting{std::string(key), std::nullopt, bit16(), std::nullopt, true};
    if (key == "Address") {
        const std::string text = std::to_string(universe()) + "/" + std::to_string(address());
        return InputOutputSetting{std::string(key), std::nullopt, text, std::nullopt, true};
    }
    return InputSystemVariable::setting(key);
}

void InputSystemVariable_SACN::applySetting(std::string_view key, const InputOutputSetting::Value& value) {
    apply(key, value, nullptr);
}

void InputSystemVariable_SACN::applySetting(std::string_view key, const InputOutputSetting::Value& value,
                                            DeskUniverseRegistry& engine) {
    apply(key, value, &engine);
    // Read after the edit, so the request goes to the new universe. `this->` is needed because
    // inside its own initializer `universe` already names the local optional.
    if (std::optional<std::uint16_t> universe = engineUniverse(this->universe())) engine.requestAllLevels(*universe);
}

// Common body of both applySetting overloads; a null `engine` means the edit only changes the
// fields.
void InputSystemVariable_SACN::apply(std::string_view key, const InputOutputSetting::Value& value,
                                     DeskUniverseRegistry* engine) {
    if (key == "16 bit") {
        if (const bool* flag = std::get_if<bool>(&value)) setBit16(*flag);
        return;
    }
    if (key == "Address") {
        const std::string* text = enteredText(value);
        if (!text) return;
        std::optional<DMXAddress> parsed = parseDMXAddress(*text);
        if (!parsed) return;
        const std::int64_t previous = universe();
        // Going from 1/5 to 2/10 removes universe 1 and adds universe 2, while 1/5 to 1/10 leaves
        // the engine's universes alone. The old number must be read before setUniverse overwrites
        // it. A side outside 1...63999 is skipped, so such a number never reaches the engine.
        if (engine && parsed->universe != previous) {
            if (std::optional<std::uint16_t> old = engineUniverse(previous)) engine->removeReceiveUniverse(*old);
            if (std::optional<std::uint16_t> next = engineUniverse(parsed->universe)) engine->addReceiveUniverse(*next);
        }
        setUniverse(parsed->universe);
        setAddress(parsed->address);
        return;
    }
    InputSystemVariable::applySetting(key, value);
}

std::vector<std::string> InputSystemVariable_SACN::archiveClassChain() const {
    return {"Pelomar.InputSystemVariable_SACN", "Pelomar.InputSystemVariable", "NSObject"};
}

void InputSystemVariable_SACN::encode(archive::KeyedArchiver& coder) const {
    coder.encodeInteger("address", address());
    coder.encodeInteger("universe", universe());
    coder.encodeBool("bit16", bit16());
    encodeBase(coder);
}

// Sets the fields directly, so reading a show writes no change lines.
std::shared_ptr<InputSystemVariable_SACN> InputSystemVariable_SACN::decode(archive::KeyedUnarchiver& coder) {
    auto variable = std::make_shared<InputSystemVariable_SACN>();
    variable->_address = coder.decodeInteger("address");
    variable->_universe = coder.decodeInteger("universe");
    variable->_bit16 = coder.decodeBool("bit16");
    variable->decodeBase(coder);
    return variable;
}

}  // namespace pelomar
