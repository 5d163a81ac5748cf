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
#include "app/General/LogLines.h"
#include "app/General/PeerTraffic.h"
#include "app/General/RepeatedLines.h"
#include "app/General/TimeOfDay.h"
#include "app/dispatch/Queue.h"

namespace pelomar {

namespace fs = std::filesystem;

namespace {

// Static initialisation runs on the program's main thread.
const std::thread::id kMainThread = std::this_thread::get_id();

thread_local int peerTrafficDepth = 0;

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

// Lines handed to a queue and not yet served, within a bound: what comes past it is dropped
// and counted, and the count is handed back once the queue has caught up to half the bound.
// A fresh count (for another queue) leaves the lines admitted before it uncounted.
class WaitingLines {
public:
    WaitingLines(std::size_t maxLines, std::size_t maxBytes) : maxLines_(maxLines), maxBytes_(maxBytes) {}

    // The count a line was admitted in, or none when it is dropped.
    std::optional<std::uint64_t> admit(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        if (lines_ >= maxLines_ || bytes_ + bytes > maxBytes_) {
            ++dropped_;
            return std::nullopt;
        }
        ++lines_;
        bytes_ += bytes;
        return generation_;
    }

    // One admitted line has been served, or its task has gone.
    void release(std::size_t bytes, std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
        --lines_;
        bytes_ -= bytes;
    }

    // The lines dropped meanwhile, once those still waiting are down to half the bound; else 0.
    std::uint64_t takeDropped() {
        std::lock_guard lock(mutex_);
        if (dropped_ == 0 || lines_ > maxLines_ / 2 || bytes_ > maxBytes_ / 2) return 0;
        return std::exchange(dropped_, 0);
    }

    void startAfresh() {
        std::lock_guard lock(mutex_);
        ++generation_;
        lines_ = 0;
        bytes_ = 0;
    }

private:
    const std::size_t maxLines_;
    const std::size_t maxBytes_;
    std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::size_t lines_ = 0;
    std::size_t bytes_ = 0;
    std::uint64_t dropped_ = 0;
};

std::string droppedLines(std::uint64_t count, std::string_view where) {
    const std::string number = groupedCount(count);
    return (count == 1 ? number + " log line was dropped: the log " : number + " log lines were dropped: the log ") +
           std::string(where) + " could not keep up";
}

std::string prefixed(std::string_view prefix, std::string_view text) {
    std::string message;
    message.reserve(prefix.size() + text.size());
    message.append(prefix).append(text);
    return message;
}

// The left-out lines' prefix: the longest the logger puts before a line of outside traffic.
constexpr std::string_view kLeftOutPrefix = "[System] [Error] ";
constexpr int kLeftOutNumber = 219;

// What a line of outside traffic adds to the file when written on this thread, at its
// longest: its decorations and prefix, whichever category writes it.
std::size_t measureRepeating(std::string_view line) {
    return logLineSize(LogLevel::error, currentThreadLabel(), kLeftOutNumber, kLeftOutPrefix.size() + line.size());
}

// Lines waiting for the writer queue, at most; past it they are dropped and counted.
constexpr std::size_t kMaxWaitingFileLines = 10000;
constexpr std::size_t kMaxWaitingFileBytes = std::size_t{8} << 20;

// The application logger: a writer queue and, on it, the file destination.
class ApplicationLogger {
public:
    explicit ApplicationLogger(std::optional<fs::path> folder)
        : queue_("com.brenholt.Pelomar.logWriterQueue"),
          state_(std::make_shared<State>()),
          repeats_(
              queue_, [this](const std::string& line) { write(LogLevel::error, kLeftOutNumber, prefixed(kLeftOutPrefix, line)); },
              RepeatedLines::kBudget, measureRepeating) {
        if (!folder) return;
        LogOrigin origin{std::chrono::system_clock::now(), currentThreadLabel()};
        queue_.async([state = state_, folder = std::move(*folder), origin = std::move(origin)] {
            std::vector<LogRecord> reports = rotateLogFiles(folder, origin);
            state->folder = folder;
            state->file = std::make_unique<LogFile>(folder, origin, reports);
        });
    }

