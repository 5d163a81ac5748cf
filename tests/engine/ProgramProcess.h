#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/FileIO.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"

// The built program as a child process, and the working copy it starts on.
namespace pelomar::test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::int64_t kUniverse = 42;

template <typename Done>
bool waitUntil(Done done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The two ways a quit comes from outside: the desktop's or a terminal's SIGTERM, and the OSC
// remote quit.
enum class QuitBy { sigterm, remoteQuit };

inline std::string quitName(QuitBy by) { return by == QuitBy::sigterm ? "Sigterm" : "RemoteQuit"; }

// The program's storage folder under its home.
inline fs::path storageFolder(const fs::path& home) { return home / ".local/share/com.ostvale.Pelomar"; }

// What the program has written to its log file so far.
inline std::string programLog(const fs::path& home) {
    std::ifstream in(storageFolder(home) / "Logs" / "PelomarLog1.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What it wrote to its standard output and error (the sanitizers' reports among it).
inline std::string programOutput(const fs::path& home) {
    std::ifstream in(home / "program.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool logSays(const fs::path& home, const std::string& text) {
    return programLog(home).find(text) != std::string::npos;
}

// The device settings the program starts with.
inline void writeDevice(const fs::path& home, RunningMode mode, const std::string& partner, const std::string& name,
                        bool fast) {
    Device device;
    device.setFastNetwork(fast);
    device.setName(name);
    device.setRunningMode(mode);
    device.setBackupIP(partner);
    fs::create_directories(storageFolder(home));
    ASSERT_TRUE(replaceFile(storageFolder(home) / Device::kFileName, device.archivedData()));
}

// A conversion whose every corner is `level`, so its value does not depend on the pose.
inline std::shared_ptr<Conversion> flatConversion(std::int64_t address, double level, bool bit16) {
    auto c = std::make_shared<Conversion>(false);
    c->setBit16(bit16);
    for (int k = 0; k < Conversion::kOutputCornerCount; ++k) c->setOutputCorner(k, level);
    c->setEnabled(true);
    c->setCoordinateIdentifier(1);
    c->setOutputUniverse(kUniverse);
    c->setOutputAddress(address);
    return c;
}

// The show of the working copy: output starts by itself, an enabled sACN output system, one
// coordinate and three conversions on it (one of them 16-bit).
inline void makeWorkingCopyShow(Settings& show) {
    show.setAutoStart(true);
    auto system = std::make_shared<OutputSystem_SACN>();
    system->setEnabled(true);
    show.setOutputSystems({system});
    auto coordinate = std::make_shared<Coordinate>();
    coordinate->setIdentifier(1);
    setShowCoordinates(show, {coordinate});
    show.setConversions({flatConversion(1, 200, false), flatConversion(5, 17, false), flatConversion(10, 4660, true)});
}

// The show's OSC input system on, on its own port: remote control. The port it listens on.
inline std::uint16_t enableRemoteControl(Settings& show) {
    for (const auto& system : showInputSystems(show)) {
        if (system->type() != InputSystemType::osc) continue;
        system->setEnabled(true);
        return static_cast<std::uint16_t>(system->ports().front());
    }
    ADD_FAILURE() << "a show without an OSC input system";
    return 0;
}

inline void writeWorkingCopy(const fs::path& folder, const Settings& show) {
    fs::create_directories(folder);
    ASSERT_TRUE(replaceFile(folder / "Settings.pmf", archiveShow(show)));
}

inline void writeWorkingCopy(const fs::path& folder) {
    addInputShowClasses();
    addSpatialShowClasses();
    Settings show;
    makeWorkingCopyShow(show);
    writeWorkingCopy(folder, show);
}

// The program as a child process with its own home, stopped when the object goes.
class Program {
public:
    explicit Program(const fs::path& home) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("HOME", home.c_str(), 1);
            ::unsetenv("XDG_DATA_HOME");
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            const fs::path log = home / "program.log";
            std::freopen(log.c_str(), "w", stdout);
            std::freopen(log.c_str(), "a", stderr);
            ::execl(PELOMAR_PROGRAM, PELOMAR_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Program() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(50ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Ends it at once, as a crash or a pulled plug would.
    void killNow() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Asks it to end, as the desktop or a terminal does.
    void terminate() const {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    // True while the child has not ended; one that has is reaped.
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        waitStatus_ = status;
        pid_ = -1;
        return false;
    }
    // How it ended (a wait status), once running() has found it ended.
    std::optional<int> waitStatus() const { return waitStatus_; }

private:
    pid_t pid_ = -1;
    std::optional<int> waitStatus_;
};


}  // namespace pelomar::test
