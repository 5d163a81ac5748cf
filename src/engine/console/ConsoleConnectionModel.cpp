/*
 * Runs the program's side of the console link: it connects on demand, asks for patch and targets,
 * sends commands and tells observers how the status changes. Requests hop to the main queue, where
 * the client's events arrive too; a request that finds the link down stores its reason and
 * connects, and handleConnected then acts on that reason. While replies come the status is
 * receiving, until a timer that each reply or batch can restart runs out and the show is saved.
 * Status and lists are read and written in short blocks on modifyQueue_, while the delegate list,
 * the pending reason and the batch flags belong to the main queue.
 */
#include "engine/console/ConsoleConnectionModel.h"

#include <algorithm>
#include <utility>

#include "app/General/Log.h"
#include "app/General/PeerTraffic.h"
#include "app/dispatch/Queue.h"
#include "app/dispatch/Timer.h"
#include "engine/console/ConsoleCommands.h"
#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Settings.h"

namespace pelomar {

namespace {

constexpr std::string_view kPrefix = "com.brenholt.Pelomar.";

// Writes a refused command to both logs. The callers reach this instead of sending, so the console
// sees nothing of it.
void refuse(const ConsoleCommandError& error) {
    const std::string text = error.errorDescription();
    Log::shared().add("[Error] " + text);
    networkError(text);
}

}  // namespace

// The client's events, and the model's lifetime as work queued elsewhere sees it: tasks hold
// this weakly and do nothing once the model has gone.
class ConsoleConnectionModel::ClientEvents final : public ConsoleClientEvents {
public:
    explicit ClientEvents(ConsoleConnectionModel& owner) : model(owner) {}
    void handleConnected() override { model.handleConnected(); }
    void handleDisconnected(const std::string& cause) override { model.handleDisconnected(cause); }
    void handleConnectFailed(const std::string& error) override { model.handleConnectFailed(error); }
    // A console repeating its replies must not flood the log.
    void handleConsoleReply(const osc::OSCMessage& message) override {
        // Named so that it lives until the reply has been handled; a temporary would be gone
        // before the call below.
        const PeerTraffic peer;
        model.handleConsoleReply(message);
    }
    void handleConsoleReplies(std::span<const osc::OSCMessage> messages) override {
        const PeerTraffic peer;
        model.handleConsoleReplies(messages);
    }

