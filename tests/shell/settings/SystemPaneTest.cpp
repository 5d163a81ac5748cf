/*
 * Drives the system settings pane with a real device object and recording fakes, and compares what
 * comes out at its edges. An edit goes in through commitText or one of the change methods and can
 * show up in the device's value, the log lines, the engine calls, the save count and the text
 * handed back. The fixture keeps these records for the whole test, so the tables compare
 * differences and their rows build on one another. The last part performs a factory reset on
 * actual files in a child process, because its effect lasts as long as the process.
 */
#include "shell/settings/SystemPane.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/System.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "shell/settings/SettingsEngine.h"
#include "support/LogFolderFixture.h"
#include "support/ShellFakes.h"
#include "support/TemporaryFolder.h"

namespace pelomar::test {
namespace {

using Lines = std::vector<std::string>;

// Writes down the calls the pane makes, in order and with the device name quoted, so a test can
// compare the sequence as text. The input system handed to restartInputSystem is not recorded.
// refusedBackupSender returns what the test put into refused and leaves no trace in calls, so
// reading the controls does not disturb a comparison.
class RecordingDeviceEngine final : public SettingsEngine {
public:
    void restartInputSystem(const std::shared_ptr<InputSystem>&) override { calls.push_back("restartInputSystem"); }
    void applyInputOutputSettings(const std::string& deviceName) override {
        calls.push_back("applyInputOutputSettings \"" + deviceName + "\"");
    }
    void configureBackupLink() override { calls.push_back("configureBackupLink"); }
    void startBackupLink() override { calls.push_back("startBackupLink"); }
    std::optional<std::string> refusedBackupSender() override { return refused; }
    Lines calls;
    // Without a value, which is the default, the pane shows an empty refusedPartner text.
    std::optional<std::string> refused;
};

// Notes the steps of a factory reset and performs none of them. Because terminate returns here, a
// test can go on afterwards and look at the order of the steps.
class RecordingReset final : public FactoryReset {
public:
    void freezeStorage() override { steps.push_back("freezeStorage"); }
    void readyToTerminate() override { steps.push_back("readyToTerminate"); }
    void deleteDeviceFile() override { steps.push_back("deleteDeviceFile"); }
    void deleteWorkingCopy() override { steps.push_back("deleteWorkingCopy"); }
    void terminate() override { steps.push_back("terminate"); }
    Lines steps;
};

class SystemPaneTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so whatever was logged while building the pane is
    // skipped and a test starts with no unread lines.
    SystemPaneTest() { newLines(); }

    // Returns the messages logged since the last call that carry one of three prefixes. With seen
    // at 3 and five messages in the log, it looks at those at 3 and 4 and moves seen to 5.
    // Filtered messages count as read too, so a call both checks and consumes.
    Lines newLines() {
        auto all = log.messages();
        Lines fresh;
        for (std::size_t i = seen; i < all.size(); ++i)
            if (all[i].starts_with("[User]") || all[i].starts_with("[Settings]") || all[i].starts_with("[System]"))
                fresh.push_back(all[i]);
        seen = all.size();
        return fresh;
    }
    // Builds a pane around the fixture's own device, alerts and counters, so a second pane adds to
    // the same records as the first. The callbacks hold this, so a pane must not be used after the
    // fixture is gone. withEngine may be null.
    SystemPane makePane(SettingsEngine* withEngine) {
        return SystemPane({
            .device = device,
            .engine = withEngine,
            .alerts = alerts,
            .reset = reset,
            .saveDevice = [this] { ++saves; },
            .applyAppearance = [this](Device::Appearance appearance) { appearances.push_back(appearance); },
            .setPresentationOptions = [this](int options) { presentations.push_back(options); },
            .openDeviceInterfaces = [this](SystemPane& opener) { interfaceListDelegates.push_back(&opener); },
        });
    }

