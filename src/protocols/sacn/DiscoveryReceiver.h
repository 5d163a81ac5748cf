#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "app/dispatch/Timer.h"
#include "protocols/sacn/ComponentDebugDelegate.h"
#include "protocols/sacn/ComponentSocketDelegate.h"
#include "protocols/sacn/DatagramReceiver.h"
#include "protocols/sacn/IPMode.h"
#include "protocols/sacn/InsertionOrderedMap.h"
#include "protocols/sacn/RawReceiver.h"
#include "protocols/sacn/ReceiverRecords.h"
#include "protocols/sacn/ReceiverSockets.h"

namespace pelomar::dispatch {
class Queue;
}

namespace pelomar::sacn {

// What the discovery receiver reports, queued on its delegate queue.
class sACNDiscoveryReceiverDelegate {
public:
    virtual ~sACNDiscoveryReceiverDelegate() = default;
    // `interfaceName` is absent for the default socket.
    virtual void discoveryReceiverSocketClosed(const std::optional<std::string>& interfaceName,
                                               const std::string& error) = 0;
    // A source's complete list, when new or changed.
    virtual void discoveryReceiverReceivedSource(const sACNDiscoveryReceiverSource& source) = 0;
    virtual void discoveryReceiverLostSources(const std::vector<Uuid>& sources) = 0;
};

// Listens to universe discovery on one socket per interface, assembles each source's
// universe list from its pages, reports a complete list when it is new or changed, and
// reports sources silent for more than 20 s.
//
// All state lives on its own serial queue, made through the environment; the public
// operations run there synchronously, so not from it. Reports never make that queue wait.
class sACNDiscoveryReceiver final : private ComponentSocketDelegate {
public:
    static constexpr const char* kQueueLabel = "com.ostvale.Veltrane.discoveryReceiverSocketDelegate";
    static constexpr std::chrono::milliseconds kHeartbeatInterval{500};
    static constexpr std::uint64_t kSourceTimeoutMs = 20000;

    // Throws std::invalid_argument when a mode other than ipv4Only gets no interface.
    sACNDiscoveryReceiver(sACNIPMode ipMode, const std::set<std::string>& interfaces, dispatch::Queue& delegateQueue,
                          ReceiverEnvironment environment);
    // Stops listening first.
    ~sACNDiscoveryReceiver() override;
    sACNDiscoveryReceiver(const sACNDiscoveryReceiver&) = delete;
    sACNDiscoveryReceiver& operator=(const sACNDiscoveryReceiver&) = delete;

    bool isListening() const;
    // Stored on the delegate queue: synchronously, or at once when called on it.
    void setDelegate(std::weak_ptr<sACNDiscoveryReceiverDelegate> delegate);
    void setDebugDelegate(std::weak_ptr<sACNComponentDebugDelegate> delegate);

    Status<sACNReceiverStartError> startListening();
    // Forgets every source without a report; the sockets stay for the next start.
    void stopListening();
    // Throws std::invalid_argument when a mode other than ipv4Only gets no interface.
    Status<sACNComponentSocketError> updateInterfaces(const std::set<std::string>& interfaces);

private:
    struct Delegates;

    // ComponentSocketDelegate, on `queue_`.
    void receivedMessage(const Uuid& socket, std::span<const std::uint8_t> data, const std::string& host,
                         std::uint16_t port, ComponentSocketIPFamily ipFamily) override;
    void socketDidClose(const Uuid& socket, const std::optional<std::string>& error) override;
    void socketLog(const Uuid& socket, const std::string& message) override;

    // The rest runs on `queue_`.
    void handleUniverseDiscoveryPage(const Uuid& cid, const std::string& name, int page, int lastPage,
                                     const std::vector<std::uint16_t>& universes);
    Status<sACNComponentSocketError> listen(DatagramReceiver& socket, const std::optional<std::string>& interfaceName);
    std::unique_ptr<DatagramReceiver> makeSocket();
    void heartbeatTick();
    void stopProcedure();
    std::set<std::string> currentInterfaces() const;
    template <typename Call>
    void schedule(Call&& call);

    const sACNIPMode ipMode_;
    dispatch::Queue& delegateQueue_;
    ReceiverEnvironment environment_;
    std::shared_ptr<Delegates> delegates_;
    // Declared before everything that posts onto it, so it goes last.
    std::shared_ptr<dispatch::Queue> queue_;

    ReceiverSockets sockets_;
    bool isListening_ = false;
    InsertionOrderedMap<Uuid, std::unique_ptr<DiscoveryReceiverSource>> sources_;
    std::unique_ptr<dispatch::Timer> heartbeatTimer_;
};

}  // namespace pelomar::sacn
