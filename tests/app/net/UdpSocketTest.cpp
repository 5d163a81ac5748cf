/*
 * Runs UdpSocket against real kernel sockets on the loopback interface: binding and port sharing,
 * sends one by one and in batches, receiving through a dispatch queue, drops, errors, closing and
 * multicast membership. A typical test binds a receiver to port 0, reads the chosen port back,
 * sends from a second socket and waits for the result, either in an Inbox filled from a
 * SerialQueue or by draining a ManualQueue on the test thread. The multicast tests need a route to
 * lo and are skipped without one. To show that a group datagram did not arrive, they first wait
 * for one sent after it.
 */
#include "app/net/UdpSocket.h"

#include <gmock/gmock.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch/Queue.h"
#include "app/net/MulticastSocketOps.h"
#include "support/NetworkNamespace.h"

namespace pelomar::net {
namespace {

using SocketErrorKind = SocketError::Kind;

// Fails a wait instead of hanging; loopback delivery takes microseconds.
constexpr auto kDeliveryDeadline = std::chrono::seconds(5);

// The iterators select the range constructor, so each character becomes one byte. An empty text
// gives an empty vector, which is how the zero-length datagram is looked up.
std::vector<std::uint8_t> payloadOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// Holds its own copy of the bytes, so a test can look at them after the handler has returned.
struct Datagram {
    std::vector<std::uint8_t> bytes;
    Endpoint from;
    bool onQueue = false;  // delivered on the queue handed to startReceiving
};

// Collects what a socket delivers. The state is shared with the handler, so a delivery
// that races the end of a test touches nothing freed.
class Inbox {
public:
    // The queue is captured by reference and must outlive the handler. It is asked from inside the
    // handler whether it is current, which records if the delivery really ran as one of its tasks.
    UdpSocket::ReceiveHandler handler(dispatch::Queue& queue) {
        return [state = state_, &queue](std::span<const std::uint8_t> bytes, const Endpoint& from) {
            std::lock_guard lock(state->mutex);
            state->items.push_back({{bytes.begin(), bytes.end()}, from, queue.isCurrent()});
            state->arrived.notify_all();
        };
    }

    // True once a datagram with these bytes has arrived; false at the deadline.
    bool waitFor(const std::vector<std::uint8_t>& bytes) const {
        std::unique_lock lock(state_->mutex);
        // The predicate is tested before the first wait, so a datagram that came earlier is found
        // at once. The match is by content, so payloads sharing an inbox have to differ to be told
        // apart.
        return state_->arrived.wait_for(lock, kDeliveryDeadline, [&] { return findLocked(bytes) != nullptr; });
    }
    bool waitFor(std::string_view text) const { return waitFor(payloadOf(text)); }

