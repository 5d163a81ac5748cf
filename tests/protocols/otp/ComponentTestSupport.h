/*
 * Lets tests run components without real sockets and read back what they did. Sockets come from
 * FakeNetwork::factory; a send is first recorded on the sending socket, then route picks the
 * receivers and queues one delivery for each on wire, and draining wire calls the receiver's
 * delegate. Transcript implements the delegate interfaces and turns their calls into text that a
 * test takes and compares. The components own the sockets while the network holds raw pointers,
 * which each socket's destructor removes. The network must outlive the calls to its factory and
 * the sends, but not the destruction of the sockets.
 */
#pragma once

// Fakes for the OTP components: sockets on an in-process network, and delegates that write
// a transcript. The network hands each datagram to the receiving socket through its own
// manual queue, so a test decides when datagrams arrive.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatch/Clock.h"
#include "app/dispatch/Queue.h"
#include "protocols/otp/ComponentSocket.h"
#include "protocols/otp/OTPComponentDelegates.h"
#include "protocols/otp/OTPComponentRuntime.h"
#include "protocols/otp/OTPConsumer.h"
#include "protocols/otp/OTPLayer.h"
#include "protocols/otp/OTPProducer.h"

namespace pelomar::otp::testing {

// One send as the socket was asked to make it, so host and port are the destination. It is kept
// even when the network then loses the datagram or nobody receives it.
struct SentDatagram {
    Bytes bytes;
    std::string host;
    std::uint16_t port = 0;
};

class FakeNetwork;

// A test sets the fail members before the component acts and reads the counters and attempt lists
// afterwards. Calls and attempts are recorded before a failure is decided, so a refused call shows
// up as well.
class FakeComponentSocket final : public ComponentSocketOps {
public:
    FakeComponentSocket(FakeNetwork& network, ComponentSocketSettings socketSettings, std::string hostAddress,
                        std::uint16_t port)
        : network_(network), settings(std::move(socketSettings)), address(std::move(hostAddress)), boundPort(port) {}
    ~FakeComponentSocket() override;
    FakeComponentSocket(const FakeComponentSocket&) = delete;
    FakeComponentSocket& operator=(const FakeComponentSocket&) = delete;

    ComponentSocketType socketType() const override { return settings.socketType; }
    void setDelegate(std::weak_ptr<ComponentSocketDelegate> d) override { delegate = std::move(d); }

    Status<ComponentSocketError> enablePortReuse() override {
        ++portReuseCalls;
        if (failPortReuse) return fail(ComponentSocketError{ComponentSocketError::Kind::couldNotEnablePortReuse});
        return Ok{};
    }

    // Joins the groups in order and stops at the first that fails, leaving the socket listening
    // with the earlier groups joined. Given a, b, c with b in failJoin, a stays joined, c is not
    // attempted and the error carries b. A group already joined counts as a failure, so listening
    // twice to the same groups needs a close() in between.
    Status<ComponentSocketError> startListening(std::span<const std::string> groups) override {
        ++listenCalls;
        // A failed bind returns before any state changes: no group is attempted and listening
        // keeps its value.
        if (failBind) {
            return fail(ComponentSocketError{ComponentSocketError::Kind::couldNotBind, {},
                                             settings.cid.toString() + ": Could not bind " +
                                                 std::string(rawValue(settings.socketType)) + " socket."});
        }
        // Must come before the loop, because joinMulticastGroup refuses while the socket is not
        // listening.
        listening = true;
        closed = false;
        for (const std::string& group : groups) {
            if (!joinMulticastGroup(group)) return fail(ComponentSocketError{ComponentSocketError::Kind::couldNotJoin, group});
        }
        return Ok{};
    }

    void send(ByteView bytes, const std::string& host, std::uint16_t port) override;

    bool joinMulticastGroup(const std::string& group) override {
        joinAttempts.push_back(group);
        if (!listening || failJoin.contains(group) || joined.contains(group)) return false;
        joined.insert(group);
        return true;
    }

