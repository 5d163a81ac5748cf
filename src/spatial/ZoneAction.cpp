/*
 * Holds one command with its firing settings, splits it into address and argument, and decides
 * whether the desk lets it through. Switching desk control on registers the universe; delivered
 * levels then go to applyDeskLevels, which stores the verdict that passesGate reads. The registry
 * is passed into each call and not kept, so additions and removals have to be paired by the
 * callers. Copying without a registry and decoding register nothing.
 */
#include "spatial/ZoneAction.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>

#include "app/General/LogLines.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/Locked.h"
#include "model/ArchiveReading.h"
#include "spatial/SpatialRuntime.h"

namespace pelomar {

namespace {

// The order here is the menu order that menuIndex reports. Archives store the enum's number
// instead, so reordering the rows leaves saved shows alone.
constexpr std::array<ZoneActionDirectionTitle, 2> kDirectionTitles{{
    {"Enter", ZoneActionDirection::enter},
    {"Exit", ZoneActionDirection::exit},
}};

// The number the C library reads in the C locale, whatever locale the process runs in.
std::optional<double> wholeNumber(const std::string& text) {
    // Created once, on first use, and kept for the life of the process. If creation fails, every
    // argument is treated as text.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (text.empty() || !cLocale) return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(text.front());
    // strtod_l skips leading white space, so without this test " 5" would become the number 5
    // instead of staying text. The range from tab to carriage return covers the other white-space
    // characters of the C locale.
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    // The number must use up the whole text: "12" gives 12, while "12abc" and "12 " stop early and
    // stay text. Other forms strtod_l accepts, such as "1e3", "0x10" and "inf", count as numbers.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string_view caseName(ZoneActionDirection direction) {
    switch (direction) {
        case ZoneActionDirection::enter: return "enter";
        case ZoneActionDirection::exit: return "exit";
    }
    // Reached only by a value that is not one of the enumerators.
    return "enter";
}

// Checks the stored number before it becomes an enum value, so a 2 gives nothing instead of an
// unnamed direction.
std::optional<ZoneActionDirection> zoneActionDirectionFromRaw(std::int64_t raw) {
    if (raw == 0) return ZoneActionDirection::enter;
    if (raw == 1) return ZoneActionDirection::exit;
    return std::nullopt;
}

std::span<const ZoneActionDirectionTitle> zoneActionDirectionTitles() { return kDirectionTitles; }

std::size_t menuIndex(ZoneActionDirection direction) {
    for (std::size_t i = 0; i < kDirectionTitles.size(); ++i)
        if (kDirectionTitles[i].direction == direction) return i;
    return 0;
}

ZoneAction::ZoneAction() : _identifier(Uuid::generate()) {}

// Each setting is read under the source's lock but written straight into the copy, which no other
// thread can hold yet. The desk's last verdict is carried over too, so the copy's gate starts in
// the same state as the source's.
std::shared_ptr<ZoneAction> ZoneAction::copying(const ZoneAction& source) {
    auto copy = std::make_shared<ZoneAction>();
    copy->_direction = source.direction();
    copy->_command = source.command();
    copy->_sendCount = source.sendCount();
    copy->_deskControl = source.deskControl();
    copy->_deskEnabled = source.deskEnabled();
    copy->_controlUniverse = source.controlUniverse();
    copy->_controlAddress = source.controlAddress();
    copy->_controlRange = source.controlRange();
    return copy;
}

std::shared_ptr<ZoneAction> ZoneAction::copy(DeskUniverseRegistry& registry) const {
    std::shared_ptr<ZoneAction> copy = copying(*this);
    // Asks the copy, not the source: if the source is edited meanwhile, the registered universe is
    // still the one the copy stores.
    if (copy->deskControl()) copy->addObserver(registry, copy->controlUniverse());
    return copy;
}

Uuid ZoneAction::identifier() const { return readLocked(mutex, _identifier); }
ZoneActionDirection ZoneAction::direction() const { return readLocked(mutex, _direction); }
std::string ZoneAction::command() const { return readLocked(mutex, _command); }
std::int64_t ZoneAction::sendCount() const { return readLocked(mutex, _sendCount); }
bool ZoneAction::deskControl() const { return readLocked(mutex, _deskControl); }
bool ZoneAction::deskEnabled() const { return readLocked(mutex, _deskEnabled); }
std::int64_t ZoneAction::controlUniverse() const { return readLocked(mutex, _controlUniverse); }
std::int64_t ZoneAction::controlAddress() const { return readLocked(mutex, _controlAddress); }
std::int64_t ZoneAction::controlRange() const { return readLocked(mutex, _controlRange); }

template <typename T>
void ZoneAction::logChange(std::string_view key, const T& value) const {
    logZoneActionChange(command(), key, value);
}

void ZoneAction::setDirection(ZoneActionDirection direction) {
    logChange("Direction", caseName(direction));
    writeLocked(mutex, _direction, direction);
}
void ZoneAction::setCommand(std::string command) {
    logChange("Command", command);
    writeLocked(mutex, _command, std::move(command));
}
// Stores the count unclamped; effectiveSendCount applies the limits when it is asked.
void ZoneAction::setSendCount(std::int64_t count) {
    logChange("SendCount", count);
    writeLocked(mutex, _sendCount, count);
}
void ZoneAction::setDeskControl(bool deskControl) {
    logChange("DeskControl", deskControl);
    writeLocked(mutex, _deskControl, deskControl);
}
void ZoneAction::setControlUniverse(std::int64_t universe) {
    logChange("ControlUniverse", universe);
    writeLocked(mutex, _controlUniverse, universe);
}
void ZoneAction::setControlAddress(std::int64_t address) {
    logChange("ControlAddress", address);
    writeLocked(mutex, _controlAddress, address);
}
void ZoneAction::setControlRange(std::int64_t range) {
    logChange("ControlRange", range);
    writeLocked(mutex, _controlRange, range);
}
void ZoneAction::setDeskEnabled(bool deskEnabled) { writeLocked(mutex, _deskEnabled, deskEnabled); }

bool ZoneAction::isReceivableUniverse(std::int64_t universe) {
    return universe >= kFirstUniverse && universe <= kLastUniverse;
}

std::optional<std::uint16_t> ZoneAction::receiveUniverse() const {
    // Read once, so the number tested is the number returned. The upper limit of 63999 fits in 16
    // bits, so the cast loses nothing.
    const std::int64_t universe = controlUniverse();
    if (!isReceivableUniverse(universe)) return std::nullopt;
    return static_cast<std::uint16_t>(universe);
}

// A universe no engine can receive is never registered, so it is never released either:
// both sides decide by the same test on the same number.
void ZoneAction::addObserver(DeskUniverseRegistry& registry, std::int64_t universe) const {
    if (isReceivableUniverse(universe)) registry.addReceiveUniverse(static_cast<std::uint16_t>(universe));
}
void ZoneAction::removeObserver(DeskUniverseRegistry& registry, std::int64_t universe) const {
    if (isReceivableUniverse(universe)) registry.removeReceiveUniverse(static_cast<std::uint16_t>(universe));
}
void ZoneAction::requestLevels(DeskUniverseRegistry& registry, std::int64_t universe) const {
    if (isReceivableUniverse(universe)) registry.requestAllLevels(static_cast<std::uint16_t>(universe));
}

void ZoneAction::updateDeskControl(DeskUniverseRegistry& registry, bool enabled) {
    // Keeps additions and removals paired: enabling twice would otherwise add two observers for
    // the single removal that disabling makes.
    if (enabled == deskControl()) return;
    const std::int64_t universe = controlUniverse();
    if (enabled)
        addObserver(registry, universe);
    else
        removeObserver(registry, universe);
    setDeskControl(enabled);
    // Requested last, so that levels delivered in answer find the universe registered and desk
    // control already on.
    if (enabled) requestLevels(registry, universe);
}

void ZoneAction::updateDeskControl(DeskUniverseRegistry& registry, std::int64_t universe, std::int64_t address) {
    const std::int64_t old = controlUniverse();
    // The observer moves only when desk control is on and the universe really changes. Going from
    // address 5 to 9 within universe 1 leaves the registration untouched.
    if (deskControl() && universe != old) {
        removeObserver(registry, old);
        addObserver(registry, universe);
    }
    setControlUniverse(universe);
    setControlAddress(address);
    // Requested even when only the address changed, because the new slot gets its verdict from
    // delivered levels.
    requestLevels(registry, universe);
}

ZoneCommandParts ZoneAction::commandParts() const { return zoneCommandParts(command()); }

ZoneCommandParts zoneCommandParts(std::string_view command) {
    std::string whole(command);
    const std::size_t equals = whole.find('=');
    // No "=" or more than one leaves the command whole: "/a=b=c" is all address, with neither
    // value nor text.
    if (equals == std::string::npos || whole.find('=', equals + 1) != std::string::npos)
        return ZoneCommandParts{std::move(whole), std::nullopt, std::nullopt};
    ZoneCommandParts parts;
    parts.address = whole.substr(0, equals);
    std::string argument = whole.substr(equals + 1);
    // At most one of value and text is set: "/a=50" gives the value 50 and "/a=on" the text "on".
    // With nothing after the sign, as in "/a=", the text is present but empty.
    if (std::optional<double> number = wholeNumber(argument))
        parts.value = *number;
    else
        parts.text = std::move(argument);
    return parts;
}

std::int64_t ZoneAction::effectiveSendCount() const {
    // One read serves both tests. A stored 9 sends five times, and the field itself keeps the 9.
    const std::int64_t count = sendCount();
    if (count <= 0) return 0;
    return std::min(count, kMaxSendCount);
}

bool ZoneAction::passesGate() const { return !deskControl() || deskEnabled(); }

bool ZoneAction::levelInBand(int level, std::int64_t range) {
    if (range < 0) return false;
    // Has to come before the general rule, which would end band 24 at 249 and leave out 250 to
    // 255. It also keeps the multiplication below to ranges of 0 to 23, where it cannot overflow:
    // range 3 gives 30 to 39.
    if (range >= 24) return level >= 240 && level <= 255;
    const std::int64_t low = 10 * range;
    return level >= low && level <= low + 9;
}

std::optional<bool> ZoneAction::applyDeskLevels(std::span<const std::uint8_t> levels) {
    const std::int64_t address = controlAddress();
    bool enabled = false;
    // Addresses count from 1, so address 1 reads levels[0]. The lower bound is tested before the
    // cast, and with 100 slots delivered, address 101 leaves `enabled` false.
    if (address >= 1 && static_cast<std::uint64_t>(address) <= levels.size())
        enabled = levelInBand(levels[static_cast<std::size_t>(address - 1)], controlRange());
    // An empty result means the verdict is unchanged, not that something failed, so the caller
    // hears only of switches on or off.
    if (enabled == deskEnabled()) return std::nullopt;
    setDeskEnabled(enabled);
    return enabled;
}

std::vector<std::string> ZoneAction::archiveClassChain() const { return {"Pelomar.ZoneAction", "NSObject"}; }

// The desk's verdict is not written. A decoded action starts with it false, so a desk-controlled
// one is held back until levels in its band arrive.
void ZoneAction::encode(archive::KeyedArchiver& coder) const {
    coder.encodeUUID("identifier", identifier());
    coder.encodeInteger("direction", static_cast<std::int64_t>(direction()));
    coder.encodeString("command", command());
    coder.encodeInteger("sendCount", sendCount());
    coder.encodeBool("deskControl", deskControl());
    coder.encodeInteger("controlUniverse", controlUniverse());
    coder.encodeInteger("controlAddress", controlAddress());
    coder.encodeInteger("controlRange", controlRange());
}

std::shared_ptr<ZoneAction> ZoneAction::decode(archive::KeyedUnarchiver& coder) {
    using namespace record_reading;
    WrongKinds report("zone action");
    const Read<Uuid> identifier = readUUID(coder, "identifier");
    const Read<std::string> command = readString(coder, "command");
    const Read<std::int64_t> rawDirection = readInteger(coder, "direction");
    // An absent direction falls back to 0, which is enter, while a stored number other than 0 or 1
    // yields nothing and drops the action below.
    const std::optional<ZoneActionDirection> direction =
        zoneActionDirectionFromRaw(report.valueOr(rawDirection, "direction", std::int64_t{0}));
    if (!command.value) return report.leaveOut("command");
    if (!direction) return report.leaveOut("direction");

    auto action = std::make_shared<ZoneAction>();
    // A wrong-kind identifier gives a fresh one, as an absent one does.
    action->_identifier = report.valueOr(identifier, "identifier", action->_identifier);
    action->_direction = *direction;
    action->_command = *command.value;
    // The new action's own defaults serve as fallbacks, so an unreadable entry leaves its field as
    // constructed: 2 sends, universe 1, address 1, range 24. Numbers that can be read are taken
    // without a range check, which is why the uses above test them.
    auto number = [&](const char* key, std::int64_t fallback) {
        return report.valueOr(readInteger(coder, key), key, fallback);
    };
    action->_sendCount = number("sendCount", action->_sendCount);
    action->_deskControl = report.valueOr(readBool(coder, "deskControl"), "deskControl", false);
    action->_controlUniverse = number("controlUniverse", action->_controlUniverse);
    action->_controlAddress = number("controlAddress", action->_controlAddress);
    action->_controlRange = number("controlRange", action->_controlRange);
    return action;
}

}  // namespace pelomar
