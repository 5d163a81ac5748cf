/*
 * Lets tests run the two sACN engines without a network or real time. Each harness builds an
 * engine on the queues and clock of a ReceiverTestEnvironment and attaches a delegate that stores
 * what it is told. For the hub, a factory hands out fake sockets and keeps track of them: sent
 * packets collect in the factory, and packets a test delivers go through the factory to matching
 * sockets, then by way of the receive queue to the handler. Factory and environment must outlive
 * the sockets and the engine, which the harnesses ensure through member order and their
 * destructors.
 */
#pragma once

// Fakes and harnesses for the two sACN engines: hub sockets that record, a delegate that
// records, and each engine built on hand-drained queues and one manual clock.

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocols/sacn/RecordingSender.h"
#include "protocols/sacn/ReceiverTestSupport.h"
#include "sacn_service/SACNEngine.h"
#include "sacn_service/hub/SACNHub.h"
#include "sacn_service/service/SACNService.h"

namespace pelomar::testing {

using Bytes = std::vector<std::uint8_t>;

class FakeHubSocketFactory;

// Records sends and memberships; holds at most 20 groups, as Linux does by default.
class FakeHubSocket final : public HubSocket {
public:
    // The factory is held by reference and used again in the destructor, so it must outlive every
    // socket it makes.
    explicit FakeHubSocket(FakeHubSocketFactory& factory) : factory_(factory) {}
    ~FakeHubSocket() override;

    Status<net::SocketError> enablePortReuse() override {
        portReuse = true;
        return Ok{};
    }
    Status<net::SocketError> bindToPortOnInterface(std::uint16_t port, std::string_view name) override;
    Status<net::SocketError> bindToPortOnAllInterfaces(std::uint16_t port) override;
    Status<net::SocketError> joinGroupOnInterface(std::string_view group, std::string_view name) override {
        return join(group, std::string(name));
    }
    Status<net::SocketError> joinGroupOnDefaultInterface(std::string_view group) override {
        return join(group, "");
    }
    Status<net::SocketError> leaveGroup(std::string_view group) override {
        // Removes every entry for the group and succeeds even if it was never joined.
        // joinInterfaces is left alone, so after a leave its positions no longer line up with
        // groups.
        std::erase(groups, std::string(group));
        return Ok{};
    }
    Status<net::SocketError> setMulticastInterface(std::string_view name) override {
        multicastInterface = std::string(name);
        return Ok{};
    }
    void send(std::span<const HubDatagram> datagrams, std::uint16_t port) override;
    Status<net::SocketError> startReceiving(dispatch::Queue& queue, ReceiveHandler handler) override {
        queue_ = &queue;
        // Held by shared_ptr so that queued deliveries can refer to the handler weakly and notice
        // when it is gone.
        handler_ = std::make_shared<ReceiveHandler>(std::move(handler));
        return Ok{};
    }
    void close() override {
        closed = true;
        // Dropping the handler turns deliveries that are already queued into no-ops. The port and
        // groups stay readable after closing.
        handler_.reset();
    }

    // Queued like a real arrival of datagrams read together, while the socket receives.
    void deliver(std::vector<Bytes> datagrams) {
        if (!handler_ || closed) return;
        // The closure owns the datagrams, so the spans made from them are valid whenever the queue
        // gets to run it. Locking the weak pointer keeps the handler alive during the call, even
        // if the handler closes the socket.
        queue_->async([handler = std::weak_ptr<ReceiveHandler>(handler_), datagrams = std::move(datagrams)] {
            const std::vector<std::span<const std::uint8_t>> spans(datagrams.begin(), datagrams.end());
            if (auto h = handler.lock()) (*h)(spans);
        });
    }
    bool isReceiving() const { return handler_ != nullptr && !closed; }

    std::optional<std::uint16_t> boundPort;
    std::string boundInterface;  // "" for all interfaces
    std::string multicastInterface;
    bool portReuse = false;
    bool closed = false;
    std::vector<std::string> groups;
    std::vector<std::string> joinInterfaces;  // per join, "" for the default one

private:
    Status<net::SocketError> join(std::string_view group, std::string name);

