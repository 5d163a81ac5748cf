#include "app/General/Log.h"

#include <pthread.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/General/ApplicationInfo.h"
#include "app/General/LogFile.h"
#include "app/General/TimeOfDay.h"
#include "app/dispatch/Queue.h"

namespace pelomar {

namespace fs = std::filesystem;

namespace {

// Static initialisation runs on the program's main thread.
const std::thread::id kMainThread = std::this_thread::get_id();

// The thread decoration: "main" on the main thread, else the queue whose task runs here,
// else the thread's own name, else its identifier in hexadecimal.
std::string currentThreadLabel() {
    if (std::this_thread::get_id() == kMainThread) return "main";
    if (dispatch::Queue* queue = dispatch::Queue::current()) return queue->label();
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != '\0') return name;
    std::ostringstream out;
    out << "0x" << std::hex << static_cast<unsigned long>(pthread_self());
    return out.str();
}

// The application logger: a writer queue and, on it, the file destination.
class ApplicationLogger {
public:
    explicit ApplicationLogger(std::optional<fs::path> folder)
        : queue_("com.brenholt.Pelomar.logWriterQueue"), state_(std::make_shared<State>()) {
        if (!folder) return;
        LogOrigin origin{std::chrono::system_clock::now(), currentThreadLabel()};
        queue_.async([state = state_, folder = std::move(*folder), origin = std::move(origin)] {
            std::vector<LogRecord> reports = rotateLogFiles(folder, origin);
            state->file = std::make_unique<LogFile>(folder, origin, reports);
        });
    }

    void write(LogLevel level, int number, std::string message) {
        LogRecord record{std::chrono::system_clock::now(), level, currentThreadLabel(), number, std::move(message)};
        queue_.async([state = state_, record = std::move(record)] {
            if (state->file) state->file->write(record);
        });
    }

    void flush() {
        if (queue_.isCurrent()) return;
        queue_.sync([state = state_] {
            if (state->file) state->file->flush();
        });
    }

private:
    struct State {
        std::unique_ptr<LogFile> file;  // on the writer queue only
    };
    dispatch::SerialQueue queue_;
    std::shared_ptr<State> state_;
};

std::mutex loggerMutex;
std::shared_ptr<ApplicationLogger>* installedLogger = nullptr;  // never released

std::shared_ptr<ApplicationLogger> currentLogger() {
    std::lock_guard lock(loggerMutex);
    if (!installedLogger) return nullptr;
    return *installedLogger;
}

void write(LogLevel level, int number, std::string_view prefix, std::string_view text) {
    auto logger = currentLogger();
    if (!logger) return;  // no logger yet: no destination, the line is dropped
    std::string message;
    message.reserve(prefix.size() + text.size());
    message.append(prefix).append(text);
    logger->write(level, number, std::move(message));
}

}  // namespace

void networkInfo(std::string_view text) { write(LogLevel::info, 194, "[Network] ", text); }
void networkError(std::string_view text) { write(LogLevel::error, 198, "[Network] ", text); }
void systemInfo(std::string_view text) { write(LogLevel::info, 219, "[System] ", text); }
void fileInfo(std::string_view text) { write(LogLevel::info, 227, "[File] ", text); }
void debugInfo(std::string_view text) { write(LogLevel::info, 232, "[Debug] ", text); }
void userInfo(std::string_view text) { write(LogLevel::info, 271, "[User] ", text); }
void settingsInfo(std::string_view text) { write(LogLevel::info, 361, "[Settings] ", text); }

void makeLogger(std::optional<fs::path> logsFolder) {
    auto logger = std::make_shared<ApplicationLogger>(std::move(logsFolder));
    std::shared_ptr<ApplicationLogger> previous;
    {
        std::lock_guard lock(loggerMutex);
        if (!installedLogger) {
            installedLogger = new std::shared_ptr<ApplicationLogger>();
            // Lines still queued at exit reach the file.
            std::atexit(flushLog);
        }
        previous = std::exchange(*installedLogger, std::move(logger));
    }
    // The previous logger finishes its queued lines as it goes.
}

std::optional<fs::path> logsFolderURL(const std::optional<fs::path>& storageFolder) {
    if (!storageFolder) return std::nullopt;
    fs::path folder = *storageFolder / "Logs";
    std::error_code ec;
    if (!fs::exists(folder, ec)) fs::create_directory(folder, ec);
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    return folder;
}

void flushLog() {
    if (auto logger = currentLogger()) logger->flush();
}

// MARK: Log

Log& Log::shared() {
    static auto* queue = new dispatch::SerialQueue("com.brenholt.Pelomar.logAddQueue");
    static auto* log = new Log(*queue);
    return *log;
}

struct Log::State {
    TimeOfDaySource now;
    std::mutex mutex;
    std::weak_ptr<LogDelegate> delegate;
};

Log::Log(dispatch::Queue& addQueue, TimeOfDaySource now)
    : addQueue_(addQueue), state_(std::make_shared<State>()) {
    state_->now = std::move(now);
}

void Log::add(std::string text) {
    // The main queue of the moment the line is added: looked up later, on the add queue, it
    // could be one a test is taking away at that moment.
    dispatch::Queue& main = dispatch::mainQueue();
    addQueue_.async([state = state_, text = std::move(text), &main] {
        // Stamped when the queue serves the line, so lines keep their call order.
        std::string line = "[" + formatTimeOfDay(state->now()) + "] " + text + "\n";
        main.async([state, line = std::move(line)] {
            std::shared_ptr<LogDelegate> delegate;
            {
                std::lock_guard lock(state->mutex);
                delegate = state->delegate.lock();
            }
            if (delegate) delegate->logAdded(line);
        });
    });
}

void Log::waitForAddedLines() {
    addQueue_.sync([] {});
}

void Log::setDelegate(std::weak_ptr<LogDelegate> delegate) {
    std::lock_guard lock(state_->mutex);
    state_->delegate = std::move(delegate);
}

void Log::logStartupBanner() {
    std::time_t now = std::chrono::system_clock::to_time_t(state_->now());
    std::tm local{};
    localtime_r(&now, &local);
    add("Brenholt Pelomar " + applicationShortVersion());
    add(rightsNotice(local.tm_year + 1900));
}

std::string rightsNotice(int year) {
    return fmt::format("Copyright © Brenholt. All rights reserved. {:04}", year);
}

}  // namespace pelomar
