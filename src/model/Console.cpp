/*
 * Keeps the console's link settings and patch behind one mutex, translates its two enumerations
 * through small tables, and saves and restores the whole as an archive record. Getters and setters
 * lock for a single field, so two calls in a row are not one atomic step. Storing a value tells
 * nobody: whoever changes the sneak time or auto-capture calls the matching notify method
 * afterwards. The observer map lies outside the mutex and relies on main-thread use instead.
 * Encoding and decoding share their key names, which have to change together.
 */
#include "model/Console.h"

#include <algorithm>
#include <set>

#include "app/General/LogLines.h"
#include "app/archive/ArchiveError.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveHelpers.h"
#include "model/ArchiveReading.h"
#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Fixture.h"
#include "model/Locked.h"
#include "model/TargetChannels.h"

namespace pelomar {

// Built on the first call and kept for the life of the program, so the returned reference and the
// titles in it stay valid.
const std::array<ConsoleTypeRow, 1>& consoleTypeTable() {
    static const std::array<ConsoleTypeRow, 1> table{{{"Eos", ConsoleType::eos, 3032}}};
    return table;
}

// Compares in 64 bits instead of casting the raw number to the enumeration, so a stored 4294967296
// cannot be cut down to 0 and pass for eos. The caller picks the fallback.
std::optional<ConsoleType> consoleTypeWithRawValue(std::int64_t raw) {
    for (const ConsoleTypeRow& row : consoleTypeTable()) {
        if (static_cast<std::int64_t>(row.type) == raw) return row.type;
    }
    return std::nullopt;
}

std::string_view title(ConsoleType type) {
    for (const ConsoleTypeRow& row : consoleTypeTable()) {
        if (row.type == type) return row.title;
    }
    return {};
}

// 0 means the type has no row in the table.
std::uint16_t port(ConsoleType type) {
    for (const ConsoleTypeRow& row : consoleTypeTable()) {
        if (row.type == type) return row.port;
    }
    return 0;
}

// A new framing goes at the end with the next raw value, since a row's position has to equal its
// raw value: PLH 0, SLIP 1.
const std::array<OSCStreamFramingRow, 2>& oscStreamFramingTable() {
    static const std::array<OSCStreamFramingRow, 2> table{{{"1.0", OSCStreamFraming::PLH},
                                                           {"1.1", OSCStreamFraming::SLIP}}};
    return table;
}

std::optional<OSCStreamFraming> oscStreamFramingWithRawValue(std::int64_t raw) {
    for (const OSCStreamFramingRow& row : oscStreamFramingTable()) {
        if (static_cast<std::int64_t>(row.type) == raw) return row.type;
    }
    return std::nullopt;
}

std::string_view title(OSCStreamFraming framing) {
    for (const OSCStreamFramingRow& row : oscStreamFramingTable()) {
        if (row.type == framing) return row.title;
    }
    return {};
}

// A framing without a row gives position 0, the "1.0" row, so the result is a valid table index.
std::size_t indexOf(OSCStreamFraming framing) {
    const auto& table = oscStreamFramingTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].type == framing) return i;
    }
    return 0;
}

Console::Console() : _identifier(Uuid::generate()) {}

// The getters return by value, so a caller can walk a list while another thread replaces it. The
// elements are shared pointers: the list is the caller's own, the fixtures, channels and capture
// sets in it are not.
Uuid Console::identifier() const { return readLocked(mutex, _identifier); }
ConsoleType Console::consoleType() const { return readLocked(mutex, _consoleType); }
std::string Console::hostname() const { return readLocked(mutex, _hostname); }
OSCStreamFraming Console::oscStreamFraming() const { return readLocked(mutex, _oscStreamFraming); }
Console::FixtureList Console::fixtures() const { return readLocked(mutex, _fixtures); }
Console::ChannelList Console::channels() const { return readLocked(mutex, _channels); }
Console::CaptureSetList Console::captureSets() const { return readLocked(mutex, _captureSets); }
std::string Console::oscUser() const { return readLocked(mutex, _oscUser); }
std::int64_t Console::sneakTime() const { return readLocked(mutex, _sneakTime); }
bool Console::subscribeForChanges() const { return readLocked(mutex, _subscribeForChanges); }
bool Console::autoCapture() const { return readLocked(mutex, _autoCapture); }

void Console::setIdentifier(Uuid identifier) { writeLocked(mutex, _identifier, identifier); }
void Console::setConsoleType(ConsoleType type) { writeLocked(mutex, _consoleType, type); }
void Console::setHostname(std::string hostname) { writeLocked(mutex, _hostname, std::move(hostname)); }
void Console::setOSCStreamFraming(OSCStreamFraming framing) { writeLocked(mutex, _oscStreamFraming, framing); }
// Replaces the whole list. To add or remove one entry, a caller reads the list, edits its copy and
// stores it back; of two threads doing so at once, the later store wins.
void Console::setFixtures(FixtureList fixtures) { writeLocked(mutex, _fixtures, std::move(fixtures)); }
void Console::setChannels(ChannelList channels) { writeLocked(mutex, _channels, std::move(channels)); }
void Console::setCaptureSets(CaptureSetList captureSets) {
    writeLocked(mutex, _captureSets, std::move(captureSets));
}
void Console::setOSCUser(std::string oscUser) { writeLocked(mutex, _oscUser, std::move(oscUser)); }
void Console::setSneakTime(std::int64_t milliseconds) { writeLocked(mutex, _sneakTime, milliseconds); }
void Console::setSubscribeForChanges(bool subscribe) { writeLocked(mutex, _subscribeForChanges, subscribe); }
void Console::setAutoCapture(bool autoCapture) { writeLocked(mutex, _autoCapture, autoCapture); }

