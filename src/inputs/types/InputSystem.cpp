/*
 * Holds the settings of each input system, saves and restores them, and offers some of them as
 * editable rows. The type, ports, interface identifiers and started flag are guarded by a mutex;
 * the enabled flag, multicast group, variables and the extra fields of each kind are reached
 * through the system's own queue. Constructors of the kinds go through setUpKind, while decoding
 * writes the fields directly before the system is shared. Rows from additionalSettings come back
 * to applySetting by their key text, so the two must use the same strings.
 */
#include "inputs/types/InputSystem.h"

#include <algorithm>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "app/dispatch/Queue.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/ArchiveHelpers.h"
#include "model/Locked.h"
#include "model/TextEntry.h"

namespace pelomar {

namespace {

// Builds the text for change lines: {1, 2} becomes "[1, 2]" and an empty list "[]".
std::string listText(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(values[i]);
    }
    return text + "]";
}

constexpr std::int64_t kMaximumCountEntry = 65535;
// The protocol's system numbers.
constexpr std::int64_t kMinimumOTPSystem = 1;
constexpr std::int64_t kMaximumOTPSystem = 200;

// Gives null when the value holds another type, which the callers take as nothing to apply. The
// pointer refers into value and must not outlive it.
const std::string* typedText(const InputOutputSetting::Value& value) { return std::get_if<std::string>(&value); }

InputOutputSetting row(std::string key, InputOutputSetting::Value object, std::optional<std::string> tooltip = {}) {
    return InputOutputSetting{std::move(key), std::move(tooltip), std::move(object), std::nullopt, true};
}

// A count or index typed into a row: relative entries allowed, kept within 0...65535.
std::int64_t countEntry(const std::string& text, std::int64_t current) {
    // An entry that works out to 70000 is stored as 65535, and one that works out to -3 as 0.
    return std::clamp<std::int64_t>(parseNumericEntryInt(text, current), 0, kMaximumCountEntry);
}

// Shared by the PSN and Mardeck kinds. Text that isValidIPAddress refuses leaves the group
// unchanged; otherwise the text it returns is stored, not the text as typed.
void applyMulticast(InputSystem& system, std::string_view key, const InputOutputSetting::Value& value) {
    if (key != "Multicast") return;
    const std::string* text = typedText(value);
    if (!text) return;
    if (std::optional<std::string> address = isValidIPAddress(*text)) system.setMulticastGroup(std::move(*address));
}

// Writes {1, 5} as "1,5", a form that the OTP applySetting can split again at the commas.
std::string joinedNumbers(const std::vector<std::int64_t>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) text += ",";
        text += std::to_string(numbers[i]);
    }
    return text;
}

}  // namespace

// Work passed here may capture locals by reference and move from them, so it has to be finished
// when this returns. The return type is deduced from the body, so the body must be visible to its
// callers.
template <typename F>
auto InputSystem::onQueue(F&& work) const {
    return dispatch::runOrSync(queue(), std::forward<F>(work));
}

InputSystem::InputSystem() = default;
InputSystem::~InputSystem() = default;

// call_once makes concurrent first callers share one queue. The system owns it, so the reference
// must not be kept longer than the system.
dispatch::Queue& InputSystem::queue() const {
    // Made on first use: a show holds a dozen systems, most of which never need a thread.
    std::call_once(queueMade_, [this] { queue_ = std::make_unique<dispatch::SerialQueue>(std::string(kQueueLabel)); });
    return *queue_;
}

// Each of these accessors takes the lock for one field only. Two calls in a row, such as type()
// and then ports(), are not one snapshot.
InputSystemType InputSystem::type() const { return readLocked(mutex_, type_); }
void InputSystem::setType(InputSystemType type) { writeLocked(mutex_, type_, type); }
std::vector<std::int64_t> InputSystem::ports() const { return readLocked(mutex_, ports_); }
void InputSystem::setPorts(std::vector<std::int64_t> ports) { writeLocked(mutex_, ports_, std::move(ports)); }
std::vector<std::int64_t> InputSystem::interfaceIdentifiers() const { return readLocked(mutex_, interfaceIdentifiers_); }
void InputSystem::setInterfaceIdentifiers(std::vector<std::int64_t> identifiers) {
    // The text is built before the list is moved away, since the log line below still needs it.
    const std::string text = listText(identifiers);
    writeLocked(mutex_, interfaceIdentifiers_, std::move(identifiers));
    logInputSystemChange(displayName(type()), "InterfaceIdentifiers", text);
}
// setPorts writes no change line itself, so a caller that wants one calls this after setting the
// ports.
void InputSystem::logPorts() const { logInputSystemChange(displayName(type()), "Ports", listText(ports())); }

