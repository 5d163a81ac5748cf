#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "app/dispatch/Timer.h"
#include "protocols/sacn/ComponentDebugDelegate.h"
#include "protocols/sacn/ComponentSocketDelegate.h"
#include "protocols/sacn/DatagramReceiver.h"
#include "protocols/sacn/IPMode.h"
#include "protocols/sacn/InsertionOrderedMap.h"
#include "protocols/sacn/ReceiverRecords.h"
#include "protocols/sacn/ReceiverSockets.h"

namespace pelomar::dispatch {
class Queue;
}

namespace pelomar::sacn {

struct RootLayerView;

// The settings every receiver of a universe is made with.
struct sACNReceiverSettings {
    sACNIPMode ipMode = sACNIPMode::ipv4Only;
    std::set<std::string> interfaces;  // empty: one socket on the default interface
    std::optional<int> sourceLimit;    // most sources tracked; none: no limit
    bool filterPreviewData = false;
    std::set<Uuid> filterCIDs;  // sources ignored
};

using sACNReceiverStartError = std::variant<sACNReceiverValidationError, sACNComponentSocketError>;
std::string errorDescription(const sACNReceiverStartError& error);

// What a raw receiver reports, on its delegate queue. Each call names the universe.
// receivedSourceData and perAddressPriorityLost are synchronous: the raw receiver's queue
// waits for them. The others are queued.
class sACNReceiverRawDelegate {
public:
    virtual ~sACNReceiverRawDelegate() = default;
    // `interfaceName` is absent for the default socket.
    virtual void socketClosed(std::uint16_t universe, const std::optional<std::string>& interfaceName,
                              const std::string& error) = 0;
    virtual void receivedSourceData(std::uint16_t universe, const sACNReceiverRawSourceData& sourceData) = 0;
    virtual void samplingStarted(std::uint16_t universe) = 0;
    virtual void samplingEnded(std::uint16_t universe) = 0;
    virtual void sourcesLost(std::uint16_t universe, const std::vector<Uuid>& sources) = 0;
    virtual void perAddressPriorityLost(std::uint16_t universe, const Uuid& source) = 0;
    virtual void sourceLimitExceeded(std::uint16_t universe) = 0;
    // With a delegate on the raw receiver's own queue: the datagrams read together have all
    // been handled, so work held back for them can be done now.
    virtual void receivedDatagramsHandled(std::uint16_t) {}
};

// Listens to one universe on one socket per interface and reports each source's packets
// one by one: it drops other universes, filtered CIDs, late and duplicate sequence numbers,
// other senders of a known CID and terminated streams; holds a new source's levels back
// while its per-address priorities may still come; runs sampling periods after a start and
// after an interface change; and reports lost sources and lost priorities on a 500 ms tick.
//
// All state lives on the raw receiver's own serial queue, made through the environment; the
// datagrams a socket reads together arrive there in one task.
// The public operations run there synchronously, so they must not be called from it, nor
// from inside receivedSourceData or perAddressPriorityLost. `delegateQueue` must be another
// queue and outlive the raw receiver.
class sACNReceiverRaw final : private ComponentSocketDelegate {
public:
    static constexpr std::chrono::milliseconds kHeartbeatInterval{500};
    static constexpr std::chrono::milliseconds kSamplingPeriod{1500};
    static constexpr std::uint64_t kPerAddressPriorityWaitMs = 1500;
    static constexpr std::uint64_t kSourceLossTimeoutMs = 2500;

    static std::string queueLabel(std::uint16_t universe);

    // No receiver for a universe outside 1...63999. Throws std::invalid_argument when a
    // mode other than ipv4Only gets no interface.
    static std::unique_ptr<sACNReceiverRaw> make(std::uint16_t universe, sACNReceiverSettings settings,
                                                 dispatch::Queue& delegateQueue, ReceiverEnvironment environment);
    // The same, with the delegate called directly on the raw receiver's own queue and told
    // when each batch of datagrams is done: the merged receiver keeps its merge there, so a
    // datagram crosses no queue between the socket and the merge.
    static std::unique_ptr<sACNReceiverRaw> makeWithDelegateOnOwnQueue(std::uint16_t universe,
                                                                       sACNReceiverSettings settings,
                                                                       ReceiverEnvironment environment);
    // Stops listening first.
    ~sACNReceiverRaw() override;
    sACNReceiverRaw(const sACNReceiverRaw&) = delete;
    sACNReceiverRaw& operator=(const sACNReceiverRaw&) = delete;

