#pragma once

// Fakes and helpers for the receiving components: receive sockets the test feeds by hand,
// an environment of hand-drained queues on one manual clock, and packet builders.

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/Uuid.h"
#include "app/dispatch/Clock.h"
#include "app/dispatch/Queue.h"
#include "protocols/sacn/ByteFields.h"
#include "protocols/sacn/DMPLayer.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/DatagramReceiver.h"
#include "protocols/sacn/RootLayer.h"
#include "protocols/sacn/UniverseDiscoveryLayer.h"

namespace pelomar::sacn::testing {

using namespace std::chrono_literals;

inline Uuid cidNumber(std::uint8_t n) {
    Uuid::Bytes bytes{};
    bytes[0] = 0x5A;
    bytes[15] = n;
    return Uuid(bytes);
}

class FakeReceiveSocketFactory;

// A receive socket that never touches the network: it records what its owner asks and
// delivers what the test hands it, on the owner's queue, while it listens.
class FakeReceiveSocket final : public DatagramReceiver {
public:
    FakeReceiveSocket(FakeReceiveSocketFactory& factory, sACNIPMode ipMode, std::uint16_t port,
                      dispatch::Queue& delegateQueue, ComponentSocketDelegate& delegate);
    ~FakeReceiveSocket() override;

    const Uuid& id() const override { return id_; }
    Status<sACNComponentSocketError> enableReusePort() override {
        reusePort = true;
        return Ok{};
    }
    Status<sACNComponentSocketError> startListening(const std::optional<std::string>& interfaceName) override {
        if (startFailure) return fail(*startFailure);
        interface = interfaceName;
        listening = true;
        ++starts;
        return Ok{};
    }
    Status<sACNComponentSocketError> join(const std::string& group) override {
        if (joinFailure) return fail(sACNComponentSocketError{sACNComponentSocketError::Kind::couldNotJoin, group, {}});
        joined.push_back(group);
        return Ok{};
    }
    void stopListening() override {
        listening = false;
        joined.clear();
    }

    // Queued on the owner's queue like a real arrival; a socket that does not listen, or is
    // gone by the time the queue runs, delivers nothing.
    void deliver(std::vector<std::uint8_t> bytes, std::string host = "127.0.0.1",
                 ComponentSocketIPFamily family = ComponentSocketIPFamily::IPv4) {
        if (!listening) return;
        queue_.async([alive = std::weak_ptr<bool>(alive_), this, bytes = std::move(bytes), host, family] {
            if (alive.lock()) delegate_.receivedMessage(id_, bytes, host, 5568, family);
        });
    }
    // Datagrams read together by one receive call, handed over in one task.
    void deliverBatch(std::vector<std::vector<std::uint8_t>> batch, std::string host = "127.0.0.1") {
        if (!listening) return;
        queue_.async([alive = std::weak_ptr<bool>(alive_), this, batch = std::move(batch), host] {
            if (!alive.lock()) return;
            std::vector<ComponentSocketMessage> messages;
            for (const auto& bytes : batch) messages.push_back({bytes, &host, 5568, ComponentSocketIPFamily::IPv4});
            delegate_.receivedMessages(id_, messages);
        });
    }
    void closeWithError(std::string error) {
        listening = false;
        queue_.async([alive = std::weak_ptr<bool>(alive_), this, error] {
            if (alive.lock()) delegate_.socketDidClose(id_, error);
        });
    }
    void log(std::string text) {
        queue_.async([alive = std::weak_ptr<bool>(alive_), this, text] {
            if (alive.lock()) delegate_.socketLog(id_, text);
        });
    }