// Stores the same field as setInterfaceIdentifiers, but without a change line.
void InputSystem::storeInterfaceIdentifiers(std::vector<std::int64_t> identifiers) {
    writeLocked(mutex_, interfaceIdentifiers_, std::move(identifiers));
}
bool InputSystem::started() const { return readLocked(mutex_, started_); }
void InputSystem::setStarted(bool started) { writeLocked(mutex_, started_, started); }

bool InputSystem::enabled() const {
    return onQueue([this] { return _enabled; });
}
void InputSystem::setEnabled(bool enabled) {
    // The line is written before the work is handed to the queue, so logging does not take up the
    // queue.
    logInputSystemChange(displayName(type()), "Enabled", enabled);
    onQueue([this, enabled] { _enabled = enabled; });
}
std::string InputSystem::multicastGroup() const {
    return onQueue([this] { return _multicastGroup; });
}
void InputSystem::setMulticastGroup(std::string group) {
    logInputSystemChange(displayName(type()), "MulticastGroup", group);
    onQueue([this, &group] { _multicastGroup = std::move(group); });
}
// Returns a copy of the list, so the caller can walk it while another thread replaces or extends
// the original. The variables themselves are shared, not copied.
std::vector<std::shared_ptr<InputSystemVariable>> InputSystem::variables() const {
    return onQueue([this] { return _variables; });
}
void InputSystem::setVariables(std::vector<std::shared_ptr<InputSystemVariable>> variables) {
    onQueue([this, &variables] { _variables = std::move(variables); });
}
// Adds inside one piece of queue work. Reading the list, appending and calling setVariables
// instead could lose a variable added in between.
void InputSystem::appendVariable(std::shared_ptr<InputSystemVariable> variable) {
    onQueue([this, &variable] { _variables.push_back(std::move(variable)); });
}
std::size_t InputSystem::variableCount() const {
    return onQueue([this] { return _variables.size(); });
}

// The plain system has no rows of its own and ignores edits; kinds with extra settings override
// both methods.
std::vector<InputOutputSetting> InputSystem::additionalSettings() const { return {}; }
void InputSystem::applySetting(std::string_view, const InputOutputSetting::Value&) {}

// The type must be set first, because the change lines below take their display name from it. An
// empty group leaves the multicast group as it is and writes no line for it.
void InputSystem::setUpKind(InputSystemType type, std::string_view multicastGroup) {
    setType(type);
    setPorts({defaultPort(type)});
    logPorts();
    if (!multicastGroup.empty()) setMulticastGroup(std::string(multicastGroup));
}

// Existing systems keep their places and the new ones follow in table order. The pointers passed
// in must not be null, as each one is asked for its type.
std::vector<std::shared_ptr<InputSystem>> InputSystem::addMissingSystems(
    std::vector<std::shared_ptr<InputSystem>> systems) {
    std::vector<InputSystemType> present;
    for (const std::shared_ptr<InputSystem>& system : systems) present.push_back(system->type());
    for (const InputSystemTypeRow& row : inputSystemTypeTable()) {
        const InputSystemType type = row.type;
        // These two types are never filled in, so a show without them stays without them.
        if (type == InputSystemType::user || type == InputSystemType::none) continue;
        if (std::find(present.begin(), present.end(), type) != present.end()) continue;
        std::shared_ptr<InputSystem> system;
        switch (type) {
            case InputSystemType::foy: system = std::make_shared<InputSystem_Foy>(); break;
            case InputSystemType::mardeck: system = std::make_shared<InputSystem_Mardeck>(); break;
            case InputSystemType::prg: system = std::make_shared<InputSystem_PRG>(); break;
            case InputSystemType::sAcn: system = std::make_shared<InputSystem_SACN>(); break;
            case InputSystemType::otp: system = std::make_shared<InputSystem_OTP>(); break;
            // Both versions share one class, so the type is passed on to tell them apart. A list
            // that has psn1 but lacks psn2 gains only the second of the two.
            case InputSystemType::psn1:
            case InputSystemType::psn2: system = std::make_shared<InputSystem_PSN>(type); break;
            default:
                // Types without a class of their own use the plain system, whose default
                // constructor sets no type or port. Setting them here directly writes no change
                // lines.
                system = std::make_shared<InputSystem>();
                system->setType(type);
                system->setPorts({defaultPort(type)});
                break;
        }
        systems.push_back(std::move(system));
    }
    return systems;
}

