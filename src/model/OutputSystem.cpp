/*
 * Keeps the settings of one output kind, turns typed destination text into addresses, and works
 * out from both which senders to create. Text passes through parseDestinations into a list;
 * senderDestinations then combines that list with the chosen device interfaces and the system's
 * port. Getters and setters take the lock for one field at a time, and logging happens outside it
 * because the log title itself reads the type under the same lock. Records are read back through
 * the two registered factories, which fill a fresh object directly and so write no change lines.
 */
#include "model/OutputSystem.h"

#include <algorithm>
#include <functional>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "app/archive/ArchiveError.h"
#include "app/archive/ClassRegistry.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveHelpers.h"
#include "model/ArchiveReading.h"
#include "model/Device.h"
#include "model/TextEntry.h"

namespace pelomar {

namespace {

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Gives one part more than there are separators, empty parts included: "1::2" gives "1", "" and
// "2", and an empty text gives one empty part. The parts are views into the caller's text and must
// not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Four dotted octets of one to three digits, each at most 255.
bool isAddress(std::string_view text) {
    const std::vector<std::string_view> octets = split(text, '.');
    if (octets.size() != 4) return false;
    return std::all_of(octets.begin(), octets.end(), [](std::string_view octet) {
        // Three digits at most keep the sum at 999 or less, so the int cannot overflow before it
        // is compared with 255. Empty octets, as in "10..0.1", are refused here too.
        if (octet.empty() || octet.size() > 3 || !std::all_of(octet.begin(), octet.end(), isDecimalDigit)) return false;
        int value = 0;
        for (char c : octet) value = value * 10 + (c - '0');
        return value <= 255;
    });
}

// An address that isAddress accepted, without leading zeros in its octets: the grammar reads
// "010" as ten, and the socket layer refuses an octet written with a leading zero.
std::string canonicalAddress(std::string_view text) {
    std::string address;
    for (std::string_view octet : split(text, '.')) {
        int value = 0;
        for (char c : octet) value = value * 10 + (c - '0');
        if (!address.empty()) address += '.';
        address += std::to_string(value);
    }
    return address;
}

// 1...65535 without a leading zero.
std::optional<std::int64_t> portOf(std::string_view text) {
    // Refusing a leading zero also refuses 0 itself. With five digits at most the value stays
    // below 100000, so 65536 to 99999 are left for the range check further down.
    if (text.empty() || text.size() > 5 || text.front() == '0') return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), isDecimalDigit)) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    if (value > 65535) return std::nullopt;
    return value;
}

std::optional<std::int64_t> interfaceOf(std::string_view text) {
    // Exactly one digit counts, so "12" or "02" is no prefix. The digit is returned as it is, and
    // senderDestinations uses it as a zero-based index: prefix 1 means the second interface of the
    // device's list.
    if (text.size() == 1 && text.front() >= '1' && text.front() <= '5') return text.front() - '0';
    return std::nullopt;
}

// One run of digits, dots and colons: every address in it, with the interface prefix right
// before it and the port right after it when they are in range.
void parseRun(std::string_view run, std::vector<OutputSystem::Destination>& destinations) {
    while (!run.empty() && run.front() == '.') run.remove_prefix(1);
    while (!run.empty() && run.back() == '.') run.remove_suffix(1);
    const std::vector<std::string_view> parts = split(run, ':');
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (!isAddress(parts[index])) continue;
        OutputSystem::Destination destination;
        destination.hostname = canonicalAddress(parts[index]);
        if (index > 0) destination.interface = interfaceOf(parts[index - 1]);
        if (index + 1 < parts.size()) destination.port = portOf(parts[index + 1]);
        destinations.push_back(std::move(destination));
    }
}

std::string listText(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (index > 0) text += ", ";
        text += std::to_string(values[index]);
    }
    return text + "]";
}

}  // namespace

std::size_t OutputSystem::SenderDestinationHash::operator()(const SenderDestination& destination) const {
    // An absent interface and an empty name feed the same string into the hash below, so this flag
    // is what tells them apart, as operator== does. The fields mixed here must stay among those
    // that equality compares, or equal destinations could hash differently.
    std::size_t seed = std::hash<bool>{}(destination.interface.has_value());
    const auto combine = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    combine(std::hash<std::string>{}(destination.interface.value_or(std::string())));
    combine(std::hash<std::string>{}(destination.hostname));
    combine(std::hash<std::uint16_t>{}(destination.port));
    return seed;
}