    FakeHubSocketFactory& factory_;
    dispatch::Queue* queue_ = nullptr;
    std::shared_ptr<ReceiveHandler> handler_;
};

struct SentPacket {
    std::size_t socket = 0;  // index among the sockets made
    std::string group;
    std::uint16_t port = 0;
    Bytes bytes;
};

class FakeHubSocketFactory final : public HubSocketFactory {
public:
    std::unique_ptr<HubSocket> makeSocket() override {
        auto socket = std::make_unique<FakeHubSocket>(*this);
        // The caller owns the socket; the factory keeps only a plain pointer, which the socket's
        // destructor sets to null.
        made.push_back(socket.get());
        return socket;
    }
    std::size_t indexOf(const FakeHubSocket* socket) const {
        // Destroyed sockets leave a null entry behind, so later ones keep their index. An unknown
        // socket gives made.size().
        return static_cast<std::size_t>(std::find(made.begin(), made.end(), socket) - made.begin());
    }
    // The open sockets bound to 5568 that joined the packets' group get them, read together.
    void deliver(const std::vector<Bytes>& packets) {
        // The list must not be empty, and its first packet alone decides the group for all of
        // them.
        const Bytes& first = packets.front();
        // Bytes 113 and 114 hold the universe number, high byte first: 0x01 and 0x02 give 258. The
        // packet must therefore be at least 115 bytes long.
        const std::string group = multicastGroup(static_cast<std::uint16_t>(first[113] << 8 | first[114]));
        for (FakeHubSocket* socket : made) {
            if (socket && socket->boundPort == 5568 &&
                std::find(socket->groups.begin(), socket->groups.end(), group) != socket->groups.end()) {
                socket->deliver(packets);
            }
        }
    }
    void deliver(const Bytes& packet) { deliver(std::vector<Bytes>{packet}); }
    // Empties the record as it returns it, so each call yields only what was sent since the
    // previous one.
    std::vector<SentPacket> takeSent() { return std::exchange(sent, {}); }

    std::vector<FakeHubSocket*> made;  // null once destroyed
    std::vector<SentPacket> sent;
    // Both switches are read at the time of the call and affect every socket of this factory,
    // including those already made.
    bool failBind = false;
    bool failJoin = false;
};

inline FakeHubSocket::~FakeHubSocket() {
    // The entry is replaced rather than erased to keep indices stable. The cast is needed because
    // std::replace takes the old and new value as one type.
    std::replace(factory_.made.begin(), factory_.made.end(), this, static_cast<FakeHubSocket*>(nullptr));
}

inline Status<net::SocketError> FakeHubSocket::bindToPortOnInterface(std::uint16_t port, std::string_view name) {
    // A failed bind leaves boundPort empty, so the factory delivers nothing to a socket that was
    // never bound.
    if (factory_.failBind) return fail(net::SocketError{});
    boundPort = port;
    boundInterface = std::string(name);
    return Ok{};
}

inline Status<net::SocketError> FakeHubSocket::bindToPortOnAllInterfaces(std::uint16_t port) {
    if (factory_.failBind) return fail(net::SocketError{});
    boundPort = port;
    boundInterface.clear();
    return Ok{};
}

inline Status<net::SocketError> FakeHubSocket::join(std::string_view group, std::string name) {
    // The 21st membership fails and records nothing. Joining a group twice is not detected and
    // uses up two of the 20 places.
    if (factory_.failJoin || groups.size() >= 20) {
        return fail(net::SocketError{net::SocketError::Kind::noBufferSpace, std::string(group), 105});
    }
    groups.emplace_back(group);
    joinInterfaces.push_back(std::move(name));
    return Ok{};
}

inline void FakeHubSocket::send(std::span<const HubDatagram> datagrams, std::uint16_t port) {
    if (closed) return;
    for (const HubDatagram& d : datagrams) {
        // The bytes are copied, so the record does not depend on the caller's buffers after the
        // call.
        factory_.sent.push_back({factory_.indexOf(this), *d.group, port, Bytes(d.bytes.begin(), d.bytes.end())});
    }
}

// What the engine told its delegate.
class RecordingEngineDelegate final : public SACNEngineDelegate {
public:
    void receivedLevels(std::uint16_t universe, const SACNLevels& levels) override {
        std::lock_guard lock(mutex);
        received.push_back({universe, levels});
    }
    void terminationFinished(CompletionAction completion) override {
        std::lock_guard lock(mutex);
        // The completion is only recorded, not carried out, so a test can check which one the
        // engine asked for.
        completions.push_back(completion);
    }
    void logError(const std::string& message) override {
        std::lock_guard lock(mutex);
        errors.push_back(message);
    }

