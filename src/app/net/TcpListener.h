#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "app/base/Result.h"
#include "app/net/Endpoint.h"
#include "app/net/TcpClient.h"

namespace pelomar::dispatch {
class Queue;
}

namespace pelomar::net {

// A listening TCP socket on the shared I/O thread; each accepted connection becomes a
// TcpClient handed to the owner's queue. One owner drives it: listen and close are not
// called concurrently.
class TcpListener {
public:
    // Runs on the queue handed to listen; the connection is the handler's to keep or drop.
    using AcceptHandler = std::function<void(std::unique_ptr<TcpClient> connection, const Endpoint& from)>;

    TcpListener();
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds `address` (a numeric IPv4 or IPv6 address; empty: every IPv4 address) and `port`
    // with address reuse, and accepts until close. The queue must outlive the listening;
    // once close has returned no handler starts.
    Status<TcpError> listen(std::string_view address, std::uint16_t port, dispatch::Queue& queue,
                            AcceptHandler onAccept);
    bool isListening() const;
    Result<Endpoint, TcpError> localEndpoint() const;
    void close();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace pelomar::net
