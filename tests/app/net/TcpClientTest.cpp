/*
 * Exercises a TCP client against real loopback listeners: connecting, blocking reads and writes
 * with a time limit, and receiving through callbacks on a queue. The test holds the peer's end as
 * a raw descriptor from accept, and sends on it or shuts it down to bring about the condition it
 * wants. In the receiving tests the queue is drained by hand, so bytes and the closing notice
 * reach the callbacks only when the test lets them, which makes it possible to act between arrival
 * and delivery.
 */
#include "app/net/TcpClient.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch/Queue.h"
#include "support/LoopbackListener.h"

namespace pelomar::net {
namespace {

using namespace std::chrono_literals;
using Kind = TcpError::Kind;

// Fails a wait instead of hanging; loopback takes microseconds.
constexpr auto kDeadline = std::chrono::seconds(5);
// For calls that should finish at once; tests that expect a timeout pass a much shorter limit.
constexpr auto kLong = std::chrono::milliseconds(5000);

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

using Listener = test::LoopbackListener;

void sendAll(int fd, std::string_view text) {
    // MSG_NOSIGNAL turns a send to a closed connection into an error; otherwise SIGPIPE could end
    // the whole test run. A failed assertion returns only from this helper, and the calling test
    // goes on.
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Loops because one recv may return only part of the data. At end of stream or on an error it
// returns what it has, so the caller's comparison shows the shortfall.
std::string receiveExactly(int fd, std::size_t size) {
    std::string text(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t count = ::recv(fd, text.data() + got, size - got, 0);
        if (count <= 0) break;
        got += static_cast<std::size_t>(count);
    }
    text.resize(got);
    return text;
}

// Closes with a reset instead of an orderly end of stream.
void resetConnection(int fd) {
    linger option{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    ::shutdown(fd, SHUT_RDWR);
}

// Checks the condition before each drain, so nothing is run if it already holds. The short sleep
// gives the client's I/O thread time to queue more. Returns false once the deadline has passed.
bool drainUntil(dispatch::ManualQueue& queue, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        queue.drain();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(TcpClient, ExchangesBytesBothWaysOverLoopback) {
    Listener listener;
    TcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", listener.port(), kLong).ok());
    // Accepting after connect has returned works because the kernel completes the handshake for a
    // listening socket by itself.
    const int peer = listener.accept();
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(client.remoteEndpoint().value(), (Endpoint{"127.0.0.1", listener.port()}));

    const auto request = bytesOf("hello console");
    ASSERT_TRUE(client.write(request, kLong).ok());
    EXPECT_EQ(receiveExactly(peer, request.size()), "hello console");

    // Arrives in two pieces; readExactly waits for the second.
    sendAll(peer, "abc");
    std::thread later([peer] {
        std::this_thread::sleep_for(20ms);
        sendAll(peer, "defg");
    });
    // Seven bytes: three sent already and four that follow about 20 ms later.
    std::vector<std::uint8_t> reply(7);
    const auto read = client.readExactly(reply, kLong);
    // Joined before the assertion, since a failed one leaves the test, and destroying a thread
    // that is still joinable ends the process.
    later.join();
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();
    EXPECT_EQ(reply, bytesOf("abcdefg"));
}

TEST(TcpClient, ConnectsByHostName) {
    Listener listener;
    TcpClient client;
    const auto connected = client.connect("localhost", listener.port(), kLong);
    ASSERT_TRUE(connected.ok()) << connected.error().errorDescription();
    listener.accept();
    // Only the port is compared, as localhost may resolve to an IPv4 or an IPv6 address.
    EXPECT_EQ(client.remoteEndpoint()->port, listener.port());
}

TEST(TcpClient, TellsTheFailedConnectsApart) {
    TcpClient client;
    // Nothing listens: refused.
    std::uint16_t closedPort = 0;
    {
        // Lives only in this block; afterwards its port number is one that nothing listens on.
        Listener gone;
        closedPort = gone.port();
    }
    auto refused = client.connect("127.0.0.1", closedPort, kLong);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, Kind::unreachable);
    EXPECT_EQ(refused.error().code, ECONNREFUSED);
    EXPECT_FALSE(client.isConnected());

    // The same client is used for all three attempts, so a failed connect must leave it able to
    // try again.
    auto empty = client.connect("", 1, kLong);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().kind, Kind::invalidAddress);

    // The .invalid domain is reserved and never resolves, whatever the network.
    auto unknown = client.connect("no-such-host.invalid", 1, kLong);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().kind, Kind::unknownHost);
    EXPECT_EQ(unknown.error().errorDescription(), "Unknown host \"no-such-host.invalid\".");
}

TEST(TcpClient, ConnectToAPeerThatNeverAnswersTimesOut) {
    // A full accept queue makes the kernel drop further SYNs, as a silent host would.
    Listener listener(0);
    std::vector<std::unique_ptr<TcpClient>> clients;
    std::optional<TcpError> failure;
    // How many connections fit before the kernel drops one is not fixed here, so this tries up to
    // eight and stops at the first failure.
    for (int i = 0; i < 8 && !failure; ++i) {
        auto client = std::make_unique<TcpClient>();
        auto connected = client->connect("127.0.0.1", listener.port(), 200ms);
        if (!connected.ok()) failure = connected.error();
        // Kept alive so that the earlier connections go on filling the queue. The failed client is
        // stored too, which makes it the last one, checked below.
        clients.push_back(std::move(client));
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, Kind::timedOut);
    EXPECT_FALSE(clients.back()->isConnected());
}

TEST(TcpClient, ReadTimesOutAndTheLinkStaysUsable) {
    Listener listener;
    TcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", listener.port(), kLong).ok());
    const int peer = listener.accept();
    std::array<std::uint8_t, 16> buffer{};

    // The peer has sent nothing, so the limit runs out; that must not close the connection.
    auto silent = client.readSome(buffer, 30ms);
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error().kind, Kind::timedOut);
    EXPECT_TRUE(client.isConnected());