    struct Levels {
        std::uint16_t universe;
        SACNLevels levels;
    };
    // The callbacks hold this lock while they append. It is public so that a test can take it when
    // reading the lists directly.
    std::mutex mutex;
    std::vector<Levels> received;
    std::vector<CompletionAction> completions;
    std::vector<std::string> errors;
};

// A hub data packet from another source, built with the hub's own assembler (the golden
// tests pin that one down).
inline Bytes hubPacket(const Uuid& cid, std::uint16_t universe, std::uint8_t priority, const SACNLevels& levels,
                       std::uint8_t sequence = 0, sacn::DMX::STARTCode startCode = sacn::DMX::STARTCode::null) {
    HubPacket packet{};
    assemblePacket(HubTemplates::build(cid, "Other", priority), universe, sequence, false, startCode, levels, packet);
    // Returned as a vector because FakeHubSocketFactory::deliver takes packets in that form.
    return Bytes(packet.begin(), packet.end());
}

inline SACNLevels filledLevels(std::uint8_t level) {
    SACNLevels levels;
    levels.fill(level);
    return levels;
}

// The hub on the manual environment of the receiver tests.
struct HubHarness {
    explicit HubHarness(dispatch::ManualQueue::WorkHere workHere = dispatch::ManualQueue::WorkHere::never) {
        // Set before the hub is built, since the hub gets its queues from this environment.
        environment.workHere = workHere;
        auto env = environment.environment();
        hub = std::make_unique<SACNHub>(SACNHubEnvironment{&environment.clock, env.makeQueue, &sockets});
        hub->setDelegate(delegate);
    }
    ~HubHarness() {
        // The hub goes first, and the drain then runs whatever work is still queued while the
        // clock, sockets and delegate exist.
        hub.reset();
        environment.drain();
    }

    // The hub holds pointers to the clock and the sockets, so those are declared before it and
    // destroyed after it.
    sacn::testing::ReceiverTestEnvironment environment;
    FakeHubSocketFactory sockets;
    std::shared_ptr<RecordingEngineDelegate> delegate = std::make_shared<RecordingEngineDelegate>();
    std::unique_ptr<SACNHub> hub;
};

// The package-based engine on recording senders and fake receive sockets.
struct ServiceHarness {
    explicit ServiceHarness(bool merge = false,
                            dispatch::ManualQueue::WorkHere workHere = dispatch::ManualQueue::WorkHere::never) {
        environment.workHere = workHere;
        auto env = environment.environment();
        SACNService::Settings settings;
        settings.sourceName = "Pelomar";
        // The engine sends under this identifier, which tests can read from the harness to
        // recognise its packets.
        settings.sourceCID = cid;
        settings.mergeInput = merge;
        service = std::make_unique<SACNService>(
            SACNServiceEnvironment{&environment.clock, env.makeQueue, &senders, env.sockets}, settings);
        service->setDelegate(delegate);
    }
    ~ServiceHarness() {
        // Same order as in HubHarness: the engine is destroyed before the queues are drained,
        // while the senders it was given are still alive.
        service.reset();
        environment.drain();
    }

    Uuid cid = sacn::testing::cidNumber(200);
    sacn::testing::ReceiverTestEnvironment environment;
    sacn::testing::RecordingSenderFactory senders;
    std::shared_ptr<RecordingEngineDelegate> delegate = std::make_shared<RecordingEngineDelegate>();
    std::unique_ptr<SACNService> service;
};

}  // namespace pelomar::testing