    // A leave that fails through failLeave keeps the membership, so datagrams to that group still
    // reach the socket. Leaving a group that is not joined also fails.
    bool leaveMulticastGroup(const std::string& group) override {
        leaveAttempts.push_back(group);
        if (failLeave.contains(group) || !joined.contains(group)) return false;
        joined.erase(group);
        return true;
    }

    // Clearing the memberships lets a later startListening join the same groups again. The socket
    // stays in the network's list until it is destroyed; route passes over it because listening is
    // false.
    void close() override {
        ++closeCalls;
        closed = true;
        listening = false;
        joined.clear();
    }

    // Hands a datagram to the owner as the socket library would.
    void deliver(const Bytes& bytes, const std::string& host, std::uint16_t port, bool isIPv6) {
        // The locked pointer keeps the delegate alive for the whole call. If the delegate has
        // gone, the datagram is dropped without a trace.
        if (auto target = delegate.lock()) target->receivedMessage(bytes, host, port, isIPv6);
    }

    // A plain reference that send follows, so no send may come after the network is gone. The
    // destructor uses registry_ instead.
    FakeNetwork& network_;
    ComponentSocketSettings settings;
    std::string address;
    std::uint16_t boundPort = 0;
    std::weak_ptr<ComponentSocketDelegate> delegate;
    bool listening = false;
    bool closed = false;
    bool failPortReuse = false;
    bool failBind = false;
    // Groups and hosts are matched as exact text, so a test must write a group just as the
    // component passes it.
    std::set<std::string> failJoin;
    std::set<std::string> failLeave;
    std::set<std::string> joined;
    std::vector<std::string> joinAttempts;
    std::vector<std::string> leaveAttempts;
    std::vector<SentDatagram> sent;
    int portReuseCalls = 0;
    int listenCalls = 0;
    int closeCalls = 0;

private:
    friend class FakeNetwork;
    // Datagrams still on the wire when the socket goes are dropped, as the kernel would.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Weak: a fixture may let its network go before the components that hold its sockets.
    std::weak_ptr<std::vector<FakeComponentSocket*>> registry_;
};

// Routes what components send: a multicast datagram to every listening multicast socket that
// joined the group, a unicast one to the unicast socket of that host and port. Each
// component (by CID) gets the address 127.0.0.<n>; an IPv6 send comes from ::<n>.
class FakeNetwork {
public:
    explicit FakeNetwork(dispatch::Clock& clock) : wire("otp.test.wire", clock) {}

    // The returned function captures this network by pointer and must not be called after it is
    // gone. The queue passed in is not used, since deliveries run on wire.
    ComponentSocketFactory factory() {
        return [this](const ComponentSocketSettings& settings, dispatch::Queue&) -> std::unique_ptr<ComponentSocketOps> {
            const int n = hostNumber(settings.cid);
            const std::uint16_t port =
                settings.socketType == ComponentSocketType::unicast ? static_cast<std::uint16_t>(40000 + n) : 5568;
            auto socket = std::make_unique<FakeComponentSocket>(*this, settings, "127.0.0." + std::to_string(n), port);
            socket->registry_ = sockets_;
            sockets_->push_back(socket.get());
            return socket;
        };
    }

    // Numbers CIDs from 2 in the order they are first seen. For a known CID emplace changes
    // nothing, so a component made again keeps its address and port. Entries are not removed,
    // because the next number comes from the map's size and would otherwise repeat.
    int hostNumber(const Uuid& cid) {
        auto [it, inserted] = hosts_.emplace(cid, static_cast<int>(hosts_.size()) + 2);
        return it->second;
    }

    // Null when no such socket is alive. The component owns the result, so the pointer is good
    // only until the component lets the socket go.
    FakeComponentSocket* socket(const Uuid& cid, ComponentSocketType type) {
        // The newest: a test may make a component again under the same CID.
        for (auto it = sockets_->rbegin(); it != sockets_->rend(); ++it) {
            if ((*it)->settings.cid == cid && (*it)->settings.socketType == type) return *it;
        }
        return nullptr;
    }