OutputSystem::OutputSystem() = default;

OutputSystemType OutputSystem::type() const {
    std::lock_guard guard(state_);
    return type_;
}
void OutputSystem::setType(OutputSystemType type) {
    std::lock_guard guard(state_);
    type_ = type;
}

// Takes state_ through type(), so it must not be called while state_ is held: std::mutex is not
// recursive, and the thread would lock it twice.
std::string OutputSystem::logContext() const { return std::string(title(type())); }

std::string OutputSystem::destinationsString() const {
    std::lock_guard guard(state_);
    return destinationsString_;
}
void OutputSystem::setDestinationsString(std::string text) {
    // Logged before the lock is taken, since logContext needs the lock itself, and before the text
    // is moved away below. The other logging setters of this class follow the same order.
    logOutputSystemChange(logContext(), "Destinations", text);
    std::lock_guard guard(state_);
    destinationsString_ = std::move(text);
}
std::vector<OutputSystem::Destination> OutputSystem::destinations() const {
    std::lock_guard guard(state_);
    return destinations_;
}
void OutputSystem::setDestinations(std::vector<Destination> destinations) {
    std::lock_guard guard(state_);
    destinations_ = std::move(destinations);
}
bool OutputSystem::applyDestinationsText(std::string text) {
    // Parsing comes first so that a refused text changes nothing. The parsed entries own their
    // strings, so moving the text afterwards does not disturb them.
    std::vector<Destination> parsed = parseDestinations(text);
    if (parsed.empty()) return false;
    setDestinationsString(std::move(text));
    setDestinations(std::move(parsed));
    return true;
}

std::int64_t OutputSystem::port() const {
    std::lock_guard guard(state_);
    return port_;
}
void OutputSystem::setPort(std::int64_t port) {
    logOutputSystemChange(logContext(), "Port", port);
    std::lock_guard guard(state_);
    port_ = port;
}

std::int64_t OutputSystem::rate() const {
    std::lock_guard guard(state_);
    return rate_;
}
void OutputSystem::setRate(std::int64_t rate) {
    // Bounded before logging, so the change line shows the rate that is stored and not the one
    // asked for.
    const std::int64_t bounded = boundedRate(rate);
    logOutputSystemChange(logContext(), "Rate", bounded);
    std::lock_guard guard(state_);
    rate_ = bounded;
}

std::int64_t OutputSystem::boundedRate(std::int64_t rate) {
    // Too small a rate gives the default and not the minimum: 0 becomes 50, while 1 stays 1 and
    // 20000 becomes 10000.
    if (rate < kMinimumRate) return kDefaultRate;
    return std::min(rate, kMaximumRate);
}

std::vector<std::int64_t> OutputSystem::interfaceIdentifiers() const {
    std::lock_guard guard(state_);
    return interfaceIdentifiers_;
}
void OutputSystem::setInterfaceIdentifiers(std::vector<std::int64_t> identifiers) {
    logOutputSystemChange(logContext(), "InterfaceIdentifier", listText(identifiers));
    std::lock_guard guard(state_);
    interfaceIdentifiers_ = std::move(identifiers);
}

void OutputSystem::storeInterfaceIdentifiers(std::vector<std::int64_t> identifiers) {
    std::lock_guard guard(state_);
    interfaceIdentifiers_ = std::move(identifiers);
}

bool OutputSystem::enabled() const {
    std::lock_guard guard(state_);
    return enabled_;
}
void OutputSystem::setEnabled(bool enabled) {
    logOutputSystemChange(logContext(), "Enabled", enabled);
    std::lock_guard guard(state_);
    enabled_ = enabled;
}

std::vector<InputOutputSetting> OutputSystem::additionalSettings() const { return {}; }
void OutputSystem::applySetting(std::string_view, const InputOutputSetting::Value&) {}

std::vector<OutputSystem::Destination> OutputSystem::parseDestinations(std::string_view text) {
    std::vector<Destination> destinations;
    std::size_t index = 0;
    const auto inRun = [](char c) { return isDecimalDigit(c) || c == '.' || c == ':'; };
    while (index < text.size()) {
        if (!inRun(text[index])) {
            ++index;
            continue;
        }
        const std::size_t start = index;
        while (index < text.size() && inRun(text[index])) ++index;
        parseRun(text.substr(start, index - start), destinations);
    }
    return destinations;
}