// Joins the lists in the order of the systems and keeps duplicates. Each list is copied on its
// own, so a change made meanwhile may show in a later system and not in an earlier one.
std::vector<std::shared_ptr<InputSystemVariable>> InputSystem::allVariables(
    const std::vector<std::shared_ptr<InputSystem>>& systems) {
    std::vector<std::shared_ptr<InputSystemVariable>> all;
    for (const std::shared_ptr<InputSystem>& system : systems) {
        std::vector<std::shared_ptr<InputSystemVariable>> variables = system->variables();
        all.insert(all.end(), variables.begin(), variables.end());
    }
    return all;
}

std::string_view InputSystem::archivedClassName() const { return "Pelomar.InputSystem"; }

// Lists the class names from the most derived to the root. Three names fit kinds that derive
// directly from InputSystem; a deeper kind would need its own chain.
std::vector<std::string> InputSystem::archiveClassChain() const {
    const std::string name(archivedClassName());
    if (name == "Pelomar.InputSystem") return {name, "NSObject"};
    return {name, "Pelomar.InputSystem", "NSObject"};
}

// Kinds that add no archived fields, such as PSN and Mardeck, can use this as it is. Those with
// extra fields override it and call encodeBase themselves.
void InputSystem::encode(archive::KeyedArchiver& coder) const { encodeBase(coder); }

void InputSystem::encodeBase(archive::KeyedArchiver& coder) const {
    const InputSystemType kind = type();
    // Copied once, so that "ports" and "port" below describe the same list even if another thread
    // changes it. Ports {7000, 7001} give a "port" of 7000.
    const std::vector<std::int64_t> listening = ports();
    coder.encodeInteger("type", static_cast<std::int64_t>(kind));
    coder.encodeIntegers("ports", listening);
    // Every show must carry a "port"; an emptied list stands for the type's own.
    coder.encodeInteger("port", listening.empty() ? defaultPort(kind) : listening.front());
    coder.encodeIntegers("interfaceIdentifiers", interfaceIdentifiers());
    onQueue([this, &coder] {
        coder.encodeBool("enabled", _enabled);
        coder.encodeString("multicastGroup", _multicastGroup);
    });
}

void InputSystem::decodeBase(archive::KeyedUnarchiver& coder) {
    // Not yet shared: the fields are set directly, without change lines.
    type_ = inputSystemTypeFromRawValue(coder.decodeInteger("type"));
    // The list wins when its key is present, even if it cannot be decoded, which gives no ports.
    // Only without that key does the single "port" become a list of one.
    if (coder.containsValue("ports")) {
        ports_ = coder.decodeIntegers("ports").value_or(std::vector<std::int64_t>{});
    } else {
        ports_ = {coder.decodeInteger("port")};
    }
    // Tried in order: the list, then the single identifier as a list of one, then {0}. A present
    // but unreadable list becomes empty and does not fall through to the later cases.
    if (coder.containsValue("interfaceIdentifiers")) {
        interfaceIdentifiers_ = coder.decodeIntegers("interfaceIdentifiers").value_or(std::vector<std::int64_t>{});
    } else if (coder.containsValue("interfaceIdentifier")) {
        interfaceIdentifiers_ = {coder.decodeInteger("interfaceIdentifier")};
    } else {
        interfaceIdentifiers_ = {0};
    }
    _enabled = coder.decodeBool("enabled");
    // A show without this key gives an empty group, not the address the kind's normal constructor
    // would set.
    _multicastGroup = decodeStringIf(coder, "multicastGroup").value_or("");
}

