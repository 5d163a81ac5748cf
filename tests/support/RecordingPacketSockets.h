/*
 * Stands in for the network under packet senders and receivers, keeping their calls and sends in
 * memory. The factory and its sockets share one state block, whose mutex guards the records, the
 * planned failures and the sockets' own changing fields. Socket calls add to that state; a test
 * drains it with the take methods and pushes datagrams the other way through deliver(). A datagram
 * reaches a socket only after a successful bind and startReceiving, and before it is closed or
 * freed. Failures must be registered before the calls they are to hit.
 */
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dispatch/Queue.h"
#include "engine/PacketSockets.h"

namespace pelomar::test {

// Sockets for the packet receivers and senders that need no network: each call is recorded
// as text, prefixed with the number of the socket it was made on ("0 reuse", "0 bind 7000 on
// lo", "0 bind 7000", "0 join 236.10.10.10 on lo", "0 join 236.10.10.10", "0 leave
// 236.10.10.10", "0 broadcast", "0 receive", "0 close"), sends are kept, and a test hands in
// datagrams through deliver(). A call whose text (without the number) begins with a prefix
// given to failCalls fails; a send to a host named by "send to <host>" there is refused as
// the system refuses one it has no route for. Any thread.
class RecordingPacketSockets final : public PacketSocketFactory {
public:
    using Bytes = std::vector<std::uint8_t>;
    // `socket` is the number that prefixes the same socket's recorded calls; equality lets a test
    // compare whole lists.
    struct Sent {
        std::size_t socket = 0;
        std::string host;
        std::uint16_t port = 0;
        Bytes bytes;
        friend bool operator==(const Sent&, const Sent&) = default;
    };

    std::unique_ptr<PacketSocket> makeSocket() override {
        std::lock_guard lock(state_->mutex);
        // The number is the socket's index in `sockets`. Entries are nulled and not erased, so a
        // number is never used twice.
        auto socket = std::make_unique<Socket>(state_, state_->sockets.size());
        state_->sockets.push_back(socket.get());
        return socket;
    }

    // A prefix stays in force for sockets already made and for later ones.
    void failCalls(std::string prefix) {
        std::lock_guard lock(state_->mutex);
        state_->failures.push_back(std::move(prefix));
    }
    // Empties the record, so each take returns only the calls since the last one. Sends are not
    // among them; they wait in takeSent().
    std::vector<std::string> takeCalls() {
        std::lock_guard lock(state_->mutex);
        return std::exchange(state_->calls, {});
    }
    std::vector<Sent> takeSent() {
        std::lock_guard lock(state_->mutex);
        return std::exchange(state_->sent, {});
    }
    // Counts freed sockets too, since their slots remain.
    std::size_t made() const {
        std::lock_guard lock(state_->mutex);
        return state_->sockets.size();
    }
    // Queued on the receiving queue, like an arrival, for each socket bound to `port` that
    // receives; how many got it.
    std::size_t deliver(std::uint16_t port, const Bytes& bytes) {
        std::lock_guard lock(state_->mutex);
        std::size_t count = 0;
        for (Socket* socket : state_->sockets) {
            // An unbound or closed socket has an empty port, which equals no number. Joined groups
            // play no part: the port alone decides.
            if (!socket || socket->port_ != port || !socket->handler_) continue;
            // The task holds the handler weakly, so a datagram still queued when the socket closes
            // is dropped, though it was counted. While running, the handler is kept alive by `h`,
            // and it runs outside the lock, so it may call back into the socket.
            socket->queue_->async([handler = std::weak_ptr<ReceiveHandler>(socket->handler_), bytes] {
                if (auto h = handler.lock()) (*h)(bytes);
            });
            ++count;
        }
        return count;
    }

private:
    using ReceiveHandler = PacketSocket::ReceiveHandler;
    class Socket;
    struct State {
        mutable std::mutex mutex;
        std::vector<std::string> calls;
        std::vector<Sent> sent;
        std::vector<std::string> failures;
        std::vector<Socket*> sockets;  // null once freed
    };

