/*
 * Keeps a numbered set of log files and appends decorated lines to number 1 through a spdlog
 * logger. rotateLogFiles must run before a LogFile is built on the same folder, since it renames
 * the file the constructor opens; its failures come back as records, which the constructor writes
 * ahead of the header. The line layout is split between lineFormatter, LogFile::write and
 * logLineSize, which must change together for size() to match the file.
 */
#include "app/General/LogFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/version.h>

#include "app/General/ApplicationInfo.h"

namespace pelomar {

namespace fs = std::filesystem;

namespace {

// The level decoration: "Info" and "Error", as the log readers expect, not spdlog's names.
class LevelNameFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view name = msg.level >= spdlog::level::err ? "Error" : "Info";
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelNameFlag>(); }
};

std::unique_ptr<spdlog::formatter> lineFormatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // The flag is registered first because set_pattern compiles the pattern at once and knows only
    // the flags added by then.
    formatter->add_flag<LevelNameFlag>('*').set_pattern("%Y-%m-%d %H:%M:%S.%e [%*] %v");
    return formatter;
}

spdlog::level::level_enum spdlogLevel(LogLevel level) {
    switch (level) {
    case LogLevel::info: return spdlog::level::info;
    case LogLevel::error: return spdlog::level::err;
    }
    return spdlog::level::info;
}

LogRecord report(const LogOrigin& origin, int number, std::string message) {
    return {origin.time, LogLevel::error, origin.thread, number, std::move(message)};
}

}  // namespace

// An info line from thread "main", number 219, with a 5-byte message takes 28 + 4 + 15 + 5 = 52
// bytes. The 28 is the timestamp's 23, the 4 brackets and spaces around the level, and the line
// break.
std::size_t logLineSize(LogLevel level, std::string_view thread, int number, std::size_t messageSize) {
    // "yyyy-MM-dd HH:mm:ss.SSS [Info] [thread] [number] > message" and the line break.
    constexpr std::size_t kDecoration = 23 + 4 + 1;
    const std::size_t levelName = level == LogLevel::error ? 5 : 4;
    return kDecoration + levelName + fmt::formatted_size("[{}] [{}] > ", thread, number) + messageSize;
}

fs::path logFilePath(const fs::path& folder, int number) {
    return folder / fmt::format("PelomarLog{}.log", number);
}

std::vector<LogRecord> rotateLogFiles(const fs::path& folder, const LogOrigin& origin) {
    std::vector<LogRecord> reports;
    std::error_code ec;
    const fs::path current = logFilePath(folder, 1);
    const std::uintmax_t size = fs::file_size(current, ec);
    // A missing file 1 sets ec and ends here too, so the older files shift only when file 1 is due
    // to move.
    if (ec || size <= kLogRotationSize) return reports;

    // Highest number first, so each rename finds its target name vacated: with a count of 4, file
    // 4 is removed, 3 becomes 4, 2 becomes 3, and then 1 becomes 2.
    for (int n = kLogFileCount; n >= 2; --n) {
        const fs::path file = logFilePath(folder, n);
        // symlink_status looks at the entry itself, so a dangling link still counts as occupying
        // the name.
        if (!fs::exists(fs::symlink_status(file, ec))) continue;
        if (n == kLogFileCount) {
            if (!fs::remove(file, ec) || ec)
                reports.push_back(report(origin, kLogRemoveErrorNumber, "Error removing old log file " + ec.message()));
        } else {
            fs::rename(file, logFilePath(folder, n + 1), ec);
            if (ec) reports.push_back(report(origin, kLogMoveErrorNumber, "Error moving old log file " + ec.message()));
        }
    }
    fs::rename(current, logFilePath(folder, 2), ec);
    if (ec) reports.push_back(report(origin, kLogMoveErrorNumber, "Error moving old log file " + ec.message()));
    return reports;
}

struct LogFile::Impl {
    std::shared_ptr<spdlog::sinks::basic_file_sink_st> sink;
    std::shared_ptr<spdlog::logger> logger;
    std::uintmax_t size = 0;
};

LogFile::LogFile(const fs::path& folder, const LogOrigin& origin, const std::vector<LogRecord>& reports)
    : impl_(std::make_unique<Impl>()) {
    const fs::path path = logFilePath(folder, 1);
    std::error_code ec;
    // Asked before the sink opens the file, which creates it when missing.
    const bool appending = fs::exists(path, ec);
    try {
        impl_->sink = std::make_shared<spdlog::sinks::basic_file_sink_st>(path.string(), false);
    } catch (const spdlog::spdlog_ex& e) {
        // The logger stays null from here on, which makes write and flush do nothing and isOpen
        // false.
        std::fprintf(stderr, "[Error] log file %s could not be opened: %s\n", path.c_str(), e.what());
        return;
    }
    impl_->logger = std::make_shared<spdlog::logger>("pelomarLogger", impl_->sink);
    impl_->logger->set_level(spdlog::level::info);
    // Each line reaches the file at once, so a crash loses none of what led up to it.
    impl_->logger->flush_on(spdlog::level::info);

    // Bytes from earlier runs count too, since the sink opens the file without truncating it.
    impl_->size = fs::file_size(path, ec);
    if (ec) impl_->size = 0;
    if (appending) {
        // The marker stands on a line of its own, undecorated, so a reader sees where a run begins.
        impl_->sink->set_pattern("%v");
        impl_->logger->info(kLogAppendMarker);
        impl_->size += kLogAppendMarker.size() + 1;
    }
    // Only now, after the marker has gone out bare, do lines get their time and level.
    impl_->sink->set_formatter(lineFormatter());

    for (const LogRecord& record : reports) write(record);
    auto header = [&](std::string message) {
        write({origin.time, LogLevel::info, origin.thread, 0, std::move(message)});
    };
    header(fmt::format("{} Version: {} Build: {} PID: {}", processName(), applicationShortVersion(),
                       applicationBuildNumber(), static_cast<long>(::getpid())));
    header(fmt::format("pelomarLogger: spdlog {}.{}.{}, output level Info", SPDLOG_VER_MAJOR, SPDLOG_VER_MINOR,
                       SPDLOG_VER_PATCH));
    header(fmt::format("{} log file: {}", appending ? "Appending to" : "Writing", path.string()));
    flush();
}

LogFile::~LogFile() {
    flush();
}

bool LogFile::isOpen() const {
    return impl_->logger != nullptr;
}

void LogFile::write(const LogRecord& record) {
    if (!impl_->logger) return;
    std::string line = fmt::format("[{}] [{}] > {}", record.thread, record.number, record.message);
    // The record's own time is passed, so a line shows when it was made, not when the queue
    // reached it.
    impl_->logger->log(record.time, spdlog::source_loc{}, spdlogLevel(record.level), line);
    impl_->size += logLineSize(record.level, record.thread, record.number, record.message.size());
}

std::uintmax_t LogFile::size() const {
    return impl_->size;
}

void LogFile::flush() {
    if (impl_->logger) impl_->logger->flush();
}

}  // namespace pelomar
