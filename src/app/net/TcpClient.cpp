/*
 * Runs one TCP connection, read either by blocking calls with a timeout or by the shared I/O
 * thread, which hands the bytes to a queue. The socket is non-blocking in both modes, and the
 * blocking calls wait with poll. Once startReceiving has armed a wait, onReadable reads and posts
 * chunks, and serving them lets the next wait be armed, so a slow queue slows the peer. Each wait
 * and queued task carries the session number it began with, and closing raises that number, which
 * turns leftovers of the old connection into no-ops.
 */
#include "app/net/TcpClient.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/ip/tcp.hpp>
#pragma GCC diagnostic pop

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/dispatch/Queue.h"
#include "app/net/IoService.h"

namespace pelomar::net {

namespace {

using asio::ip::tcp;
using Kind = TcpError::Kind;
using Clock = std::chrono::steady_clock;

// The most one read can deliver: with 8 reads per wake-up, at most 512 KiB is taken before the
// thread moves on.
constexpr std::size_t kReceiveChunk = 64 * 1024;
// Reads per wake-up before other sockets of the I/O thread get a turn.
constexpr int kReadsPerWake = 8;

// Groups errno values by what a caller can act on and keeps the number itself in `code`, so the
// description can still name the exact cause.
TcpError errorOf(int code) {
    switch (code) {
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
    case EADDRNOTAVAIL:
        return {Kind::unreachable, {}, code};
    case ETIMEDOUT:
        return {Kind::timedOut, {}, code};
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
        return {Kind::closedByPeer, {}, code};
    case EBADF:
    case ENOTCONN:
        return {Kind::notConnected, {}, code};
    default:
        return {Kind::system, {}, code};
    }
}

TcpError errorOf(const std::error_code& ec) {
    return errorOf(ec.value());
}

// 1 ready, 0 timed out, -1 failed (errno set).
int waitFor(int fd, short events, Clock::time_point deadline) {
    // The time left is worked out anew in each round, so signals that interrupt poll do not
    // lengthen the wait.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry{fd, events, 0};
        // Clamped because a negative timeout would make poll wait for ever. Once the deadline has
        // passed, or less than a millisecond is left, poll gets 0 and still reports a socket that
        // is ready now.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        // An error or hang-up on the socket also counts as ready; the caller's next socket call
        // then finds the actual cause.
        return ready > 0 ? 1 : ready;
    }
}

}  // namespace

std::string TcpError::errorDescription() const {
    // Errors raised here without an errno carry code 0 and get no bracketed reason.
    const std::string reason = code != 0 ? std::string(" (") + std::strerror(code) + ")" : std::string();
    switch (kind) {
    case Kind::invalidAddress:
        return "Invalid address \"" + subject + "\".";
    case Kind::unknownHost:
        return "Unknown host \"" + subject + "\".";
    case Kind::notConnected:
        return "The connection is not open.";
    case Kind::alreadyConnected:
        return "The connection is already open.";
    case Kind::alreadyReceiving:
        return "The connection is already receiving.";
    case Kind::unreachable:
        return "The host cannot be reached" + reason + ".";
    case Kind::timedOut:
        return "The connection timed out.";
    case Kind::closedByPeer:
        return "The connection was closed by the peer" + reason + ".";
    case Kind::system:
        return "Socket error " + std::to_string(code) + ": " + std::strerror(code) + ".";
    }
    return {};
}

// Shared because work outlives calls: an armed wait holds a strong reference until its handler has
// run, whereas tasks on the queue hold weak ones and do nothing once the client is gone.
struct TcpClient::Impl : std::enable_shared_from_this<TcpClient::Impl> {
    Impl() : socket(sharedIoContext()) {}

    // Guards the fields below against the I/O thread. Blocking waits run without it: the
    // owner's calls never overlap, and the I/O thread only reads.
    mutable std::mutex mutex;
    tcp::socket socket;
    bool receiving = false;
    bool ended = false;  // the I/O thread saw the stream end
    std::uint64_t session = 0;  // a delivery of an earlier session is dropped
    dispatch::Queue* queue = nullptr;
    // Held through shared pointers so a delivery can take its own reference and call the handler
    // unlocked, even if that handler closes the client and resets this field.
    std::shared_ptr<const DataHandler> onData;
    std::shared_ptr<const ClosedHandler> onClosed;
    std::vector<std::uint8_t> buffer;
    bool armed = false;   // a wait for bytes is under way
    bool held = false;    // the owner asked for no more reads
    int queuedReads = 0;  // handed to the queue and not yet served, this session
    std::string localAddress;  // owner's thread only

