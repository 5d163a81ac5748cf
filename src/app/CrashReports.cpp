/*
 * Leaves a report file behind when the program dies of a fatal signal. The work is split in two:
 * installCrashReports runs in normal context, opens the folder, formats the file name and header
 * into static storage and installs the handler; onFatalSignal later only reads that storage and
 * writes through a raw descriptor. Whatever needs allocation or formatting therefore belongs in
 * the install step. Once the report is written the signal's default action is restored and ends
 * the process.
 */
#include "app/CrashReports.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>

#include "app/DiagnosticsArchive.h"
#include "app/General/ApplicationInfo.h"
#include "app/System.h"

namespace pelomar {

namespace fs = std::filesystem;

namespace {

// The sanitizers handle these signals themselves and print their own reports.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kReportFrames = 64;

// Written before the handler is installed; the handler only reads it.
struct PreparedReport {
    // An open descriptor of the reports folder, so the handler can create the file from its bare
    // name with openat; -1 until the first install.
    int folder = -1;
    char fileName[96] = {};
    char header[512] = {};
    std::size_t headerLength = 0;
};
PreparedReport preparedReport;
volatile sig_atomic_t reportUnderWay = 0;
// A stack overflow leaves no stack to run the handler on.
alignas(16) char reportStack[64 * 1024];

// From here to the handler's end: async-signal-safe calls only (no allocation, no stdio).

const char* fatalSignalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "?";
    }
}

void writeAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        // A write cut short by a signal is tried again, and a partial one goes on from where it
        // stopped; any other failure gives up, as the handler has nowhere to report it.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void writeText(int fd, const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    writeAll(fd, text, length);
}

void writeNumber(int fd, std::uintmax_t value, unsigned base) {
    char digits[32];
    std::size_t at = sizeof digits;
    // Fills the buffer from its end, lowest digit first, so no reversing is needed: 255 in base 16
    // stores 'f' twice and writes "ff". The do loop runs at least once, which makes zero come out
    // as "0".
    do {
        digits[--at] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && at > 0);
    writeAll(fd, digits + at, sizeof digits - at);
}

[[noreturn]] void endWithDefaultAction(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // The handler runs with the signal unblocked (SA_NODEFER): the default action is taken
    // here, a core dump included where the system makes one.
    raise(signal);
    // Reached only if raise returns; 128 plus the signal number is the status shells use for a
    // death by signal.
    _exit(128 + signal);
}

void onFatalSignal(int signal, siginfo_t* info, void*) {
    // A second fault, while a report is being written, ends the program at once.
    if (reportUnderWay) endWithDefaultAction(signal);
    // Must be set before anything below can fault, or a fault in the report would start another
    // report instead of ending the program.
    reportUnderWay = 1;
    // O_EXCL refuses a file that already exists, so an earlier report is not overwritten; when the
    // open fails, the program still ends with the signal, just without a report.
    const int fd =
        ::openat(preparedReport.folder, preparedReport.fileName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        writeAll(fd, preparedReport.header, preparedReport.headerLength);
        writeText(fd, "Signal: ");
        writeNumber(fd, static_cast<std::uintmax_t>(signal), 10);
        writeText(fd, " (");
        writeText(fd, fatalSignalName(signal));
        writeText(fd, ")\n");
        // An abort is raised by the program itself and has no faulting address to print.
        if (signal != SIGABRT && info) {
            writeText(fd, "Address: 0x");
            writeNumber(fd, reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
            writeText(fd, "\n");
        }
        writeText(fd, "Backtrace:\n");
        void* frames[kReportFrames];
        const int count = backtrace(frames, kReportFrames);
        // Writes the symbols straight to the descriptor; backtrace_symbols would allocate its
        // result, which the handler must not do.
        backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    endWithDefaultAction(signal);
}

}  // namespace

bool installCrashReports(const fs::path& folder, std::string_view version) {
    // Returns before any signal is touched, so the sanitizer's own handlers stay in place.
    if (kSanitizedBuild) return false;
    std::error_code error;
    fs::create_directories(folder, error);
    // The result of create_directories is not looked at because this open decides: it fails if the
    // folder is neither there nor could be made.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;

    const std::time_t started = std::time(nullptr);
    std::tm parts{};
    localtime_r(&started, &parts);
    char stamp[32];
    char readable[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &parts);
    std::strftime(readable, sizeof readable, "%Y-%m-%d %H:%M:%S", &parts);
    const long process = static_cast<long>(::getpid());

    // On a repeated install the old descriptor is released only after the new folder has opened,
    // so a failed call leaves the earlier setup working.
    if (preparedReport.folder >= 0) ::close(preparedReport.folder);
    preparedReport.folder = descriptor;
    std::snprintf(preparedReport.fileName, sizeof preparedReport.fileName, "Pelomar-%s-%ld.crash", stamp, process);
    // A string_view need not end in a zero, hence the explicit length; the cap of 200 keeps a long
    // version from crowding the process and start lines out of the 512 bytes.
    const int length = std::snprintf(preparedReport.header, sizeof preparedReport.header,
                                     "Pelomar\nVersion: %.*s\nProcess: %ld\nStarted: %s\n",
                                     static_cast<int>(std::min<std::size_t>(version.size(), 200)), version.data(),
                                     process, readable);
    // snprintf returns the length it wanted to write, which may exceed the buffer, or a negative
    // number on error. Clamping to 0 through 511 keeps the handler from writing past the text.
    preparedReport.headerLength = std::min(static_cast<std::size_t>(std::max(length, 0)), sizeof preparedReport.header - 1);

    // backtrace() loads its unwinder on first use, which allocates: that happens now.
    void* frame = nullptr;
    backtrace(&frame, 1);

    stack_t stack{};
    stack.ss_sp = reportStack;
    stack.ss_size = sizeof reportStack;
    // An alternate stack belongs to the calling thread, and the handler uses it only because of
    // SA_ONSTACK below.
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_SIGINFO passes the fault address to the handler. SA_NODEFER leaves the signal unblocked
    // while it runs, so that a second fault reaches the reportUnderWay test and the final raise
    // takes effect at once.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
    return true;
}

bool installProgramCrashReports() {
    const std::optional<fs::path> storage = System::applicationSupportDirectory();
    if (!storage) return false;
    // The reports location is worked out from the parent of the support directory, not from the
    // directory itself.
    return installCrashReports(diagnosticReportsLocation(storage->parent_path()),
                               applicationShortVersion() + " (" + applicationBuildNumber() + ")");
}

}  // namespace pelomar