    // Receivers are judged by their state at the time of the send. The sender is not excluded: if
    // it has joined the group itself, it gets its own multicast datagram back.
    void route(FakeComponentSocket& from, const Bytes& bytes, const std::string& host, std::uint16_t port) {
        // Asked once per datagram, before receivers are chosen, so a loss hits all of them
        // together.
        if (dropIf && dropIf(from, bytes, host)) return;
        const bool isIPv6 = host.find(':') != std::string::npos;
        const std::string source = isIPv6 ? "::" + std::to_string(hostNumber(from.settings.cid)) : from.address;
        for (FakeComponentSocket* to : *sockets_) {
            if (!to->listening) continue;
            const bool multicast = to->settings.socketType != ComponentSocketType::unicast;
            // Cuts off an IPv6 scope: "::3%en0" becomes "::3". Without a '%', find returns npos
            // and substr keeps the whole host.
            const std::string unscoped = host.substr(0, host.find('%'));
            // A multicast host must equal the joined text, scope included. A unicast host may be
            // the IPv4 address or the IPv6 form of the same number, and the port must match in
            // both cases.
            const bool reaches = multicast ? to->joined.contains(host) && port == 5568
                                           : to->boundPort == port &&
                                                 (host == to->address ||
                                                  unscoped == "::" + std::to_string(hostNumber(to->settings.cid)));
            if (!reaches) continue;
            // The bytes and source are copied because the sender may be gone when wire is drained.
            // The receiver is a raw pointer, so the weak alive flag must be tested before it is
            // touched.
            wire.async([to, alive = std::weak_ptr<bool>(to->alive_), bytes, source, sourcePort = from.boundPort, isIPv6] {
                if (alive.lock()) to->deliver(bytes, source, sourcePort, isIPv6);
            });
        }
    }