    // Locking a weak pointer keeps this object alive, not the model behind the reference. The
    // model must therefore be destroyed on the main queue, where the tasks that lock it run.
    ConsoleConnectionModel& model;
};

ConsoleConnectionModel::ConsoleConnectionModel(Services services)
    : services_(std::move(services)),
      modifyQueue_(services_.makeQueue(std::string(kPrefix) + "consoleConnectionModifyQueue")),
      timerQueue_(services_.makeQueue(std::string(kPrefix) + "consoleConnectionTimerQueue")),
      events_(std::make_shared<ClientEvents>(*this)) {
    std::weak_ptr<ClientEvents> weak = events_;
    delayExecutionTimer_ = std::make_unique<dispatch::Timer>(*timerQueue_, [this, weak] {
        // Handed on with async, not sync: restartReceivingTimer makes the main queue wait for
        // timerQueue_, and if the tick waited for the main queue in turn, both would stand still.
        services_.main.async([weak] {
            if (auto events = weak.lock()) events->model.endReceiving();
        });
    });
    // Comes last, when the queues and the timer that the event handlers use exist.
    services_.client->setEvents(events_);
}

// Stops the sources of new work. Tasks already on the main queue are not recalled; they find their
// weak pointer empty once events_ has gone.
ConsoleConnectionModel::~ConsoleConnectionModel() {
    delayExecutionTimer_->cancel();
    services_.client->setEvents({});
}

// A snapshot: the status may have changed by the time the caller acts on it, unless the caller is
// on the main queue, where the changes in this file are made.
ConsoleConnectionStatus ConsoleConnectionModel::connectionStatus() const {
    return modifyQueue_->sync([this] { return _connectionStatus; });
}

void ConsoleConnectionModel::setStatus(ConsoleConnectionStatus status) {
    modifyQueue_->sync([this, status] { _connectionStatus = status; });
}

// Returns a copy, so callers such as requestPatch can loop and send without occupying
// modifyQueue_.
std::vector<SyncChannel> ConsoleConnectionModel::syncChannels() const {
    return modifyQueue_->sync([this] { return _syncChannels; });
}
std::vector<SyncCaptureSet> ConsoleConnectionModel::syncCaptureSets() const {
    return modifyQueue_->sync([this] { return _syncCaptureSets; });
}
std::optional<std::int64_t> ConsoleConnectionModel::sequence() const {
    return modifyQueue_->sync([this] { return _sequence; });
}
std::vector<MultiPacketTarget> ConsoleConnectionModel::unactionedTargets() const {
    return modifyQueue_->sync([this] { return _unactionedTargets; });
}

// Queued, so a status change announced before the task runs is not heard by the new delegate. The
// task holds the delegate weakly too: one that goes away in the meantime is not added.
void ConsoleConnectionModel::addDelegate(std::weak_ptr<ConsoleConnectionModelDelegate> delegate) {
    services_.main.async([weak = std::weak_ptr<ClientEvents>(events_), delegate = std::move(delegate)] {
        auto events = weak.lock();
        auto member = delegate.lock();
        if (events && member) events->model.delegate_.add(member);
    });
}

// Calls the observers at once, so the caller must be on the main queue already; notifyDelegates
// gets there by itself.
void ConsoleConnectionModel::notifyStatus(ConsoleConnectionStatus status) {
    delegate_.invoke([status](ConsoleConnectionModelDelegate& d) { d.consoleConnectionStatusChanged(status); });
}

void ConsoleConnectionModel::notifyDelegates() {
    services_.main.async([weak = std::weak_ptr<ClientEvents>(events_)] {
        if (auto events = weak.lock())
            events->model.delegate_.invoke([](ConsoleConnectionModelDelegate& d) { d.consoleConnectionModelUpdated(); });
    });
}

void ConsoleConnectionModel::requestSync(std::optional<ConnectOnDemand> reason, std::optional<ChannelList> channels,
                                         std::optional<std::vector<std::shared_ptr<CaptureSet>>> captureSets,
                                         CaptureSetTarget target, std::optional<std::vector<std::string>> numbers) {
    services_.main.async([weak = std::weak_ptr<ClientEvents>(events_), reason, channels = std::move(channels),
                          captureSets = std::move(captureSets), target, numbers = std::move(numbers)] {
        auto events = weak.lock();
        if (!events) return;
        ConsoleConnectionModel& model = events->model;
        // The lists are replaced before the status is looked at, so a new link and an open one
        // both work from the new ones. An absent list leaves the old one in place, while an empty
        // list clears it.
        if (channels) {
            std::vector<SyncChannel> list;
            for (const auto& channel : *channels) list.push_back({channel});
            model.modifyQueue_->sync([&model, &list] { model._syncChannels = std::move(list); });
        }
        if (captureSets) {
            std::vector<SyncCaptureSet> list;
            // Capture sets without a target are left out, as requestTargets goes by target kind.
            for (const auto& captureSet : *captureSets)
                if (captureSet->target()) list.push_back({captureSet});
            model.modifyQueue_->sync([&model, &list] { model._syncCaptureSets = std::move(list); });
        }
        if (model.connectionStatus() == ConsoleConnectionStatus::disconnected) {
            // The target and numbers are not kept: once connected, all targets are asked.
            model.connectOnDemand_ = reason;
            // During an attempt the status is still disconnected, so a further request comes here
            // too: its reason replaces the earlier one, and the client decides what to do with the
            // second connect.
            model.connect();
            return;
        }
        model.actOn(reason, target, numbers);
    });
}

// Without a reason the request was only for the link or the lists. autoCapture needs the link up
// but asks the console for nothing.
void ConsoleConnectionModel::actOn(std::optional<ConnectOnDemand> reason, CaptureSetTarget target,
                                   const std::optional<std::vector<std::string>>& numbers) {
    if (!reason) return;
    switch (*reason) {
        case ConnectOnDemand::initialSync:
            subscribe();
            break;
        case ConnectOnDemand::channelInfo:
            requestPatch();
            break;
        case ConnectOnDemand::targetChannels:
            requestTargets(target, numbers);
            break;
        case ConnectOnDemand::autoCapture:
            break;
    }
}

// Reads the console from the show at each attempt, so a changed host, type or framing counts from
// the next connect on. Without a console nothing is tried.
void ConsoleConnectionModel::connect() {
    const std::shared_ptr<Console> console = services_.show().console();
    if (!console) return;
    const std::string host = console->hostname();
    Log::shared().add("Attempting to connect to console at " + host);
    networkInfo("Attempting to connect to console at " + host);
    services_.client->connect(host, port(console->consoleType()), console->oscStreamFraming());
}

void ConsoleConnectionModel::disconnect() {
    services_.main.async([weak = std::weak_ptr<ClientEvents>(events_)] {
        if (auto events = weak.lock()) events->model.services_.client->disconnect();
    });
}

void ConsoleConnectionModel::handleConnected() {
    Log::shared().add("Connected to console");
    networkInfo("Connected to console");
    // Must come before actOn: subscribe returns without sending anything while the status is
    // disconnected.
    setStatus(ConsoleConnectionStatus::connected);
    // Queued: the observers hear of it after the requests below have gone out.
    services_.main.async([weak = std::weak_ptr<ClientEvents>(events_)] {
        if (auto events = weak.lock()) events->model.notifyStatus(ConsoleConnectionStatus::connected);
    });
    // Taken out as it is read, so a later connection does not repeat the request.
    const std::optional<ConnectOnDemand> reason = std::exchange(connectOnDemand_, std::nullopt);
    actOn(reason, CaptureSetTarget::all, std::nullopt);
}

void ConsoleConnectionModel::handleDisconnected(const std::string& cause) {
    Log::shared().add("Disconnected from console");
    networkInfo("Disconnected from console");
    if (!cause.empty()) networkError("The console link ended: " + cause);
    setStatus(ConsoleConnectionStatus::disconnected);
    modifyQueue_->sync([this] { _sequence.reset(); });
    // What was gathered over the ended link is dropped. The channel and capture set lists stay, so
    // the next connection can ask for them again.
    modifyQueue_->sync([this] {
        _unactionedTargets.clear();
        _gatheredBytes = 0;
    });
    services_.main.async([weak = std::weak_ptr<ClientEvents>(events_)] {
        if (auto events = weak.lock()) events->model.notifyStatus(ConsoleConnectionStatus::disconnected);
    });
}

// The status stays disconnected; the observers hear it again so that a window waiting on
// the attempt shows its end, and the next request tries anew.
void ConsoleConnectionModel::handleConnectFailed(const std::string& error) {
    networkError("Failed to connect to console " + error);
    // Looked up again only for the log: the show may have no console any more, and the host is
    // then left empty.
    const std::shared_ptr<Console> console = services_.show().console();
    Log::shared().add("[Error] Failed to connect to console at " + (console ? console->hostname() : std::string()) +
                      " | FAILED");
    services_.main.async([weak = std::weak_ptr<ClientEvents>(events_)] {
        if (auto events = weak.lock()) events->model.notifyStatus(ConsoleConnectionStatus::disconnected);
    });
}

void ConsoleConnectionModel::send(const osc::OSCMessage& message) { services_.client->send(message); }

// With changes wanted, the patch and all targets are requested first and the subscription follows.
// Otherwise the only message is the one that turns the subscription off.
void ConsoleConnectionModel::subscribe() {
    if (connectionStatus() == ConsoleConnectionStatus::disconnected) return;
    const std::shared_ptr<Console> console = services_.show().console();
    const bool subscribed = console && console->subscribeForChanges();
    if (subscribed) {
        requestPatch();
        requestTargets(CaptureSetTarget::all, std::nullopt);
    }
    send(subscribeMessage(subscribed));
}

void ConsoleConnectionModel::requestPatch() {
    for (const SyncChannel& entry : syncChannels()) send(patchRequest(entry.channel->number()));
}

void ConsoleConnectionModel::requestTargets(CaptureSetTarget target,
                                            const std::optional<std::vector<std::string>>& numbers) {
    std::vector<CaptureSetTarget> targets;
    // Numbers restrict the request to the one target kind; without them target is ignored and
    // every kind in the table is asked for. A list that is present but empty matches nothing, so
    // no request goes out.
    if (numbers) {
        targets.push_back(target);
    } else {
        for (const CaptureSetTargetRow& row : captureSetTargetTable()) targets.push_back(row.target);
    }
    for (CaptureSetTarget each : targets) {
        // Shared by all capture sets of this kind, so a target used in several sets is asked for
        // once. With numbers 1 and 2 and sets holding 2, 3 and 2, the only request is for 2.
        std::vector<std::string> texts;
        for (const SyncCaptureSet& entry : syncCaptureSets()) {
            if (entry.captureSet->target() != each) continue;
            for (std::string& text : entry.captureSet->targetsForGrid()) {
                if (numbers && std::find(numbers->begin(), numbers->end(), text) == numbers->end()) continue;
                // Each target once, in the order first met.
                if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(std::move(text));
            }
        }
        for (const std::string& text : texts) {
            auto request = listRequest(each, text);
            // Each number is judged alone: a refused one is logged and the others still go out,
            // unlike the sneak commands, where one wrong text stops them all.
            if (request.ok()) {
                send(*request);
            } else {
                refuse(request.error());
            }
        }
    }
}

void ConsoleConnectionModel::sendLive(std::string_view user) {
    auto command = liveCommand(user);
    if (!command.ok()) return refuse(command.error());
    send(*command);
}

// All messages are built and checked before the first is sent, so a refused text never leaves some
// channel groups sneaked and others not. With nothing to sneak the list is empty and nothing is
// logged.
void ConsoleConnectionModel::sneakToPreset(const std::vector<std::int64_t>& channels,
                                           std::optional<CaptureSetTarget> target, std::string_view number,
                                           std::string_view time, std::string_view user) {
    auto commands = sneakToPresetCommands(channels, target, number, time, user);
    if (!commands.ok()) return refuse(commands.error());
    for (const osc::OSCMessage& message : *commands) send(message);
}

void ConsoleConnectionModel::sneakRelease(const std::set<std::int64_t>& channels, std::string_view time,
                                          std::string_view user) {
    auto commands = sneakReleaseCommands(channels, time, user);
    if (!commands.ok()) return refuse(commands.error());
    for (const osc::OSCMessage& message : *commands) send(message);
}

void ConsoleConnectionModel::handleConsoleReplies(std::span<const osc::OSCMessage> messages) {
    // Within one batch the status is entered and the receiving timer restarted once, after
    // the last reply, rather than with a round trip to their queues for each.
    batch_ = Batch{true, false, false};
    for (const osc::OSCMessage& message : messages) handleConsoleReply(message);
    // Saved before the flags are cleared, and the flags are cleared before the timer call: while a
    // batch is running, restartReceivingTimer would only set the flag again.
    const bool restart = batch_.restart;
    batch_ = Batch{};
    if (restart) restartReceivingTimer();
}

// In a batch the first call looks at the status and the later ones return here, so 256 replies
// cost one look instead of 256. Outside a batch the flag stays false and each call looks.
void ConsoleConnectionModel::enterReceiving() {
    if (batch_.running && batch_.receiving) return;
    batch_.receiving = batch_.running;
    if (connectionStatus() == ConsoleConnectionStatus::receiving) return;
    setStatus(ConsoleConnectionStatus::receiving);
    // Queued, so during a batch the observers hear of it only after the last reply has been
    // handled.
    services_.main.async([weak = std::weak_ptr<ClientEvents>(events_)] {
        if (auto events = weak.lock()) events->model.notifyStatus(ConsoleConnectionStatus::receiving);
    });
}

// A new schedule drops the pending one, so the status stays receiving while replies come.
void ConsoleConnectionModel::restartReceivingTimer() {
    if (batch_.running) {
        batch_.restart = true;
        return;
    }
    timerQueue_->sync([this] { delayExecutionTimer_->scheduleOnce(kReceivingTime); });
}

void ConsoleConnectionModel::endReceiving() {
    // The timer is not stopped when the link ends, so it can run out on a disconnected link; the
    // status must then stay disconnected.
    if (connectionStatus() != ConsoleConnectionStatus::receiving) return;
    setStatus(ConsoleConnectionStatus::connected);
    // What the console told us is kept.
    services_.save(services_.show());
    // Called directly, as this already runs on the main queue; observers hear of the end after the
    // save has been asked for.
    notifyStatus(ConsoleConnectionStatus::connected);
}

}  // namespace pelomar
