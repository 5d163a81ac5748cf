#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/archive/ArchiveError.h"
#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "app/dispatch/Queue.h"
#include "model/RunningMode.h"

namespace pelomar {

namespace archive {
class ClassRegistry;
class KeyedUnarchiver;
}  // namespace archive

// One of the six network-interface slots that input and output systems refer to by
// identifier. Slot 0 is the default interface. Its fields are edited on the main thread
// while engine queues read them, so they sit behind a lock of their own.
class DeviceInterface final : public archive::Archivable {
public:
    static constexpr std::int64_t kDefaultIdentifier = 0;

    explicit DeviceInterface(std::int64_t identifier = 0, std::string name = {}, std::string interface = {});
    // A new slot: named "Interface <identifier>", no host interface.
    static std::shared_ptr<DeviceInterface> makeDefault(std::int64_t identifier);

    std::int64_t identifier() const;
    std::string name() const;
    // The host network interface's name; empty means no particular interface.
    std::string interface() const;
    void setName(std::string name);
    void setInterface(std::string interface);

    // "Default" for slot 0, else "<identifier> - <name>".
    std::string menuTitle() const;
    // Log the slot's current name or host interface as a device change; the interface
    // editor calls them after a change.
    void nameDescription() const;
    void interfaceDescription() const;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    static std::shared_ptr<DeviceInterface> decode(archive::KeyedUnarchiver& coder);

private:
    mutable std::mutex mutex_;
    std::int64_t identifier_;
    std::string name_;
    std::string interface_;
};

// One (port, host interface) pair an input system listens on.
struct ReceiverBinding {
    std::int64_t port = 0;
    std::optional<std::string> interface;  // none: any interface
    bool multipleInterfaces = false;       // the system has more than one slot selected
    friend bool operator==(const ReceiverBinding&, const ReceiverBinding&) = default;
};

// The machine-local settings kept in "Device.dat". The six fields that begin with an
// underscore are read and written by synchronous calls on `queue`; the others sit behind
// one mutex, since the system pane writes them while engine queues read them. Archiving
// reads through the queue, so it must never run on it.
class Device final : public archive::Archivable {
public:
    enum class DisplayMode : int { edit = 0, show = 1, active = 2 };
    enum class Appearance : int { automatic = 0, dark = 1, light = 2 };
    using ColumnMap = std::map<std::string, bool>;

    static constexpr const char* kFileName = "Device.dat";
    static constexpr const char* kQueueLabel = "com.brenholt.Pelomar.deviceSettingsQueue";
    static constexpr std::size_t kInterfaceCount = 6;
    static constexpr std::size_t kOTPCidCount = 10;

    // Every field at its default, with a new random cid and ten new OTP identifiers.
    Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The process-wide instance, loaded on first use.
    static Device& shared();
    // The loading algorithm: the file in the storage folder, or defaults when there is
    // none or it is not a valid device file.
    static std::shared_ptr<Device> load();
    // The location of "Device.dat", written with defaults first when missing; none when the
    // storage folder is unavailable or the file cannot be made.
    static std::optional<std::filesystem::path> storageURL();
    // Removes "Device.dat" (restore factory defaults), frozen or not; failures are ignored.
    static void deleteFile();
    // From here on nothing in this process writes "Device.dat": saves, the monitoring-list
    // rewrites and storageURL's default file do nothing, so a file deleted by the factory
    // reset stays gone. A write under way finishes first. There is no way back.
    static void freezeFile();
    static bool fileFrozen();