    class Socket final : public PacketSocket {
    public:
        Socket(std::shared_ptr<State> state, std::size_t number) : state_(std::move(state)), number_(number) {}
        // Clears the slot under the lock so that deliver() can't reach a freed socket. No "close"
        // is recorded here, which lets a test tell an explicit close from mere destruction.
        ~Socket() override {
            std::lock_guard lock(state_->mutex);
            state_->sockets[number_] = nullptr;
        }

        Status<net::SocketError> enablePortReuse() override { return record("reuse"); }
        Status<net::SocketError> bindToPortOnInterface(std::uint16_t port, std::string_view name) override {
            return bind(port, "bind " + std::to_string(port) + " on " + std::string(name));
        }
        Status<net::SocketError> bindToPortOnAllInterfaces(std::uint16_t port) override {
            return bind(port, "bind " + std::to_string(port));
        }
        Status<net::SocketError> joinGroupOnInterface(std::string_view group, std::string_view name) override {
            return record("join " + std::string(group) + " on " + std::string(name));
        }
        Status<net::SocketError> joinGroupOnDefaultInterface(std::string_view group) override {
            return record("join " + std::string(group));
        }
        Status<net::SocketError> leaveGroup(std::string_view group) override {
            return record("leave " + std::string(group));
        }
        Status<net::SocketError> enableBroadcast() override { return record("broadcast"); }
        Status<net::SocketError> sendTo(std::span<const std::uint8_t> bytes, std::string_view host,
                                        std::uint16_t port) override {
            std::lock_guard lock(state_->mutex);
            if (closed_) return fail(net::SocketError{net::SocketError::Kind::notOpen});
            const std::string refusal = "send to " + std::string(host);
            if (std::find(state_->failures.begin(), state_->failures.end(), refusal) != state_->failures.end())
                return fail(net::SocketError{net::SocketError::Kind::system, std::string(host), ENETUNREACH});
            state_->sent.push_back({number_, std::string(host), port, Bytes(bytes.begin(), bytes.end())});
            return Ok{};
        }
        Status<net::SocketError> startReceiving(dispatch::Queue& queue, ReceiveHandler handler) override {
            auto status = record("receive");
            if (!status.ok()) return status;
            std::lock_guard lock(state_->mutex);
            // Only the address is kept, so the queue must outlive its use by deliver().
            queue_ = &queue;
            handler_ = std::make_shared<ReceiveHandler>(std::move(handler));
            return Ok{};
        }
        std::optional<std::uint16_t> localPort() const override {
            std::lock_guard lock(state_->mutex);
            if (closed_) return std::nullopt;
            return port_;
        }
        void close() override {
            (void)record("close");
            // Taken only after record() has released the same mutex, which is not recursive. The
            // socket closes even if "close" was set to fail.
            std::lock_guard lock(state_->mutex);
            closed_ = true;
            port_.reset();
            handler_.reset();
        }

    private:
        friend class RecordingPacketSockets;

        Status<net::SocketError> record(std::string call) {
            std::lock_guard lock(state_->mutex);
            const bool fails = std::any_of(state_->failures.begin(), state_->failures.end(),
                                           [&](const std::string& prefix) { return call.starts_with(prefix); });
            state_->calls.push_back(std::to_string(number_) + " " + call);
            if (fails) return fail(net::SocketError{});
            return Ok{};
        }
        // A failed bind leaves the port as it was. With port 0, socket 3 gets 40003, so sockets
        // bound this way have distinct ports a test can read from localPort().
        Status<net::SocketError> bind(std::uint16_t port, std::string call) {
            auto status = record(std::move(call));
            if (!status.ok()) return status;
            std::lock_guard lock(state_->mutex);
            // Port 0 picks one, as the kernel would.
            port_ = port != 0 ? port : static_cast<std::uint16_t>(40000 + number_);
            return Ok{};
        }

        std::shared_ptr<State> state_;
        const std::size_t number_;
        bool closed_ = false;
        std::optional<std::uint16_t> port_;
        dispatch::Queue* queue_ = nullptr;
        std::shared_ptr<ReceiveHandler> handler_;
    };

    // Shared with each socket, so one that outlives the factory still has a mutex and a slot to
    // clear.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace pelomar::test