std::vector<OutputSystem::SenderDestination> OutputSystem::senderDestinations(
    const std::vector<std::shared_ptr<DeviceInterface>>& interfaces) const {
    // A snapshot, so the choice cannot change while the interfaces are walked. Identifiers that
    // match no given interface are passed over silently.
    const std::vector<std::int64_t> identifiers = interfaceIdentifiers();
    std::vector<std::optional<std::string>> chosen;
    for (const std::shared_ptr<DeviceInterface>& device : interfaces) {
        if (std::find(identifiers.begin(), identifiers.end(), device->identifier()) == identifiers.end()) continue;
        std::string name = device->interface();
        // An interface without a name becomes an absent one, meaning the sender is not bound.
        // Several unnamed interfaces therefore collapse into a single unbound choice in the next
        // line.
        std::optional<std::string> bound = name.empty() ? std::nullopt : std::optional<std::string>(std::move(name));
        if (std::find(chosen.begin(), chosen.end(), bound) == chosen.end()) chosen.push_back(std::move(bound));
    }

    // Read once, so the destinations without a port of their own share one value even if the
    // setting is edited meanwhile.
    const std::int64_t systemPort = port();
    std::vector<SenderDestination> result;
    const auto add = [&result](SenderDestination destination) {
        // Different entries can lead to the same sender, for example one with a prefix and one
        // without it that reaches the same interface by choice. The first one keeps its place in
        // the order.
        if (std::find(result.begin(), result.end(), destination) == result.end()) result.push_back(std::move(destination));
    };
    for (const Destination& destination : destinations()) {
        const std::optional<std::int64_t> position = destination.interface;
        // The position is checked against the list given in this call, because the text was parsed
        // without knowing how many interfaces the device has. One bad entry is skipped and the
        // rest go on.
        if (position && (*position < 0 || static_cast<std::size_t>(*position) >= interfaces.size())) {
            networkError(logContext() + " Output: no device interface " + std::to_string(*position) + " for " +
                         destination.hostname + ", no sender");
            continue;
        }
        const std::int64_t port = destination.port.value_or(systemPort);
        // Checked here because setPort and decodeBase store the system's port as it comes. Without
        // this check the cast below would wrap, turning 65536 into 0.
        if (port < 0 || port > 65535) {
            networkError(logContext() + " Output: port " + std::to_string(port) + " for " + destination.hostname +
                         " is out of range, no sender");
            continue;
        }
        const auto port16 = static_cast<std::uint16_t>(port);
        if (position) {
            // A position overrides the chosen interfaces, and its name is passed on even when
            // empty, unlike in the chosen list, where an empty name means not bound.
            add({interfaces[static_cast<std::size_t>(*position)]->interface(), destination.hostname, port16});
        } else {
            // With two interfaces chosen, one destination without a position and one with it give
            // 2 + 1 = 3 senders. With none chosen, a destination without a position gives no
            // sender.
            for (const std::optional<std::string>& interface : chosen) add({interface, destination.hostname, port16});
        }
    }
    return result;
}

std::vector<std::shared_ptr<OutputSystem>> OutputSystem::addMissingSystems(
    std::vector<std::shared_ptr<OutputSystem>> systems) {
    // Presence is checked against the list as it was passed in, so systems appended in this loop
    // do not influence later rows.
    const std::vector<std::shared_ptr<OutputSystem>> given = systems;
    for (const OutputSystemTypeRow& row : outputSystemTypeTable()) {
        const bool present = std::any_of(given.begin(), given.end(),
                                         [&row](const auto& system) { return system->type() == row.type; });
        if (present) continue;
        switch (row.type) {
            case OutputSystemType::osc:
            case OutputSystemType::udp: {
                auto system = std::make_shared<OutputSystem>();
                // Written straight into the fields, without lock or change line, because no other
                // thread can know the new object yet.
                system->type_ = row.type;
                system->port_ = row.type == OutputSystemType::osc ? 3002 : 3004;
                systems.push_back(std::move(system));
                break;
            }
            // Needs the derived class for the priority settings. Its type and port are already
            // right from the base class defaults, so nothing else is set.
            case OutputSystemType::sAcn: systems.push_back(std::make_shared<OutputSystem_SACN>()); break;
        }
    }
    return systems;
}

std::vector<std::string> OutputSystem::archiveClassChain() const { return {"Pelomar.OutputSystem", "NSObject"}; }

void OutputSystem::encode(archive::KeyedArchiver& coder) const {
    // Both lists are copied once, so the full interface list and its first element below come from
    // the same moment. The getters lock for themselves, so this method must not hold state_.
    const std::vector<std::int64_t> slots = interfaceIdentifiers();
    const std::vector<Destination> parsed = destinations();
    coder.encodeInteger("type", static_cast<std::int64_t>(type()));
    coder.encodeString("destinations", destinationsString());
    // Just the first address, without prefix or port, beside the full text above. decodeBase falls
    // back to this key when a record has no "destinations".
    coder.encodeString("destinationIP", parsed.empty() ? std::string("255.255.255.255") : parsed.front().hostname);
    coder.encodeInteger("port", port());
    coder.encodeInteger("rate", rate());
    coder.encodeIntegers("interfaceIdentifiers", slots);
    // An empty list has no first element; 0 is the default interface.
    coder.encodeInteger("interfaceIdentifier", slots.empty() ? 0 : slots.front());
    coder.encodeBool("enabled", enabled());
}

bool OutputSystem::decodeBase(OutputSystem& system, archive::KeyedUnarchiver& coder, record_reading::WrongKinds& read) {
    const std::optional<OutputSystemType> type = outputSystemTypeFromRaw(read.integer("type"));
    // Leaves before anything is written to the system; the factories below then leave the record
    // out.
    if (!type) return false;
    system.type_ = *type;
    const char* destinationsKey = coder.containsValue("destinations") ? "destinations" : "destinationIP";
    system.destinationsString_ = read.text(destinationsKey).value_or("255.255.255.255");
    // The parsed list has no entry of its own in the archive and is rebuilt from the text. A text
    // without an address therefore gives an empty list, and with it no senders.
    system.destinations_ = parseDestinations(system.destinationsString_);
    system.port_ = read.integer("port");
    // Older files can hold 0 (or any number); the loops must never run without a pause.
    system.rate_ = boundedRate(read.integer("rate"));
    // The full list wins over the single number, which is read for records that have nothing else.
    // With neither key the system gets interface 0, as a new one does.
    if (coder.containsValue("interfaceIdentifiers")) {
        system.interfaceIdentifiers_ = read.valueOr(record_reading::readIntegers(coder, "interfaceIdentifiers"),
                                                    "interfaceIdentifiers", std::vector<std::int64_t>{});
    } else if (coder.containsValue("interfaceIdentifier")) {
        system.interfaceIdentifiers_ = {read.integer("interfaceIdentifier")};
    } else {
        system.interfaceIdentifiers_ = {0};
    }
    system.enabled_ = read.boolean("enabled");
    return true;
}

// A new or read system writes no change lines: shows are made at every start and reset.
OutputSystem_SACN::OutputSystem_SACN() = default;

std::int64_t OutputSystem_SACN::priority() const {
    std::lock_guard guard(state_);
    return priority_;
}
void OutputSystem_SACN::setPriority(std::int64_t priority) {
    std::lock_guard guard(state_);
    priority_ = priority;
}
std::int64_t OutputSystem_SACN::perSlotPriority() const {
    std::lock_guard guard(state_);
    return perSlotPriority_;
}
void OutputSystem_SACN::setPerSlotPriority(std::int64_t priority) {
    std::lock_guard guard(state_);
    perSlotPriority_ = priority;
}
bool OutputSystem_SACN::merge() const {
    std::lock_guard guard(state_);
    return merge_;
}
void OutputSystem_SACN::setMerge(bool merge) {
    std::lock_guard guard(state_);
    merge_ = merge;
}
bool OutputSystem_SACN::backupHigherPriority() const {
    std::lock_guard guard(state_);
    return backupHigherPriority_;
}
void OutputSystem_SACN::setBackupHigherPriority(bool higher) {
    std::lock_guard guard(state_);
    backupHigherPriority_ = higher;
}