    void write(LogLevel level, int number, std::string message) {
        const std::size_t size = message.size();
        const std::optional<std::uint64_t> generation = state_->waiting.admit(size);
        if (!generation) return;
        LogRecord record{std::chrono::system_clock::now(), level, currentThreadLabel(), number, std::move(message)};
        queue_.async([state = state_, record = std::move(record), size, counted = *generation] {
            state->write(record);
            state->waiting.release(size, counted);
            if (const std::uint64_t dropped = state->waiting.takeDropped()) {
                state->write({std::chrono::system_clock::now(), LogLevel::error, record.thread, 219,
                              "[System] [Error] " + droppedLines(dropped, "file")});
            }
        });
    }

    // A line of outside traffic, counted under `subject`; `prefix` is a category's, a literal.
    void writeRepeating(LogLevel level, int number, std::string_view prefix, std::string_view subject,
                        std::string text) {
        repeats_.add(subject, std::move(text), [this, level, number, prefix](const std::string& line) {
            write(level, number, prefixed(prefix, line));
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
        WaitingLines waiting{kMaxWaitingFileLines, kMaxWaitingFileBytes};
        // On the writer queue only.
        std::optional<fs::path> folder;
        std::unique_ptr<LogFile> file;

        void write(const LogRecord& record) {
            if (!file) return;
            file->write(record);
            if (file->size() > kLogRunRotationSize) rotate(record.time);
        }

        // A run that has filled its file goes on in a fresh one, the older files shifted as
        // at start-up.
        void rotate(std::chrono::system_clock::time_point now) {
            file.reset();
            const LogOrigin origin{now, currentThreadLabel()};
            std::vector<LogRecord> reports = rotateLogFiles(*folder, origin);
            reports.push_back({now, LogLevel::info, origin.thread, 219,
                               "[System] The log file reached " + groupedCount(kLogRunRotationSize) +
                                   " bytes and was moved to " + logFilePath(*folder, 2).filename().string()});
            file = std::make_unique<LogFile>(*folder, origin, reports);
        }
    };
    dispatch::SerialQueue queue_;
    std::shared_ptr<State> state_;
    // Timed on the writer queue; goes first, so no summary is written after the logger.
    RepeatedLines repeats_;
};

std::mutex loggerMutex;
std::shared_ptr<ApplicationLogger>* installedLogger = nullptr;  // never released

std::shared_ptr<ApplicationLogger> currentLogger() {
    std::lock_guard lock(loggerMutex);
    if (!installedLogger) return nullptr;
    return *installedLogger;
}

// `subject` is what a line of outside traffic is counted under.
void write(LogLevel level, int number, std::string_view prefix, std::string_view text, std::string_view subject) {
    auto logger = currentLogger();
    if (!logger) return;  // no logger yet: no destination, the line is dropped
    if (PeerTraffic::active()) {
        logger->writeRepeating(level, number, prefix, subject, std::string(text));
    } else {
        logger->write(level, number, prefixed(prefix, text));
    }
}

void write(LogLevel level, int number, std::string_view prefix, std::string_view text) {
    write(level, number, prefix, text, text);
}

}  // namespace

PeerTraffic::PeerTraffic() { ++peerTrafficDepth; }
PeerTraffic::~PeerTraffic() { --peerTrafficDepth; }
bool PeerTraffic::active() { return peerTrafficDepth > 0; }
PeerTraffic::Pause::Pause() : depth_(std::exchange(peerTrafficDepth, 0)) {}
PeerTraffic::Pause::~Pause() { peerTrafficDepth = depth_; }

void networkInfo(std::string_view text) { write(LogLevel::info, 194, "[Network] ", text); }
void networkError(std::string_view text) { write(LogLevel::error, 198, "[Network] ", text); }
void systemInfo(std::string_view text) { write(LogLevel::info, 219, "[System] ", text); }
void fileInfo(std::string_view text) { write(LogLevel::info, 227, "[File] ", text); }
void debugInfo(std::string_view text) { write(LogLevel::info, 232, "[Debug] ", text); }
void userInfo(std::string_view text) { write(LogLevel::info, 271, "[User] ", text); }
void settingsInfo(std::string_view text) { write(LogLevel::info, 361, "[Settings] ", text); }
void settingChangeInfo(std::string_view subject, std::string_view text) {
    write(LogLevel::info, 361, "[Settings] ", text, subject);
}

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
    // Lines added and not yet delivered, counted for the main queue they were added for; a
    // line whose task goes with its queue is released too. A new main queue (a test's)
    // starts the count afresh.
    WaitingLines waiting{kMaxWaitingLines, kMaxWaitingBytes};
    std::mutex mutex;  // the fields below
    std::weak_ptr<LogDelegate> delegate;
    const dispatch::Queue* countedFor = nullptr;

