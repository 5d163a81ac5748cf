/*
 * Accepts TCP connections on the shared I/O thread and hands them to a handler on the owner's
 * queue. listen opens the acceptor and arms one asynchronous accept; its completion posts the new
 * connection to the queue and arms the next. The mutex covers the state that the owner, the I/O
 * thread and the queued tasks share. close raises a session number, by which callbacks and tasks
 * left from an earlier listen recognise that they are stale.
 */
#include "app/net/TcpListener.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/ip/tcp.hpp>
#pragma GCC diagnostic pop

#include <mutex>
#include <string>

#include "app/dispatch/Queue.h"
#include "app/net/IoService.h"

namespace pelomar::net {

namespace {

using asio::ip::tcp;
using TcpErrorKind = TcpError::Kind;

// A port in use, an address not on this machine: the errno value tells them apart.
TcpError listenErrorOf(const std::error_code& ec) {
    return {TcpErrorKind::system, {}, ec.value()};
}

}  // namespace

struct TcpListener::Impl : std::enable_shared_from_this<TcpListener::Impl> {
    Impl() : acceptor(sharedIoContext()) {}

    mutable std::mutex mutex;  // against the I/O thread
    tcp::acceptor acceptor;
    std::uint64_t session = 0;  // an accept of an earlier session is dropped
    dispatch::Queue* queue = nullptr;
    std::shared_ptr<const AcceptHandler> onAccept;

    // With `mutex` held.
    void armAccept() {
        // The callback's strong reference keeps Impl alive until the accept completes, even if the
        // TcpListener is destroyed first.
        acceptor.async_accept([self = shared_from_this(), current = session](const std::error_code& ec,
                                                                            tcp::socket peer) {
            self->accepted(ec, std::move(peer), current);
        });
    }

    // On the I/O thread.
    void accepted(const std::error_code& ec, tcp::socket peer, std::uint64_t current) {
        std::lock_guard lock(mutex);
        // An accept may have succeeded just before close, so the error code alone is not enough.
        // Example: the first listen runs as session 1, close makes it 2, the next listen 3; a late
        // completion carrying 1 returns here and arms no second chain of accepts.
        if (current != session || ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) {
            std::error_code ignored;
            const tcp::endpoint remote = peer.remote_endpoint(ignored);
            Endpoint from{remote.address().to_string(), remote.port()};
            const int fd = peer.release(ignored);
            if (fd >= 0) {
                queue->async([weak = weak_from_this(), current, fd, from = std::move(from)] {
                    // Adopted before the early returns, so the descriptor has an owner on every
                    // path.
                    std::unique_ptr<TcpClient> connection = TcpClient::adopt(fd);
                    auto self = weak.lock();
                    if (!self) return;
                    std::shared_ptr<const AcceptHandler> handler;
                    {
                        std::lock_guard guard(self->mutex);
                        if (current != self->session) return;
                        // The copy keeps the handler alive if close resets onAccept, and lets it
                        // run unlocked, so it may call close itself.
                        handler = self->onAccept;
                    }
                    if (handler && *handler) (*handler)(std::move(connection), from);
                });
            }
        }
        // A failed accept (too many open files, a peer gone before its turn) ends only that
        // connection; listening goes on.
        armAccept();
    }
};

TcpListener::TcpListener() : impl_(std::make_shared<Impl>()) {}

TcpListener::~TcpListener() { close(); }

Status<TcpError> TcpListener::listen(std::string_view address, std::uint16_t port, dispatch::Queue& queue,
                                     AcceptHandler onAccept) {
    // Comes before the lock, which close takes too, and before parsing: even a listen with an
    // invalid address ends the earlier one.
    close();
    std::error_code ec;
    tcp::endpoint endpoint(tcp::v4(), port);
    if (!address.empty()) {
        const asio::ip::address numeric = asio::ip::make_address(std::string(address), ec);
        if (ec) return fail(TcpError{TcpErrorKind::invalidAddress, std::string(address), 0});
        endpoint = tcp::endpoint(numeric, port);
    }
    std::lock_guard lock(impl_->mutex);
    tcp::acceptor& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    // Address reuse must be set before bind to affect it.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(tcp::socket::max_listen_connections, ec);
    if (ec) {
        std::error_code ignored;
        acceptor.close(ignored);
        TcpError error = listenErrorOf(ec);
        error.subject = std::string(address);
        return fail(std::move(error));
    }
    impl_->queue = &queue;
    impl_->onAccept = std::make_shared<const AcceptHandler>(std::move(onAccept));
    impl_->armAccept();
    return Ok{};
}

bool TcpListener::isListening() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->acceptor.is_open();
}

Result<Endpoint, TcpError> TcpListener::localEndpoint() const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->acceptor.is_open()) return fail(TcpError{TcpErrorKind::notConnected, {}, 0});
    std::error_code ec;
    // After a listen on port 0, this gives the port the system chose.
    const tcp::endpoint local = impl_->acceptor.local_endpoint(ec);
    if (ec) return fail(listenErrorOf(ec));
    return Endpoint{local.address().to_string(), local.port()};
}

void TcpListener::close() {
    std::lock_guard lock(impl_->mutex);
    ++impl_->session;
    impl_->queue = nullptr;
    impl_->onAccept.reset();
    std::error_code ignored;
    if (impl_->acceptor.is_open()) impl_->acceptor.close(ignored);
}

}  // namespace pelomar::net
