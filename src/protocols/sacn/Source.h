#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "app/dispatch/Timer.h"
#include "protocols/sacn/ComponentDebugDelegate.h"
#include "protocols/sacn/ComponentSocketDelegate.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/DatagramSender.h"
#include "protocols/sacn/IPMode.h"
#include "protocols/sacn/SourceUniverse.h"

namespace pelomar::dispatch {
class Queue;
}

namespace pelomar::sacn {

// The label a creator gives the source's own serial queue.
inline constexpr std::string_view kSourceQueueLabel = "com.ostvale.Veltrane.sourceSocketDelegate";

// Told, on the delegate queue, of socket failures and of the start and end of
// transmission. Held weakly.
class sACNSourceDelegate {
public:
    virtual ~sACNSourceDelegate() = default;
    // `interfaceName` is absent for the default socket.
    virtual void sourceSocketClosed(const Uuid& source, const std::optional<std::string>& interfaceName,
                                    const std::string& error) = 0;
    virtual void sourceTransmissionStarted() = 0;
    virtual void sourceTransmissionEnded() = 0;
};

struct SourceSettings {
    std::optional<std::string> name;  // absent: the host's name
    Uuid cid;
    sACNIPMode ipMode = sACNIPMode::ipv4Only;
    std::set<std::string> interfaces;  // empty: one socket on the default interface
    std::uint8_t priority = 100;
};

using sACNSourceStartError = std::variant<sACNSourceValidationError, sACNComponentSocketError>;
std::string errorDescription(const sACNSourceStartError& error);

// An E1.31 transmitter: one CID, any number of universes, one transmit socket per
// interface. Levels go out at 44 Hz with keep-alives, per-address priorities with START
// code 0xDD, three termination packets for a universe that stops, and universe discovery
// every 10 s.
//
// All state lives on `queue` (serial); the public operations run there synchronously, so
// they must not be called from it. The level and priority updates are the exception: they
// store under a lock on the caller's thread, and the next tick sends what they stored, so
// a caller updating every frame never waits for the queue. Delegate calls are queued on
// `delegateQueue`.
class sACNSource final : private ComponentSocketDelegate {
public:
    static constexpr dispatch::Duration kDataTransmitInterval{22'727'272};  // 1/44 s
    static constexpr dispatch::Duration kUniverseDiscoveryInterval = std::chrono::seconds(10);
    // A data packet sent by transmitChanges() and any other data packet of its universe are
    // never closer than one tick: no universe goes out faster than DMX512 refreshes.
    static constexpr dispatch::Duration kMinimumSpacing = kDataTransmitInterval;

    // Throws std::invalid_argument when a mode other than ipv4Only gets no interface.
    sACNSource(dispatch::Queue& queue, dispatch::Queue& delegateQueue, DatagramSenderFactory& sockets,
               SourceSettings settings);
    // Stops at once: no tick runs afterwards and no termination packets go out.
    ~sACNSource() override;
    sACNSource(const sACNSource&) = delete;
    sACNSource& operator=(const sACNSource&) = delete;

    // Both run synchronously on the delegate queue, so not from it.
    void setDelegate(std::weak_ptr<sACNSourceDelegate> delegate);
    void setDebugDelegate(std::weak_ptr<sACNComponentDebugDelegate> delegate);

    const Uuid& cid() const { return cid_; }
    bool isListening() const;
    bool shouldOutput() const;
    std::vector<std::uint16_t> universeNumbers() const;

    void setShouldOutput(bool shouldOutput);
    Status<sACNSourceStartError> startOutput(bool shouldOutput);
    // The universes send their termination packets; then the data timer stops and the
    // sockets close.
    void stopOutput();
    // Throws std::invalid_argument when a mode other than ipv4Only gets no interface.
    Status<sACNComponentSocketError> updateInterfaces(const std::set<std::string>& interfaces);

    Status<sACNSourceValidationError> addUniverse(const sACNSourceUniverse& universe);
    Status<sACNSourceValidationError> removeUniverse(std::uint16_t number);
    Status<sACNSourceValidationError> updateUniverse(const sACNSourceUniverse& universe);
    Status<sACNSourceValidationError> updateLevels(std::span<const std::uint8_t> levels, std::uint16_t universe);
    Status<sACNSourceValidationError> updatePriorities(const std::optional<std::vector<std::uint8_t>>& priorities,
                                                       std::uint16_t universe);
    Status<sACNSourceValidationError> updateLevel(std::uint8_t level, std::optional<std::uint8_t> priority,
                                                  std::size_t slot, std::uint16_t universe);
    Status<sACNSourceValidationError> updatePriority(std::size_t slot, std::uint16_t universe, std::uint8_t priority);
    void updateName(const std::string& name);
    void updatePriority(std::uint8_t priority);