// Kept apart from decodeBase because only kinds that archive their variables call it. It writes
// _variables without the queue, so the system must not be shared yet.
void InputSystem::decodeVariables(archive::KeyedUnarchiver& coder) {
    _variables = decodeObjectsIf<InputSystemVariable>(coder, "variables")
                     .value_or(std::vector<std::shared_ptr<InputSystemVariable>>{});
}

std::shared_ptr<InputSystem> InputSystem::decode(archive::KeyedUnarchiver& coder) {
    auto system = std::make_shared<InputSystem>();
    system->decodeBase(coder);
    return system;
}

// MARK: Foy

InputSystem_Foy::InputSystem_Foy() { setUpKind(InputSystemType::foy, "239.0.0.50"); }

std::string InputSystem_Foy::sourceIP() const {
    return onQueue([this] { return _sourceIP; });
}
void InputSystem_Foy::setSourceIP(std::string sourceIP) {
    onQueue([this, &sourceIP] { _sourceIP = std::move(sourceIP); });
}
std::int64_t InputSystem_Foy::dataType() const {
    return onQueue([this] { return _dataType; });
}
void InputSystem_Foy::setDataType(std::int64_t dataType) {
    onQueue([this, dataType] { _dataType = dataType; });
}
std::int64_t InputSystem_Foy::inputVariablesCount() const {
    return onQueue([this] { return _inputVariablesCount; });
}
void InputSystem_Foy::setInputVariablesCount(std::int64_t count) {
    onQueue([this, count] { _inputVariablesCount = count; });
}

// Both values are read in one piece of queue work, so the rows belong to the same moment. The data
// type is archived but has no row.
std::vector<InputOutputSetting> InputSystem_Foy::additionalSettings() const {
    return onQueue([this] {
        return std::vector<InputOutputSetting>{row("Source ID", _sourceIP, "First 4 Octets (XXX.XXX.XXX.XXX)."),
                                               row("Input Variables", _inputVariablesCount)};
    });
}

void InputSystem_Foy::applySetting(std::string_view key, const InputOutputSetting::Value& value) {
    const std::string* text = typedText(value);
    if (!text) return;
    if (key == "Source ID") {
        // An address that is refused leaves the old source in place.
        if (std::optional<std::string> address = isValidIPAddress(*text)) setSourceIP(std::move(*address));
    } else if (key == "Input Variables") {
        // The current count is passed along because a relative entry is worked out from it.
        setInputVariablesCount(countEntry(*text, inputVariablesCount()));
    }
}

std::string_view InputSystem_Foy::archivedClassName() const { return "Pelomar.InputSystem_Foy"; }

void InputSystem_Foy::encode(archive::KeyedArchiver& coder) const {
    // The kind's own fields are written together in one piece of queue work; encodeBase follows
    // outside it and guards its own reads.
    onQueue([this, &coder] {
        coder.encodeString("sourceIP", _sourceIP);
        coder.encodeInteger("dataType", _dataType);
        coder.encodeInteger("inputVariablesCount", _inputVariablesCount);
    });
    encodeBase(coder);
}

std::shared_ptr<InputSystem_Foy> InputSystem_Foy::decode(archive::KeyedUnarchiver& coder) {
    // The Decoding tag picks a constructor other than the public one, which would call setUpKind
    // and write change lines for a system that is only being loaded.
    std::shared_ptr<InputSystem_Foy> system(new InputSystem_Foy(Decoding{}));
    // Without this key the source address keeps its initial value, while the two numbers below are
    // overwritten in any case.
    if (std::optional<std::string> sourceIP = decodeStringIf(coder, "sourceIP")) system->_sourceIP = std::move(*sourceIP);
    system->_dataType = coder.decodeInteger("dataType");
    system->_inputVariablesCount = coder.decodeInteger("inputVariablesCount");
    system->decodeBase(coder);
    return system;
}

// MARK: sACN

InputSystem_SACN::InputSystem_SACN() { setUpKind(InputSystemType::sAcn, ""); }

std::string_view InputSystem_SACN::archivedClassName() const { return "Pelomar.InputSystem_SACN"; }