    sACNIPMode ipMode;
    std::uint16_t port;
    bool reusePort = false;
    bool listening = false;
    int starts = 0;
    std::optional<std::string> interface;
    std::vector<std::string> joined;
    std::optional<sACNComponentSocketError> startFailure;
    bool joinFailure = false;

private:
    FakeReceiveSocketFactory& factory_;
    Uuid id_ = Uuid::generate();
    dispatch::Queue& queue_;
    ComponentSocketDelegate& delegate_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class FakeReceiveSocketFactory final : public DatagramReceiverFactory {
public:
    std::unique_ptr<DatagramReceiver> makeReceiveSocket(sACNIPMode ipMode, std::uint16_t port,
                                                        dispatch::Queue& delegateQueue,
                                                        ComponentSocketDelegate& delegate) override {
        auto socket = std::make_unique<FakeReceiveSocket>(*this, ipMode, port, delegateQueue, delegate);
        if (failJoins) socket->joinFailure = true;
        ++made;
        return socket;
    }

    // The live sockets, oldest first.
    const std::vector<FakeReceiveSocket*>& live() const { return live_; }
    // The live socket started on the interface (none: the default one).
    FakeReceiveSocket* on(const std::optional<std::string>& interfaceName) const {
        for (FakeReceiveSocket* socket : live_) {
            if (socket->listening && socket->interface == interfaceName) return socket;
        }
        return nullptr;
    }
    // Every listening socket gets the datagram, as every member of the group would.
    void deliverToAll(const std::vector<std::uint8_t>& bytes, const std::string& host = "127.0.0.1") {
        for (FakeReceiveSocket* socket : live_) socket->deliver(bytes, host);
    }

    int made = 0;
    bool failJoins = false;

private:
    friend class FakeReceiveSocket;
    std::vector<FakeReceiveSocket*> live_;
};

inline FakeReceiveSocket::FakeReceiveSocket(FakeReceiveSocketFactory& factory, sACNIPMode mode,
                                            std::uint16_t boundPort, dispatch::Queue& delegateQueue,
                                            ComponentSocketDelegate& delegate)
    : ipMode(mode), port(boundPort), factory_(factory), queue_(delegateQueue), delegate_(delegate) {
    factory_.live_.push_back(this);
}

inline FakeReceiveSocket::~FakeReceiveSocket() {
    std::erase(factory_.live_, this);
}

// Virtual time for receivers: one manual clock, a hand-drained delegate queue, and every
// queue a component makes, drained in turn until all are idle.
class ReceiverTestEnvironment {
public:
    // The fake sockets unless the test hands in others (the real ones, for interop).
    ReceiverEnvironment environment(DatagramReceiverFactory* socketFactory = nullptr) {
        return {[this](const std::string& label) {
                    auto queue = std::make_shared<dispatch::ManualQueue>(label, clock, workHere);
                    queues_.push_back(queue);
                    labels.push_back(label);
                    return queue;
                },
                socketFactory ? socketFactory : &sockets};
    }

    void drain() {
        bool ran = true;
        while (ran) {
            ran = delegateQueue.drain() > 0;
            for (std::size_t i = 0; i < queues_.size(); ++i) {
                if (auto queue = queues_[i].lock()) ran = queue->drain() > 0 || ran;
            }
        }
    }

    // Moves time on, running each timer at its own deadline with every queue drained first.
    void runFor(dispatch::Duration duration) {
        const dispatch::TimePoint deadline = clock.now() + duration;
        for (;;) {
            drain();
            auto next = clock.nextDeadline();
            if (!next || *next > deadline) break;
            clock.advanceTo(*next);
        }
        clock.advanceTo(deadline);
        drain();
    }

    // Milliseconds since the environment was made.
    long long elapsedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start_).count();
    }

    dispatch::ManualClock clock;
    dispatch::ManualQueue delegateQueue{"delegate", clock};
    // For the queues made from now on: whether they run idle work on the caller, as the
    // program's do.
    dispatch::ManualQueue::WorkHere workHere = dispatch::ManualQueue::WorkHere::never;
    FakeReceiveSocketFactory sockets;
    std::vector<std::string> labels;

private:
    dispatch::TimePoint start_ = clock.now();
    std::vector<std::weak_ptr<dispatch::ManualQueue>> queues_;
};

struct PacketFields {
    Uuid cid;
    std::uint16_t universe = 7;
    std::uint8_t sequence = 0;
    std::uint8_t priority = 100;
    std::uint8_t options = 0;
    DMX::STARTCode startCode = DMX::STARTCode::null;
    std::vector<std::uint8_t> values = std::vector<std::uint8_t>(512, 0);
    std::string name = "Desk";
};