    // One transmit cycle, as the data timer runs it 44 times a second.
    void tick();
    // Sends, now rather than at the next tick, the data packet (and a pending priority
    // packet) of every universe whose levels or priorities changed since its last data
    // packet; it counts as the first of the change's dirty packets. The keep-alive cycle
    // and unchanged universes are left to the tick. Runs on the calling thread while the
    // queue is idle (as a task of it), else as the queue's next task; either way it waits
    // for nothing, so it may be called from another queue's task.
    void transmitChanges();

private:
    struct Delegates;
    struct Packet {
        // The bytes are left unset: appendPacket writes every one of them.
        Packet() {}
        // On the queue, where the universes stay put while a tick's packets go out.
        const SourceUniverse* universe = nullptr;
        std::array<std::uint8_t, kDataPacketLength> bytes;
    };

    // ComponentSocketDelegate, on `queue_`.
    void receivedMessage(const Uuid& socket, std::span<const std::uint8_t> data, const std::string& host,
                         std::uint16_t port, ComponentSocketIPFamily ipFamily) override;
    void socketDidClose(const Uuid& socket, const std::optional<std::string>& error) override;
    void socketLog(const Uuid& socket, const std::string& message) override;
    // Without a debug delegate nobody reads the per-datagram lines, so a tick builds none.
    bool wantsSocketLog() const override { return hasDebugDelegate_; }

    // The rest runs on `queue_`.
    void transmitTick();
    void transmitChangesOnQueue();
    void sendUniverseDiscovery();
    void rebuildUniverseDiscoveryMessages();
    void finishStop();
    void dropRetiredSockets();
    Status<sACNComponentSocketError> startSocket(const std::string& name, DatagramSender& socket);
    void addSocket(const std::string& name);
    void retireSockets(const std::vector<std::string>& names);
    std::set<std::string> currentInterfaces() const;
    SourceUniverse* findUniverse(std::uint16_t number);
    // After any change of universes_.
    void indexUniverses();
    // Callers update universes in ascending order: the next one's lines are asked for
    // while the one just found is updated.
    void prefetchUniverseAfter() const;
    template <typename Update>
    Status<sACNSourceValidationError> withUpdatableUniverse(std::uint16_t number, Update&& update);
    // Appends a copy of one of the universe's packets, stamped with its sequence number.
    void appendPacket(std::vector<Packet>& list, const SourceUniverse& universe, const SourceUniverse::Packet& bytes,
                      std::uint8_t options) const;
    // The universe's priorities around its levels packet (see PriorityHandover): ahead of it
    // only where a slot loses priority (whether any went), after it the rest.
    bool appendPrioritiesAhead(std::vector<Packet>& list, SourceUniverse& universe);
    void appendPrioritiesAfter(std::vector<Packet>& list, SourceUniverse& universe, bool keepAlive);
    void appendPriorities(std::vector<Packet>& list, SourceUniverse& universe, const PriorityHandover::Values& values);
    void sendTo(DatagramSender& socket, const std::vector<Packet>& packets);
    void sendLists();
    void notifyTransmissionStarted();
    void notifyTransmissionEnded();
    void debugLog(std::string text);
    // Runs `work` on the queue, holding the state lock.
    template <typename F>
    auto locked(F&& work) const {
        return queue_.sync([&] {
            std::lock_guard lock(stateMutex_);
            return work();
        });
    }

    dispatch::Queue& queue_;
    // Guards the universes and the flags the updates read; taken on the queue by every
    // operation and the tick (not while it sends), and by the updates on their callers'
    // threads. Never held while waiting for a queue.
    mutable std::mutex stateMutex_;
    dispatch::Queue& delegateQueue_;
    DatagramSenderFactory& socketFactory_;
    const sACNIPMode ipMode_;
    const Uuid cid_;
    std::shared_ptr<Delegates> delegates_;
    // Lets the per-packet socket lines skip the delegate queue while nobody reads them.
    std::atomic<bool> hasDebugDelegate_ = false;

    // Interface name -> socket; "" is the default socket.
    std::map<std::string, std::unique_ptr<DatagramSender>> sockets_;
    // Sockets that get the termination copies; true: dropped once those are out.
    std::map<std::string, bool> socketsShouldTerminate_;
    bool isListening_ = false;
    bool shouldOutput_ = false;
    std::optional<bool> delegateTransmissionState_;
    std::string name_;
    std::vector<std::uint8_t> nameData_;
    std::uint8_t priority_;
    bool shouldTerminate_ = false;
    std::vector<std::uint16_t> universeNumbers_;  // ascending
    std::vector<SourceUniverse> universes_;        // in order of addition
    // Each universe's number and place in universes_, by number: callers update one
    // universe at a time, hundreds a pass.
    std::vector<std::pair<std::uint16_t, std::size_t>> positions_;
    std::size_t lastFound_ = 0;  // in positions_, under the state lock
    std::vector<std::uint8_t> rootLayer_;
    std::vector<std::vector<std::uint8_t>> universeDiscoveryMessages_;
    // A send's packets and what sendTo hands the sockets, on the queue; kept from one send
    // to the next so a tick allocates nothing.
    std::vector<SourceUniverse*> tickActive_;
    std::vector<SourceUniverse*> tickRetired_;
    std::vector<Packet> dataList_;
    std::vector<Packet> terminationList_;
    std::vector<DatagramSender::Message> messages_;
    dispatch::Timer dataTransmitTimer_;
    dispatch::Timer universeDiscoveryTimer_;
};

}  // namespace pelomar::sacn