    LogFolderFixture log;
    // Index of the first message that newLines has not looked at yet.
    std::size_t seen = 0;
    Device device;
    RecordingDeviceEngine engine;
    ScriptedAlerts alerts;
    RecordingReset reset;
    int saves = 0;
    std::vector<DeviceInterfacesViewControllerDelegate*> interfaceListDelegates;
    std::vector<Device::Appearance> appearances;
    std::vector<int> presentations;
    // Has to stay the last member: makePane hands out the device, alerts, reset and counters,
    // which must be built before it. Members are destroyed in reverse, so the pane also goes
    // first.
    SystemPane pane = makePane(&engine);
};

TEST_F(SystemPaneTest, FillsTheControlsFromTheDevice) {
    device.setName("Stage Left");
    device.setNudgeCoarse(1.0);
    device.setNudgeFine(0.25);
    device.setSendToBackupOnSave(true);
    device.setBackupInterfaceIdentifier(2);
    device.setRunningMode(RunningMode::backup);
    device.setFastNetwork(true);
    device.setAppearance(Device::Appearance::light);
    // Position and identifier agree in this list: the interface at position 2 turns up in the
    // popup as "2 - Show Net", with "Default" at position 0.
    device.interfaces()[2]->setName("Show Net");

    const SystemPane::Controls shown = pane.controls();
    EXPECT_EQ(shown.deviceName, "Stage Left");
    // Not set above, so this is the address a new device starts with.
    EXPECT_EQ(shown.backupIP, "10.0.0.2");
    EXPECT_EQ(shown.nudgeCoarse, "1.0");
    EXPECT_EQ(shown.nudgeFine, "0.25");
    EXPECT_FALSE(shown.kioskMode);
    EXPECT_TRUE(shown.sendToBackupOnSave);
    EXPECT_EQ(shown.backupInterfaces, (Lines{"Default", "1 - Interface 1", "2 - Show Net", "3 - Interface 3",
                                             "4 - Interface 4", "5 - Interface 5"}));
    EXPECT_EQ(shown.backupInterface, 2);
    EXPECT_EQ(shown.runningMode, RunningMode::backup);
    EXPECT_TRUE(shown.fastNetwork);
    EXPECT_EQ(shown.appearance, Device::Appearance::light);
    EXPECT_EQ(shown.refusedPartner, "");
}

// The address the backup link refuses is named where the partner address is set.
TEST_F(SystemPaneTest, NamesTheSenderTheBackupLinkRefuses) {
    engine.refused = "10.0.0.7";
    EXPECT_EQ(pane.controls().refusedPartner,
              "Partner not heard: heartbeats or transfers come from 10.0.0.7, which is not the partner address");
}

TEST_F(SystemPaneTest, TextCommitTable) {
    using Field = SystemPane::TextField;
    const Lines restartLink{"configureBackupLink", "startBackupLink"};
    struct Case {
        const char* name;
        Field field;
        std::string text;
        // What commitText returns for the field to show: the stored value as formatted. An entry
        // of "250" comes back as "100.0", and a refused "nan" as the "0.0" stored before it.
        std::string shown;
        // The [User] line carries the entry exactly as typed, a leading blank included. A
        // [Settings] line follows it only where the stored value changes.
        Lines lines;
        Lines calls;
        std::function<void(const Device&)> check;
        int saves = 1;  // refused entries rewrite the file too
    };
    // A nudge beyond its range is moved to the nearest end, 250 to 100.0 and -3 to 0.0, while an
    // entry that is no number leaves the old value. A changed partner address makes the engine
    // configure the backup link before starting it, and a changed device name is passed on with
    // the new name.
    const Case cases[] = {
        {"device name", Field::deviceName, "Stage Left", "Stage Left",
         {"[User] [Text] Device Name Entered: Stage Left", "[Settings] [Device] DeviceName : \"Stage Left\""},
         {"applyInputOutputSettings \"Stage Left\""},
         [](const Device& d) { EXPECT_EQ(d.name(), "Stage Left"); }},
        {"empty device name", Field::deviceName, "", "",
         {"[User] [Text] Device Name Entered: ", "[Settings] [Device] DeviceName : \"\""},
         {"applyInputOutputSettings \"\""},
         [](const Device& d) { EXPECT_EQ(d.name(), ""); }},
        {"the same device name again", Field::deviceName, "", "", {"[User] [Text] Device Name Entered: "}, {},
         [](const Device& d) { EXPECT_EQ(d.name(), ""); }, 0},
        {"backup IPv4", Field::backupIP, "10.0.0.7", "10.0.0.7",
         {"[User] [Text] Backup IP Entered: 10.0.0.7", "[Settings] [Device] BackupIP : \"10.0.0.7\""}, restartLink,
         [](const Device& d) { EXPECT_EQ(d.backupIP(), "10.0.0.7"); }},
        {"backup IPv6 as typed", Field::backupIP, "fe80::1", "fe80::1",
         {"[User] [Text] Backup IP Entered: fe80::1", "[Settings] [Device] BackupIP : \"fe80::1\""}, restartLink,
         [](const Device& d) { EXPECT_EQ(d.backupIP(), "fe80::1"); }},
        {"the same backup IP again", Field::backupIP, "fe80::1", "fe80::1",
         {"[User] [Text] Backup IP Entered: fe80::1"}, {},
         [](const Device& d) { EXPECT_EQ(d.backupIP(), "fe80::1"); }, 0},
        {"backup IP with a blank in front", Field::backupIP, " 10.0.0.8", "fe80::1",
         {"[User] [Text] Backup IP Entered:  10.0.0.8"}, {},
         [](const Device& d) { EXPECT_EQ(d.backupIP(), "fe80::1"); }},
        {"coarse nudge above 100", Field::nudgeCoarse, "250", "100.0",
         {"[User] [Text] Nudge Coarse Entered: 250", "[Settings] [Device] NudgeCoarse : \"100.0\""}, {},
         [](const Device& d) { EXPECT_EQ(d.nudgeCoarse(), 100.0); }},
        {"coarse nudge below 0", Field::nudgeCoarse, "-3", "0.0",
         {"[User] [Text] Nudge Coarse Entered: -3", "[Settings] [Device] NudgeCoarse : \"0.0\""}, {},
         [](const Device& d) { EXPECT_EQ(d.nudgeCoarse(), 0.0); }},
        {"coarse nudge not a number", Field::nudgeCoarse, "nan", "0.0", {"[User] [Text] Nudge Coarse Entered: nan"}, {},
         [](const Device& d) { EXPECT_EQ(d.nudgeCoarse(), 0.0); }},
        {"fine nudge", Field::nudgeFine, "0.25", "0.25",
         {"[User] [Text] Nudge Fine Entered: 0.25", "[Settings] [Device] NudgeFine : \"0.25\""}, {},
         [](const Device& d) { EXPECT_EQ(d.nudgeFine(), 0.25); }},
        {"fine nudge with a trailing blank", Field::nudgeFine, "0.5 ", "0.25",
         {"[User] [Text] Nudge Fine Entered: 0.5 "}, {}, [](const Device& d) { EXPECT_EQ(d.nudgeFine(), 0.25); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // calls is emptied for each row while saves keeps counting, so the save check below works
        // on the difference.
        engine.calls.clear();
        const int before = saves;
        EXPECT_EQ(pane.commitText(c.field, c.text), c.shown);
        EXPECT_EQ(newLines(), c.lines);
        EXPECT_EQ(engine.calls, c.calls);
        EXPECT_EQ(saves, before + c.saves);
        c.check(device);
    }
}

// The rows build on one another here too. The first running mode row expects a change to primary,
// so the device must not start in that mode. Choosing the stored running mode again does nothing,
// whereas choosing the same takeover again logs and saves once more. Choices outside the group are
// ignored without a line or a save.
TEST_F(SystemPaneTest, ControlTable) {
    using Check = SystemPane::Check;
    const Lines restartLink{"configureBackupLink", "startBackupLink"};
    struct Case {
        const char* name;
        std::function<void(SystemPane&)> act;
        Lines lines;
        Lines calls;
        int saves;
        std::function<void(const Device&)> check;
    };
    const Case cases[] = {
        {"backup interface", [](SystemPane& p) { p.changeBackupInterface(2); },
         {"[Settings] [Device] BackupInterfaceIdentifier : \"2\""}, restartLink, 1,
         [](const Device& d) { EXPECT_EQ(d.backupInterfaceIdentifier(), 2); }},
        {"kiosk mode", [](SystemPane& p) { p.changeCheck(Check::kioskMode, true); },
         {"[Settings] [Device] KioskMode : \"true\""}, {}, 1, [](const Device& d) { EXPECT_TRUE(d.kioskMode()); }},
        {"save version on exit", [](SystemPane& p) { p.changeCheck(Check::saveVersionOnExit, true); },
         {"[Settings] [Device] SaveVersionOnExit : \"true\""}, {}, 1,
         [](const Device& d) { EXPECT_TRUE(d.saveVersionOnExit()); }},
        {"send to backup on save", [](SystemPane& p) { p.changeCheck(Check::sendToBackupOnSave, true); },
         {"[Settings] [Device] SendToBackupOnSave : \"true\""}, {}, 1,
         [](const Device& d) { EXPECT_TRUE(d.sendToBackupOnSave()); }},
        {"delay network start", [](SystemPane& p) { p.changeCheck(Check::delayNetworkStart, true); },
         {"[Settings] [Device] DelayNetworkStart : \"true\""}, {}, 1,
         [](const Device& d) { EXPECT_TRUE(d.delayNetworkStart()); }},
        {"reopen displays, off again", [](SystemPane& p) { p.changeCheck(Check::reopenDisplaysAtLaunch, false); },
         {"[Settings] [Device] ReopenDisplaysAtLaunch : \"false\""}, {}, 1,
         [](const Device& d) { EXPECT_FALSE(d.reopenDisplaysAtLaunch()); }},
        {"running mode primary", [](SystemPane& p) { p.changeRunningMode(0); },
         {"[Settings] [Device] RunningMode : \"primary\""}, restartLink, 1,
         [](const Device& d) { EXPECT_EQ(d.runningMode(), RunningMode::primary); }},
        {"the stored running mode again", [](SystemPane& p) { p.changeRunningMode(0); }, {}, {}, 0,
         [](const Device& d) { EXPECT_EQ(d.runningMode(), RunningMode::primary); }},
        {"running mode backup", [](SystemPane& p) { p.changeRunningMode(1); },
         {"[Settings] [Device] RunningMode : \"backup\""}, restartLink, 1,
         [](const Device& d) { EXPECT_EQ(d.runningMode(), RunningMode::backup); }},
        {"a running mode outside the group", [](SystemPane& p) { p.changeRunningMode(3); }, {}, {}, 0,
         [](const Device& d) { EXPECT_EQ(d.runningMode(), RunningMode::backup); }},
        {"fast takeover", [](SystemPane& p) { p.changeNetworkTakeover(1); },
         {"[Settings] [Device] FastNetwork : \"true\""}, {}, 1, [](const Device& d) { EXPECT_TRUE(d.fastNetwork()); }},
        {"fast takeover again", [](SystemPane& p) { p.changeNetworkTakeover(1); },
         {"[Settings] [Device] FastNetwork : \"true\""}, {}, 1, [](const Device& d) { EXPECT_TRUE(d.fastNetwork()); }},
        {"standard takeover", [](SystemPane& p) { p.changeNetworkTakeover(0); },
         {"[Settings] [Device] FastNetwork : \"false\""}, {}, 1, [](const Device& d) { EXPECT_FALSE(d.fastNetwork()); }},
        {"appearance dark", [](SystemPane& p) { p.changeAppearance(1); },
         {"[Settings] [Device] Appearance : \"dark\""}, {}, 1,
         [](const Device& d) { EXPECT_EQ(d.appearance(), Device::Appearance::dark); }},
        {"an appearance above 2", [](SystemPane& p) { p.changeAppearance(3); }, {}, {}, 0,
         [](const Device& d) { EXPECT_EQ(d.appearance(), Device::Appearance::dark); }},
        {"device interfaces button", [](SystemPane& p) { p.openDeviceInterfaces(); },
         {"[User] [Button] Device Interfaces"}, {}, 0, [](const Device&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.calls.clear();
        const int before = saves;
        c.act(pane);
        EXPECT_EQ(newLines(), c.lines);
        EXPECT_EQ(engine.calls, c.calls);
        EXPECT_EQ(saves, before + c.saves);
        c.check(device);
    }
    // Two rows chose an appearance, but the one above 2 must not reach the callback, which leaves
    // a single entry.
    EXPECT_EQ(appearances, std::vector<Device::Appearance>{Device::Appearance::dark});
    // The pane hands over itself, once, as the delegate of the interface list.
    EXPECT_EQ(interfaceListDelegates, std::vector<DeviceInterfacesViewControllerDelegate*>{&pane});
    EXPECT_EQ(pane.delegate(), &engine);
}

TEST_F(SystemPaneTest, WithoutAnEngineChangesAreStillStoredAndLogged) {
    // This pane shares the device and the save counter with the fixture's pane, which takes no
    // part. Its three changes must be saved and logged although there is nobody to notify.
    SystemPane alone = makePane(nullptr);
    alone.commitText(SystemPane::TextField::deviceName, "Booth");
    alone.changeRunningMode(0);
    alone.changeBackupInterface(1);
    EXPECT_EQ(newLines(), (Lines{"[User] [Text] Device Name Entered: Booth", "[Settings] [Device] DeviceName : \"Booth\"",
                                 "[Settings] [Device] RunningMode : \"primary\"",
                                 "[Settings] [Device] BackupInterfaceIdentifier : \"1\""}));
    EXPECT_EQ(saves, 3);
    EXPECT_TRUE(engine.calls.empty());
}

// The options are worked out when the kiosk box is changed. The first change comes without the
// show mode and gives 0, setting the show mode alone pushes nothing, the second change gives the
// kiosk options, and clearing the box gives 0 again. The saveVersionOnExit change adds no entry,
// which leaves three.
TEST_F(SystemPaneTest, KioskPresentationNeedsTheShowModeToo) {
    pane.changeCheck(SystemPane::Check::kioskMode, true);
    device.setShowMode(true);
    pane.changeCheck(SystemPane::Check::kioskMode, true);
    pane.changeCheck(SystemPane::Check::kioskMode, false);
    pane.changeCheck(SystemPane::Check::saveVersionOnExit, true);
    EXPECT_EQ(presentations, (std::vector<int>{0, SystemPane::kKioskPresentationOptions, 0}));
}

TEST_F(SystemPaneTest, RenamedInterfacesReachThePopup) {
    int refills = 0;
    pane.setBackupInterfacesChanged([&] { ++refills; });
    // The name is changed on the device and not through the pane, so the one refill expected comes
    // from deviceInterfaceNamesChanged. An empty name still keeps its number and dash in the
    // title.
    device.interfaces()[3]->setName("");
    pane.deviceInterfaceNamesChanged();
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(pane.backupInterfaceTitles()[3], "3 - ");
}

// An alert without a scripted answer and an explicit Cancel must come to the same thing: the
// question is shown, and there is no reset step, no log line and no save.
TEST_F(SystemPaneTest, FactoryResetAsksFirstAndCancelChangesNothing) {
    pane.restoreFactoryDefaults();  // no answer scripted: the cancelling button
    alerts.answer("Cancel");
    pane.restoreFactoryDefaults();
    ASSERT_EQ(alerts.shown.size(), 2u);
    const Alert& asked = alerts.shown.front();
    EXPECT_EQ(asked.title, "Restore factory defaults?");
    EXPECT_EQ(asked.text, "Are you sure you wish to restore all factory defaults and quit Pelomar?");
    EXPECT_EQ(asked.buttons, (Lines{"Restore", "Cancel"}));
    EXPECT_EQ(asked.buttons.at(asked.defaultButton), "Cancel");  // Return does not restore
    EXPECT_TRUE(reset.steps.empty());
    EXPECT_TRUE(newLines().empty());
    EXPECT_EQ(saves, 0);
}

// With the freeze first, a save that arrives between the steps cannot write back a file that was
// just deleted. terminate comes last because the process is meant to end there.
TEST_F(SystemPaneTest, FactoryResetFreezesStorageBeforeDeletingAndThenExits) {
    alerts.answer("Restore");
    pane.restoreFactoryDefaults();
    EXPECT_EQ(reset.steps,
              (Lines{"freezeStorage", "readyToTerminate", "deleteDeviceFile", "deleteWorkingCopy", "terminate"}));
    EXPECT_EQ(newLines(), Lines{"[System] Restore Factory Defaults and Quit"});
}

// The freeze of "Device.dat" is for the rest of the process, so the real reset runs in a
// child of its own; the exit code says what went wrong there.
enum ResetChildFailure { kFilesMissingBefore = 1, kNotTerminated, kDeviceFileBack, kWorkingCopyBack };

// Runs a whole reset on files in a temporary folder and returns 0 or the ResetChildFailure that
// stopped it. It freezes storage for the process it runs in, so it belongs in the death test's
// child. The enumerators count up from 1, so an exit code of 3 means kDeviceFileBack.
int runResetOnRealFiles() {
    TemporaryFolder home;
    // Has to come before the support directory is asked for, so that the paths below lie in the
    // temporary folder.
    System::setUserDataFolder(home.path());
    const auto folder = System::applicationSupportDirectory();
    SettingsStorage storage([folder] { return folder; });
    Settings show;
    Device device;
    storage.save(show, true);
    device.save();
    const std::filesystem::path deviceFile = *folder / Device::kFileName;
    const std::filesystem::path workingCopy = *folder / SettingsStorage::kFileName;
    // Without this check, saves that never wrote a file would look like a successful reset at the
    // end.
    if (!std::filesystem::exists(deviceFile) || !std::filesystem::exists(workingCopy)) return kFilesMissingBefore;

    bool ready = false;
    bool terminated = false;
    // The second callback copies ready instead of setting true, so terminated becomes true only if
    // the ready callback ran before it.
    StorageFactoryReset reset(storage, [&] { ready = true; }, [&] { terminated = ready; });
    ScriptedAlerts alerts;
    alerts.answer("Restore");
    // saveDevice really writes here, so the commit after the reset does try to bring the device
    // file back.
    SystemPane pane({.device = device, .engine = nullptr, .alerts = alerts, .reset = reset,
                     .saveDevice = [&device] { device.save(); }});
    pane.restoreFactoryDefaults();
    if (!terminated) return kNotTerminated;

    // What the program may still do on its way out.
    pane.commitText(SystemPane::TextField::deviceName, "After");
    // The results of these calls are thrown away; what counts is whether one of them leaves a file
    // on disk.
    device.addMonitoringDisplay(2);
    (void)device.storedOTPCids(20);
    (void)Device::storageURL();
    (void)Device::load();
    storage.save(show, true);
    (void)storage.storageURL();
    (void)storage.load();
    // The device file is looked at first, so if both files came back the exit code names this one
    // alone.
    if (std::filesystem::exists(deviceFile)) return kDeviceFileBack;
    if (std::filesystem::exists(workingCopy)) return kWorkingCopyBack;
    return 0;
}

TEST(StorageFactoryResetDeathTest, NoFileComesBackAfterTheReset) {
    // In this style googletest starts the test binary afresh for the child and runs it up to the
    // statement, instead of carrying on from a bare fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit ends the child with the returned number and skips static destructors and exit
    // handlers, so they cannot affect the result. The temporary folder is local to the called
    // function and is already destroyed by then.
    EXPECT_EXIT(std::_Exit(runResetOnRealFiles()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pelomar::test