void InputSystem_SACN::encode(archive::KeyedArchiver& coder) const {
    encodeBase(coder);
    // The list is a copy taken on the queue, so the variables are encoded outside it.
    coder.encodeObjects("variables", variables());
}

std::shared_ptr<InputSystem_SACN> InputSystem_SACN::decode(archive::KeyedUnarchiver& coder) {
    std::shared_ptr<InputSystem_SACN> system(new InputSystem_SACN(Decoding{}));
    system->decodeBase(coder);
    // Reads back the "variables" key that encode writes; without it the system starts with an
    // empty list.
    system->decodeVariables(coder);
    return system;
}

// MARK: PosiStageNet and Mardeck

InputSystem_PSN::InputSystem_PSN(InputSystemType version) { setUpKind(version, "236.10.10.10"); }

std::vector<InputOutputSetting> InputSystem_PSN::additionalSettings() const {
    return {row("Multicast", multicastGroup())};
}

void InputSystem_PSN::applySetting(std::string_view key, const InputOutputSetting::Value& value) {
    applyMulticast(*this, key, value);
}

std::string_view InputSystem_PSN::archivedClassName() const { return "Pelomar.InputSystem_PSN"; }

// The version comes from the archived "type" that decodeBase reads, so one decoder serves psn1 and
// psn2.
std::shared_ptr<InputSystem_PSN> InputSystem_PSN::decode(archive::KeyedUnarchiver& coder) {
    std::shared_ptr<InputSystem_PSN> system(new InputSystem_PSN(Decoding{}));
    system->decodeBase(coder);
    return system;
}

InputSystem_Mardeck::InputSystem_Mardeck() { setUpKind(InputSystemType::mardeck, "239.195.0.1"); }

std::vector<InputOutputSetting> InputSystem_Mardeck::additionalSettings() const {
    return {row("Multicast", multicastGroup())};
}

void InputSystem_Mardeck::applySetting(std::string_view key, const InputOutputSetting::Value& value) {
    applyMulticast(*this, key, value);
}

std::string_view InputSystem_Mardeck::archivedClassName() const { return "Pelomar.InputSystem_Mardeck"; }

std::shared_ptr<InputSystem_Mardeck> InputSystem_Mardeck::decode(archive::KeyedUnarchiver& coder) {
    std::shared_ptr<InputSystem_Mardeck> system(new InputSystem_Mardeck(Decoding{}));
    system->decodeBase(coder);
    return system;
}

// MARK: PRG

InputSystem_PRG::InputSystem_PRG() { setUpKind(InputSystemType::prg, ""); }

// Counts from the name field of a group, so 0 is the name itself and 1 the first property.
// parsePRGPacket accepts 0 up to the property count.
std::int64_t InputSystem_PRG::axisPositionIndex() const {
    return onQueue([this] { return _axisPositionIndex; });
}
void InputSystem_PRG::setAxisPositionIndex(std::int64_t index) {
    onQueue([this, index] { _axisPositionIndex = index; });
}
// Does not include the name: parsePRGPacket adds 1 to get the group size, so 2 properties mean
// groups of 3 fields.
std::int64_t InputSystem_PRG::axisPropertiesCount() const {
    return onQueue([this] { return _axisPropertiesCount; });
}
void InputSystem_PRG::setAxisPropertiesCount(std::int64_t count) {
    onQueue([this, count] { _axisPropertiesCount = count; });
}

std::vector<InputOutputSetting> InputSystem_PRG::additionalSettings() const {
    return onQueue([this] {
        return std::vector<InputOutputSetting>{row("Properties per Axis", _axisPropertiesCount),
                                               row("Position Index", _axisPositionIndex)};
    });
}

void InputSystem_PRG::applySetting(std::string_view key, const InputOutputSetting::Value& value) {
    const std::string* text = typedText(value);
    if (!text) return;
    if (key == "Properties per Axis") {
        // Each row is limited on its own and not against the other, so the index may exceed the
        // count. parsePRGPacket then answers with its layout error.
        setAxisPropertiesCount(countEntry(*text, axisPropertiesCount()));
    } else if (key == "Position Index") {
        setAxisPositionIndex(countEntry(*text, axisPositionIndex()));
    }
}