// A data packet built with the package's own builders; fewer than 512 values get their
// three length fields and the value count rewritten.
inline std::vector<std::uint8_t> dataPacket(const PacketFields& fields) {
    std::vector<std::uint8_t> full(512, 0);
    std::copy_n(fields.values.begin(), std::min<std::size_t>(fields.values.size(), 512), full.begin());
    auto bytes = buildRootLayer(RootLayer::Vector::data, fields.cid);
    auto framing = buildDataFramingLayer(paddedStringData(fields.name, kSourceNameFieldLength), fields.priority,
                                         fields.universe);
    auto dmp = buildDMPLayer(fields.startCode, full);
    bytes.insert(bytes.end(), framing.begin(), framing.end());
    bytes.insert(bytes.end(), dmp.begin(), dmp.end());
    bytes[kDataPacketSequenceNumberOffset] = fields.sequence;
    bytes[kDataPacketOptionsOffset] = fields.options;
    if (fields.values.size() != 512) {
        bytes.resize(kDataPacketLength - 512 + fields.values.size());
        writeFlagsAndLength(bytes, kRootFlagsAndLengthOffset, bytes.size() - kRootFlagsAndLengthOffset);
        writeFlagsAndLength(bytes, kRootLayerLength, bytes.size() - kRootLayerLength);
        const std::size_t dmpStart = kRootLayerLength + kDataFramingLayerLength;
        writeFlagsAndLength(bytes, dmpStart, bytes.size() - dmpStart);
        writeUInt16(bytes, dmpStart + kDMPPropertyValueCountOffset,
                    static_cast<std::uint16_t>(fields.values.size() + 1));
    }
    return bytes;
}

// One source on the wire: its own sequence counter, packets as it would send them.
struct TestSource {
    explicit TestSource(std::uint8_t n, std::uint16_t universeNumber = 7)
        : cid(cidNumber(n)), universe(universeNumber) {}

    std::vector<std::uint8_t> levels(std::vector<std::uint8_t> values, std::uint8_t options = 0) {
        return next(DMX::STARTCode::null, std::move(values), options);
    }
    std::vector<std::uint8_t> levels(std::uint8_t all = 0, std::uint8_t options = 0) {
        return levels(std::vector<std::uint8_t>(512, all), options);
    }
    std::vector<std::uint8_t> priorities(std::vector<std::uint8_t> values) {
        return next(DMX::STARTCode::perAddressPriority, std::move(values), 0);
    }
    std::vector<std::uint8_t> priorities(std::uint8_t all) { return priorities(std::vector<std::uint8_t>(512, all)); }
    std::vector<std::uint8_t> next(DMX::STARTCode code, std::vector<std::uint8_t> values, std::uint8_t options) {
        return dataPacket({cid, universe, sequence++, priority, options, code, std::move(values), name});
    }

    Uuid cid;
    std::uint16_t universe;
    std::uint8_t sequence = 0;
    std::uint8_t priority = 100;
    std::string name = "Desk";
};

// A universe discovery packet: root layer, discovery framing layer and one page.
inline std::vector<std::uint8_t> discoveryPacket(const Uuid& cid, const std::string& name, std::uint8_t page,
                                                 std::uint8_t lastPage, const std::vector<std::uint16_t>& universes) {
    auto bytes = buildRootLayer(RootLayer::Vector::extended, cid);
    auto framing = buildUniverseDiscoveryFramingLayer(paddedStringData(name, kSourceNameFieldLength));
    auto layer = buildUniverseDiscoveryLayer(page, lastPage, universes);
    bytes.insert(bytes.end(), framing.begin(), framing.end());
    bytes.insert(bytes.end(), layer.begin(), layer.end());
    writeFlagsAndLength(bytes, kRootLayerLength, kUniverseDiscoveryFramingLayerLength + layer.size());
    writeFlagsAndLength(bytes, kRootFlagsAndLengthOffset, bytes.size() - kRootFlagsAndLengthOffset);
    return bytes;
}

}  // namespace pelomar::sacn::testing