    std::optional<Datagram> find(std::string_view text) const {
        std::lock_guard lock(state_->mutex);
        const Datagram* found = findLocked(payloadOf(text));
        // Copied while the lock is held: a later delivery may grow the vector and move its
        // elements, which would leave a pointer dangling.
        return found ? std::optional<Datagram>(*found) : std::nullopt;
    }
    bool contains(std::string_view text) const { return find(text).has_value(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<Datagram> items;
    };
    // The caller must hold the mutex, and the pointer is good just as long as it does. With equal
    // payloads the earliest arrival is returned.
    const Datagram* findLocked(const std::vector<std::uint8_t>& bytes) const {
        for (const Datagram& d : state_->items) {
            if (d.bytes == bytes) return &d;
        }
        return nullptr;
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A failed lookup is recorded as a test failure and gives 0, which lets the call stand inside a
// larger expression.
std::uint16_t portOf(const UdpSocket& socket) {
    auto local = socket.localEndpoint();
    EXPECT_TRUE(local.ok());
    return local.ok() ? local->port : 0;
}

std::string addressOf(const UdpSocket& socket) {
    auto local = socket.localEndpoint();
    return local.ok() ? local->address : std::string("(not bound)");
}

// Success is mapped to `system`, a kind that no caller here expects, so an operation that wrongly
// succeeds fails the comparison without touching a missing error.
SocketErrorKind kindOf(const Status<SocketError>& status) {
    return status.ok() ? SocketErrorKind::system : status.error().kind;
}

// The sockets are locals of the test bodies or members of a derived fixture, so they are destroyed
// before the queue and the inbox declared here.
class UdpSocketLoopback : public ::testing::Test {
protected:
    dispatch::SerialQueue queue{"test.net"};
    Inbox inbox;
};

TEST_F(UdpSocketLoopback, DeliversEachDatagramWholeWithItsSenderOnTheQueue) {
    UdpSocket receiver;
    ASSERT_TRUE(receiver.bindToPortOnInterface(0, "lo").ok());
    EXPECT_EQ(addressOf(receiver), "127.0.0.1");
    ASSERT_TRUE(receiver.startReceiving(queue, inbox.handler(queue)).ok());
    UdpSocket sender;
    ASSERT_TRUE(sender.bindToPortOnInterface(0, "lo").ok());

    // Empty, one byte, a full sACN data packet and the largest IPv4 datagram.
    for (std::size_t size : {0u, 1u, 638u, 65507u}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size);
        // The cast keeps the value modulo 256. For size 638 the first bytes are 126, 133 and 140,
        // so a shifted or truncated payload does not match.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + size);
        ASSERT_TRUE(sender.sendTo(bytes, "127.0.0.1", portOf(receiver)).ok());
        // Waiting inside the loop keeps one datagram in flight at a time, so the largest one does
        // not compete with others for the receive buffer.
        ASSERT_TRUE(inbox.waitFor(bytes));
    }
    // Finds the datagram of size 0 from the first round: for UDP an empty payload is a delivery
    // like any other, not an end of stream.
    auto got = inbox.find("");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->from, (Endpoint{"127.0.0.1", portOf(sender)}));
    EXPECT_TRUE(got->onQueue);
}

TEST_F(UdpSocketLoopback, SendsAndReceivesOverIPv6Loopback) {
    UdpSocket receiver(IpVersion::v6);
    // Opening may already fail where the kernel has no IPv6, so that is checked before the bind.
    // Either failure skips the test.
    if (!receiver.isOpen() || !receiver.bindToPortOnInterface(0, "lo").ok()) {
        GTEST_SKIP() << "no IPv6 on the loopback interface";
    }
    EXPECT_EQ(addressOf(receiver), "::1");
    ASSERT_TRUE(receiver.startReceiving(queue, inbox.handler(queue)).ok());
    // The sender is not bound, so the kernel picks its port at the first send. That is why the
    // address alone is compared below.
    UdpSocket sender(IpVersion::v6);
    ASSERT_TRUE(sender.sendTo(payloadOf("six"), "::1", portOf(receiver)).ok());
    ASSERT_TRUE(inbox.waitFor("six"));
    EXPECT_EQ(inbox.find("six")->from.address, "::1");
}

TEST_F(UdpSocketLoopback, PortInUseWithoutReuseFails) {
    UdpSocket first;
    ASSERT_TRUE(first.bindToPortOnInterface(0, "lo").ok());
    std::uint16_t port = portOf(first);

    UdpSocket second;
    EXPECT_EQ(kindOf(second.bindToPortOnInterface(port, "lo")), SocketErrorKind::addressInUse);
    UdpSocket third;
    // The last two arguments of bindToPort are multicast and port reuse, both off here. It reports
    // the failure as false, where the socket's own method gives an error kind.
    EXPECT_FALSE(bindToPort(third, port, "lo", false, false));
    // Does not insist that the socket stayed unbound, just that it did not end up on the port
    // already taken.
    EXPECT_FALSE(third.localEndpoint().ok() && third.localEndpoint()->port == port);
}

TEST_F(UdpSocketLoopback, ReuseLetsTwoSocketsShareOnePort) {
    UdpSocket first;
    // Port 0 with reuse still yields a concrete port, which the second socket then asks for by
    // number.
    ASSERT_TRUE(bindToPort(first, 0, std::nullopt, true, true));
    std::uint16_t port = portOf(first);
    UdpSocket second;
    EXPECT_TRUE(bindToPort(second, port, std::nullopt, true, true));
    EXPECT_EQ(portOf(second), port);

    // Reuse on one side only is not enough.
    UdpSocket third;
    EXPECT_FALSE(bindToPort(third, port, std::nullopt, true, false));
}

// SO_REUSEPORT would make the kernel hand each arriving datagram to one socket of the port
// by a hash; a socket that sets only that option finds no such group to join.
TEST_F(UdpSocketLoopback, ReuseSharesByAddressNotByLoadBalancing) {
    UdpSocket shared;
    ASSERT_TRUE(bindToPort(shared, 0, std::nullopt, true, true));
    const std::uint16_t port = portOf(shared);

    // A plain socket is used because this check needs SO_REUSEPORT set and SO_REUSEADDR left off.
    // The bind would succeed if the first socket had set SO_REUSEPORT too, as both belong to the
    // same user.
    const int balancing = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(balancing, 0);
    const int on = 1;
    ASSERT_EQ(::setsockopt(balancing, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on), 0);
    // The zeroed address field means all interfaces, the same as the first socket's bind, so the
    // two compete for exactly the same address and port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const int bound = ::bind(balancing, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved before the close, which may overwrite errno.
    const int error = errno;
    ::close(balancing);
    EXPECT_EQ(bound, -1);
    EXPECT_EQ(error, EADDRINUSE);
}

// A socket bound to a unicast address does not get datagrams sent to a group, so a multicast bind
// has to stay on all interfaces even when an interface is named.
TEST_F(UdpSocketLoopback, BindsTheNamedInterfaceOnlyForUnicast) {
    struct Case {
        std::string_view name;
        std::optional<std::string_view> interfaceName;
        bool multicast;
        std::string_view address;
    };
    const Case cases[] = {
        {"unicast on lo", "lo", false, "127.0.0.1"},
        {"multicast ignores lo", "lo", true, "0.0.0.0"},
        {"unknown interface falls back to all", "nonexistent0", false, "0.0.0.0"},
        {"no interface", std::nullopt, false, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh socket for each case, since one that is already bound cannot be bound again.
        UdpSocket socket;
        EXPECT_TRUE(bindToPort(socket, 0, c.interfaceName, c.multicast, false));
        EXPECT_EQ(addressOf(socket), c.address);
    }
}

TEST_F(UdpSocketLoopback, RefusesBadAddressesAndInterfacesWithTheirText) {
    UdpSocket socket;
    const std::vector<std::uint8_t> bytes = payloadOf("x");
    struct Case {
        std::string_view name;
        // The calls run in table order while the array is initialised, all on one socket. Each
        // refusal must therefore leave the socket usable enough for the next call to fail for its
        // own reason.
        Status<SocketError> status;
        SocketErrorKind kind;
        // The text the caller passed in, which the error has to carry back unchanged.
        std::string_view subject;
    };
    const Case cases[] = {
        {"host is a name", socket.sendTo(bytes, "localhost", 9), SocketErrorKind::invalidAddress, "localhost"},
        {"IPv6 host on an IPv4 socket", socket.sendTo(bytes, "::1", 9), SocketErrorKind::invalidAddress, "::1"},
        {"group is not multicast", socket.joinGroupOnDefaultInterface("127.0.0.1"), SocketErrorKind::invalidAddress,
         "127.0.0.1"},
        {"group is not an address", socket.leaveGroup("239.255.0"), SocketErrorKind::invalidAddress, "239.255.0"},
        {"unknown join interface", socket.joinGroupOnInterface("239.255.0.1", "nonexistent0"),
         SocketErrorKind::unknownInterface, "nonexistent0"},
        {"unknown outgoing interface", socket.setMulticastInterface("nonexistent0"), SocketErrorKind::unknownInterface,
         "nonexistent0"},
        {"unknown bind interface", socket.bindToPortOnInterface(0, "nonexistent0"), SocketErrorKind::unknownInterface,
         "nonexistent0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.status.ok());
        EXPECT_EQ(c.status.error().kind, c.kind);
        EXPECT_EQ(c.status.error().subject, c.subject);
    }
    // The indices refer to the table above: 0 is the host given as a name and 4 is the unknown
    // join interface. Inserting a case before them shifts both.
    EXPECT_EQ(cases[0].status.error().errorDescription(), "Invalid address \"localhost\".");
    EXPECT_EQ(cases[4].status.error().errorDescription(), "Unknown network interface \"nonexistent0\".");
}

TEST_F(UdpSocketLoopback, ReceivesOnlyOnceAtATime) {
    UdpSocket socket;
    ASSERT_TRUE(socket.startReceiving(queue, inbox.handler(queue)).ok());
    // The socket is still open and the first receive still in force, so the error has to name that
    // state and not a closed socket.
    EXPECT_EQ(kindOf(socket.startReceiving(queue, inbox.handler(queue))), SocketErrorKind::alreadyReceiving);
}

TEST_F(UdpSocketLoopback, ClosedSocketRefusesEveryOperation) {
    UdpSocket socket;
    // Bound successfully first, so the refusals that follow come from the close and not from a
    // socket that never worked.
    ASSERT_TRUE(socket.bindToPortOnInterface(0, "lo").ok());
    socket.close();
    EXPECT_FALSE(socket.isOpen());
    EXPECT_EQ(kindOf(socket.sendTo(payloadOf("x"), "127.0.0.1", 9)), SocketErrorKind::notOpen);
    EXPECT_EQ(kindOf(socket.startReceiving(queue, inbox.handler(queue))), SocketErrorKind::notOpen);
    EXPECT_EQ(kindOf(socket.enablePortReuse()), SocketErrorKind::notOpen);
    EXPECT_EQ(kindOf(socket.bindToPortOnAllInterfaces(0)), SocketErrorKind::notOpen);
    EXPECT_FALSE(socket.localEndpoint().ok());
    socket.close();  // twice is harmless
}

TEST(UdpSocketClose, DatagramQueuedBeforeCloseIsNotDeliveredAfterIt) {
    dispatch::ManualQueue queue("test.net.manual");
    // A plain int is enough, because the handler runs inside the drain on this thread.
    int delivered = 0;
    UdpSocket receiver;
    ASSERT_TRUE(receiver.bindToPortOnInterface(0, "lo").ok());
    ASSERT_TRUE(receiver
                    .startReceiving(queue, [&delivered](std::span<const std::uint8_t>, const Endpoint&) {
                        ++delivered;
                    })
                    .ok());
    UdpSocket sender;
    ASSERT_TRUE(sender.sendTo(payloadOf("late"), "127.0.0.1", portOf(receiver)).ok());

    // Wait until the I/O thread has handed the datagram to the queue, undrained.
    auto deadline = std::chrono::steady_clock::now() + kDeliveryDeadline;
    while (queue.pendingCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Without a task really waiting, the count of 0 at the end would prove nothing.
    ASSERT_EQ(queue.pendingCount(), 1u);

    // The delivery is already queued at this point, so whether the socket is closed has to be
    // decided when the task runs, not when it was queued.
    receiver.close();
    queue.drain();
    EXPECT_EQ(delivered, 0);
}

TEST(UdpSocketClose, HandlerMayCloseItsOwnSocket) {
    dispatch::ManualQueue queue("test.net.manual");
    UdpSocket receiver;
    ASSERT_TRUE(receiver.bindToPortOnInterface(0, "lo").ok());
    int delivered = 0;
    ASSERT_TRUE(receiver
                    .startReceiving(queue,
                                    [&](std::span<const std::uint8_t>, const Endpoint&) {
                                        ++delivered;
                                        // Closes the socket while its own delivery is still on the
                                        // stack. The second datagram may be queued or still in the
                                        // kernel at that moment, and must not be delivered in
                                        // either case.
                                        receiver.close();
                                    })
                    .ok());
    UdpSocket sender;
    std::uint16_t port = portOf(receiver);
    ASSERT_TRUE(sender.sendTo(payloadOf("one"), "127.0.0.1", port).ok());
    ASSERT_TRUE(sender.sendTo(payloadOf("two"), "127.0.0.1", port).ok());

    auto deadline = std::chrono::steady_clock::now() + kDeliveryDeadline;
    while (delivered == 0 && std::chrono::steady_clock::now() < deadline) {
        queue.drain();
        std::this_thread::yield();
    }
    // Gives a delivery queued for the second datagram its chance to run, so that a count of 1
    // means it was suppressed.
    queue.drain();
    EXPECT_EQ(delivered, 1);
    EXPECT_FALSE(receiver.isOpen());
}

// Each datagram carries its number, so order and completeness can be checked.
std::vector<std::uint8_t> numbered(std::uint32_t n, std::size_t size = 8) {
    // The number goes first and the rest stays filler: numbered(5, 638) is 5 in its four bytes, in
    // host byte order, followed by 634 bytes of 0xAB.
    std::vector<std::uint8_t> bytes(size, 0xAB);
    // A datagram shorter than the number carries as much of it as fits.
    const auto* number = reinterpret_cast<const std::uint8_t*>(&n);
    std::copy_n(number, std::min(size, sizeof n), bytes.begin());
    return bytes;
}

// Needs at least four bytes, since the copy does not look at the span's size. It reads host byte
// order, which matches what numbered() wrote on the same machine. memcpy also avoids any alignment
// demand on the buffer.
std::uint32_t numberOf(std::span<const std::uint8_t> bytes) {
    std::uint32_t n = 0;
    std::memcpy(&n, bytes.data(), sizeof n);
    return n;
}

// Datagrams waiting in the kernel when receiving starts are read in batches of 32, or in
// one batch for the whole wake-up where the handler asks for it.
class UdpSocketBatchesInOrder : public ::testing::TestWithParam<std::pair<BatchDelivery, std::size_t>> {};

TEST_P(UdpSocketBatchesInOrder, DeliversWhatWaitsInOrderInFewTasks) {
    const auto [delivery, expectedCalls] = GetParam();
    dispatch::ManualQueue queue("test.net.batches");
    UdpSocket receiver;
    ASSERT_TRUE(receiver.bindToPortOnInterface(0, "lo").ok());
    UdpSocket sender;
    ASSERT_TRUE(sender.bindToPortOnInterface(0, "lo").ok());
    constexpr std::uint32_t kCount = 70;  // well inside the default receive buffer
    std::vector<std::vector<std::uint8_t>> payloads;
    for (std::uint32_t n = 0; n < kCount; ++n) payloads.push_back(numbered(n, 638));
    std::vector<OutgoingDatagram> out;
    for (const auto& bytes : payloads) out.push_back({bytes, "127.0.0.1", portOf(receiver)});
    // Sent before receiving starts, so all 70 datagrams already wait when the socket is first
    // read. Otherwise the number of batches would depend on timing.
    EXPECT_TRUE(sender.sendBatch(out).empty());

    std::vector<std::uint32_t> received;
    std::size_t calls = 0;
    ASSERT_TRUE(receiver
                    .startReceivingBatches(queue,
                                           [&](std::span<const ReceivedDatagram> datagrams) {
                                               ++calls;
                                               for (const ReceivedDatagram& d : datagrams) {
                                                   EXPECT_EQ(d.from->address, "127.0.0.1");
                                                   EXPECT_EQ(d.bytes.size(), 638u);
                                                   received.push_back(numberOf(d.bytes));
                                               }
                                           },
                                           {}, delivery)
                    .ok());
    const auto deadline = std::chrono::steady_clock::now() + kDeliveryDeadline;
    while (received.size() < kCount && std::chrono::steady_clock::now() < deadline) {
        // Sleeps just when the queue had nothing, so waiting batches are taken without delay.
        if (queue.drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(received.size(), kCount);
    // Stops at the first number out of place, because one lost or swapped datagram would make the
    // later ones fail as well.
    for (std::uint32_t n = 0; n < kCount; ++n) ASSERT_EQ(received[n], n);
    EXPECT_EQ(calls, expectedCalls);
    EXPECT_EQ(receiver.droppedDatagrams(), 0u);
}

// Each pair is a delivery mode and the handler calls it should take for 70 datagrams. In batches
// of 32 they split into 32, 32 and 6, which is three calls; in one batch per wake-up it is a
// single call.
INSTANTIATE_TEST_SUITE_P(UdpSocketBatches, UdpSocketBatchesInOrder,
                         ::testing::Values(std::pair{BatchDelivery::queued, std::size_t{3}},
                                           std::pair{BatchDelivery::onReadingThreadWhenIdleInOneBatch, std::size_t{1}}));

// Senders taking turns, within a batch and across batches, each keep their own endpoint.
TEST(UdpSocketBatches, SendersTakingTurnsKeepTheirOwnEndpoints) {
    dispatch::ManualQueue queue("test.net.senders");
    UdpSocket receiver;
    ASSERT_TRUE(receiver.bindToPortOnInterface(0, "lo").ok());
    constexpr std::uint32_t kSenders = 20;  // more than the socket keeps the text of
    // Held through pointers, so the vector can grow without moving a socket. They stay open to the
    // end because the handler asks them for their ports.
    std::vector<std::unique_ptr<UdpSocket>> senders;
    for (std::uint32_t s = 0; s < kSenders; ++s) {
        senders.push_back(std::make_unique<UdpSocket>());
        ASSERT_TRUE(senders.back()->bindToPortOnInterface(0, "lo").ok());
    }
    // With 20 senders in turn, a batch of 32 sees the first 12 of its senders twice, and later
    // batches see the same senders again.
    constexpr std::uint32_t kCount = 100;
    for (std::uint32_t n = 0; n < kCount; ++n) {
        // The number alone tells the sender: datagram 23 comes from sender 3, since 23 % 20 is 3.
        // The handler uses the same remainder to find the port it should see.
        ASSERT_TRUE(senders[n % kSenders]->sendTo(numbered(n, 64), "127.0.0.1", portOf(receiver)).ok());
    }
    std::size_t received = 0;
    ASSERT_TRUE(receiver
                    .startReceivingBatches(queue,
                                           [&](std::span<const ReceivedDatagram> datagrams) {
                                               for (const ReceivedDatagram& d : datagrams) {
                                                   const std::uint32_t n = numberOf(d.bytes);
                                                   EXPECT_EQ(d.from->address, "127.0.0.1");
                                                   EXPECT_EQ(d.from->port, portOf(*senders[n % kSenders])) << n;
                                                   ++received;
                                               }
                                           })
                    .ok());
    const auto deadline = std::chrono::steady_clock::now() + kDeliveryDeadline;
    while (received < kCount && std::chrono::steady_clock::now() < deadline) {
        if (queue.drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(received, kCount);
}

// A lone datagram for an idle queue crosses no thread: the reading thread runs its batch as
// a task of the queue, and the handler may close its own socket there.
TEST(UdpSocketBatches, ALoneDatagramForAnIdleQueueIsHandledOnTheReadingThread) {
    dispatch::SerialQueue queue("test.net.here");
    UdpSocket receiver;
    ASSERT_TRUE(receiver.bindToPortOnInterface(0, "lo").ok());
    std::mutex mutex;
    std::condition_variable handled;
    // Gets one entry per handler call, so its length shows how many batches were handled and its
    // contents show where.
    std::vector<std::string> threads;
    bool onQueue = false;
    ASSERT_TRUE(receiver
                    .startReceivingBatches(
                        queue,
                        [&](std::span<const ReceivedDatagram>) {
                            // Linux limits a thread name to 16 bytes including the terminating
                            // null, so this buffer fits any name.
                            char name[16] = {};
                            pthread_getname_np(pthread_self(), name, sizeof name);
                            // The handler runs off the test thread, so what it records is shared
                            // under the mutex. The waiting test cannot go on until the lock is
                            // released, by which time the socket has been closed too.
                            std::lock_guard lock(mutex);
                            onQueue = queue.isCurrent();
                            threads.emplace_back(name);
                            receiver.close();
                            handled.notify_all();
                        },
                        {}, BatchDelivery::onReadingThreadWhenIdle)
                    .ok());
    UdpSocket sender;
    const std::uint16_t port = portOf(receiver);
    ASSERT_TRUE(sender.sendTo(payloadOf("one"), "127.0.0.1", port).ok());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(handled.wait_for(lock, kDeliveryDeadline, [&] { return !threads.empty(); }));
    }
    (void)sender.sendTo(payloadOf("two"), "127.0.0.1", port);
    // An empty task run through the serial queue: when sync returns, a handler task queued earlier
    // for the second datagram would have finished and left its entry.
    queue.sync([] {});
    std::lock_guard lock(mutex);
    // Comparing the whole vector checks two things, the name of the reading thread and that there
    // was exactly one call.
    EXPECT_EQ(threads, std::vector<std::string>{"pelomar.net"});
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(receiver.isOpen());
}

// How many of a burst of sACN-sized datagrams a socket holds while nobody reads it.
std::size_t heldOfABurst(bool largestDefaultBuffer) {
    dispatch::ManualQueue queue("test.net.held");
    UdpSocket receiver;
    EXPECT_TRUE(receiver.bindToPortOnInterface(0, "lo").ok());
    if (largestDefaultBuffer) {
        // The size has to be set before the burst, as it decides what the kernel keeps while
        // nothing is read.
        EXPECT_TRUE(receiver.setReceiveBufferSize(kLargestDefaultReceiveBuffer).ok());
    }
    UdpSocket sender;
    EXPECT_TRUE(sender.bindToPortOnInterface(0, "lo").ok());
    const auto bytes = numbered(0, 638);
    const std::vector<OutgoingDatagram> out(1000, OutgoingDatagram{bytes, "127.0.0.1", portOf(receiver)});
    // No failure is reported although part of the burst may be lost: a UDP send succeeds even when
    // the receiver's buffer is full.
    EXPECT_TRUE(sender.sendBatch(out).empty());
    std::size_t held = 0;
    EXPECT_TRUE(receiver
                    .startReceivingBatches(
                        queue, [&](std::span<const ReceivedDatagram> datagrams) { held += datagrams.size(); })
                    .ok());
    // Everything waits in the kernel already: once a pause brings nothing more, that was all.
    auto quietSince = std::chrono::steady_clock::now();
    // Each drain that runs something restarts the 100 ms. The pause also has to cover the time the
    // reading thread needs to hand over its first batch.
    while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(100)) {
        if (queue.drain() > 0) quietSince = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // This counter stays at 0 even when the kernel discards datagrams for a full buffer. Checking
    // it shows that the queue limit took nothing away from the count.
    EXPECT_EQ(receiver.droppedDatagrams(), 0u);
    return held;
}

// A shared sACN socket gets 64 datagrams a frame (8 groups from 8 sources) in one burst; the
// largest buffer a socket may ask for holds five such frames, twice what it holds unasked.
TEST(UdpSocketBatches, TheLargestDefaultReceiveBufferHoldsFiveFramesOfBursts) {
    const std::size_t unasked = heldOfABurst(false);
    const std::size_t largest = heldOfABurst(true);
    // Five frames of 64 datagrams, so at least 320 must be held.
    EXPECT_GE(largest, 5u * 64u);
    // Asks for more than one and a half times, which leaves room below the factor of two. With 250
    // held unasked, the larger buffer would have to hold at least 376.
    EXPECT_GT(largest, unasked * 3 / 2);
}

TEST(UdpSocketBatches, SendBatchReportsEachRefusedDatagramByIndex) {
    UdpSocket sender;
    const auto bytes = payloadOf("x");
    const std::vector<OutgoingDatagram> out{
        {bytes, "127.0.0.1", 9}, {bytes, "localhost", 9}, {bytes, "::1", 9}, {bytes, "127.0.0.1", 9}};
    const auto failures = sender.sendBatch(out);
    // Just the two bad hosts in the middle are reported, in the order of their positions. The
    // valid datagram after them does not appear, so a refusal does not make the rest of the batch
    // fail.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].index, 1u);
    EXPECT_EQ(failures[0].error.subject, "localhost");
    EXPECT_EQ(failures[1].index, 2u);
    sender.close();
    // On a closed socket the batch gives one failure per datagram, so the caller sees four here,
    // including those with a valid host.
    EXPECT_EQ(sender.sendBatch(out).size(), out.size());
}

// The hosts of one batch are kept for the next; a host at a position the last batch had
// is still checked against the socket's own IP version.
TEST(UdpSocketBatches, SendBatchChecksEveryHostAgainstItsSocketBatchAfterBatch) {
    UdpSocket v4;
    UdpSocket v6(IpVersion::v6);
    const auto bytes = payloadOf("x");
    // The two batches differ at position 0 and share the host at position 1, so both a changed and
    // a repeated host are met when they alternate.
    const std::vector<OutgoingDatagram> first{{bytes, "127.0.0.1", 9}, {bytes, "127.0.0.2", 9}};
    const std::vector<OutgoingDatagram> second{{bytes, "::1", 9}, {bytes, "127.0.0.2", 9}};
    // Keeps just the refusals for a wrong address. A send can also fail for reasons of the
    // machine, such as a missing IPv6 route, and those must not affect the result.
    auto refused = [](const std::vector<UdpSocket::SendFailure>& failures) {
        std::vector<std::string> subjects;
        for (const auto& failure : failures) {
            if (failure.error.kind == SocketError::Kind::invalidAddress) subjects.push_back(failure.error.subject);
        }
        return subjects;
    };
    // Refers to the sockets and batches above without copying them, so state kept by a socket
    // carries over from step to step.
    struct Step {
        UdpSocket& socket;
        const std::vector<OutgoingDatagram>& batch;
        std::vector<std::string> refused;
    };
    // The repeat in step 1 meets a batch identical to the last. Step 2 changes position 0 to an
    // IPv6 host, which the IPv4 socket must refuse. Step 3 gives the same batch to the IPv6
    // socket, which must refuse the other host, and the last step returns the IPv4 socket to hosts
    // it can use.
    const Step steps[] = {
        {v4, first, {}},
        {v4, first, {}},
        {v4, second, {"::1"}},
        {v6, second, {"127.0.0.2"}},
        {v6, first, {"127.0.0.1", "127.0.0.2"}},
        {v4, first, {}},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(refused(steps[i].socket.sendBatch(steps[i].batch)), steps[i].refused);
    }
}

// A receiver whose queue does not run: what waits for it stays within the limit, the rest is
// counted, and the log gets one line for the burst.
TEST(UdpSocketBatches, DropsPastTheQueueLimitAndSaysSoOncePerSecond) {
    std::mutex linesMutex;
    std::vector<std::string> lines;
    setDroppedDatagramsLog([&](std::string_view line) {
        // The line may be logged from the thread that reads the socket, while the test thread
        // looks at the list.
        std::lock_guard lock(linesMutex);
        lines.emplace_back(line);
    });
    dispatch::ManualQueue queue("test.net.stalled");
    UdpSocket receiver;
    ASSERT_TRUE(receiver.bindToPortOnInterface(0, "lo").ok());
    // The count of 100 is the limit this test runs into, which the number delivered at the end
    // confirms.
    receiver.setReceiveQueueLimit({100, std::size_t{1} << 20});
    std::size_t delivered = 0;
    ASSERT_TRUE(receiver
                    .startReceivingBatches(queue, [&](std::span<const ReceivedDatagram> datagrams) {
                        delivered += datagrams.size();
                    })
                    .ok());
    UdpSocket sender;
    ASSERT_TRUE(sender.bindToPortOnInterface(0, "lo").ok());
    // Sent in rounds the kernel buffer can hold, waiting for each to be read.
    constexpr std::uint32_t kRounds = 20, kPerRound = 100;
    std::vector<std::vector<std::uint8_t>> payloads;
    for (std::uint32_t n = 0; n < kPerRound; ++n) payloads.push_back(numbered(n));
    std::vector<OutgoingDatagram> out;
    for (const auto& bytes : payloads) out.push_back({bytes, "127.0.0.1", portOf(receiver)});
    for (std::uint32_t round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(sender.sendBatch(out).empty());
        // The first 100 datagrams fill the queue and everything after them is dropped. Round 0
        // expects 100 - 100 = 0, round 1 expects 100, and the last round expects 2000 - 100 =
        // 1900.
        const std::uint64_t expected = std::uint64_t{round + 1} * kPerRound - 100;
        const auto deadline = std::chrono::steady_clock::now() + kDeliveryDeadline;
        while (receiver.droppedDatagrams() < expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Exact equality: a smaller count would mean datagrams lost uncounted or still unread, a
        // larger one that the queue kept fewer than its limit.
        ASSERT_EQ(receiver.droppedDatagrams(), expected);
    }
    queue.drain();
    // Dropping the rest must not cost the datagrams that were already waiting, so the full 100 are
    // still delivered.
    EXPECT_EQ(delivered, 100u);
    {
        std::lock_guard lock(linesMutex);
        // The rounds take well under the second between two lines; a loaded machine may
        // stretch them past it once.
        ASSERT_GE(lines.size(), 1u);
        EXPECT_LE(lines.size(), 2u);
        EXPECT_THAT(lines.front(), ::testing::MatchesRegex("UDP socket on port [0-9]+ dropped [0-9]+ datagrams: "
                                                           "its receiver is not keeping up"));
    }
    // The callback refers to locals of this test, so it is taken out before they go away.
    setDroppedDatagramsLog({});
}

TEST(UdpSocketBatches, AReceiveErrorEndsReceivingAndReachesTheOwner) {
    dispatch::SerialQueue queue("test.net.errors");
    UdpSocket socket;
    ASSERT_TRUE(socket.bindToPortOnInterface(0, "lo").ok());
    std::mutex mutex;
    std::condition_variable reported;
    std::optional<SocketError> error;
    ASSERT_TRUE(socket
                    .startReceivingBatches(
                        queue, [](std::span<const ReceivedDatagram>) {},
                        [&](const SocketError& e) {
                            std::lock_guard lock(mutex);
                            error = e;
                            reported.notify_all();
                        })
                    .ok());
    // With IP_RECVERR the port-unreachable answer to a send becomes the socket's error.
    const int fd = test::descriptorBoundTo(portOf(socket));
    ASSERT_GE(fd, 0);
    const int on = 1;
    // Without this option Linux does not report such an answer on an unconnected UDP socket, and
    // the wait below would run into its deadline.
    ASSERT_EQ(::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on), 0);
    std::uint16_t closedPort = 0;
    {
        // Borrows a free port from the kernel and gives it up at the end of the block, which
        // leaves a port number that nobody listens on.
        UdpSocket gone;
        ASSERT_TRUE(gone.bindToPortOnInterface(0, "lo").ok());
        closedPort = portOf(gone);
    }
    // The send itself succeeds. The refusal comes back afterwards as an ICMP message and surfaces
    // in the receiving side.
    ASSERT_TRUE(socket.sendTo(payloadOf("anyone?"), "127.0.0.1", closedPort).ok());
    std::unique_lock lock(mutex);
    ASSERT_TRUE(reported.wait_for(lock, kDeliveryDeadline, [&] { return error.has_value(); }));
    EXPECT_EQ(error->code, ECONNREFUSED);
    // Receiving has ended but the socket is left open, so closing it remains the owner's decision.
    EXPECT_TRUE(socket.isOpen());
}

using test::hasLoopbackMulticastRoute;

// Adds a sender prepared for group traffic on lo. The receivers belong to the individual tests,
// since these differ in ports and memberships.
class MulticastLoopback : public UdpSocketLoopback {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so the bodies can rely on the
        // route and on a prepared sender.
        if (!hasLoopbackMulticastRoute()) {
            GTEST_SKIP() << "needs a network namespace with 224.0.0.0/4 routed to lo "
                            "(unshare -n; ip link set lo up; ip route add 224.0.0.0/4 dev lo)";
        }
        // Fixes the outgoing interface for groups, so the datagrams do not leave by another one
        // that the routing table might prefer.
        ASSERT_TRUE(sender.setMulticastInterface("lo").ok());
        // A TTL of 1 keeps group datagrams from being forwarded by a router.
        ASSERT_TRUE(sender.setMulticastTtl(1).ok());
        // Sender and receivers are on the same host, so copies have to be looped back to local
        // members.
        ASSERT_TRUE(sender.setMulticastLoopback(true).ok());
        ASSERT_TRUE(sender.bindToPortOnInterface(0, "lo").ok());
    }

    // A receiver as the input systems set one up: shared port, all interfaces.
    void openReceiver(UdpSocket& socket, std::uint16_t port, Inbox& to) {
        // The interface name has no effect on this bind because multicast is on. Reuse is on so
        // that a second receiver can take the same port. A failed ASSERT returns from this helper,
        // not from the test that called it.
        ASSERT_TRUE(bindToPort(socket, port, "lo", true, true));
        ASSERT_TRUE(socket.startReceiving(queue, to.handler(queue)).ok());
    }

    UdpSocket sender;
};

TEST_F(MulticastLoopback, ReceivesAGroupOnlyWhileJoined) {
    UdpSocket receiver;
    openReceiver(receiver, 0, inbox);
    std::uint16_t port = portOf(receiver);
    const std::vector<std::string> groups{"239.255.0.1"};

    // The second argument selects the direction: true joins the groups, false leaves them.
    ASSERT_TRUE(joinMulticastGroup(receiver, true, groups, "lo"));
    ASSERT_TRUE(sender.sendTo(payloadOf("joined"), "239.255.0.1", port).ok());
    ASSERT_TRUE(inbox.waitFor("joined"));

    ASSERT_TRUE(joinMulticastGroup(receiver, false, groups, "lo"));
    ASSERT_TRUE(sender.sendTo(payloadOf("after leave"), "239.255.0.1", port).ok());
    // Loopback delivers in order: once the marker is in, the group datagram had its turn.
    ASSERT_TRUE(sender.sendTo(payloadOf("marker"), "127.0.0.1", port).ok());
    ASSERT_TRUE(inbox.waitFor("marker"));
    // This looks without waiting, so it means something only after the marker has arrived.
    EXPECT_FALSE(inbox.contains("after leave"));

    // Leaving again, a group never joined: still true.
    EXPECT_TRUE(joinMulticastGroup(receiver, false, groups, std::nullopt));
}

TEST_F(MulticastLoopback, SocketSharingThePortGetsOnlyTheGroupsItJoined) {
    UdpSocket joined;
    openReceiver(joined, 0, inbox);
    std::uint16_t port = portOf(joined);
    Inbox otherInbox;
    UdpSocket other;
    // By default Linux gives a socket bound to all interfaces the datagrams of any group joined on
    // the host, even by another socket. The separation checked here needs IP_MULTICAST_ALL turned
    // off.
    openReceiver(other, port, otherInbox);

    ASSERT_TRUE(joinMulticastGroup(joined, true, std::vector<std::string>{"239.255.0.2"}, "lo"));
    ASSERT_TRUE(joinMulticastGroup(other, true, std::vector<std::string>{"239.255.0.3"}, "lo"));
    ASSERT_TRUE(sender.sendTo(payloadOf("to .2"), "239.255.0.2", port).ok());
    ASSERT_TRUE(sender.sendTo(payloadOf("to .3"), "239.255.0.3", port).ok());

    ASSERT_TRUE(inbox.waitFor("to .2"));
    ASSERT_TRUE(otherInbox.waitFor("to .3"));
    // The datagram for .2 was sent before the one for .3, so a leaked copy would already be in
    // this inbox.
    EXPECT_FALSE(otherInbox.contains("to .2"));
    // The marker for the other direction: sent after, so in by now if it leaked.
    ASSERT_TRUE(sender.sendTo(payloadOf("to .2 again"), "239.255.0.2", port).ok());
    ASSERT_TRUE(inbox.waitFor("to .2 again"));
    EXPECT_FALSE(inbox.contains("to .3"));
}

TEST_F(MulticastLoopback, JoinFallsBackToTheDefaultInterface) {
    UdpSocket receiver;
    openReceiver(receiver, 0, inbox);
    // The socket's own joinGroupOnInterface refuses this name as unknown, while joinMulticastGroup
    // goes on to the default interface. With the group range routed to lo, that default is the
    // interface the sender uses.
    ASSERT_TRUE(joinMulticastGroup(receiver, true, std::vector<std::string>{"239.255.0.4"}, "nonexistent0"));
    ASSERT_TRUE(sender.sendTo(payloadOf("via default"), "239.255.0.4", portOf(receiver)).ok());
    EXPECT_TRUE(inbox.waitFor("via default"));
}

TEST_F(MulticastLoopback, ReportsTheMembershipLimitAndKeepsTheGroupsJoinedBeforeIt) {
    int limit = 0;
    std::ifstream("/proc/sys/net/ipv4/igmp_max_memberships") >> limit;
    // If the file cannot be read the value stays 0 and the test stops here, before it builds a
    // list from a meaningless limit.
    ASSERT_GT(limit, 0);
    ASSERT_LT(limit, 1000);

    UdpSocket receiver;
    openReceiver(receiver, 0, inbox);
    std::vector<std::string> groups;
    for (int i = 0; i <= limit; ++i) groups.push_back("239.255.1." + std::to_string(i + 1));

    EXPECT_FALSE(joinMulticastGroup(receiver, true, groups, "lo"));
    // Asks for the group that did not fit once more, directly on the socket, because
    // joinMulticastGroup returns just true or false and hides the reason.
    EXPECT_EQ(kindOf(receiver.joinGroupOnInterface(groups.back(), "lo")), SocketErrorKind::noBufferSpace);
    // The first and the last group that fitted are still joined.
    for (std::size_t i : {std::size_t{0}, groups.size() - 2}) {
        std::string text = "to " + groups[i];
        ASSERT_TRUE(sender.sendTo(payloadOf(text), groups[i], portOf(receiver)).ok());
        EXPECT_TRUE(inbox.waitFor(text)) << text;
    }
}

}  // namespace
}  // namespace pelomar::net
