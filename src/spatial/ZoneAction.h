#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/base/PThreadMutex.h"
#include "app/base/Uuid.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}
class DeskUniverseRegistry;

enum class ZoneActionDirection : int { enter = 0, exit = 1 };

std::string_view caseName(ZoneActionDirection direction);
std::optional<ZoneActionDirection> zoneActionDirectionFromRaw(std::int64_t raw);

struct ZoneActionDirectionTitle {
    std::string_view title;
    ZoneActionDirection direction;
};
// ("Enter", enter), ("Exit", exit).
std::span<const ZoneActionDirectionTitle> zoneActionDirectionTitles();
std::size_t menuIndex(ZoneActionDirection direction);

// The OSC message of one command: an address and at most one argument.
struct ZoneCommandParts {
    std::string address;
    std::optional<double> value;
    std::optional<std::string> text;
    friend bool operator==(const ZoneCommandParts&, const ZoneCommandParts&) = default;
};
// The command split at "=": with exactly one "=", the text after it is the number when it
// all reads as one, else the text; otherwise the whole command is the address.
ZoneCommandParts zoneCommandParts(std::string_view command);

// One OSC command a zone sends when a coordinate enters or leaves it, optionally switched
// on and off by the lighting desk over sACN. Every field is guarded by `mutex`, one field
// per critical section; setters log before they take it.
class ZoneAction : public archive::Archivable {
public:
    // What the zone-action editor offers for the send count.
    static constexpr std::int64_t kMinSendCount = 1;
    static constexpr std::int64_t kMaxSendCount = 5;
    static constexpr std::int64_t kFirstUniverse = 1;
    static constexpr std::int64_t kLastUniverse = 63999;

    ZoneAction();
    ZoneAction(const ZoneAction&) = delete;
    ZoneAction& operator=(const ZoneAction&) = delete;

    // A fresh identifier and every setting of `source`; registers nothing.
    static std::shared_ptr<ZoneAction> copying(const ZoneAction& source);
    // As copying(), and a desk-controlled copy holds its own observer of its universe.
    std::shared_ptr<ZoneAction> copy(DeskUniverseRegistry& registry) const;

    Uuid identifier() const;
    ZoneActionDirection direction() const;
    std::string command() const;
    std::int64_t sendCount() const;
    bool deskControl() const;
    bool deskEnabled() const;
    std::int64_t controlUniverse() const;
    std::int64_t controlAddress() const;
    std::int64_t controlRange() const;

    // Logged ("[ZoneAction] ", the current command, key, value).
    void setDirection(ZoneActionDirection direction);
    void setCommand(std::string command);
    void setSendCount(std::int64_t count);
    // The editor goes through updateDeskControl for these three, which keeps the engine's
    // observers in step.
    void setDeskControl(bool deskControl);
    void setControlUniverse(std::int64_t universe);
    void setControlAddress(std::int64_t address);
    void setControlRange(std::int64_t range);
    // Written by the network runtime from the received desk levels; not logged.
    void setDeskEnabled(bool deskEnabled);

    // The desk-control checkbox.
    void updateDeskControl(DeskUniverseRegistry& registry, bool enabled);
    // The desk-control address field: universe and slot.
    void updateDeskControl(DeskUniverseRegistry& registry, std::int64_t universe, std::int64_t address);

    // zoneCommandParts() of the current command.
    ZoneCommandParts commandParts() const;

    // How many times one firing sends: a stored count of 0 or less sends nothing, and a
    // count above what the editor offers (a damaged show file) is held to it.
    std::int64_t effectiveSendCount() const;
    // Sent when desk control is off, or on and enabled by the desk.
    bool passesGate() const;

    // The control universe when it can be registered (1...63999).
    std::optional<std::uint16_t> receiveUniverse() const;
    static bool isReceivableUniverse(std::int64_t universe);
    // Whether a level lies in the band of `range`: 10n...10n+9 for n up to 23, 240...255
    // from 24; none for a negative n.
    static bool levelInBand(int level, std::int64_t range);
    // The desk's verdict from one universe's delivered levels (slot n at n - 1). An address
    // outside the delivered slots counts as out of band. Stores it and returns it when it
    // differs from deskEnabled; the caller has matched the universe.
    std::optional<bool> applyDeskLevels(std::span<const std::uint8_t> levels);

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // No "command", or a direction other than 0 or 1: no action.
    static std::shared_ptr<ZoneAction> decode(archive::KeyedUnarchiver& coder);

private:
    template <typename T>
    void logChange(std::string_view key, const T& value) const;
    void addObserver(DeskUniverseRegistry& registry, std::int64_t universe) const;
    void removeObserver(DeskUniverseRegistry& registry, std::int64_t universe) const;
    void requestLevels(DeskUniverseRegistry& registry, std::int64_t universe) const;

    mutable PThreadMutex mutex;
    Uuid _identifier;
    ZoneActionDirection _direction = ZoneActionDirection::enter;
    std::string _command{"/eos/"};
    std::int64_t _sendCount = 2;
    bool _deskControl = false;
    bool _deskEnabled = false;
    std::int64_t _controlUniverse = 1;
    std::int64_t _controlAddress = 1;
    std::int64_t _controlRange = 24;
};

}  // namespace pelomar
