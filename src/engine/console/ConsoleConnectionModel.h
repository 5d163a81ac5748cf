#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/MulticastDelegate.h"
#include "app/dispatch/Clock.h"
#include "engine/console/ConsoleClient.h"
#include "engine/console/ConsoleLinkTypes.h"
#include "protocols/osc/OSCMessage.h"

namespace pelomar {

namespace dispatch {
class Queue;
class Timer;
}
class CaptureSet;
class Channel;
class Console;
class Parameter;
class Settings;
enum class CaptureSetTarget : int;

struct SyncChannel {
    std::shared_ptr<Channel> channel;
};
struct SyncCaptureSet {
    std::shared_ptr<CaptureSet> captureSet;
};

// A reply the console splits over several messages, while it is being gathered.
struct MultiPacketTarget {
    dispatch::TimePoint created;
    std::string targetType;  // "notify", or the list word of a target kind
    std::string targetId;    // the notified list word, or the target number
    std::int64_t totalExpected = 0;
    std::vector<std::string> items;
    std::size_t bytes = 0;  // what the items take, each string and its characters
};

// The link to the show's lighting console: OSC over TCP, opened on demand, the requests
// that read its patch and target lists, the command lines, and the replies that keep the
// show's console record in step (handleConsoleReply).
//
// Main queue: every operation but connectionStatus, and every client event. The status,
// sync lists, sequence and gathered replies live on modifyQueue, one short sync per access.
class ConsoleConnectionModel final {
public:
    using ParameterList = std::vector<std::shared_ptr<Parameter>>;
    using ChannelList = std::vector<std::shared_ptr<Channel>>;

    static constexpr dispatch::Duration kReceivingTime = std::chrono::milliseconds(500);
    // A list part arriving this long after its gathering began starts it afresh.
    static constexpr dispatch::Duration kGatherRestart = std::chrono::seconds(3);
    // No console list holds more channels; longer ranges and lists are a damaged reply.
    static constexpr std::size_t kMaxListItems = 100000;
    // Replies gathered at once; the oldest goes when another starts.
    static constexpr std::size_t kMaxUnactionedTargets = 64;
    // The texts gathered at once, each counted with its string's own size: room for the
    // longest list a console sends and more, while a stream of long texts is no reply. The
    // oldest gatherings go first, and one that alone is larger is dropped.
    static constexpr std::size_t kMaxGatheredBytes = std::size_t{8} << 20;

    struct Services {
        std::function<Settings&()> show;
        dispatch::Queue& main;
        std::function<std::shared_ptr<dispatch::Queue>(const std::string& label)> makeQueue;
        std::unique_ptr<ConsoleClient> client;
        // Writes the working copy, marked changed.
        std::function<void(Settings&)> save;
        // The main window's news; both may be called from the main queue.
        std::function<void(ParameterList, ChannelList)> channelAddressesChanged;
        std::function<void(std::shared_ptr<Channel>)> channelsChanged;
        // A patch reply changed a channel's address or label; may be empty.
        std::function<void()> patchChanged = {};
    };

    explicit ConsoleConnectionModel(Services services);
    ~ConsoleConnectionModel();
    ConsoleConnectionModel(const ConsoleConnectionModel&) = delete;
    ConsoleConnectionModel& operator=(const ConsoleConnectionModel&) = delete;

    // Any thread.
    ConsoleConnectionStatus connectionStatus() const;
    // Any thread; the delegate joins on the main queue and is held weakly.
    void addDelegate(std::weak_ptr<ConsoleConnectionModelDelegate> delegate);