    // One added line on its way; releases its place in the count when its task is done or gone.
    struct Ticket {
        std::shared_ptr<State> state;
        std::uint64_t generation;
        std::size_t bytes;
        ~Ticket() { state->waiting.release(bytes, generation); }
    };

    static std::shared_ptr<Ticket> admit(const std::shared_ptr<State>& self, const dispatch::Queue& main,
                                         std::size_t bytes) {
        {
            std::lock_guard lock(self->mutex);
            if (self->countedFor != &main) {
                self->countedFor = &main;
                self->waiting.startAfresh();
            }
        }
        const std::optional<std::uint64_t> generation = self->waiting.admit(bytes);
        if (!generation) return nullptr;
        // Made in place: a ticket that goes gives its place back.
        return std::shared_ptr<Ticket>(new Ticket{self, *generation, bytes});
    }

    // On the main queue.
    void deliver(const std::string& line) {
        std::shared_ptr<LogDelegate> target;
        {
            std::lock_guard lock(mutex);
            target = delegate.lock();
        }
        if (target) target->logAdded(line);
    }

    // Lines of outside traffic (PeerTraffic), timed on the add queue.
    std::unique_ptr<RepeatedLines> repeats;

    // What `repeats` writes with: lines to the console of `self`, which it lives in and
    // must not keep alive.
    static RepeatedLines::Write writer(dispatch::Queue& addQueue, const std::shared_ptr<State>& self,
                                       std::string prefix = {}) {
        return [&addQueue, weak = std::weak_ptr<State>(self), prefix = std::move(prefix)](const std::string& line) {
            if (auto state = weak.lock()) add(addQueue, state, prefix + line);
        };
    }

    static void add(dispatch::Queue& addQueue, const std::shared_ptr<State>& self, std::string text);
};

Log::Log(dispatch::Queue& addQueue, TimeOfDaySource now) : addQueue_(addQueue), state_(std::make_shared<State>()) {
    state_->now = std::move(now);
    state_->repeats = std::make_unique<RepeatedLines>(addQueue, State::writer(addQueue, state_, "[Error] "));
}

void Log::add(std::string text) {
    if (!PeerTraffic::active()) return State::add(addQueue_, state_, std::move(text));
    state_->repeats->add(text, text, State::writer(addQueue_, state_));
}

void Log::State::add(dispatch::Queue& addQueue, const std::shared_ptr<State>& self, std::string text) {
    // The main queue of the moment the line is added: looked up later, on the add queue, it
    // could be one a test is taking away at that moment.
    dispatch::Queue& main = dispatch::mainQueue();
    std::shared_ptr<State::Ticket> ticket = State::admit(self, main, text.size());
    if (!ticket) return;
    addQueue.async([state = self, text = std::move(text), &main, ticket = std::move(ticket)] {
        // Stamped when the queue serves the line, so lines keep their call order.
        std::string line = "[" + formatTimeOfDay(state->now()) + "] " + text + "\n";
        main.async([state, line = std::move(line), ticket]() mutable {
            state->deliver(line);
            ticket.reset();
            if (const std::uint64_t dropped = state->waiting.takeDropped()) {
                state->deliver("[" + formatTimeOfDay(state->now()) + "] [Error] " + droppedLines(dropped, "console") +
                               "\n");
            }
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
