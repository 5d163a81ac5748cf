#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/Archivable.h"
#include "model/InputOutputSetting.h"
#include "model/OutputSystemType.h"

namespace pelomar {

namespace archive {
class ClassRegistry;
class KeyedUnarchiver;
}
class DeviceInterface;
namespace record_reading {
class WrongKinds;
}

// The show's settings of one kind of output: where OSC, UDP or sACN goes, on which device
// interfaces, how often the OSC and UDP loops send and whether it is wanted. The settings
// window edits it on the main thread while output start, the loops and the encoder read it,
// so every field sits behind the object's lock. The setters that log write their change
// line ("[OutputSystem] <title> : <key> : "<value>"") before they store.
class OutputSystem : public archive::Archivable {
public:
    static constexpr std::int64_t kDefaultRate = 50;
    static constexpr std::int64_t kMinimumRate = 1;
    static constexpr std::int64_t kMaximumRate = 10000;

    // One entry of the destinations text. No interface: every chosen interface; no port: the
    // system's port. `interface` is a position in the device's interface list.
    struct Destination {
        std::optional<std::int64_t> interface;
        std::string hostname;
        std::optional<std::int64_t> port;
        friend bool operator==(const Destination&, const Destination&) = default;
    };

    // One sender to create. An absent interface (not bound) differs from an empty name.
    struct SenderDestination {
        std::optional<std::string> interface;
        std::string hostname;
        std::uint16_t port = 0;
        friend bool operator==(const SenderDestination&, const SenderDestination&) = default;
    };
    struct SenderDestinationHash {
        std::size_t operator()(const SenderDestination& destination) const;
    };

    // sACN to "255.255.255.255", port 0, rate 50, interface 0, disabled.
    OutputSystem();

    OutputSystemType type() const;
    void setType(OutputSystemType type);
    std::string destinationsString() const;
    // Logged ("Destinations"); the list stays as it is.
    void setDestinationsString(std::string text);
    std::vector<Destination> destinations() const;
    void setDestinations(std::vector<Destination> destinations);
    // The settings window's edit: text and list together when the text holds a usable
    // entry; otherwise nothing is stored and false comes back.
    bool applyDestinationsText(std::string text);
    std::int64_t port() const;
    // Logged ("Port").
    void setPort(std::int64_t port);
    // Always within kMinimumRate...kMaximumRate, so no loop can be scheduled without a pause.
    std::int64_t rate() const;
    // Logged ("Rate") with the value stored, see boundedRate.
    void setRate(std::int64_t rate);
    std::vector<std::int64_t> interfaceIdentifiers() const;
    // Logged ("InterfaceIdentifier") with the whole list, as [0, 2].
    void setInterfaceIdentifiers(std::vector<std::int64_t> identifiers);
    // The same without a change line, for edits that log nothing.
    void storeInterfaceIdentifiers(std::vector<std::int64_t> identifiers);
    bool enabled() const;
    // Logged ("Enabled").
    void setEnabled(bool enabled);
    // Set by output start when a sender or the sACN engine started.
    bool started() const { return started_.load(); }
    void setStarted(bool started) { started_.store(started); }

    // The rows of the additional-settings table; the plain system has none.
    virtual std::vector<InputOutputSetting> additionalSettings() const;
    // One edited row; the plain system ignores every key.
    virtual void applySetting(std::string_view key, const InputOutputSetting::Value& value);

    // A rate from a file or an entry within the settings window's range: 0 and below give
    // the default, above the range the maximum.
    static std::int64_t boundedRate(std::int64_t rate);

    // Dotted IPv4 addresses, each optionally prefixed by an interface number 1 to 5 and a
    // colon and followed by a colon and a port 1...65535; anything else separates entries.
    // A port or prefix out of range is ignored (the entry keeps its address). Empty: no
    // usable entry.
    static std::vector<Destination> parseDestinations(std::string_view text);

    // One per sender to create, without repeats, for the given device interfaces (the
    // device's list, slot order). Destinations naming an interface position the list lacks,
    // and all of them when the system's port lies outside 0...65535, are skipped with a
    // log line.
    std::vector<SenderDestination> senderDestinations(
        const std::vector<std::shared_ptr<DeviceInterface>>& interfaces) const;

    // One per row of the type table for every type the list lacks, appended in table order:
    // OSC on 3002, UDP on 3004, sACN as an OutputSystem_SACN.
    static std::vector<std::shared_ptr<OutputSystem>> addMissingSystems(
        std::vector<std::shared_ptr<OutputSystem>> systems);

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // False when the record cannot stand (a type without a case).
    static bool decodeBase(OutputSystem& system, archive::KeyedUnarchiver& coder, record_reading::WrongKinds& read);

protected:
    std::string logContext() const;

    mutable std::mutex state_;

private:
    OutputSystemType type_ = OutputSystemType::sAcn;
    std::string destinationsString_{"255.255.255.255"};
    std::vector<Destination> destinations_{Destination{std::nullopt, "255.255.255.255", std::nullopt}};
    std::int64_t port_ = 0;
    std::int64_t rate_ = kDefaultRate;
    std::vector<std::int64_t> interfaceIdentifiers_{0};
    bool enabled_ = false;
    std::atomic<bool> started_{false};
};

class OutputSystem_SACN final : public OutputSystem {
public:
    static constexpr std::int64_t kMinimumPriority = 1;
    static constexpr std::int64_t kMaximumPriority = 200;

    // Priority 50, per-slot priority 150, no merge, backup takes over higher; sACN on port 0.
    OutputSystem_SACN();

    std::int64_t priority() const;
    void setPriority(std::int64_t priority);
    std::int64_t perSlotPriority() const;
    void setPerSlotPriority(std::int64_t priority);
    bool merge() const;
    void setMerge(bool merge);
    bool backupHigherPriority() const;
    void setBackupHigherPriority(bool higher);

    // "Priority", "Per Slot Priority", "Merge Output", "Backup takes over at higher Priority".
    std::vector<InputOutputSetting> additionalSettings() const override;
    // Priorities as numeric entries against the current value, clamped to 1...200; the
    // flags as given. Stored first, then the change line with the stored value. A priority
    // text that is no number keeps the priority and logs the refusal instead.
    void applySetting(std::string_view key, const InputOutputSetting::Value& value) override;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    static void decodeOwn(OutputSystem_SACN& system, record_reading::WrongKinds& read);

private:
    std::int64_t priority_ = 50;
    std::int64_t perSlotPriority_ = 150;
    bool merge_ = false;
    bool backupHigherPriority_ = true;
};

void registerOutputSystemClasses(archive::ClassRegistry& registry);

}  // namespace pelomar