    // The precondition of blocking reads and of startReceiving: an open socket whose stream has
    // not ended and which the I/O thread is not reading, as two readers would split the stream
    // between them.
    Status<TcpError> usable() const {
        std::lock_guard lock(mutex);
        if (!socket.is_open() || ended) return fail(TcpError{Kind::notConnected, {}, 0});
        if (receiving) return fail(TcpError{Kind::alreadyReceiving, {}, 0});
        return Ok{};
    }

    void closeSocket() {
        std::lock_guard lock(mutex);
        // A task queued under session 3 finds 4 here and returns without touching the counters,
        // which is why queuedReads can go straight back to 0 below.
        ++session;
        receiving = false;
        ended = false;
        armed = false;
        // A hold does not carry over to the next connection.
        held = false;
        queuedReads = 0;
        queue = nullptr;
        onData.reset();
        onClosed.reset();
        std::error_code ignored;
        if (socket.is_open()) socket.close(ignored);
    }

    // Returns the failure for this address; the socket is left closed after one.
    Status<TcpError> tryConnect(const tcp::endpoint& endpoint, Clock::time_point deadline) {
        {
            std::lock_guard lock(mutex);
            std::error_code ec;
            socket.open(endpoint.protocol(), ec);
            // Makes the connect below return at once with EINPROGRESS, so the wait for it can be
            // bounded by the deadline.
            if (!ec) socket.non_blocking(true, ec);
            if (!ec) socket.set_option(tcp::no_delay(true), ec);
            if (!ec && !localAddress.empty()) {
                const asio::ip::address local = asio::ip::make_address(localAddress, ec);
                // Port 0 lets the system pick the local port; only the address is fixed.
                if (!ec) socket.bind(tcp::endpoint(local, 0), ec);
            }
            if (ec) {
                std::error_code ignored;
                socket.close(ignored);
                return fail(errorOf(ec));
            }
        }
        const int fd = socket.native_handle();
        auto failWith = [this](TcpError error) -> Status<TcpError> {
            closeSocket();
            return fail(std::move(error));
        };
        if (::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0) return Ok{};
        if (errno != EINPROGRESS) return failWith(errorOf(errno));
        const int ready = waitFor(fd, POLLOUT, deadline);
        if (ready == 0) return failWith(TcpError{Kind::timedOut, {}, 0});
        if (ready < 0) return failWith(errorOf(errno));
        // Becoming writable says only that the attempt is over. SO_ERROR tells how it went, with 0
        // meaning connected.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return failWith(errorOf(errno));
        if (error != 0) return failWith(errorOf(error));
        return Ok{};
    }

    // Called with `mutex` held.
    bool mayRead() const { return receiving && !armed && !held && queuedReads < kMaxQueuedReads; }

    // Called with `mutex` held.
    void armReceive() {
        // Set under the lock together with starting the wait, so mayRead never allows a second
        // wait beside this one.
        armed = true;
        socket.async_wait(tcp::socket::wait_read,
                          [self = shared_from_this(), current = session](const std::error_code& ec) {
                              self->onReadable(ec, current);
                          });
    }

    // On the I/O thread.
    void onReadable(const std::error_code& ec, std::uint64_t current) {
        std::lock_guard lock(mutex);
        // Checked before `armed` is cleared, since that flag may already belong to a wait of the
        // next connection.
        if (current != session) return;
        armed = false;
        if (!receiving || ec == asio::error::operation_aborted) return;
        if (ec) return end(errorOf(ec));
        // Stops early when the queue reaches its limit, leaving further bytes in the kernel's
        // buffer.
        for (int round = 0; round < kReadsPerWake && queuedReads < kMaxQueuedReads; ++round) {
            const ssize_t count = ::recv(socket.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (count > 0) {
                // The task gets its own copy because the next round overwrites the buffer.
                postData(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + count));
                continue;
            }
            if (count == 0) return end(TcpError{Kind::closedByPeer, {}, 0});
            if (errno == EINTR) continue;
            // Everything that had arrived is read, so the thread goes back to waiting.
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return end(errorOf(errno));
        }
        // With the queue full or the owner holding, the next wait is armed once a read is
        // served or the hold ends; meanwhile the peer meets a full receive window.
        if (mayRead()) armReceive();
    }

