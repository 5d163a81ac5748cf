#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/base/Result.h"
#include "app/net/Endpoint.h"

namespace pelomar::dispatch {
class Queue;
}

namespace pelomar::net {

// Why a TCP operation failed. A link that ends does so for one of three causes:
// `unreachable` (refused, no route), `timedOut`, `closedByPeer` (end of stream, reset).
struct TcpError {
    enum class Kind {
        invalidAddress,
        unknownHost,
        notConnected,
        alreadyConnected,
        alreadyReceiving,
        unreachable,
        timedOut,
        closedByPeer,
        system,
    };
    Kind kind = Kind::system;
    std::string subject;  // the host text at fault, where there is one
    int code = 0;         // the errno value, where there is one

    std::string errorDescription() const;
    friend bool operator==(const TcpError&, const TcpError&) = default;
};

// A TCP client on the shared I/O thread. One owner drives it from one queue (or thread):
// connect, read, write and close are not called concurrently. Blocking calls wait at most
// their time-out; received bytes can instead be delivered to a queue (startReceiving).
class TcpClient {
public:
    using Milliseconds = std::chrono::milliseconds;
    // Runs on the queue handed to startReceiving; `bytes` is valid during the call only.
    using DataHandler = std::function<void(std::span<const std::uint8_t> bytes)>;
    // Receiving has ended: the peer closed, or the link failed. Runs once, on the queue.
    using ClosedHandler = std::function<void(const TcpError& cause)>;

    TcpClient();
    ~TcpClient();
    // Takes over a connected stream socket (one a TcpListener accepted).
    static std::unique_ptr<TcpClient> adopt(int nativeSocket);
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // `host` is a numeric address or a name; the names' addresses are tried in turn until
    // the time-out has passed.
    Status<TcpError> connect(std::string_view host, std::uint16_t port, Milliseconds timeout);
    bool isConnected() const;
    // The numeric address the next connects send from; empty: the system's choice.
    void setLocalAddress(std::string address);
    Result<Endpoint, TcpError> localEndpoint() const;
    Result<Endpoint, TcpError> remoteEndpoint() const;

    // Waits up to `timeout` for bytes, then returns those that have arrived (at most the
    // buffer's size, at least one).
    Result<std::size_t, TcpError> readSome(std::span<std::uint8_t> buffer, Milliseconds timeout);
    // Fills the buffer; the time-out is for each wait, so a slow but steady stream passes.
    Status<TcpError> readExactly(std::span<std::uint8_t> buffer, Milliseconds timeout);
    // Writes all of it; the time-out is for each wait while the send buffer is full.
    Status<TcpError> write(std::span<const std::uint8_t> bytes, Milliseconds timeout);

    // Hands what arrives to `onData` on `queue`, then `onClosed` once the stream ends. The
    // queue must outlive the receiving; once close has returned no call starts. Blocking
    // reads fail with alreadyReceiving meanwhile. Reading stops while kMaxQueuedReads reads
    // wait on the queue, so a peer that sends faster than the queue works is held back by TCP.
    Status<TcpError> startReceiving(dispatch::Queue& queue, DataHandler onData, ClosedHandler onClosed);
    static constexpr int kMaxQueuedReads = 4;
    // While held, nothing more is read (what is on its way is still handed on); for an owner
    // whose own work is behind. From the owner's queue.
    void holdReceiving(bool hold);

    // Ends the link without a closed-handler call; the client can connect again.
    void close();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace pelomar::net