std::string_view InputSystem_PRG::archivedClassName() const { return "Pelomar.InputSystem_PRG"; }

void InputSystem_PRG::encode(archive::KeyedArchiver& coder) const {
    onQueue([this, &coder] {
        coder.encodeInteger("axisPropertiesCount", _axisPropertiesCount);
        coder.encodeInteger("axisPositionIndex", _axisPositionIndex);
    });
    encodeBase(coder);
}

std::shared_ptr<InputSystem_PRG> InputSystem_PRG::decode(archive::KeyedUnarchiver& coder) {
    std::shared_ptr<InputSystem_PRG> system(new InputSystem_PRG(Decoding{}));
    // Taken as archived, without the limits applied to typed entries; parsePRGPacket therefore
    // checks both numbers itself.
    system->_axisPropertiesCount = coder.decodeInteger("axisPropertiesCount");
    system->_axisPositionIndex = coder.decodeInteger("axisPositionIndex");
    system->decodeBase(coder);
    return system;
}

// MARK: OTP

InputSystem_OTP::InputSystem_OTP() { setUpKind(InputSystemType::otp, ""); }

std::vector<std::int64_t> InputSystem_OTP::systemNumbers() const {
    return onQueue([this] { return _systemNumbers; });
}
// Leaves the list sorted and without repeats: {5, 1, 5} becomes {1, 5}. Sorting must come first,
// since unique drops only neighbouring equals. The range is not checked here but in applySetting.
void InputSystem_OTP::setSystemNumbers(std::vector<std::int64_t> numbers) {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    onQueue([this, &numbers] { _systemNumbers = std::move(numbers); });
}

std::vector<InputOutputSetting> InputSystem_OTP::additionalSettings() const {
    return {row("Systems (1>200)", joinedNumbers(systemNumbers()))};
}

void InputSystem_OTP::applySetting(std::string_view key, const InputOutputSetting::Value& value) {
    if (key != "Systems (1>200)") return;
    const std::string* text = typedText(value);
    if (!text) return;
    std::string compact = *text;
    // Spaces go first, so "1, 5, 300, 5" is split as "1,5,300,5". The 300 is logged and dropped,
    // and setSystemNumbers reduces the rest to {1, 5}.
    std::erase(compact, ' ');
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    // The last piece ends at compact.size(), which moves start one past it and ends the loop.
    // Using <= lets the piece after a closing comma be visited too.
    while (start <= compact.size()) {
        // Without a further comma find gives npos, which min turns into the end of the text.
        const std::size_t comma = std::min(compact.find(',', start), compact.size());
        const std::optional<std::int64_t> number = readInteger(std::string_view(compact).substr(start, comma - start));
        // A piece that readInteger cannot read is passed over without a log line, unlike a number
        // out of range.
        if (!number) {
        } else if (*number >= kMinimumOTPSystem && *number <= kMaximumOTPSystem) {
            numbers.push_back(*number);
        } else {
            systemInfo("OTP system " + std::to_string(*number) + " dropped: system numbers are 1 to 200");
        }
        start = comma + 1;
    }
    // With no usable number the previous list stays, so an entry cannot clear it.
    if (numbers.empty()) return;
    setSystemNumbers(std::move(numbers));
}

std::string_view InputSystem_OTP::archivedClassName() const { return "Pelomar.InputSystem_OTP"; }

void InputSystem_OTP::encode(archive::KeyedArchiver& coder) const {
    coder.encodeIntegers("systemNumbers", systemNumbers());
    encodeBase(coder);
}

std::shared_ptr<InputSystem_OTP> InputSystem_OTP::decode(archive::KeyedUnarchiver& coder) {
    std::shared_ptr<InputSystem_OTP> system(new InputSystem_OTP(Decoding{}));
    // The list is stored as archived, without the sorting of setSystemNumbers. If it cannot be
    // decoded, the initial value stays.
    if (std::optional<std::vector<std::int64_t>> numbers = coder.decodeIntegers("systemNumbers"))
        system->_systemNumbers = std::move(*numbers);
    system->decodeBase(coder);
    return system;
}

}  // namespace pelomar