    dispatch::ManualQueue wire;
    // Returns true for a datagram that is to be lost.
    std::function<bool(const FakeComponentSocket& from, const Bytes& bytes, const std::string& host)> dropIf;

private:
    // The live sockets the factory made, oldest first; each leaves when its owner lets it go.
    std::shared_ptr<std::vector<FakeComponentSocket*>> sockets_ = std::make_shared<std::vector<FakeComponentSocket*>>();
    std::map<Uuid, int> hosts_;
};

inline FakeComponentSocket::~FakeComponentSocket() {
    // Removes this socket so that route and socket() do not meet a dangling pointer.
    if (auto registry = registry_.lock()) std::erase(*registry, this);
}

inline void FakeComponentSocket::send(ByteView bytes, const std::string& host, std::uint16_t port) {
    Bytes copy(bytes.begin(), bytes.end());
    // Recorded before routing, so a datagram that dropIf discards still appears in sent.
    sent.push_back({copy, host, port});
    network_.route(*this, copy, host, port);
}

// Writes every delegate call as one line.
class Transcript final : public OTPConsumerDelegate,
                         public OTPProducerDelegate,
                         public OTPComponentProtocolErrorDelegate,
                         public OTPComponentDebugDelegate {
public:
    // The list is the complete new state, so current is emptied first. When an address occurs more
    // than once, its last point stays in current, while lastPoints keeps the list as delivered.
    void replaceAllPoints(const std::vector<OTPPoint>& p) override {
        add("replaceAllPoints " + addresses(p));
        lastPoints = p;
        current.clear();
        for (const auto& point : p) current.insert_or_assign(point.address, point);
    }
    // Only adds or overwrites: a point missing from the list stays in current, and lastPoints
    // holds just this call's points.
    void changedPoints(const std::vector<OTPPoint>& p) override {
        add("changedPoints " + addresses(p));
        lastPoints = p;
        for (const auto& point : p) current.insert_or_assign(point.address, point);
    }
    void producerStatusChanged(const OTPProducerStatus& s) override {
        add("producer " + s.name + " " + std::string(rawText(s.state)) + " " + std::string(text(s.ipMode)) + " " +
            join(s.ipAddresses) + " errors " + std::to_string(s.sequenceErrors));
        producerStatuses.push_back(s);
    }
    void discoveredSystemNumbers(const std::vector<std::uint8_t>& numbers) override {
        std::vector<std::string> texts;
        for (auto n : numbers) texts.push_back(std::to_string(n));
        add("discoveredSystemNumbers " + join(texts));
    }
    void consumerStatusChanged(const OTPConsumerStatus& s) override {
        add("consumer " + s.name + " " + std::string(rawText(s.state)) + " " + std::string(text(s.ipMode)) + " " +
            join(s.ipAddresses) + " errors " + std::to_string(s.sequenceErrors) + " modules " +
            join(s.supportedModuleIdentifiers));
    }
    void layerError(const std::string& t) override { add("layerError " + t); }
    void socketError(const std::string& t) override { add("socketError " + t); }
    void unknownError(const std::string& t) override { add("unknownError " + t); }
    void debugLog(const std::string& t) override {
        // Debug texts go to lists of their own, so they do not appear among the lines that take()
        // returns.
        std::lock_guard lock(mutex_);
        debugLines.push_back(t);
    }
    void debugSocketLog(const std::string& t) override {
        std::lock_guard lock(mutex_);
        socketLines.push_back(t);
    }

    // The lines since the last take.
    std::vector<std::string> take() {
        // Swapping under the lock empties the list and returns it in one step, so a line added
        // meanwhile is neither lost nor returned twice.
        std::lock_guard lock(mutex_);
        std::vector<std::string> result;
        result.swap(lines);
        return result;
    }
    // The socket texts that contain `part`.
    std::size_t countSocketLines(const std::string& part) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(socketLines.begin(), socketLines.end(), [&](const auto& line) {
            return line.find(part) != std::string::npos;
        }));
    }
    // True when a line begins with the text. Lines already removed by takeDebug are no longer
    // found.
    bool hasDebugLine(const std::string& start) {
        std::lock_guard lock(mutex_);
        return std::any_of(debugLines.begin(), debugLines.end(),
                           [&](const auto& line) { return line.rfind(start, 0) == 0; });
    }
    std::vector<std::string> takeDebug() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> result;
        result.swap(debugLines);
        return result;
    }

    // An empty list gives "-", so the field still shows in a transcript line; {"1", "2"} gives
    // "1,2".
    static std::string join(const std::vector<std::string>& texts) {
        std::string out;
        for (const auto& t : texts) out += (out.empty() ? "" : ",") + t;
        return out.empty() ? "-" : out;
    }
    static std::string addresses(const std::vector<OTPPoint>& points) {
        std::vector<std::string> texts;
        for (const auto& p : points) texts.push_back(p.address.description());
        return join(texts);
    }

    std::vector<OTPPoint> lastPoints;
    // The points as the delegate calls so far leave them.
    std::map<OTPAddress, OTPPoint> current;
    std::vector<OTPProducerStatus> producerStatuses;
    std::vector<std::string> debugLines;
    std::vector<std::string> socketLines;

private:
    // Takes mutex_ itself, which is not recursive, so the caller must not hold it.
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> lines;
};

// The ids differ in their last byte alone, so the same argument gives the same id in every test.
inline Uuid uuidOf(std::uint8_t last) {
    Uuid::Bytes bytes{};
    bytes[0] = 0xA0;
    bytes[15] = last;
    return Uuid(bytes);
}

// The OTP layer of a datagram a component sent.
inline OTPLayer layerOf(const Bytes& datagram) {
    auto layer = parseOTPLayer(datagram);
    // A datagram that does not parse yields a default layer rather than a failure, so a test has
    // to check a field that the default would not satisfy.
    if (!layer.ok()) return {};
    return *layer;
}

}  // namespace pelomar::otp::testing