std::vector<InputOutputSetting> OutputSystem_SACN::additionalSettings() const {
    // The titles double as the keys that applySetting compares letter by letter, so a title
    // changed here must be changed there as well.
    return {
        {"Priority", std::nullopt, priority(), std::nullopt, true},
        {"Per Slot Priority", std::nullopt, perSlotPriority(), std::nullopt, true},
        {"Merge Output", std::nullopt, merge(), std::nullopt, true},
        {"Backup takes over at higher Priority", std::nullopt, backupHigherPriority(), std::nullopt, true},
    };
}

void OutputSystem_SACN::applySetting(std::string_view key, const InputOutputSetting::Value& value) {
    // The pointer is null when the value holds another kind. The branches test it before use, so
    // an unknown key or a value of the wrong kind changes nothing.
    const auto* text = std::get_if<std::string>(&value);
    const auto* flag = std::get_if<bool>(&value);
    // Text that is no entry keeps the priority, which is then stored and logged as any entry.
    const auto entered = [text](std::int64_t current) {
        // The clamp also covers a kept current value, which setPriority or a record may have put
        // outside the range. An entry of 250 is stored as 200, and one of 0 as 1.
        return std::clamp(readIntegerEntry(*text, current).value_or(current), kMinimumPriority, kMaximumPriority);
    };
    if (key == "Priority" && text) {
        setPriority(entered(priority()));
        logOutputSystemChange(logContext(), "Priority", priority());
    } else if (key == "Per Slot Priority" && text) {
        setPerSlotPriority(entered(perSlotPriority()));
        logOutputSystemChange(logContext(), "Per Slot (DD) Priority", perSlotPriority());
    } else if (key == "Merge Output" && flag) {
        setMerge(*flag);
        logOutputSystemChange(logContext(), "Merge", merge());
    } else if (key == "Backup takes over at higher Priority" && flag) {
        setBackupHigherPriority(*flag);
        logOutputSystemChange(logContext(), "Backup Higher Priority", backupHigherPriority());
    }
}

std::vector<std::string> OutputSystem_SACN::archiveClassChain() const {
    return {"Pelomar.OutputSystem_SACN", "Pelomar.OutputSystem", "NSObject"};
}

void OutputSystem_SACN::encode(archive::KeyedArchiver& coder) const {
    coder.encodeInteger("priority", priority());
    coder.encodeInteger("perSlotPriority", perSlotPriority());
    coder.encodeBool("mergeOutput", merge());
    coder.encodeBool("backupHigherPriority", backupHigherPriority());
    // The base adds its own entries to the same record, so the keys of both classes must stay
    // distinct.
    OutputSystem::encode(coder);
}

void OutputSystem_SACN::decodeOwn(OutputSystem_SACN& system, record_reading::WrongKinds& read) {
    system.priority_ = read.integer("priority");
    // The fallback equals the default of a new system. The values read here are not clamped; that
    // happens when a setting is edited.
    system.perSlotPriority_ = read.integer("perSlotPriority", 150);
    system.merge_ = read.boolean("mergeOutput");
    system.backupHigherPriority_ = read.boolean("backupHigherPriority");
}

// The names must match the first entry of each class's archiveClassChain, or saved systems would
// not find their factory. Both factories convert to a pointer to Archivable on either path, since
// a lambda without a declared return type must return one type.
void registerOutputSystemClasses(archive::ClassRegistry& registry) {
    registry.registerClass("Pelomar.OutputSystem", [](archive::KeyedUnarchiver& coder) {
        record_reading::WrongKinds read(coder, "output system");
        auto system = std::make_shared<OutputSystem>();
        if (!OutputSystem::decodeBase(*system, coder, read)) return std::shared_ptr<archive::Archivable>(read.leaveOut("type"));
        return std::static_pointer_cast<archive::Archivable>(system);
    });
    registry.registerClass("Pelomar.OutputSystem_SACN", [](archive::KeyedUnarchiver& coder) {
        record_reading::WrongKinds read(coder, "output system");
        auto system = std::make_shared<OutputSystem_SACN>();
        // Fills the derived fields before the shared part decides whether the record can stand.
        // When the type is unreadable, the half-filled object is simply dropped.
        OutputSystem_SACN::decodeOwn(*system, read);
        if (!OutputSystem::decodeBase(*system, coder, read)) return std::shared_ptr<archive::Archivable>(read.leaveOut("type"));
        return std::static_pointer_cast<archive::Archivable>(system);
    });
}

}  // namespace pelomar