    // Called with `mutex` held. Tasks of one session reach the queue in order; the
    // handlers are called unlocked, so they may write or close.
    void postData(std::vector<std::uint8_t> bytes) {
        // Counted before posting and under the lock, so the task cannot lower the count first.
        ++queuedReads;
        queue->async([weak = weak_from_this(), current = session, bytes = std::move(bytes)] {
            auto self = weak.lock();
            if (!self) return;
            std::shared_ptr<const DataHandler> handler;
            {
                std::lock_guard lock(self->mutex);
                if (current != self->session) return;
                handler = self->onData;
            }
            if (handler && *handler) (*handler)(bytes);
            std::lock_guard lock(self->mutex);
            // Checked again because the handler may have closed or reconnected, and the count
            // would then be the new session's.
            if (current != self->session) return;
            --self->queuedReads;
            // Restarts reading if it had stopped at the queue limit; with a wait already armed
            // this does nothing.
            if (self->mayRead()) self->armReceive();
        });
    }

    // Called with `mutex` held. The socket stays open for the owner to close; its writes
    // may be using it.
    void end(const TcpError& cause) {
        receiving = false;
        // From here isConnected is false and writes are refused, though the descriptor stays open.
        // The session number is left alone, so data posted earlier is still delivered.
        ended = true;
        queue->async([weak = weak_from_this(), current = session, cause] {
            auto self = weak.lock();
            if (!self) return;
            std::shared_ptr<const ClosedHandler> handler;
            {
                std::lock_guard lock(self->mutex);
                if (current != self->session) return;
                // Moved out, so the closed handler runs at most once and what it captured is
                // released after the call.
                handler = std::move(self->onClosed);
                self->onData.reset();
            }
            if (handler && *handler) (*handler)(cause);
        });
    }
};

TcpClient::TcpClient() : impl_(std::make_shared<Impl>()) {}

TcpClient::~TcpClient() {
    close();
}

// Takes ownership of the descriptor whatever happens: after a failure it is closed and the
// returned client is simply not connected.
std::unique_ptr<TcpClient> TcpClient::adopt(int nativeSocket) {
    auto client = std::make_unique<TcpClient>();
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // Asio must be told the protocol of a descriptor it takes over; if the family cannot be read,
    // IPv4 is assumed.
    const bool v6 = ::getsockname(nativeSocket, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
                    local.ss_family == AF_INET6;
    std::lock_guard lock(client->impl_->mutex);
    std::error_code ec;
    client->impl_->socket.assign(v6 ? tcp::v6() : tcp::v4(), nativeSocket, ec);
    if (!ec) client->impl_->socket.non_blocking(true, ec);
    if (!ec) client->impl_->socket.set_option(tcp::no_delay(true), ec);
    if (ec) {
        std::error_code ignored;
        // An open socket object already owns the descriptor and closes it; otherwise assign failed
        // and it has to be closed directly.
        if (client->impl_->socket.is_open()) {
            client->impl_->socket.close(ignored);
        } else {
            ::close(nativeSocket);
        }
    }
    return client;
}

// Only stored here. The text is parsed when a connection is tried, so a malformed address shows up
// as a failed connect.
void TcpClient::setLocalAddress(std::string address) {
    impl_->localAddress = std::move(address);
}

Status<TcpError> TcpClient::connect(std::string_view host, std::uint16_t port, Milliseconds timeout) {
    if (isConnected()) return fail(TcpError{Kind::alreadyConnected, {}, 0});
    // A stream that has ended still has its socket open; closing it here lets the owner reconnect
    // without calling close first.
    close();
    // One deadline covers all addresses. A name lookup is not cut short by it but uses up its
    // time: after a 2 s lookup, a 5 s timeout leaves 3 s for connecting.
    const auto deadline = Clock::now() + timeout;
    std::vector<tcp::endpoint> endpoints;
    std::error_code ec;
    // A numeric address skips the resolver.
    const asio::ip::address numeric = asio::ip::make_address(std::string(host), ec);
    if (!ec) {
        endpoints.emplace_back(numeric, port);
    } else {
        if (host.empty()) return fail(TcpError{Kind::invalidAddress, std::string(host), 0});
        tcp::resolver resolver(sharedIoContext());
        auto results = resolver.resolve(std::string(host), std::to_string(port), tcp::resolver::numeric_service, ec);
        if (ec) return fail(TcpError{Kind::unknownHost, std::string(host), 0});
        for (const auto& entry : results) endpoints.push_back(entry.endpoint());
        if (endpoints.empty()) return fail(TcpError{Kind::unknownHost, std::string(host), 0});
    }
    TcpError last{Kind::timedOut, {}, 0};
    for (const tcp::endpoint& endpoint : endpoints) {
        if (Clock::now() >= deadline) return fail(TcpError{Kind::timedOut, {}, 0});
        auto attempt = impl_->tryConnect(endpoint, deadline);
        if (attempt.ok()) return Ok{};
        last = attempt.error();
        // The common deadline is normally used up by then, so further addresses are not tried.
        // Other failures move on to the next address, and the last one's error is reported.
        if (last.kind == Kind::timedOut) break;
    }
    return fail(std::move(last));
}

bool TcpClient::isConnected() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->socket.is_open() && !impl_->ended;
}

