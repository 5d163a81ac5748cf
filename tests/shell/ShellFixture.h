#pragma once

#include <ctime>

#include <gtest/gtest.h>

#include "app/Display.h"
#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "shell/ShowFileCommands.h"
#include "shell/ports/Pasteboard.h"
#include "support/LogFolderFixture.h"
#include "support/ShellFakes.h"
#include "support/TemporaryFolder.h"

namespace pelomar::test {

inline std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

// A machine for the shell's commands: a fresh storage folder, a log file to read, a main
// queue and display queues drained by hand, the device settings, a show with its working
// copy, a recording runtime, scripted alerts and panels, and a wall clock the test sets.
class ShellFixture : public ::testing::Test {
protected:
    ShellFixture() {
        System::setUserDataFolder(data.path());
        dispatch::setMainQueue(&main);
    }
    ~ShellFixture() override {
        Log::shared().waitForAddedLines();
        main.drain();
        dispatch::setMainQueue(nullptr);
        System::setUserDataFolder(std::nullopt);
    }

    std::filesystem::path storageFolder() const { return data / "com.ostvale.Pelomar"; }
    std::filesystem::path workingCopy() const { return storageFolder() / "Settings.pmf"; }
    // The file messages of the log, without the category prefix's decorations.
    std::vector<std::string> logMessages() const { return log.messages(); }
    bool logged(const std::string& message) const {
        const auto messages = logMessages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
    // A device file as another machine would have it, to see what a command wrote.
    std::shared_ptr<Device> storedDevice() const { return Device::load(); }

    TemporaryFolder data;
    LogFolderFixture log;
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue displayQueue{"display", clock};
    dispatch::ManualQueue displayDelegates{"displayDelegates", clock};
    Display display{displayQueue, displayDelegates};
    Device device;
    SettingsStorage storage{[] { return System::applicationSupportDirectory(); }};
    Settings show;
    Pasteboard pasteboard{"test"};
    RecordingNetwork network;
    ScriptedAlerts alerts;
    ScriptedPanels panels;
    std::chrono::system_clock::time_point now = localTime(2024, 1, 31, 12, 30, 45);
    std::function<void()> finishSaves;  // the saves still waiting, made

    // The services of `commands`, for a second set made with other queues.
    ShowFileCommands::Services commandServices() {
        return {
            .show = [this]() -> Settings& { return show; },
            .device = device,
            .storage = storage,
            .network = network,
            .backup = network,
            .alerts = alerts,
            .panels = panels,
            .pasteboard = pasteboard,
            .display = display,
            .now = [this] { return now; },
            .finishSaves = [this] { if (finishSaves) finishSaves(); },
        };
    }
    ShowFileCommands commands{commandServices()};
};

}  // namespace pelomar::test
