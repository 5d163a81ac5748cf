#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Device.h"
#include "model/RunningMode.h"
#include "shell/settings/DeviceInterfacesViewController.h"

namespace pelomar {

class AlertPanel;
class SettingsEngine;
class SettingsStorage;

// What the factory reset does to the machine, in this order. Freezing comes first, so no
// save racing the reset (an engine queue storing the show, a window leaving its number in
// "Device.dat") can bring a file back once it is deleted.
class FactoryReset {
public:
    virtual ~FactoryReset() = default;
    // Every later show save and "Device.dat" rewrite does nothing.
    virtual void freezeStorage() = 0;
    // The next terminate request is granted at once, without the orderly end of output.
    virtual void readyToTerminate() = 0;
    virtual void deleteDeviceFile() = 0;
    virtual void deleteWorkingCopy() = 0;
    // The program's exit runner: asks the application to terminate.
    virtual void terminate() = 0;
};

// The program's reset: the real "Device.dat" and working copy of `storage`.
class StorageFactoryReset final : public FactoryReset {
public:
    StorageFactoryReset(SettingsStorage& storage, std::function<void()> readyToTerminate,
                        std::function<void()> terminate)
        : storage_(storage), readyToTerminate_(std::move(readyToTerminate)), terminate_(std::move(terminate)) {}
    void freezeStorage() override;
    void readyToTerminate() override;
    void deleteDeviceFile() override;
    void deleteWorkingCopy() override;
    void terminate() override;

private:
    SettingsStorage& storage_;
    std::function<void()> readyToTerminate_;
    std::function<void()> terminate_;
};

// The system tab: this machine's settings in the live `Device`. Every change is stored,
// logged, handed to the engine where it depends on it, and then "Device.dat" is rewritten.
// It is the device-interface list's delegate while it shows the list. Main thread.
class SystemPane final : public DeviceInterfacesViewControllerDelegate {
public:
    static constexpr const char* kTitle = "System Settings";
    // Dock and menu bar hidden, restart, shut-down and log-out disabled; none is 0.
    static constexpr int kKioskPresentationOptions = 133;

    enum class TextField { backupIP, deviceName, nudgeCoarse, nudgeFine };
    enum class Check { kioskMode, saveVersionOnExit, sendToBackupOnSave, delayNetworkStart, reopenDisplaysAtLaunch };

    struct Services {
        Device& device;
        SettingsEngine* engine = nullptr;  // none: stored and logged, the engine not told
        AlertPanel& alerts;
        FactoryReset& reset;
        std::function<void()> saveDevice = {};                         // rewrites "Device.dat"
        std::function<void(Device::Appearance)> applyAppearance = {};  // the windows' palette
        std::function<void(int)> setPresentationOptions = {};          // 0 or kKioskPresentationOptions
        // Shows the device-interface list with this pane as its delegate; none leaves it out.
        std::function<void(SystemPane&)> openDeviceInterfaces = {};
    };

    // What the controls show; filled once, when the page is made.
    struct Controls {
        std::string deviceName;
        std::string backupIP;
        std::string nudgeCoarse;
        std::string nudgeFine;
        bool kioskMode = false;
        bool saveVersionOnExit = false;
        bool sendToBackupOnSave = false;
        bool delayNetworkStart = false;
        bool reopenDisplaysAtLaunch = false;
        std::vector<std::string> backupInterfaces;
        std::int64_t backupInterface = 0;
        RunningMode runningMode = RunningMode::single;
        bool fastNetwork = false;
        Device::Appearance appearance = Device::Appearance::automatic;
        // Names the sender the primary/backup link refuses while its partner is not heard;
        // empty else.
        std::string refusedPartner;
        friend bool operator==(const Controls&, const Controls&) = default;
    };

    explicit SystemPane(Services services) : services_(std::move(services)) {}

    Controls controls() const;
    // The backup-interface pop-up's titles, in the device's order.
    std::vector<std::string> backupInterfaceTitles() const;
    // A nudge step as the field shows it: the shortest text that reads back, "1.0" for 1.
    static std::string nudgeText(double value);

    // "[Display] System Settings"; the controls are not filled again.
    void appeared();

    // A field is done; gives the text it shows afterwards (the stored value where the entry
    // was refused or changed on the way in). The field always gives up editing.
    std::string commitText(TextField field, std::string_view text);
    // The pop-up's selected item.
    void changeBackupInterface(std::int64_t index);
    void changeCheck(Check check, bool on);
    // The radio groups: the index of the button pressed; one outside the group does nothing.
    void changeRunningMode(int index);
    void changeNetworkTakeover(int index);
    void changeAppearance(int index);
    // "[Button] Device Interfaces", then the list opens.
    void openDeviceInterfaces();
    bool opensDeviceInterfaces() const { return static_cast<bool>(services_.openDeviceInterfaces); }
    void setOpenDeviceInterfaces(std::function<void(SystemPane&)> open) { services_.openDeviceInterfaces = std::move(open); }
    // The device-interface list renamed an entry: the pop-up takes the new titles.
    void deviceInterfaceNamesChanged() override;
    // The list has the engine apply a changed host interface through it.
    SettingsEngine* delegate() override { return services_.engine; }
    void setBackupInterfacesChanged(std::function<void()> listener) { backupInterfacesChanged_ = std::move(listener); }
    // Asks first; "Restore" deletes the machine's settings and the working copy and quits.
    void restoreFactoryDefaults();

private:
    void restartBackupLink();
    void store();

    Services services_;
    std::function<void()> backupInterfacesChanged_;
};

}  // namespace pelomar
