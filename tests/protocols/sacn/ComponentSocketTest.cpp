/*
 * Checks the sACN component socket on real loopback sockets, with a delegate that records what it
 * is told. The fixture creates, drives and destroys each socket on one serial queue, which is also
 * the queue given to it for its delegate, while the test thread waits for the recorded lines,
 * closes and datagrams. One test uses a hand-drained queue instead, to count the tasks a send puts
 * there. The tests that need multicast are skipped where the loopback interface has no route for
 * it. Most expectations compare exact log and error texts, so those texts are part of what is
 * checked.
 */
#include "protocols/sacn/ComponentSocket.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "LoopbackSupport.h"
#include "app/dispatch/Queue.h"
#include "app/net/UdpSocket.h"
#include "support/NetworkNamespace.h"

using namespace pelomar;
using namespace pelomar::sacn;
using namespace std::chrono_literals;
using pelomar::test::hasLoopbackMulticastRoute;
using pelomar::sacn::testing::Waiter;

namespace {

using SocketBytes = std::vector<std::uint8_t>;

// Callbacks arrive on the queue while the test thread looks on, so they change the vectors inside
// waiter.update and the test waits through the same waiter.
struct Recorder final : ComponentSocketDelegate {
    struct Received {
        Uuid socket;
        SocketBytes data;
        std::string host;
        std::uint16_t port;
        ComponentSocketIPFamily family;
    };

    void receivedMessage(const Uuid& socket, std::span<const std::uint8_t> data, const std::string& host,
                         std::uint16_t port, ComponentSocketIPFamily family) override {
        // data is a view, so the bytes are copied into a vector of their own to be looked at after
        // the callback has returned.
        waiter.update([&] { received.push_back({socket, {data.begin(), data.end()}, host, port, family}); });
    }
    void socketDidClose(const Uuid& socket, const std::optional<std::string>& error) override {
        waiter.update([&] { closes.emplace_back(socket, error); });
    }
    void socketLog(const Uuid&, const std::string& message) override {
        waiter.update([&] { logs.push_back(message); });
    }

    // Looks through all lines so far, not just new ones: a matching line from earlier in the test
    // satisfies it at once. The prefix leaves room for parts that vary, such as a port number.
    bool waitForLog(std::string_view prefix) {
        return waiter.waitFor([&] {
            return std::any_of(logs.begin(), logs.end(), [&](const std::string& l) { return l.starts_with(prefix); });
        });
    }
    // Returns a copy taken under the lock, so a test can walk through it while further lines are
    // being added.
    std::vector<std::string> logsCopy() {
        std::lock_guard lock(waiter.mutex());
        return logs;
    }

    Waiter waiter;
    std::vector<Received> received;
    // The second member is the error text, or nullopt for a close without an error.
    std::vector<std::pair<Uuid, std::optional<std::string>>> closes;
    std::vector<std::string> logs;
};

// The owner's queue: the socket is driven and destroyed on it, as its owners do.
struct ComponentSocketFixture : ::testing::Test {
    dispatch::SerialQueue queue{"com.ostvale.Veltrane.test"};
    Recorder recorder;

    // Construction runs on the queue too. The socket is given the queue and the recorder by
    // reference, so both have to outlive it; as fixture members they do.
    std::unique_ptr<ComponentSocket> make(ComponentSocketType type, std::uint16_t port,
                                          sACNIPMode mode = sACNIPMode::ipv4Only) {
        return queue.sync([&] { return std::make_unique<ComponentSocket>(type, mode, port, queue, recorder); });
    }
    // Runs the work on the queue and waits for its result. It must not be called from work already
    // on that queue, as a serial queue would then wait for itself.
    template <typename F>
    auto on(F&& work) {
        return queue.sync(std::forward<F>(work));
    }
    // Takes the pointer by reference so that the socket itself is destroyed on the queue. The
    // caller is left with an empty pointer, and the later end of its scope on the test thread does
    // nothing.
    void destroy(std::unique_ptr<ComponentSocket>& socket) {
        on([&] { socket.reset(); });
    }
};

SocketBytes bytesOf(std::string_view text) { return SocketBytes(text.begin(), text.end()); }

TEST_F(ComponentSocketFixture, TransmitSocketBindsAnyPortAndSends) {
    dispatch::SerialQueue inboxQueue("inbox");
    net::UdpSocket inbox;
    // Port 0 lets the system choose a free port, which is read back below as the address to send
    // to.
    ASSERT_TRUE(inbox.bindToPortOnInterface(0, "lo").ok());
    Waiter arrived;
    SocketBytes got;
    // The handler runs on inboxQueue and refers to arrived and got, so both have to exist for as
    // long as the inbox may deliver.
    ASSERT_TRUE(inbox.startReceiving(inboxQueue, [&](std::span<const std::uint8_t> bytes, const net::Endpoint&) {
                         arrived.update([&] { got.assign(bytes.begin(), bytes.end()); });
                     }).ok());
    const std::uint16_t inboxPort = inbox.localEndpoint()->port;

    auto socket = make(ComponentSocketType::transmit, 0);
    ASSERT_TRUE(on([&] { return socket->startListening(std::nullopt); }).ok());
    ASSERT_TRUE(recorder.waitForLog("Successfully bound unicast to port: "));
    // The line on binding is the first one the socket logs, so it stands at the front.
    const std::string bound = recorder.logsCopy().front();
    EXPECT_TRUE(bound.ends_with(" on interface: all")) << bound;
    // The line has to name the port the system chose, not the 0 that was asked for.
    EXPECT_NE(bound, "Successfully bound unicast to port: 0 on interface: all");

    on([&] { socket->send(bytesOf("levels"), "127.0.0.1", inboxPort); });
    ASSERT_TRUE(arrived.waitFor([&] { return !got.empty(); }));
    EXPECT_EQ(got, bytesOf("levels"));
    // arrived and got are declared after inbox and so are destroyed before it. The inbox is closed
    // while both still exist.
    inbox.close();
    EXPECT_TRUE(recorder.waitForLog("Transmit socket did send data"));

    // The socket was made for IPv4 only, so an IPv6 destination cannot be sent to. send returns
    // nothing, and the failure shows up as a log line.
    on([&] { socket->send(bytesOf("x"), "ff18::83:00:00:01", 5568); });
    EXPECT_TRUE(recorder.waitForLog("Transmit socket did not send data due to error Optional(\""));
    destroy(socket);
}

// A batch goes out family by family; the lines still come one per message, in the order
// of the messages, with a failure at its own place.
TEST_F(ComponentSocketFixture, BatchReportsEveryMessageInItsOrder) {
    dispatch::SerialQueue inboxQueue("inbox");
    net::UdpSocket inbox;
    ASSERT_TRUE(inbox.bindToPortOnInterface(0, "lo").ok());
    Waiter arrived;
    std::vector<SocketBytes> got;
    ASSERT_TRUE(inbox
                    .startReceiving(inboxQueue,
                                    [&](std::span<const std::uint8_t> bytes, const net::Endpoint&) {
                                        arrived.update([&] { got.emplace_back(bytes.begin(), bytes.end()); });
                                    })
                    .ok());
    const std::uint16_t inboxPort = inbox.localEndpoint()->port;

    auto socket = make(ComponentSocketType::transmit, 0);
    ASSERT_TRUE(on([&] { return socket->startListening(std::nullopt); }).ok());
    const std::string v4 = "127.0.0.1";
    const std::string v6 = "ff18::83:00:00:01";
    const SocketBytes first = bytesOf("first");
    const SocketBytes lost = bytesOf("lost");
    const SocketBytes last = bytesOf("last");
    // A message points to its host string, so v4 and v6 have to live as long as the batch. The
    // failing message is in the middle, where a report made family by family would put its line
    // out of place.
    const std::vector<DatagramSender::Message> batch{
        {first, &v4, inboxPort}, {lost, &v6, 5568}, {last, &v4, inboxPort}};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);  // the second reuses what the first kept
        // Lines from the bind and from the first round are still in the recorder, so each round
        // looks only at what comes after this count.
        const std::size_t before = recorder.logsCopy().size();
        on([&] { socket->sendBatch(batch); });
        // The lines are read without waiting: a batch sent on the delegate queue must have logged
        // all three by the time on() returns.
        const std::vector<std::string> logs = recorder.logsCopy();
        ASSERT_EQ(logs.size(), before + 3);
        EXPECT_EQ(
            std::vector<std::string>(logs.begin() + static_cast<std::ptrdiff_t>(before), logs.end()),
            (std::vector<std::string>{"Transmit socket did send data",
                                      "Transmit socket did not send data due to error Optional(\"no IPv6 socket\")",
                                      "Transmit socket did send data"}));
        // Two of the three messages reach the inbox in each round, so the totals are 2 and then 4.
        // Waiting here keeps the rounds apart for the order check at the end.
        ASSERT_TRUE(arrived.waitFor([&] { return got.size() == 2u * (round + 1); }));
    }
    EXPECT_EQ(got, (std::vector<SocketBytes>{first, last, first, last}));
    inbox.close();
    destroy(socket);
}

// A sender sends on its own queue, not the delegate's. Its lines cross to the delegate queue
// only when the delegate reads them: each datagram sent must not cost a task there for
// nothing. A failure is reported either way.
TEST(ComponentSocketLines, ASendOffTheDelegateQueueQueuesLinesOnlyForADelegateThatReadsThem) {
    // Has no lock, unlike Recorder: its callbacks run when the test drains the queue, on the
    // test's own thread.
    struct Quiet final : ComponentSocketDelegate {
        void receivedMessage(const Uuid&, std::span<const std::uint8_t>, const std::string&, std::uint16_t,
                             ComponentSocketIPFamily) override {}
        void socketDidClose(const Uuid&, const std::optional<std::string>&) override {}
        void socketLog(const Uuid&, const std::string& message) override { logs.push_back(message); }
        // The socket asks this before it queues a line about a successful send. A failure is
        // passed on even when it returns false.
        bool wantsSocketLog() const override { return wants; }
        bool wants = false;
        std::vector<std::string> logs;
    };
    struct Case {
        bool wants;
        std::vector<std::string> lines;
    };
    const std::string failure = "Transmit socket did not send data due to error Optional(\"no IPv6 socket\")";
    // The batch is the same in both cases, two sends that work around one that fails. A delegate
    // that does not read the lines gets just the failure; one that does gets all three in the
    // order of the messages.
    const Case cases[] = {
        {false, {failure}},
        {true, {"Transmit socket did send data", failure, "Transmit socket did send data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wants);
        // Tasks stay on this queue until drain() is called, which makes them countable. The test
        // thread thus stands for a sender that is not on the delegate queue.
        dispatch::ManualQueue delegateQueue("delegate");
        Quiet delegate;
        delegate.wants = c.wants;
        ComponentSocket socket(ComponentSocketType::transmit, sACNIPMode::ipv4Only, 0, delegateQueue, delegate);
        ASSERT_TRUE(socket.startListening(std::string("lo")).ok());
        // Starting logs lines too. They are run and thrown away here, so the count and the list
        // below belong to the batch alone.
        delegateQueue.drain();
        delegate.logs.clear();
        const std::string v4 = "127.0.0.1";
        const std::string v6 = "ff18::83:00:00:01";
        const SocketBytes bytes = bytesOf("levels");
        // To a port nothing listens on: sent all the same.
        const std::vector<DatagramSender::Message> batch{{bytes, &v4, 9}, {bytes, &v6, 5568}, {bytes, &v4, 9}};
        socket.sendBatch(batch);
        // Counted before the queue is drained, with one task for each line: 1 for the quiet
        // delegate and 3 for the other.
        EXPECT_EQ(delegateQueue.pendingCount(), c.lines.size());
        delegateQueue.drain();
        EXPECT_EQ(delegate.logs, c.lines);
    }
}

TEST_F(ComponentSocketFixture, ReportsItsOwnMessagesForFailures) {
    auto socket = make(ComponentSocketType::transmit, 0);
    // No interface has this name, so the bind fails. The failure comes back as a result with a
    // kind, not as an exception.
    const auto started = on([&] { return socket->startListening(std::string("nosuch0")); });
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().kind, sACNComponentSocketError::Kind::couldNotBind);
    EXPECT_EQ(started.error().errorDescription(), socket->id().toString() + ": Could not bind transmit socket.");
    // A transmit socket joins nothing, and says nothing about it.
    EXPECT_TRUE(on([&] { return socket->join("239.255.0.1"); }).ok());
    destroy(socket);

    auto other = make(ComponentSocketType::transmit, 0);
    auto third = make(ComponentSocketType::transmit, 0);
    // Each socket gets an id of its own, which delegates need in order to tell the sockets they
    // share apart.
    EXPECT_NE(other->id(), third->id());
    destroy(other);
    destroy(third);

    // These errors are built by hand, so only their texts are checked here. The group appears in
    // the text for joining and leaving, while the text for port reuse takes no detail.
    EXPECT_EQ((sACNComponentSocketError{sACNComponentSocketError::Kind::couldNotJoin, "239.255.0.1", {}})
                  .errorDescription(),
              "Could not join multicast group 239.255.0.1");
    EXPECT_EQ((sACNComponentSocketError{sACNComponentSocketError::Kind::couldNotLeave, "239.255.0.1", {}})
                  .errorDescription(),
              "Could not leave multicast group 239.255.0.1");
    EXPECT_EQ((sACNComponentSocketError{sACNComponentSocketError::Kind::couldNotEnablePortReuse, {}, {}})
                  .errorDescription(),
              "Could not enable port reuse");
}

// A receive error closes the socket as a close with an error, which its owner hears.
TEST_F(ComponentSocketFixture, AReceiveErrorIsACloseWithThatError) {
    auto socket = make(ComponentSocketType::transmit, 0);
    ASSERT_TRUE(on([&] { return socket->startListening("lo"); }));
    ASSERT_TRUE(recorder.waitForLog("Successfully bound unicast to port: "));
    const std::string bound = "Successfully bound unicast to port: ";
    std::uint16_t port = 0;
    // The chosen port is taken from the log line. stoi stops at the first character that is not a
    // digit, so "40123 on interface: lo" gives 40123.
    for (const std::string& line : recorder.logsCopy()) {
        if (line.starts_with(bound)) port = static_cast<std::uint16_t>(std::stoi(line.substr(bound.size())));
    }
    // The test needs the descriptor itself to set an option on it, and finds it by the port it is
    // bound to.
    const int fd = test::descriptorBoundTo(port);
    ASSERT_GE(fd, 0);
    // This name hides the fixture's on() for the rest of the test, which is why the call below is
    // written this->on.
    const int on = 1;
    // On Linux an unconnected UDP socket is not told of ICMP errors unless IP_RECVERR is set.
    // Without it the refused port would go unnoticed and no close would follow.
    ASSERT_EQ(::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on), 0);
    // Nobody listens on the port of a socket just closed: the answer is "connection refused".
    std::uint16_t closedPort = 0;
    {
        net::UdpSocket gone;
        ASSERT_TRUE(gone.bindToPortOnInterface(0, "lo").ok());
        closedPort = gone.localEndpoint()->port;
    }
    // The send itself can succeed, because the refusal comes back afterwards as an ICMP message.
    // The test therefore waits for the close instead of looking at the send.
    this->on([&] { socket->send(bytesOf("anyone?"), "127.0.0.1", closedPort); });
    ASSERT_TRUE(recorder.waiter.waitFor([&] { return !recorder.closes.empty(); }));
    // The expected text is made from the same error type with ECONNREFUSED, so the test does not
    // depend on how the system words it.
    const std::string expected = net::SocketError{net::SocketError::Kind::system, {}, ECONNREFUSED}.errorDescription();
    {
        std::lock_guard lock(recorder.waiter.mutex());
        EXPECT_EQ(recorder.closes.front().second, expected);
    }
    EXPECT_TRUE(recorder.waitForLog("Transmit socket did close, with error Optional(\"" + expected + "\")"));
    destroy(socket);
}

TEST_F(ComponentSocketFixture, NeedsAnInterfaceForIPv6) {
    auto socket = make(ComponentSocketType::transmit, 0, sACNIPMode::ipv4And6);
    // Asking for IPv6 without naming an interface breaks a precondition, so it throws instead of
    // returning an error. The exception has to pass through queue.sync to reach the test thread.
    EXPECT_THROW((void)on([&] { return socket->startListening(std::nullopt); }), std::logic_error);
    destroy(socket);
}

TEST_F(ComponentSocketFixture, StopReportsTheCloseAndAStartBindsAgain) {
    auto socket = make(ComponentSocketType::transmit, 0);
    ASSERT_TRUE(on([&] { return socket->startListening(std::nullopt); }).ok());
    // A close that was asked for is reported just like a failed one, but with nullopt as the
    // error, which the log line shows as nil.
    on([&] { socket->stopListening(); });
    ASSERT_TRUE(recorder.waitForLog("Transmit socket did close, with error nil"));
    ASSERT_TRUE(recorder.waiter.waitFor([&] { return !recorder.closes.empty(); }));
    EXPECT_EQ(recorder.closes.front().first, socket->id());
    EXPECT_EQ(recorder.closes.front().second, std::nullopt);
    // The same object can be started again after a stop and binds anew.
    EXPECT_TRUE(on([&] { return socket->startListening(std::nullopt); }).ok());
    destroy(socket);
}

// For tests that need multicast on the loopback interface. A skip in SetUp also keeps the test
// body from running, so those tests need no check of their own.
class ComponentSocketMulticast : public ComponentSocketFixture {
protected:
    void SetUp() override {
        if (!hasLoopbackMulticastRoute()) GTEST_SKIP() << pelomar::test::kNeedsLoopbackMulticast;
    }
};

TEST_F(ComponentSocketMulticast, ReceivesAJoinedGroupFromATransmitSocketOnLoopback) {
    auto receiver = make(ComponentSocketType::receive, 5568);
    auto second = make(ComponentSocketType::receive, 5568);  // another component on the same port
    // Port reuse has to be set before the bind, hence before startListening. Both sockets need it:
    // the system shares a port only if each of its holders agreed.
    ASSERT_TRUE(on([&] { return receiver->enableReusePort(); }).ok());
    ASSERT_TRUE(on([&] { return second->enableReusePort(); }).ok());
    ASSERT_TRUE(on([&] { return receiver->startListening(std::string("lo")); }).ok());
    ASSERT_TRUE(on([&] { return second->startListening(std::string("lo")); }).ok());
    ASSERT_TRUE(recorder.waitForLog("Successfully bound multicast to port: 5568"));
    // Only receiver joins the group. second is bound to the same port and serves as the control
    // that must hear nothing.
    ASSERT_TRUE(on([&] { return receiver->join("239.255.0.1"); }).ok());

    auto sender = make(ComponentSocketType::transmit, 0);
    ASSERT_TRUE(on([&] { return sender->startListening(std::string("lo")); }).ok());
    ASSERT_TRUE(recorder.waitForLog("Successfully bound unicast to port: "));
    on([&] { sender->send(bytesOf("universe 1"), "239.255.0.1", 5568); });
    ASSERT_TRUE(recorder.waiter.waitFor([&] { return !recorder.received.empty(); }));
    {
        std::lock_guard lock(recorder.waiter.mutex());
        ASSERT_EQ(recorder.received.size(), 1u);  // the second socket joined nothing
        const auto& got = recorder.received.front();
        EXPECT_EQ(got.socket, receiver->id());
        EXPECT_EQ(got.data, bytesOf("universe 1"));
        // A datagram sent over the loopback interface carries the loopback address as its source.
        EXPECT_EQ(got.host, "127.0.0.1");
        EXPECT_EQ(got.family, ComponentSocketIPFamily::IPv4);
    }
    // The length is that of "universe 1", which has 10 characters. The sender's port varies, so
    // the prefix ends before it.
    EXPECT_TRUE(recorder.waitForLog("Socket received data of length 10, from IPv4 127.0.0.1:"));

    // Joining on an interface that does not exist fails with the group's text.
    auto stray = make(ComponentSocketType::receive, 5568);
    ASSERT_TRUE(on([&] { return stray->enableReusePort(); }).ok());
    // A receive socket starts even with an unknown interface name, whereas a transmit socket fails
    // at this point. The name first matters here when a group is joined.
    ASSERT_TRUE(on([&] { return stray->startListening(std::string("nosuch0")); }).ok());
    const auto joined = on([&] { return stray->join("239.255.0.2"); });
    ASSERT_FALSE(joined.ok());
    EXPECT_EQ(joined.error().errorDescription(), "Could not join multicast group 239.255.0.2");
    destroy(stray);
    destroy(sender);
    destroy(second);
    destroy(receiver);
}

TEST_F(ComponentSocketMulticast, SecondReceiverWithoutReuseCannotBind) {
    auto first = make(ComponentSocketType::receive, 5568);
    // The first socket holds the port without having allowed reuse, so the system refuses it to
    // the second.
    ASSERT_TRUE(on([&] { return first->startListening(std::nullopt); }).ok());
    auto second = make(ComponentSocketType::receive, 5568);
    // The text starts with the id of the second socket and says receive, where a transmit socket
    // says transmit.
    const auto started = on([&] { return second->startListening(std::nullopt); });
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().errorDescription(), second->id().toString() + ": Could not bind receive socket.");
    destroy(second);
    destroy(first);
}

TEST_F(ComponentSocketMulticast, TransmitSocketInBothFamiliesSendsEachOnItsOwn) {
    auto socket = make(ComponentSocketType::transmit, 0, sACNIPMode::ipv4And6);
    const auto started = on([&] { return socket->startListening(std::string("lo")); });
    // Whether the loopback interface has IPv6 depends on the machine, so a failed start skips the
    // test.
    if (!started.ok()) GTEST_SKIP() << "no IPv6 on the loopback interface: " << started.error().errorDescription();
    // One line comes for each family's bind, so the test waits for two before it sends.
    ASSERT_TRUE(recorder.waiter.waitFor([&] {
        return std::count_if(recorder.logs.begin(), recorder.logs.end(), [](const std::string& l) {
                   return l.starts_with("Successfully bound unicast to port: ") && l.ends_with(" on interface: lo");
               }) == 2;
    }));
    // Both sends go out in one piece of work on the queue, which fixes their order and with it the
    // order of their log lines.
    on([&] {
        socket->send(bytesOf("v4"), "239.255.0.1", 5568);
        socket->send(bytesOf("v6"), "ff18::83:00:00:01", 5568);
    });
    // The IPv6 one goes out of the IPv6 socket: sent, or refused by the namespace's routes
    // (no IPv6 multicast route on lo), but never "no IPv6 socket".
    ASSERT_TRUE(recorder.waiter.waitFor([&] {
        return std::count_if(recorder.logs.begin(), recorder.logs.end(),
                             [](const std::string& l) { return l.starts_with("Transmit socket did"); }) == 2;
    }));
    const auto logs = recorder.logsCopy();
    // logs[0] and logs[1] are the two binds, so the results of the sends follow at 2 for IPv4 and
    // 3 for IPv6.
    EXPECT_EQ(logs[2], "Transmit socket did send data");
    EXPECT_EQ(logs[3].find("no IPv6 socket"), std::string::npos) << logs[3];
    destroy(socket);
}

}  // namespace