    // Asynchronously on the main queue: stores the lists given, then connects or acts.
    void requestSync(std::optional<ConnectOnDemand> reason, std::optional<ChannelList> channels,
                     std::optional<std::vector<std::shared_ptr<CaptureSet>>> captureSets, CaptureSetTarget target,
                     std::optional<std::vector<std::string>> numbers);
    void connect();
    // Asynchronously on the main queue; the state follows with the client's report.
    void disconnect();
    void subscribe();
    void requestPatch();
    void requestTargets(CaptureSetTarget target, const std::optional<std::vector<std::string>>& numbers);
    void notifyDelegates();
    void sendLive(std::string_view user);
    void sneakToPreset(const std::vector<std::int64_t>& channels, std::optional<CaptureSetTarget> target,
                       std::string_view number, std::string_view time, std::string_view user);
    void sneakRelease(const std::set<std::int64_t>& channels, std::string_view time, std::string_view user);

    // What the console sent.
    void handleConsoleReply(const osc::OSCMessage& message);
    void handleConsoleReplies(std::span<const osc::OSCMessage> messages);

    // For the observers' tables and tests.
    std::vector<SyncChannel> syncChannels() const;
    std::vector<SyncCaptureSet> syncCaptureSets() const;
    std::optional<std::int64_t> sequence() const;
    std::vector<MultiPacketTarget> unactionedTargets() const;

private:
    class ClientEvents;

    void handleConnected();
    void handleDisconnected(const std::string& cause);
    void handleConnectFailed(const std::string& error);
    void actOn(std::optional<ConnectOnDemand> reason, CaptureSetTarget target,
               const std::optional<std::vector<std::string>>& numbers);
    void send(const osc::OSCMessage& message);
    void setStatus(ConsoleConnectionStatus status);
    void notifyStatus(ConsoleConnectionStatus status);
    void enterReceiving();
    void restartReceivingTimer();
    void endReceiving();

    // Replies.
    void handleNotification(const osc::OSCMessage& message, const std::vector<std::string_view>& words,
                            std::int64_t index, std::int64_t count);
    void handleTargetList(const osc::OSCMessage& message, const std::vector<std::string_view>& words,
                          std::int64_t index, std::int64_t count);
    void handlePatchReply(const osc::OSCMessage& message, const std::vector<std::string_view>& words);
    void handle3DReply(const osc::OSCMessage& message, const std::vector<std::string_view>& words);
    std::optional<MultiPacketTarget> gather(const std::string& targetType, const std::string& targetId,
                                            std::vector<std::string> items, std::int64_t totalExpected);

    Services services_;
    std::shared_ptr<dispatch::Queue> modifyQueue_;
    std::shared_ptr<dispatch::Queue> timerQueue_;
    std::unique_ptr<dispatch::Timer> delayExecutionTimer_;  // on timerQueue
    std::shared_ptr<ClientEvents> events_;
    std::optional<ConnectOnDemand> connectOnDemand_;  // main queue
    // A batch of replies under way (main queue): whether one has entered receiving, and
    // whether the receiving timer is to be restarted at its end.
    struct Batch {
        bool running = false;
        bool receiving = false;
        bool restart = false;
    };
    Batch batch_;
    MulticastDelegate<ConsoleConnectionModelDelegate> delegate_;  // main queue

    // On modifyQueue.
    std::vector<SyncChannel> _syncChannels;
    std::vector<SyncCaptureSet> _syncCaptureSets;
    std::optional<std::int64_t> _sequence;
    std::vector<MultiPacketTarget> _unactionedTargets;
    std::size_t _gatheredBytes = 0;  // of all _unactionedTargets' items
    ConsoleConnectionStatus _connectionStatus = ConsoleConnectionStatus::disconnected;
};

// The address after its leading "/", split at each further "/".
std::vector<std::string_view> addressWords(std::string_view address);
// int32 arguments as decimal text, texts unchanged, the others dropped.
std::vector<std::string> argumentStrings(std::span<const osc::OSCArgument> arguments);
// Ranges "a-b" become a, a + 1, ..., b; a descending or malformed range is dropped, and
// the list, ranges included, stops at `maxItems` items.
std::vector<std::string> expandItems(const std::vector<std::string>& items,
                                     std::size_t maxItems = ConsoleConnectionModel::kMaxListItems);

}  // namespace pelomar
