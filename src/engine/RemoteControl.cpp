/*
 * Turns OSC addresses into actions on the show and the program. An address is queued, split into
 * words on the queue, checked for its form and then matched word by word; the commands start or
 * stop output, quit, shut down, zero revolves or process zones. Callbacks set from outside are
 * copied under the mutex and run after it is released.
 */
#include "engine/RemoteControl.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "app/General/Log.h"
#include "app/General/NetworkLine.h"
#include "app/General/PeerTraffic.h"
#include "app/ShutdownRunner.h"
#include "app/dispatch/Queue.h"
#include "engine/NetworkCaches.h"
#include "engine/NetworkReports.h"
#include "inputs/caches/InputCaches.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "protocols/osc/OSCMessage.h"
#include "spatial/CoordinateCache.h"

namespace pelomar {

namespace {

constexpr dispatch::Duration kShutdownDelay = std::chrono::seconds(1);

// The address split at every "/", without the empty word before a leading one.
std::vector<std::string_view> remoteAddressWords(std::string_view address) {
    // "/pelomar/output/start/primary" gives four words. A trailing slash adds an empty last word,
    // and an empty address gives one empty word, so the list is never empty. The words are views
    // into the address and must not outlive it.
    std::vector<std::string_view> words;
    if (address.starts_with('/')) address.remove_prefix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = address.find('/', start);
        words.push_back(
            address.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return words;
}

// An optional sign and decimal digits that fit 64 bits, nothing else.
std::optional<std::int64_t> parseIdentifier(std::string_view text) {
    // from_chars takes a minus but no plus, so the plus is removed here: "+5" gives 5, while "+-5"
    // is turned down.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Catches a lone "+", a number too large for 64 bits, and trailing text: "12a" stops before
    // the end.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool roleMatches(std::string_view role, RunningMode mode) {
    // A machine running alone answers to the primary role, so the same commands work with or
    // without a backup.
    if (role == "primary") return mode == RunningMode::primary || mode == RunningMode::single;
    if (role == "backup") return mode == RunningMode::backup;
    return false;
}

// "/" and the words joined with "/".
std::string rebuiltAddress(const std::vector<std::string_view>& words) {
    std::string rebuilt;
    for (std::string_view word : words) (rebuilt += '/') += word;
    return rebuilt;
}

// The count includes the leading "pelomar". handle() indexes the words without further bounds
// checks, so these numbers must cover the highest index each form reads.
bool fitsForm(std::string_view form, std::size_t n) {
    if (form == "system" || form == "output") return n == 4;
    if (form == "setup") return n == 6;
    if (form == "send") return n >= 5;
    return false;
}

}  // namespace

// The counter uses *queue_, so queue_ must stay declared before refused_.
RemoteControl::RemoteControl(Services services, std::shared_ptr<dispatch::Queue> queue, std::function<void()> quit)
    : services_(std::move(services)),
      queue_(std::move(queue)),
      refused_(*queue_,
                        [](const RefusalReport& report) {
                            networkLine("[Error] " + (report.first ? report.lastReason
                                                                         : refusalSummary(report, "command", "commands")));
                        }),
      quit_(std::move(quit)) {}

void RemoteControl::takeMessage(const osc::OSCMessage& message) { takeAddress(message.address); }

void RemoteControl::takeAddress(std::string address) {
    // The queued task owns the string, since the caller's message may be gone by the time it runs.
    queue_->async([this, address = std::move(address)] { handle(address); });
}

void RemoteControl::setQuit(std::function<void()> quit) {
    std::lock_guard lock(mutex_);
    quit_ = std::move(quit);
}

void RemoteControl::quit() {
    std::function<void()> quit;
    {
        std::lock_guard lock(mutex_);
        quit = quit_;
    }
    // Run without the lock, so the callback may call setQuit() without a deadlock.
    if (quit) quit();
}

void RemoteControl::setShutdown(std::function<void()> readyToTerminate, ShutdownRunner* runner) {
    std::lock_guard lock(mutex_);
    readyToTerminate_ = std::move(readyToTerminate);
    shutdownRunner_ = runner;
}

void RemoteControl::handle(const std::string& address) {
    // A sender repeating a command must not flood the log.
    const PeerTraffic peer;
    const std::vector<std::string_view> words = remoteAddressWords(address);
    const std::size_t n = words.size();
    // Addresses meant for other programs are ignored without a log line; just those starting with
    // "pelomar" can be refused.
    if (n == 0 || words[0] != "pelomar") return;
    // Too short for any form is a form that does not fit: "/pelomar/output/go" is logged.
    const std::string_view form = n > 1 ? words[1] : std::string_view();
    if (!fitsForm(form, n)) {
        refused_.refuse("OSC", "Unknown Pelomar OSC" + rebuiltAddress(words));
        return;
    }
    // Heard while networking restarts (the socket listens on): said, not dropped unseen.
    auto refuseWhileStopped = [&] {
        refused_.refuse("OSC", "Pelomar OSC" + rebuiltAddress(words) + " refused: networking is not running");
    };

    if (form == "system" || form == "output") {
        // Both machines of a pair can receive the same address: "/pelomar/output/stop/backup" does
        // nothing on the primary, and that is not logged as a refusal.
        if (!roleMatches(words[3], services_.device.runningMode())) return;
        const std::string_view command = words[2];
        if (command == "quit" || command == "shutdown") {
            // Output ends before either way out, and for a shutdown before the delay begins.
            services_.endOutput();
            if (command == "shutdown") {
                services_.main.asyncAfter(kShutdownDelay, [this] { runShutdownScript(); });
                return;
            }
            quit();
        } else if (command == "start") {
            // Start does nothing while converting and stop does nothing otherwise, so repeating
            // either is harmless.
            if (services_.converting()) return;
            if (auto reports = services_.reports()) reports->startOutputIfStopped();
        } else if (command == "stop") {
            if (!services_.converting()) return;
            if (auto reports = services_.reports()) reports->stopOutputIfStarted();
        }
        return;
    }

    if (form == "setup") {
        // The accepted form is "/pelomar/setup/userinput/revolve/7/zero", with 7 as the
        // identifier.
        if (words[2] != "userinput" || words[3] != "revolve" || words[5] != "zero") return;
        const std::optional<std::int64_t> id = parseIdentifier(words[4]);
        // An identifier that does not parse is dropped silently; the refusal is logged just when
        // networking is not running.
        if (id && !zeroRevolves(*id)) refuseWhileStopped();
        return;
    }

    // send
    if (words[2] != "zone" || words[3] != "actions" || words[4] != "active") return;
    // With no sixth word, or with "enter", zones are processed as entered; "state" passes false,
    // and another word is ignored. Words after the sixth are not looked at.
    bool enter = true;
    if (n > 5) {
        if (words[5] == "state") {
            enter = false;
        } else if (words[5] != "enter") {
            return;
        }
    }
    if (auto cache = services_.caches.coordinateCache()) {
        cache->processZones(enter);
    } else {
        refuseWhileStopped();
    }
}

bool RemoteControl::zeroRevolves(std::int64_t oscIdentifier) {
    const std::shared_ptr<InputCaches> caches = services_.caches.inputCaches();
    if (!caches) return false;  // networking is not running: there is no angle to zero against
    Settings& show = services_.show();
    // The qualifier is needed because the member of the same name hides the free function. A
    // result of 0 skips the save but still returns true, since false is kept for networking not
    // running.
    if (pelomar::zeroRevolves(showUserInputSystems(show), oscIdentifier, caches.get()) == 0) return true;
    // Coalesced by the engine: a sender repeating the command costs a save a second, not one
    // per command; it marks the show changed and tells the main window.
    services_.save(show);
    return true;
}

void RemoteControl::runShutdownScript() {
    std::function<void()> ready;
    ShutdownRunner* runner = nullptr;
    {
        std::lock_guard lock(mutex_);
        ready = readyToTerminate_;
        runner = shutdownRunner_;
    }
    // Comes before the script, so that termination is already granted when the script runs. Either
    // step is skipped if it was not set.
    if (ready) ready();
    if (runner) pelomar::runShutdownScript(*runner);
}

}  // namespace pelomar
