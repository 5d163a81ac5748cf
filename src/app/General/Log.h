#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelomar {

namespace dispatch {
class Queue;
}

// Category functions: one line into the log file only (never the console), from any thread.
// The line is handed to the logger's writer queue; no file I/O happens on the caller's thread.
// While too many lines wait for that queue, further ones are dropped and then counted in one
// line of their own.
void networkInfo(std::string_view text);   // "[Network] ", number 194
void networkError(std::string_view text);  // "[Network] ", error level, number 198
void systemInfo(std::string_view text);    // "[System] ", 219
void fileInfo(std::string_view text);      // "[File] ", 227
void debugInfo(std::string_view text);     // "[Debug] ", 232
void userInfo(std::string_view text);      // "[User] ", 271
void settingsInfo(std::string_view text);  // "[Settings] ", 361

// Builds the application logger "pelomarLogger" and makes it the one the category functions
// write through. With a folder, rotation, opening log file 1 and the header run on the
// logger's writer queue; without one the logger has no destination and lines are dropped.
// A log file 1 that grows past kLogRunRotationSize in one run is rotated as at start-up and
// a fresh one begins. The program calls it once at launch; a later call replaces the logger.
void makeLogger(std::optional<std::filesystem::path> logsFolder);
// The "Logs" folder of `storageFolder`, created (not its parents) when missing; none when
// there is no storage folder or the folder cannot be made or reached.
std::optional<std::filesystem::path> logsFolderURL(const std::optional<std::filesystem::path>& storageFolder);
// Waits until every line handed to the logger so far is in the file.
void flushLog();

// Receives console lines, always on the main queue.
struct LogDelegate {
    virtual ~LogDelegate() = default;
    // One complete line: "[HH:mm:ss.SSS] " + text + "\n".
    virtual void logAdded(const std::string& line) = 0;
};

// The log console's front-end. Lines are stamped on `logAddQueue` in call order and handed
// to the delegate on the main queue; with no delegate they are dropped. Lines added while
// too many wait for the main queue are dropped too, and one line says how many once it has
// caught up.
class Log {
public:
    using TimeOfDaySource = std::function<std::chrono::system_clock::time_point()>;
    static constexpr std::size_t kMaxWaitingLines = 1000;
    static constexpr std::size_t kMaxWaitingBytes = std::size_t{1} << 20;

    static Log& shared();

    // `addQueue` formats lines (the shared instance uses "com.brenholt.Pelomar.logAddQueue").
    explicit Log(dispatch::Queue& addQueue, TimeOfDaySource now = std::chrono::system_clock::now);
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Any thread; returns at once. The line goes to the main queue installed at this call.
    void add(std::string text);
    // Waits until every line added so far is on its main queue; whoever installed a main
    // queue of its own (a test) calls it before taking that queue away. Never on the add queue.
    void waitForAddedLines();
    void setDelegate(std::weak_ptr<LogDelegate> delegate);
    // The two console lines the main window shows when it first loads.
    void logStartupBanner();

private:
    struct State;
    dispatch::Queue& addQueue_;
    std::shared_ptr<State> state_;  // shared with queued lines, which may outlive this object
};

// The banner's second line: the rights notice, ending with the year.
std::string rightsNotice(int year);

}  // namespace pelomar