// Dividing as a double keeps the fraction: 1250 ms becomes 1.25, where integer division would give
// 1.
std::string Console::sneakTimeText() const {
    return logValueText(static_cast<double>(sneakTime()) / 1000.0);
}

// Gathers the distinct lists in a set, so agreement shows as exactly one element. Stored lists 3,
// 1, 2 and 1, 2, 3 sort to the same entry and give 1, 2, 3; a further list 1, 2 makes two entries
// and the result is empty.
std::vector<std::int64_t> Console::channels(CaptureSetTarget target, std::string_view targetNumber) const {
    std::set<std::vector<std::int64_t>> lists;
    for (const std::shared_ptr<CaptureSet>& set : captureSets()) {
        if (set->target() != target) continue;
        for (const std::shared_ptr<TargetChannels>& record : set->targets()) {
            if (record->target() != targetNumber) continue;
            std::vector<std::int64_t> list = record->channels();
            // An empty record has no say: it neither counts as a list nor contradicts one.
            if (list.empty()) continue;
            // Sorting makes the comparison independent of the stored order. Repeated numbers stay,
            // so 1, 1, 2 and 1, 2 count as different.
            std::sort(list.begin(), list.end());
            lists.insert(std::move(list));
        }
    }
    return lists.size() == 1 ? *lists.begin() : std::vector<std::int64_t>{};
}

// Keyed by the object's address, so adding an observer twice still calls it once, and a new
// observer at a reused address replaces the expired entry.
void Console::addObserver(const std::shared_ptr<ConsoleObserver>& observer) {
    if (observer) observations[observer.get()] = observer;
}

template <typename Call>
void Console::notify(Call call) {
    // The locked pointer keeps the observer alive during its call. Erasing hands back the next
    // position, so the walk goes on past a dropped entry; an observer may add another from inside
    // its call, as inserting into a map leaves iterators valid.
    for (auto it = observations.begin(); it != observations.end();) {
        if (std::shared_ptr<ConsoleObserver> observer = it->second.lock()) {
            call(*observer);
            ++it;
        } else {
            it = observations.erase(it);
        }
    }
}

void Console::notifyAutoCaptureChanged() {
    notify([this](ConsoleObserver& observer) { observer.consoleAutoCaptureChanged(*this); });
}

void Console::notifySneakTimeChanged() {
    notify([this](ConsoleObserver& observer) { observer.consoleSneakTimeChanged(*this); });
}

std::vector<std::string> Console::archiveClassChain() const { return {"Pelomar.Console", "NSObject"}; }

// The enumerations are saved as raw numbers, so renumbering them would change what existing shows
// mean.
void Console::encode(archive::KeyedArchiver& coder) const {
    coder.encodeUUID("identifier", identifier());
    coder.encodeInteger("consoleType", static_cast<std::int64_t>(consoleType()));
    coder.encodeString("hostname", hostname());
    coder.encodeInteger("oscStreamFraming", static_cast<std::int64_t>(oscStreamFraming()));
    coder.encodeObjects("fixtures", fixtures());
    coder.encodeObjects("channels", channels());
    coder.encodeString("oscUser", oscUser());
    coder.encodeInteger("sneakTime", sneakTime());
    coder.encodeObjects("captureSets", captureSets());
    coder.encodeBool("subscribeForChanges", subscribeForChanges());
    coder.encodeBool("autoCapture", autoCapture());
}

// Fills the fields directly without the mutex, since no other thread can know the new object yet.
// A missing required key ends the read at once; the other keys fall back to a value.
std::shared_ptr<Console> Console::decode(archive::KeyedUnarchiver& coder) {
    using namespace record_reading;
    WrongKinds read(coder, "console");
    std::optional<Uuid> identifier = read.uuid("identifier");
    if (!identifier) return read.leaveOut("identifier");
    auto console = std::make_shared<Console>();
    // Replaces the identifier the constructor has just drawn, so the console keeps its identity
    // across saving and loading.
    console->_identifier = *identifier;
    // One console type exists; an unknown number reads as it, and an unknown framing as a
    // file without the key does, so such a show stays readable.
    console->_consoleType = consoleTypeWithRawValue(read.integer("consoleType")).value_or(ConsoleType::eos);
    // A show without a host name gets an empty one, not the default address a new console starts
    // with.
    console->_hostname = read.text("hostname").value_or("");
    console->_oscStreamFraming =
        oscStreamFramingWithRawValue(read.integer("oscStreamFraming")).value_or(OSCStreamFraming::PLH);
    const Read<FixtureList> fixtures = readObjects<Fixture>(coder, "fixtures");
    // Presence is tested apart from the content: a list that is there but empty is accepted, an
    // absent one is not.
    if (!fixtures.present) return read.leaveOut("fixtures");
    const Read<ChannelList> channels = readObjects<Channel>(coder, "channels");
    if (!channels.present) return read.leaveOut("channels");
    console->_fixtures = read.valueOr(fixtures, "fixtures", FixtureList{});
    console->_channels = read.valueOr(channels, "channels", ChannelList{});
    // Capture sets have no presence test, so a show without them still loads.
    console->_captureSets = read.valueOr(readObjects<CaptureSet>(coder, "captureSets"), "captureSets", CaptureSetList{});
    console->_oscUser = read.text("oscUser").value_or(std::string(kDefaultOSCUser));
    console->_sneakTime = read.integer("sneakTime", kDefaultSneakTime);
    console->_subscribeForChanges = read.boolean("subscribeForChanges");
    console->_autoCapture = read.boolean("autoCapture");
    // Catches a failure recorded by any of the reads above, so a partly read console is never
    // returned.
    if (coder.hasFailed()) return nullptr;
    return console;
}

}  // namespace pelomar
