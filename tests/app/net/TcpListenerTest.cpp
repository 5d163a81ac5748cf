/*
 * Exercises TcpListener over real loopback connections. A test listens on a port, connects a
 * TcpClient to it, then drains a ManualQueue on its own thread, which runs the accept handler and
 * fills the list of accepted connections. A check on that list therefore has to follow a drain.
 * The tests cover bytes in both directions, repeated accepts, the state after closing, and listens
 * that are refused.
 */
#include "app/net/TcpListener.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch/Queue.h"

namespace pelomar::net {
namespace {

using namespace std::chrono_literals;

constexpr auto kAcceptDeadline = std::chrono::seconds(5);

// Drains `queue` until `done` holds or the deadline has passed.
template <typename Done>
bool drainListenerUntil(dispatch::ManualQueue& queue, Done done) {
    const auto until = std::chrono::steady_clock::now() + kAcceptDeadline;
    while (!done()) {
        // Looked at after `done` has failed, so a condition that already holds succeeds however
        // late it is.
        if (std::chrono::steady_clock::now() > until) return false;
        // Sleeps when the drain ran nothing; after a task has run, the condition is tested again
        // at once.
        if (queue.drain() == 0) std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Owns the accepted side, which keeps the connection open after the handler has returned.
struct Accepted {
    std::unique_ptr<TcpClient> connection;
    Endpoint from;
};

// Members are destroyed in reverse order, so the accepted connections and the listener go before
// the queue they were given.
struct ListenerFixture : ::testing::Test {
    dispatch::ManualQueue queue{"accept"};
    TcpListener listener;
    std::vector<Accepted> accepted;

    // Passing port 0 lets the kernel choose a free port, which is read back for the clients to
    // connect to.
    std::uint16_t listenOn(std::string_view address) {
        auto status = listener.listen(address, 0, queue, [this](std::unique_ptr<TcpClient> c, const Endpoint& from) {
            accepted.push_back({std::move(c), from});
        });
        EXPECT_TRUE(status.ok()) << status.error().errorDescription();
        return listener.localEndpoint()->port;
    }
};

TEST_F(ListenerFixture, AcceptedConnectionCarriesBytesBothWaysAndNamesThePeer) {
    const std::uint16_t port = listenOn("127.0.0.1");
    TcpClient client;
    // A second loopback address makes the peer distinguishable from the listener's own 127.0.0.1.
    client.setLocalAddress("127.0.0.2");
    ASSERT_TRUE(client.connect("127.0.0.1", port, 2000ms).ok());
    ASSERT_TRUE(drainListenerUntil(queue, [&] { return accepted.size() == 1; }));
    EXPECT_EQ(accepted[0].from.address, "127.0.0.2");
    EXPECT_EQ(accepted[0].from.port, client.localEndpoint()->port);

    TcpClient& server = *accepted[0].connection;
    ASSERT_TRUE(server.isConnected());
    const std::vector<std::uint8_t> hello{1, 2, 3, 4};
    ASSERT_TRUE(server.write(hello, 1000ms).ok());
    std::vector<std::uint8_t> buffer(16);
    auto count = client.readSome(buffer, 2000ms);
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + *count), hello);

    // The accepted side receives on a queue like any client.
    std::vector<std::uint8_t> received;
    std::optional<TcpError> closed;
    ASSERT_TRUE(server
                    .startReceiving(
                        queue, [&](std::span<const std::uint8_t> b) { received.insert(received.end(), b.begin(), b.end()); },
                        [&](const TcpError& cause) { closed = cause; })
                    .ok());
    ASSERT_TRUE(client.write(std::vector<std::uint8_t>{9, 8}, 1000ms).ok());
    client.close();
    // The close is expected after the bytes sent before it, so once it is seen `received` is
    // complete.
    ASSERT_TRUE(drainListenerUntil(queue, [&] { return closed.has_value(); }));
    EXPECT_EQ(received, (std::vector<std::uint8_t>{9, 8}));
    EXPECT_EQ(closed->kind, TcpError::Kind::closedByPeer);
}

TEST_F(ListenerFixture, KeepsAcceptingAfterEachConnection) {
    const std::uint16_t port = listenOn("");
    TcpClient first, second;
    ASSERT_TRUE(first.connect("127.0.0.1", port, 2000ms).ok());
    // Both connects finish before the first drain, because the kernel completes handshakes for a
    // listening socket by itself.
    ASSERT_TRUE(second.connect("127.0.0.1", port, 2000ms).ok());
    EXPECT_TRUE(drainListenerUntil(queue, [&] { return accepted.size() == 2; }));
}

TEST_F(ListenerFixture, AfterCloseNothingIsAcceptedAndThePortIsFree) {
    const std::uint16_t port = listenOn("127.0.0.1");
    listener.close();
    EXPECT_FALSE(listener.isListening());
    TcpClient client;
    auto refused = client.connect("127.0.0.1", port, 1000ms);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, TcpError::Kind::unreachable);
    // Runs whatever was still queued, so an empty list means no accept was left waiting.
    queue.drain();
    EXPECT_TRUE(accepted.empty());

    TcpListener again;
    EXPECT_TRUE(again.listen("127.0.0.1", port, queue, [](std::unique_ptr<TcpClient>, const Endpoint&) {}).ok());
}

TEST_F(ListenerFixture, RefusesABadAddressAndAPortInUse) {
    const std::uint16_t port = listenOn("127.0.0.1");
    TcpListener other;
    auto handler = [](std::unique_ptr<TcpClient>, const Endpoint&) {};
    auto inUse = other.listen("127.0.0.1", port, queue, handler);
    ASSERT_FALSE(inUse.ok());
    // The code is the errno of the failed call.
    EXPECT_EQ(inUse.error().code, EADDRINUSE);
    auto bad = other.listen("not an address", 0, queue, handler);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, TcpError::Kind::invalidAddress);
    EXPECT_FALSE(other.isListening());
}

}  // namespace
}  // namespace pelomar::net