Result<Endpoint, TcpError> TcpClient::localEndpoint() const {
    std::lock_guard lock(impl_->mutex);
    std::error_code ec;
    // Asks only for an open socket, so the local address can still be read after the stream has
    // ended, until close.
    if (!impl_->socket.is_open()) return fail(TcpError{Kind::notConnected, {}, 0});
    const tcp::endpoint local = impl_->socket.local_endpoint(ec);
    if (ec) return fail(errorOf(ec));
    return Endpoint{local.address().to_string(), local.port()};
}

Result<Endpoint, TcpError> TcpClient::remoteEndpoint() const {
    std::lock_guard lock(impl_->mutex);
    std::error_code ec;
    if (!impl_->socket.is_open()) return fail(TcpError{Kind::notConnected, {}, 0});
    const tcp::endpoint remote = impl_->socket.remote_endpoint(ec);
    if (ec) return fail(errorOf(ec));
    return Endpoint{remote.address().to_string(), remote.port()};
}

Result<std::size_t, TcpError> TcpClient::readSome(std::span<std::uint8_t> buffer, Milliseconds timeout) {
    if (auto usable = impl_->usable(); !usable.ok()) return fail(usable.error());
    // Returns before recv, whose 0 for an empty buffer would look like the peer closing.
    if (buffer.empty()) return std::size_t{0};
    const int fd = impl_->socket.native_handle();
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const int ready = waitFor(fd, POLLIN, deadline);
        if (ready == 0) return fail(TcpError{Kind::timedOut, {}, 0});
        if (ready < 0) return fail(errorOf(errno));
        const ssize_t count = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (count > 0) return static_cast<std::size_t>(count);
        if (count == 0) return fail(TcpError{Kind::closedByPeer, {}, 0});
        // Bytes can be gone again after poll reported them; the loop then waits on, against the
        // same deadline.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return fail(errorOf(errno));
    }
}

// The timeout applies to each piece, not to the whole: data arriving in three pieces may take
// nearly three timeouts. After a failure the bytes already read are in the buffer, but their
// number is not reported.
Status<TcpError> TcpClient::readExactly(std::span<std::uint8_t> buffer, Milliseconds timeout) {
    while (!buffer.empty()) {
        auto count = readSome(buffer, timeout);
        if (!count.ok()) return fail(count.error());
        buffer = buffer.subspan(*count);
    }
    return Ok{};
}

// Does not go through usable, so it also works while the I/O thread is receiving. A failure may
// come after part of the bytes was sent, and the caller is not told how many.
Status<TcpError> TcpClient::write(std::span<const std::uint8_t> bytes, Milliseconds timeout) {
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->socket.is_open() || impl_->ended) return fail(TcpError{Kind::notConnected, {}, 0});
    }
    const int fd = impl_->socket.native_handle();
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, reported as closedByPeer,
        // instead of a signal that would end the process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail(errorOf(errno));
        // Reached when the send buffer is full. The timeout starts afresh at each such wait, so a
        // long write may go on as long as the peer keeps taking bytes.
        const int ready = waitFor(fd, POLLOUT, Clock::now() + timeout);
        if (ready == 0) return fail(TcpError{Kind::timedOut, {}, 0});
        if (ready < 0) return fail(errorOf(errno));
    }
    return Ok{};
}

Status<TcpError> TcpClient::startReceiving(dispatch::Queue& queue, DataHandler onData, ClosedHandler onClosed) {
    if (auto usable = impl_->usable(); !usable.ok()) return usable;
    std::lock_guard lock(impl_->mutex);
    impl_->receiving = true;
    // Kept by address, so the queue must outlive the receiving, up to close.
    impl_->queue = &queue;
    impl_->onData = std::make_shared<const DataHandler>(std::move(onData));
    impl_->onClosed = std::make_shared<const ClosedHandler>(std::move(onClosed));
    impl_->buffer.resize(kReceiveChunk);
    impl_->armReceive();
    return Ok{};
}

// A wait already armed is left in place, so after a hold one more wake-up can still deliver up to
// 8 chunks. Releasing the hold arms a wait only if receiving is on, none is armed and the queue
// has room.
void TcpClient::holdReceiving(bool hold) {
    std::lock_guard lock(impl_->mutex);
    impl_->held = hold;
    if (impl_->mayRead()) impl_->armReceive();
}

// May be called repeatedly, and from inside a handler, since handlers run without the lock.
void TcpClient::close() {
    impl_->closeSocket();
}

}  // namespace pelomar::net
