/*
 * Shows the machine's settings and writes each edit straight into the device. An edit follows one
 * path: check the input, set the device, log the change, tell the engine or window where the
 * setting matters at once, then save the device. Controls are read back from the device, so what
 * is shown is what was kept. The factory reset works apart from this, through the FactoryReset
 * steps, which must run in order.
 */
#include "shell/settings/SystemPane.h"

#include <cmath>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "model/SettingsStorage.h"
#include "model/TextEntry.h"
#include "shell/ports/AlertPanel.h"
#include "shell/settings/SettingsEngine.h"

namespace pelomar {

namespace {

std::string_view caseName(Device::Appearance appearance) {
    switch (appearance) {
    case Device::Appearance::automatic: return "automatic";
    case Device::Appearance::dark: return "dark";
    case Device::Appearance::light: return "light";
    }
    return "automatic";
}

// Inside 0...100; above becomes 100, anything else (below 0) 0.
double clampedNudge(double value) {
    // 150 becomes 100 and -3 becomes 0, while both ends of the range are kept as they are.
    if (value >= 0 && value <= 100) return value;
    return value > 100 ? 100 : 0;
}

}  // namespace

// The show storage and the device file are frozen separately, so both calls are needed.
void StorageFactoryReset::freezeStorage() {
    storage_.freeze();
    Device::freezeFile();
}

void StorageFactoryReset::readyToTerminate() {
    if (readyToTerminate_) readyToTerminate_();
}

void StorageFactoryReset::deleteDeviceFile() { Device::deleteFile(); }

void StorageFactoryReset::deleteWorkingCopy() { storage_.deleteStorageFile(); }

void StorageFactoryReset::terminate() {
    if (terminate_) terminate_();
}

std::string SystemPane::nudgeText(double value) { return logValueText(value); }

std::vector<std::string> SystemPane::backupInterfaceTitles() const { return services_.device.interfaceMenuTitles(); }

// Builds a fresh snapshot from the device at each call and keeps nothing between calls; the view
// has to ask again after a change.
SystemPane::Controls SystemPane::controls() const {
    const Device& device = services_.device;
    Controls shown;
    shown.deviceName = device.name();
    shown.backupIP = device.backupIP();
    shown.nudgeCoarse = nudgeText(device.nudgeCoarse());
    shown.nudgeFine = nudgeText(device.nudgeFine());
    shown.kioskMode = device.kioskMode();
    shown.saveVersionOnExit = device.saveVersionOnExit();
    shown.sendToBackupOnSave = device.sendToBackupOnSave();
    shown.delayNetworkStart = device.delayNetworkStart();
    shown.reopenDisplaysAtLaunch = device.reopenDisplaysAtLaunch();
    shown.backupInterfaces = backupInterfaceTitles();
    shown.backupInterface = device.backupInterfaceIdentifier();
    shown.runningMode = device.runningMode();
    shown.fastNetwork = device.fastNetwork();
    shown.appearance = device.appearance();
    // Without an engine, or while the link has refused no sender, refusedPartner keeps its initial
    // value.
    if (services_.engine) {
        if (const std::optional<std::string> refused = services_.engine->refusedBackupSender())
            shown.refusedPartner = "Partner not heard: heartbeats or transfers come from " + *refused +
                                   ", which is not the partner address";
    }
    return shown;
}

void SystemPane::appeared() { systemInfo(std::string("[Display] ") + kTitle); }

void SystemPane::store() {
    if (services_.saveDevice) services_.saveDevice();
}

// The link takes its settings in the configure step, so that must come before the start. Callers
// set the device first for the same reason.
void SystemPane::restartBackupLink() {
    if (!services_.engine) return;
    services_.engine->configureBackupLink();
    services_.engine->startBackupLink();
}

// Returns the text the field should show afterwards, read back from the device. A refused entry
// thus puts the former value back: "abc" as the backup IP sets nothing and returns the address
// already stored.
std::string SystemPane::commitText(TextField field, std::string_view text) {
    Device& device = services_.device;
    std::string shown;
    switch (field) {
    case TextField::backupIP:
        logTextEntered("Backup IP", text);
        // The same address again changes nothing and restarts nothing.
        if (text == device.backupIP()) return device.backupIP();
        if (isValidIPAddress(text)) {
            device.setBackupIP(std::string(text));
            logDeviceChange("BackupIP", std::string(text));
            restartBackupLink();
        }
        shown = device.backupIP();
        break;
    case TextField::deviceName:
        logTextEntered("Device Name", text);
        // The same name again would set the sACN source up anew for nothing.
        if (text == device.name()) return device.name();
        device.setName(std::string(text));
        logDeviceChange("DeviceName", std::string(text));
        // The new name is already in the device here, and the engine gets it from there rather
        // than from the typed text.
        if (services_.engine) services_.engine->applyInputOutputSettings(device.name());
        shown = device.name();
        break;
    case TextField::nudgeCoarse:
    case TextField::nudgeFine: {
        const bool coarse = field == TextField::nudgeCoarse;
        logTextEntered(coarse ? "Nudge Coarse" : "Nudge Fine", text);
        // "nan" and "inf" are no numbers here; a finite value out of range is clamped.
        if (const std::optional<double> number = readDouble(text)) {
            // Text that reads as no number skips this block, so the field falls back to the stored
            // nudge below.
            const double value = clampedNudge(*number);
            if (coarse) {
                device.setNudgeCoarse(value);
                logDeviceChange("NudgeCoarse", value);
            } else {
                device.setNudgeFine(value);
                logDeviceChange("NudgeFine", value);
            }
        }
        // Reading the device again shows the clamped value: after an entry of 150 the field shows
        // the text for 100.
        shown = nudgeText(coarse ? device.nudgeCoarse() : device.nudgeFine());
        break;
    }
    }
    store();
    return shown;
}

// The value goes to the device as the interface identifier without a check here. Picking the same
// entry again is not filtered out, so it restarts the link too.
void SystemPane::changeBackupInterface(std::int64_t index) {
    services_.device.setBackupInterfaceIdentifier(index);
    logDeviceChange("BackupInterfaceIdentifier", index);
    restartBackupLink();
    store();
}

void SystemPane::changeCheck(Check check, bool on) {
    Device& device = services_.device;
    switch (check) {
    case Check::kioskMode:
        // This box also acts on the window at once. Switching it off passes 0, which takes the
        // presentation options away whatever the show mode is.
        device.setKioskMode(on);
        logDeviceChange("KioskMode", on);
        // The full kiosk presentation also needs the device's show mode, which only
        // "Device.dat" can set.
        if (services_.setPresentationOptions)
            services_.setPresentationOptions(on && device.showMode() ? kKioskPresentationOptions : 0);
        break;
    case Check::saveVersionOnExit:
        device.setSaveVersionOnExit(on);
        logDeviceChange("SaveVersionOnExit", on);
        break;
    case Check::sendToBackupOnSave:
        device.setSendToBackupOnSave(on);
        logDeviceChange("SendToBackupOnSave", on);
        break;
    case Check::delayNetworkStart:
        device.setDelayNetworkStart(on);
        logDeviceChange("DelayNetworkStart", on);
        break;
    case Check::reopenDisplaysAtLaunch:
        device.setReopenDisplaysAtLaunch(on);
        logDeviceChange("ReopenDisplaysAtLaunch", on);
        break;
    }
    store();
}

void SystemPane::changeRunningMode(int index) {
    // An index that is no running mode is dropped, and so is the mode already set, which would
    // otherwise restart the backup link for nothing.
    const std::optional<RunningMode> mode = runningModeFromRaw(index);
    if (!mode || *mode == services_.device.runningMode()) return;
    services_.device.setRunningMode(*mode);
    logDeviceChange("RunningMode", caseName(*mode));
    restartBackupLink();
    store();
}

void SystemPane::changeNetworkTakeover(int index) {
    // Only the two choices count: 0 clears the flag and 1 sets it. Another index, such as -1,
    // leaves the device untouched and unsaved.
    if (index != 0 && index != 1) return;
    // Its setter logs "FastNetwork"; the link reads the flag at every tick, so no restart.
    services_.device.setFastNetwork(index != 0);
    store();
}

void SystemPane::changeAppearance(int index) {
    const std::optional<Device::Appearance> appearance = Device::appearanceFromRaw(index);
    if (!appearance) return;
    // The callback gets the new appearance as an argument because the device still holds the old
    // one at this point.
    if (services_.applyAppearance) services_.applyAppearance(*appearance);
    services_.device.setAppearance(*appearance);
    logDeviceChange("Appearance", caseName(*appearance));
    store();
}

void SystemPane::openDeviceInterfaces() {
    userInfo("[Button] Device Interfaces");
    // The pane passes itself along so that it can be told of renamed interfaces through
    // deviceInterfaceNamesChanged.
    if (services_.openDeviceInterfaces) services_.openDeviceInterfaces(*this);
}

// Only passes the news on; the listener can then fetch the new titles with backupInterfaceTitles,
// which asks the device each time.
void SystemPane::deviceInterfaceNamesChanged() {
    if (backupInterfacesChanged_) backupInterfacesChanged_();
}

void SystemPane::restoreFactoryDefaults() {
    const Alert alert{
        .style = Alert::Style::warning,
        .title = "Restore factory defaults?",
        .text = "Are you sure you wish to restore all factory defaults and quit Pelomar?",
        .buttons = {"Restore", "Cancel"},
        .defaultButton = 1,  // Return must not wipe the machine
    };
    // The answer is an index into `buttons`: 0 is "Restore", and any other answer leaves
    // everything as it was.
    if (services_.alerts.runModal(alert) != 0) return;
    systemInfo("Restore Factory Defaults and Quit");
    FactoryReset& reset = services_.reset;
    // Both stores are frozen before anything else, so a save set off by readyToTerminate or during
    // the deletions meets frozen storage. Terminate comes last because nothing after it can be
    // relied on to run.
    reset.freezeStorage();
    reset.readyToTerminate();
    reset.deleteDeviceFile();
    reset.deleteWorkingCopy();
    reset.terminate();
}

}  // namespace pelomar