    sendAll(peer, "late");
    auto late = client.readSome(buffer, kLong);
    ASSERT_TRUE(late.ok());
    // Four bytes in a buffer of sixteen: readSome returns what has arrived and does not wait to
    // fill the buffer.
    EXPECT_EQ(*late, 4u);
}

TEST(TcpClient, ReadsAndWritesReportThePeerClosing) {
    struct Case {
        const char* name;
        bool reset;
    };
    for (const Case& c : {Case{"end of stream", false}, Case{"reset", true}}) {
        SCOPED_TRACE(c.name);
        Listener listener;
        TcpClient client;
        ASSERT_TRUE(client.connect("127.0.0.1", listener.port(), kLong).ok());
        const int peer = listener.accept();
        if (c.reset) resetConnection(peer);
        else ::shutdown(peer, SHUT_RDWR);

        std::array<std::uint8_t, 16> buffer{};
        auto read = client.readSome(buffer, kLong);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().kind, Kind::closedByPeer);

        // The first write after an orderly close is accepted by the kernel; the reset it
        // provokes fails a later one.
        std::optional<TcpError> writeFailure;
        // Allows about 100 ms, fifty tries 2 ms apart, for the failure to show, and stops at the
        // first one.
        for (int i = 0; i < 50 && !writeFailure; ++i) {
            auto written = client.write(bytesOf("x"), kLong);
            if (!written.ok()) writeFailure = written.error();
            else std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(writeFailure.has_value());
        EXPECT_EQ(writeFailure->kind, Kind::closedByPeer);
    }
}

TEST(TcpClient, OperationsOnAClosedClientFailAsNotConnected) {
    TcpClient client;
    std::array<std::uint8_t, 4> buffer{};
    EXPECT_EQ(client.readSome(buffer, 10ms).error().kind, Kind::notConnected);
    EXPECT_EQ(client.write(buffer, 10ms).error().kind, Kind::notConnected);
    EXPECT_EQ(client.localEndpoint().error().kind, Kind::notConnected);
    dispatch::ManualQueue queue("test.tcp");
    // The start is refused, so the empty callbacks have nothing to deliver.
    EXPECT_EQ(client.startReceiving(queue, {}, {}).error().kind, Kind::notConnected);
}

// What the callbacks saw. Tests hold it through a shared pointer that the callbacks copy, so it
// lasts as long as any callback that may still write to it.
struct Received {
    std::string bytes;
    std::vector<bool> onQueue;
    std::optional<TcpError> closed;
    // Counted apart from the error above, which would hide a second call by being overwritten.
    int closedCalls = 0;
};

TEST(TcpClient, DeliversReceivedBytesOnTheQueueThenTheEnd) {
    Listener listener;
    TcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", listener.port(), kLong).ok());
    const int peer = listener.accept();
    dispatch::ManualQueue queue("test.tcp");
    auto received = std::make_shared<Received>();
    ASSERT_TRUE(client
                    .startReceiving(
                        queue,
                        [received, &queue](std::span<const std::uint8_t> bytes) {
                            received->bytes.append(bytes.begin(), bytes.end());
                            received->onQueue.push_back(queue.isCurrent());
                        },
                        [received](const TcpError& cause) {
                            received->closed = cause;
                            ++received->closedCalls;
                        })
                    .ok());
    std::array<std::uint8_t, 4> buffer{};
    // Once receiving has started it owns the incoming stream, and a direct read is turned away at
    // once.
    EXPECT_EQ(client.readSome(buffer, 10ms).error().kind, Kind::alreadyReceiving);

    // Writing goes on while receiving.
    ASSERT_TRUE(client.write(bytesOf("ping"), kLong).ok());
    EXPECT_EQ(receiveExactly(peer, 4), "ping");

    std::string sent;
    // TCP keeps no message boundaries, so these 200 pieces may arrive in any grouping; the test
    // compares the joined text, not the number of deliveries.
    for (int i = 0; i < 200; ++i) sent += "chunk " + std::to_string(i) + ";";
    sendAll(peer, sent);
    ::shutdown(peer, SHUT_RDWR);
    // The peer shuts down straight after sending, so the closing notice must come behind all the
    // bytes; waiting for it alone is then enough to compare the whole text.
    ASSERT_TRUE(drainUntil(queue, [&] { return received->closed.has_value(); }));
    EXPECT_EQ(received->bytes, sent);
    for (bool onQueue : received->onQueue) EXPECT_TRUE(onQueue);
    EXPECT_EQ(received->closed->kind, Kind::closedByPeer);
    EXPECT_FALSE(client.isConnected());

    // Gives a second closing notice, if one were queued, the chance to run before the count is
    // checked.
    queue.drain();
    EXPECT_EQ(received->closedCalls, 1);
}

TEST(TcpClient, NothingIsDeliveredAfterCloseAndItConnectsAgain) {
    Listener listener;
    TcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", listener.port(), kLong).ok());
    const int peer = listener.accept();
    dispatch::ManualQueue queue("test.tcp");
    auto received = std::make_shared<Received>();
    ASSERT_TRUE(client
                    .startReceiving(
                        queue,
                        [received](std::span<const std::uint8_t> bytes) {
                            received->bytes.append(bytes.begin(), bytes.end());
                        },
                        [received](const TcpError&) { ++received->closedCalls; })
                    .ok());
    sendAll(peer, "before close");
    ::shutdown(peer, SHUT_RDWR);
    // Let the I/O thread queue the bytes and the end, then close before they run.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (queue.pendingCount() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // The bytes and the end are already on the queue here. Draining must still run neither
    // callback, so close has to disarm deliveries that are queued, not just stop new ones.
    client.close();
    queue.drain();
    EXPECT_EQ(received->bytes, "");
    EXPECT_EQ(received->closedCalls, 0);

    // The same client connects again after close, but a further connect without a close in between
    // is refused.
    ASSERT_TRUE(client.connect("127.0.0.1", listener.port(), kLong).ok());
    listener.accept();
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(client.connect("127.0.0.1", listener.port(), kLong).error().kind, Kind::alreadyConnected);
}

TEST(TcpClient, APeerFasterThanTheQueueIsHeldBackByTCPAndNothingIsLost) {
    Listener listener;
    TcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", listener.port(), kLong).ok());
    const int peer = listener.accept();
    dispatch::ManualQueue queue("test.tcp");
    std::size_t received = 0;
    ASSERT_TRUE(client.startReceiving(queue, [&received](std::span<const std::uint8_t> bytes) { received += bytes.size(); },
                                      [](const TcpError&) {})
                    .ok());

    // More than loopback's buffers hold on both sides together.
    constexpr std::size_t kTotal = std::size_t{64} << 20;
    std::atomic<std::size_t> sent = 0;
    std::thread sender([peer, &sent] {
        // 1024 chunks of 64 KiB make exactly kTotal, so the final comparison can ask for equality.
        // A chunk is counted only after it has been sent.
        const std::vector<std::uint8_t> chunk(64 * 1024, 0x5A);
        while (sent < kTotal && test::sendWaiting(peer, chunk)) sent += chunk.size();
    });
    // Until the sender stalls: the queue is never drained meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    // Samples the count every 100 ms; one that has not moved since the last sample means the
    // sender is stuck.
    for (std::size_t last = 0;; ) {
        std::this_thread::sleep_for(100ms);
        if (sent == last || std::chrono::steady_clock::now() > deadline) break;
        last = sent;
    }
    // Stopping short of the total shows that the sender was held back and the client did not
    // buffer everything.
    EXPECT_LT(sent.load(), kTotal);
    EXPECT_LE(queue.pendingCount(), static_cast<std::size_t>(TcpClient::kMaxQueuedReads));

    // Held: what was on its way is handed on, nothing more is read.
    client.holdReceiving(true);
    queue.drain();
    // Taken after one drain has handed on what was queued. That drain also made room on the queue,
    // so if reading still went on, the next drain 50 ms later would raise the count.
    const std::size_t atHold = received;
    std::this_thread::sleep_for(50ms);
    queue.drain();
    EXPECT_EQ(received, atHold);

    client.holdReceiving(false);
    // Not an ASSERT, because leaving the test here would skip the join below.
    EXPECT_TRUE(drainUntil(queue, [&] { return received == kTotal; }));
    // Joined only now: while nothing is read the sender cannot finish, and a join before the
    // release would wait on it.
    sender.join();
    EXPECT_EQ(received, kTotal);
}

}  // namespace
}  // namespace pelomar::net