    static void registerClasses(archive::ClassRegistry& registry);
    static Result<std::shared_ptr<Device>, archive::ArchiveError> fromArchive(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> archivedData() const;
    // Archives this device and replaces the whole file; false when that failed: the change
    // is then in memory only, logged once, and the device counts as unsaved until a save works.
    bool save() const;
    bool unsaved() const { return unsaved_; }

    static std::optional<DisplayMode> displayModeFromRaw(std::int64_t raw);
    static std::optional<Appearance> appearanceFromRaw(std::int64_t raw);

    dispatch::Queue& queue() const { return *queue_; }

    std::string name() const { return get(&Fields::name); }
    void setName(std::string value) { set(&Fields::name, std::move(value)); }
    Uuid cid() const { return get(&Fields::cid); }
    void setCid(Uuid value) { set(&Fields::cid, value); }
    std::vector<Uuid> otpCids() const { return get(&Fields::otpCids); }
    void setOtpCids(std::vector<Uuid> value) { set(&Fields::otpCids, std::move(value)); }
    // At least `count` OTP identifiers (and never fewer than ten). Missing ones, and a list
    // made on load in place of a short stored one, are made and saved before they are handed
    // out, so every OTP model keeps its identifier across launches.
    std::vector<Uuid> storedOTPCids(std::size_t count);
    RunningMode runningMode() const { return get(&Fields::runningMode); }
    void setRunningMode(RunningMode value) { set(&Fields::runningMode, value); }
    std::string backupIP() const { return get(&Fields::backupIP); }
    void setBackupIP(std::string value) { set(&Fields::backupIP, std::move(value)); }
    std::int64_t backupInterfaceIdentifier() const { return get(&Fields::backupInterfaceIdentifier); }
    void setBackupInterfaceIdentifier(std::int64_t value) { set(&Fields::backupInterfaceIdentifier, value); }
    bool captureSelectedConversions() const { return get(&Fields::captureSelectedConversions); }
    void setCaptureSelectedConversions(bool value) { set(&Fields::captureSelectedConversions, value); }
    double nudgeCoarse() const { return get(&Fields::nudgeCoarse); }
    void setNudgeCoarse(double value) { set(&Fields::nudgeCoarse, value); }
    double nudgeFine() const { return get(&Fields::nudgeFine); }
    void setNudgeFine(double value) { set(&Fields::nudgeFine, value); }
    bool showMode() const { return get(&Fields::showMode); }
    void setShowMode(bool value) { set(&Fields::showMode, value); }
    bool showModeDetailPane() const { return get(&Fields::showModeDetailPane); }
    void setShowModeDetailPane(bool value) { set(&Fields::showModeDetailPane, value); }
    DisplayMode displayMode() const { return get(&Fields::displayMode); }
    void setDisplayMode(DisplayMode value) { set(&Fields::displayMode, value); }
    bool saveVersionOnExit() const { return get(&Fields::saveVersionOnExit); }
    void setSaveVersionOnExit(bool value) { set(&Fields::saveVersionOnExit, value); }
    bool sendToBackupOnSave() const { return get(&Fields::sendToBackupOnSave); }
    void setSendToBackupOnSave(bool value) { set(&Fields::sendToBackupOnSave, value); }
    bool kioskMode() const { return get(&Fields::kioskMode); }
    void setKioskMode(bool value) { set(&Fields::kioskMode, value); }
    bool delayNetworkStart() const { return get(&Fields::delayNetworkStart); }
    void setDelayNetworkStart(bool value) { set(&Fields::delayNetworkStart, value); }
    bool reopenDisplaysAtLaunch() const { return get(&Fields::reopenDisplaysAtLaunch); }
    void setReopenDisplaysAtLaunch(bool value) { set(&Fields::reopenDisplaysAtLaunch, value); }
    bool showLogConsole() const { return get(&Fields::showLogConsole); }
    void setShowLogConsole(bool value) { set(&Fields::showLogConsole, value); }
    Appearance appearance() const { return get(&Fields::appearance); }
    void setAppearance(Appearance value) { set(&Fields::appearance, value); }
    bool showInputSystemInfo() const { return get(&Fields::showInputSystemInfo); }
    void setShowInputSystemInfo(bool value) { set(&Fields::showInputSystemInfo, value); }
    bool showInputInputInfo() const { return get(&Fields::showInputInputInfo); }
    void setShowInputInputInfo(bool value) { set(&Fields::showInputInputInfo, value); }
    std::vector<std::int64_t> monitoringDisplays() const { return get(&Fields::monitoringDisplays); }
    void setMonitoringDisplays(std::vector<std::int64_t> value) { set(&Fields::monitoringDisplays, std::move(value)); }

    // Guarded by `queue`: each a synchronous call on it.
    std::vector<std::shared_ptr<DeviceInterface>> interfaces() const;
    void setInterfaces(std::vector<std::shared_ptr<DeviceInterface>> value);
    std::string showFileDirectory() const;
    void setShowFileDirectory(std::string value);
    std::string showFileName() const;
    void setShowFileName(std::string value);
    bool fastNetwork() const;
    // Logs the change ("FastNetwork") before storing it.
    void setFastNetwork(bool value);
    ColumnMap editColumns() const;
    void setEditColumns(ColumnMap value);
    ColumnMap showColumns() const;
    void setShowColumns(ColumnMap value);

    // Monitoring windows: 0 input-cache viewer, 1 input monitoring, 2 output-cache viewer.
    // A change rewrites "Device.dat"; adding a present or removing an absent number does nothing.
    void addMonitoringDisplay(std::int64_t display);
    void removeMonitoringDisplay(std::int64_t display);

    // Menu titles of the slots, all or those whose identifier is in `filter`, in slot order.
    std::vector<std::string> interfaceMenuTitles(const std::optional<std::vector<std::int64_t>>& filter = std::nullopt) const;

    // The (port, host interface) pairs an input system with these ports and interface slots
    // listens on: per port, per selected slot in slot order, without repeating a pair.
    std::vector<ReceiverBinding> receiverBindings(std::span<const std::int64_t> ports,
                                                  std::span<const std::int64_t> interfaceIdentifiers) const;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    static std::shared_ptr<Device> decode(archive::KeyedUnarchiver& coder);

private:
    static std::optional<std::filesystem::path> storageURLLocked();

    struct Fields {
        std::string name = "Pelomar";
        Uuid cid;
        std::vector<Uuid> otpCids;
        RunningMode runningMode = RunningMode::single;
        std::string backupIP = "10.0.0.2";
        std::int64_t backupInterfaceIdentifier = 0;
        bool captureSelectedConversions = false;
        double nudgeCoarse = 1.0;
        double nudgeFine = 0.1;
        bool showMode = false;
        bool showModeDetailPane = false;
        DisplayMode displayMode = DisplayMode::edit;
        bool saveVersionOnExit = false;
        bool sendToBackupOnSave = false;
        bool kioskMode = false;
        bool delayNetworkStart = false;
        bool reopenDisplaysAtLaunch = false;
        bool showLogConsole = true;
        Appearance appearance = Appearance::automatic;
        bool showInputSystemInfo = false;
        bool showInputInputInfo = false;
        std::vector<std::int64_t> monitoringDisplays;
    };
    struct QueueFields {  // on queue_ only
        std::vector<std::shared_ptr<DeviceInterface>> _interfaces;
        std::string _showFileDirectory;
        std::string _showFileName;
        bool _fastNetwork = false;
        ColumnMap _editColumns;
        ColumnMap _showColumns{{"label", false}, {"runningCoordinate", false}, {"notes", false}};
    };

    template <typename T>
    T get(T Fields::*field) const {
        std::lock_guard lock(fieldsMutex_);
        return fields_.*field;
    }
    template <typename T>
    void set(T Fields::*field, T value) {
        std::lock_guard lock(fieldsMutex_);
        fields_.*field = std::move(value);
    }

    std::unique_ptr<dispatch::SerialQueue> queue_;
    mutable std::mutex fieldsMutex_;
    // The file's list was missing or short and was replaced by new identifiers.
    std::atomic<bool> otpCidsUnsaved_{false};
    // The last write of the file failed.
    mutable std::atomic<bool> unsaved_{false};
    Fields fields_;
    QueueFields queued_;
};

}  // namespace pelomar
