/*
 * Holds the running flags, the window delegate and the show waiting to be opened behind one mutex,
 * and drives the start, stop and completion sequence around them. Starting sets a flag and the
 * display; stopping clears the converting flag at once, then queues the teardown and completion on
 * the main queue. The mutex is not recursive and delegate() takes it too, so the lock is released
 * before the window is called. Input, output and console queries give fixed answers.
 */
#include "shell/NetworkStandIn.h"

#include "app/Alert.h"
#include "app/Device.h"
#include "app/Display.h"
#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "model/Settings.h"

namespace pelomar {

// The show source is only stored here; it is first called when a completion opens or resets a
// show.
NetworkStandIn::NetworkStandIn(ShowSource show, Device& device, Display& display, dispatch::Queue& main, Quit quit)
    : show_(std::move(show)), device_(device), display_(display), main_(main), quit_(std::move(quit)) {}

bool NetworkStandIn::networkStarted() {
    std::lock_guard lock(mutex_);
    return networkStarted_;
}

bool NetworkStandIn::loadingVisible() {
    std::lock_guard lock(mutex_);
    return loadingVisible_;
}

void NetworkStandIn::setLoadingVisible(bool visible) {
    std::lock_guard lock(mutex_);
    loadingVisible_ = visible;
}

bool NetworkStandIn::debugLogging() {
    std::lock_guard lock(mutex_);
    return debugLogging_;
}

void NetworkStandIn::setDebugLogging(bool on) {
    std::lock_guard lock(mutex_);
    debugLogging_ = on;
}

bool NetworkStandIn::converting() {
    std::lock_guard lock(mutex_);
    return converting_;
}

void NetworkStandIn::setDelegate(std::weak_ptr<NetworkDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// Null once the window is gone, hence the test at each use; otherwise the returned pointer keeps
// the window alive during the call.
std::shared_ptr<NetworkDelegate> NetworkStandIn::delegate() {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void NetworkStandIn::startNetworking() {
    networkInfo("Starting Networking");
    {
        std::lock_guard lock(mutex_);
        networkStarted_ = true;
    }
    display_.start();
}

void NetworkStandIn::startOutput() {
    {
        std::lock_guard lock(mutex_);
        // Set before the delegate is told, so a window that reads converting() in its callback
        // already gets true.
        converting_ = true;
    }
    networkInfo("Output Started");
    Log::shared().add("Output Started");
    if (auto listener = delegate()) listener->networkStatusChanged(device_.runningMode(), BackupState::none);
}

void NetworkStandIn::stopNetworking(CompletionAction completion, bool) {
    networkInfo("End Output");
    {
        std::lock_guard lock(mutex_);
        converting_ = false;
    }
    Log::shared().add("Output Ended");
    if (auto listener = delegate()) listener->networkStatusChanged(device_.runningMode(), BackupState::none);
    // No sources to terminate: the teardown follows as soon as the main queue is free.
    main_.async([this, completion] {
        tearDownNetworking();
        runCompletionAction(completion);
    });
}

void NetworkStandIn::setOpenSettings(std::shared_ptr<Settings> show) {
    std::lock_guard lock(mutex_);
    openSettings_ = std::move(show);
}

// The show argument is not used: the completion applies whatever setOpenSettings stored, so that
// call must come first, as openReadShow and receiveShow do.
void NetworkStandIn::stopForOpenShow(CompletionAction completion, std::shared_ptr<Settings>) {
    networkInfo("Stop Networking");
    stopNetworking(completion, true);
}

void NetworkStandIn::tearDownNetworking() {
    {
        std::lock_guard lock(mutex_);
        networkStarted_ = false;
    }
    display_.stop();
}

void NetworkStandIn::runCompletionAction(CompletionAction completion) {
    switch (completion) {
    case CompletionAction::open: {
        std::shared_ptr<Settings> held;
        {
            std::lock_guard lock(mutex_);
            // The copy keeps the show alive while it is applied without the lock. With none
            // stored, the current show stays and the window hears of no reload.
            held = openSettings_;
        }
        if (held) {
            show_().applyOpenedShow(*held);
            if (auto listener = delegate()) listener->settingsReloaded();
        }
        // Drops the stored show so a later open completion cannot apply it again. This takes the
        // mutex itself, so the block above must have ended.
        setOpenSettings(nullptr);
        break;
    }
    case CompletionAction::newShow:
        show_().resetToNewShow();
        if (auto listener = delegate()) listener->settingsReloaded();
        break;
    case CompletionAction::shutdown:
        if (quit_) quit_();
        break;
    case CompletionAction::none:
    // Both leave the show as it is, with networking stopped.
    case CompletionAction::indicator:
        break;
    }
}

bool NetworkStandIn::inputSystemStarted(const InputSystem&) { return false; }
bool NetworkStandIn::outputSystemStarted(const OutputSystem&) { return false; }
void NetworkStandIn::processZones(bool) {}

ConsoleConnectionStatus NetworkStandIn::consoleConnectionStatus() { return ConsoleConnectionStatus::disconnected; }
void NetworkStandIn::addConsoleConnectionListener(std::weak_ptr<ConsoleConnectionModelDelegate>) {}

void NetworkStandIn::syncConsole(std::optional<ConnectOnDemand>) {
    networkInfo("[Error] There is no console link in this version; not connected");
}

void NetworkStandIn::disconnectConsole() {}

RunningMode NetworkStandIn::runningMode() { return device_.runningMode(); }

void NetworkStandIn::sendShow(Settings& show) {
    // The show takes on the device's folder and file name even though it is not sent.
    show.setShowFileDirectory(device_.showFileDirectory());
    show.setShowFileName(device_.showFileName());
    fileInfo("[Transfer] [Error] There is no backup link in this version; the show was not sent");
    showAlert({Alert::Style::critical, "Could not send to backup",
               "There is no backup link in this version of Pelomar, so the show was not sent.", {"OK"}});
}

void NetworkStandIn::sendResetRequest() {
    networkInfo("[Error] There is no backup link in this version; no reset request was sent");
}

}  // namespace pelomar