    std::uint16_t universe() const { return universe_; }
    bool isListening() const;
    // Stored on the delegate queue: synchronously, or at once when called on it.
    void setDelegate(std::weak_ptr<sACNReceiverRawDelegate> delegate);
    void setDebugDelegate(std::weak_ptr<sACNComponentDebugDelegate> delegate);

    // A start after a stop marks every socket for a fresh sampling period, so its sources
    // are sampled as on the first start.
    Status<sACNReceiverStartError> startListening();
    // Forgets every source without a notice; no samplingEnded even mid-period.
    void stopListening();
    // Throws std::invalid_argument when a mode other than ipv4Only gets no interface.
    Status<sACNComponentSocketError> updateInterfaces(const std::set<std::string>& interfaces);

private:
    struct Delegates;

    static std::unique_ptr<sACNReceiverRaw> create(std::uint16_t universe, sACNReceiverSettings settings,
                                                   dispatch::Queue* delegateQueue, ReceiverEnvironment environment);
    // No delegate queue: the delegate runs on the raw receiver's own queue.
    sACNReceiverRaw(std::uint16_t universe, sACNReceiverSettings settings, dispatch::Queue* delegateQueue,
                    ReceiverEnvironment environment);

    // ComponentSocketDelegate, on `queue_`.
    void receivedMessage(const Uuid& socket, std::span<const std::uint8_t> data, const std::string& host,
                         std::uint16_t port, ComponentSocketIPFamily ipFamily) override;
    void receivedMessages(const Uuid& socket, std::span<const ComponentSocketMessage> messages) override;
    void socketDidClose(const Uuid& socket, const std::optional<std::string>& error) override;
    void socketLog(const Uuid& socket, const std::string& message) override;
    bool wantsSocketLog() const override { return hasDebugDelegate_.load(std::memory_order_relaxed); }
    // Its own delegate queue: it hands every report on without waiting.
    bool handlesDatagramsWithoutWaiting() const override { return delegateOnOwnQueue_; }

    // The rest runs on `queue_`.
    void handleDataPacket(const RootLayerView& root, ComponentSocketIPFamily ipFamily, const Uuid& socket,
                          const std::string& host);
    bool admitLevels(ReceiverRawSource& source);
    bool admitPriorities(ReceiverRawSource& source);
    Status<sACNComponentSocketError> listen(DatagramReceiver& socket, const std::optional<std::string>& interfaceName);
    std::unique_ptr<DatagramReceiver> makeSocket();
    void beginSamplingPeriod(bool notify);
    void endSamplingPeriod();
    void heartbeatTick();
    void stopProcedure();
    std::set<std::string> currentInterfaces() const;
    void runOnQueue(const std::function<void()>& work);
    void handleDatagram(const Uuid& socket, std::span<const std::uint8_t> data, const std::string& host,
                        ComponentSocketIPFamily ipFamily);
    // Calls the delegate at once, waiting for it when it lives on another queue.
    template <typename Call>
    void callNow(Call&& call);
    void endOfDatagrams();

    template <typename Call>
    void schedule(Call&& call);
    void debugLog(std::string text);

    const std::uint16_t universe_;
    const sACNReceiverSettings settings_;
    dispatch::Queue* delegateQueue_;  // the raw receiver's own queue when made for the merged receiver
    const bool delegateOnOwnQueue_;
    ReceiverEnvironment environment_;
    std::shared_ptr<Delegates> delegates_;
    // Lets parse errors and socket lines skip the delegate queue while nobody reads them.
    std::atomic<bool> hasDebugDelegate_ = false;
    // Declared before everything that posts onto it, so it goes last.
    std::shared_ptr<dispatch::Queue> queue_;

    ReceiverSockets sockets_;
    // Socket id -> true: in the running sampling period; false: waits for the next one.
    std::map<Uuid, bool> socketsSampling_;
    bool isListening_ = false;
    bool sampling_ = false;
    bool sourceLimitExceededNotified_ = false;
    InsertionOrderedMap<Uuid, std::unique_ptr<ReceiverRawSource>> sources_;
    std::unique_ptr<dispatch::Timer> sampleTimer_;
    std::unique_ptr<dispatch::Timer> heartbeatTimer_;
};

}  // namespace pelomar::sacn
