#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelomar {

enum class LogLevel { info, error };

// One line as the caller handed it: time and thread are taken on the caller's thread.
struct LogRecord {
    std::chrono::system_clock::time_point time;
    LogLevel level = LogLevel::info;
    std::string thread;  // queue label, thread name or "main"
    int number = 0;      // the call-site number shown in the line
    std::string message;
};

inline constexpr std::uintmax_t kLogRotationSize = 5'000'000;  // a larger file 1 rotates
// A file 1 this large while the program runs rotates then, so a flood of lines cannot fill
// the disk: the five files hold at most five times this.
inline constexpr std::uintmax_t kLogRunRotationSize = std::uintmax_t{64} << 20;
inline constexpr int kLogFileCount = 5;
inline constexpr std::string_view kLogAppendMarker = "Started Pelomar";
inline constexpr int kLogRemoveErrorNumber = 107;
inline constexpr int kLogMoveErrorNumber = 116;

// What a line adds to the file: date and time, level, thread, number, message, line break.
std::size_t logLineSize(LogLevel level, std::string_view thread, int number, std::size_t messageSize);

// "PelomarLog<number>.log" in `folder`.
std::filesystem::path logFilePath(const std::filesystem::path& folder, int number);

// Who set the logger up, and when: the header lines and rotation reports carry it, so they
// sort before every line handed in after the set-up was asked for.
struct LogOrigin {
    std::chrono::system_clock::time_point time;
    std::string thread;
};

// Shifts log files 2...4 up by one (dropping 5) and moves file 1 to 2 when file 1 is larger
// than kLogRotationSize. Returns the error reports to write once the file is open.
std::vector<LogRecord> rotateLogFiles(const std::filesystem::path& folder, const LogOrigin& origin);

// The file destination of the application logger: log file 1 of one "Logs" folder, kept
// open for the whole run. Not thread-safe: the logger uses it on its writer queue only.
class LogFile {
public:
    // Opens log file 1 for appending (writing the marker line when it existed), then writes
    // `reports` and the header.
    LogFile(const std::filesystem::path& folder, const LogOrigin& origin, const std::vector<LogRecord>& reports);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // False when the library could not open the file; lines are then dropped.
    bool isOpen() const;
    void write(const LogRecord& record);
    void flush();
    // The file's size as this object has written it.
    std::uintmax_t size() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelomar
