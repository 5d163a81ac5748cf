/*
 * Runs ComponentSocket against real sockets on the loopback interface and checks what its delegate
 * is told. Most tests use a manual queue: datagrams pile up there until the test thread drains it,
 * so the recording delegate needs no lock. The hand-over test uses a serial queue with its own
 * thread instead, to see on which thread a datagram is handled. The multicast tests share port
 * 5568, so they enable port reuse before they start listening, and they are skipped where loopback
 * has no multicast route.
 */
#include "protocols/otp/ComponentSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "app/dispatch/Queue.h"
#include "support/NetworkNamespace.h"

namespace pelomar::otp {
namespace {

using namespace std::chrono_literals;
using test::hasLoopbackMulticastRoute;

const Uuid kSocketCid = *Uuid::fromString("00112233-4455-6677-8899-AABBCCDDEEFF");

TEST(ComponentSocketType, RawValuesAndNames) {
    struct Case {
        ComponentSocketType type;
        std::string_view raw;
        std::string_view name;
    };
    const Case cases[] = {{ComponentSocketType::unicast, "unicast", "Unicast"},
                          {ComponentSocketType::multicastv4, "multicast V4", "Multicast V4"},
                          {ComponentSocketType::multicastv6, "multicast V6", "Multicast V6"}};
    // Raw value and display name differ only in the case of the first letter, so looking up the
    // display name also proves that the match is case-sensitive.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rawValue(c.type), c.raw);
        EXPECT_EQ(socketTypeName(c.type), c.name);
        EXPECT_EQ(componentSocketTypeFromRawValue(c.raw), c.type);
        EXPECT_FALSE(componentSocketTypeFromRawValue(c.name).has_value()) << "only the exact raw value";
    }
    EXPECT_FALSE(componentSocketTypeFromRawValue("").has_value());
}

TEST(ComponentSocketError, TextsCarryTheirPayload) {
    using Kind = ComponentSocketError::Kind;
    // The join and leave kinds put the group address into a fixed sentence. The bind, interface
    // and receive kinds return the message they were given unchanged, and the port reuse kind
    // needs neither.
    EXPECT_EQ((ComponentSocketError{Kind::couldNotJoin, "239.159.2.1"}).logDescription(),
              "Could not join multicast group 239.159.2.1");
    EXPECT_EQ((ComponentSocketError{Kind::couldNotLeave, "239.159.1.4"}).logDescription(),
              "Could not leave multicast group 239.159.1.4");
    EXPECT_EQ((ComponentSocketError{Kind::couldNotBind, {}, "X: Could not bind unicast socket."}).logDescription(),
              "X: Could not bind unicast socket.");
    EXPECT_EQ((ComponentSocketError{Kind::couldNotAssignMulticastInterface, {}, "m"}).logDescription(), "m");
    EXPECT_EQ((ComponentSocketError{Kind::couldNotReceive, {}, "r"}).logDescription(), "r");
    EXPECT_EQ((ComponentSocketError{Kind::couldNotEnablePortReuse}).logDescription(), "Could not enable port reuse");
}

struct Received {
    Bytes data;
    std::string host;
    std::uint16_t port;
    bool isIPv6;
};

class RecordingDelegate final : public ComponentSocketDelegate {
public:
    void receivedMessage(ByteView data, const std::string& host, std::uint16_t port, bool isIPv6) override {
        // The view does not own its bytes, so they are copied to stay valid after the callback
        // returns.
        received.push_back({Bytes(data.begin(), data.end()), host, port, isIPv6});
    }
    void socketDebugLog(const std::string& text) override { texts.push_back(text); }

    std::vector<Received> received;
    std::vector<std::string> texts;
};

// Sockets on loopback deliver on a manual queue; the test drains it against a deadline.
struct ComponentSocketLoopback : ::testing::Test {
    // As fixture members, the queue and the delegate outlive the sockets, which are local to the
    // test bodies and refer to this queue.
    dispatch::ManualQueue queue{"otp.test.socket"};
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    ComponentSocket make(ComponentSocketType type, std::uint16_t port) {
        return ComponentSocket({kSocketCid, type, port, "lo", OTPIPMode::ipv4Only}, queue);
    }
    // The count is the total since the test began, not the number of new datagrams, so a second
    // wait for one more has to ask for 2. Datagrams reach the delegate only through the drain in
    // this loop, and the deadline turns a lost one into a failure instead of a hang.
    bool waitForDatagrams(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (delegate->received.size() < count) {
            queue.drain();
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }
};

TEST_F(ComponentSocketLoopback, AUnicastSocketReportsThePortItGotAndWhatItSendsAndReceives) {
    ComponentSocket receiver = make(ComponentSocketType::unicast, 0);
    ComponentSocket sender = make(ComponentSocketType::unicast, 0);
    // The delegate is set before the start so that it catches the bind text. Port 0 lets the
    // system choose a free port, which is why the number is read back afterwards.
    receiver.setDelegate(delegate);
    ASSERT_TRUE(receiver.startListening({}).ok());
    ASSERT_TRUE(sender.startListening({}).ok());
    const std::uint16_t port = receiver.localPort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(delegate->texts, (std::vector<std::string>{"Successfully bound unicast to port: " +
                                                         std::to_string(port) + " on interface: lo"}));

    // The sender gets its delegate only after it has started, so its log holds the send text and
    // no bind text.
    auto senderLog = std::make_shared<RecordingDelegate>();
    sender.setDelegate(senderLog);
    const Bytes datagram{1, 2, 3, 4, 5};
    sender.send(datagram, "127.0.0.1", port);
    EXPECT_EQ(senderLog->texts, (std::vector<std::string>{"Unicast socket did send data"}));
    ASSERT_TRUE(waitForDatagrams(1));
    const Received& got = delegate->received[0];
    EXPECT_EQ(got.data, datagram);
    EXPECT_EQ(got.host, "127.0.0.1");
    EXPECT_EQ(got.port, sender.localPort());
    EXPECT_FALSE(got.isIPv6);
    EXPECT_EQ(delegate->texts.back(),
              "Socket received data of length 5, from IPv4 127.0.0.1:" + std::to_string(sender.localPort()));

    receiver.close();
    EXPECT_EQ(delegate->texts.back(), "Unicast socket did close, with error nil");
}

// Where a datagram is handled: a delegate that waits on nothing on the thread that read it,
// as a task of the idle queue; any other on the queue's own thread.
TEST(ComponentSocketHandOver, ADelegateThatWaitsOnNothingIsServedOnTheReadingThreadWhileTheQueueIsIdle) {
    // Notes for each datagram the thread that ran the callback and whether the queue counted it as
    // its current task. The two can differ, because a reading thread may run the work on behalf of
    // an idle queue.
    class ThreadRecorder final : public ComponentSocketDelegate {
    public:
        ThreadRecorder(dispatch::Queue& queue, bool withoutWaiting) : queue_(queue), withoutWaiting_(withoutWaiting) {}
        void receivedMessage(ByteView, const std::string&, std::uint16_t, bool) override {
            std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
            onQueue.push_back(queue_.isCurrent());
        }
        void socketDebugLog(const std::string&) override {}
        bool handlesDatagramsWithoutWaiting() const override { return withoutWaiting_; }

        // The callback may run on another thread while the test polls, so both vectors are touched
        // only under this lock.
        std::mutex mutex;
        std::vector<std::thread::id> threads;
        std::vector<bool> onQueue;

    private:
        dispatch::Queue& queue_;
        const bool withoutWaiting_;
    };
    for (const bool withoutWaiting : {true, false}) {
        SCOPED_TRACE(withoutWaiting ? "waits on nothing" : "may wait");
        dispatch::SerialQueue queue("otp.test.handover");
        // Running a task synchronously on the fresh queue yields the id of its thread, for
        // comparison at the end.
        const std::thread::id queueThread = queue.sync([] { return std::this_thread::get_id(); });
        auto recorder = std::make_shared<ThreadRecorder>(queue, withoutWaiting);
        // Declared after the queue and the recorder, so both sockets are destroyed before the
        // things they use.
        ComponentSocket receiver({kSocketCid, ComponentSocketType::unicast, 0, "lo", OTPIPMode::ipv4Only}, queue);
        ComponentSocket sender({kSocketCid, ComponentSocketType::unicast, 0, "lo", OTPIPMode::ipv4Only}, queue);
        receiver.setDelegate(recorder);
        ASSERT_TRUE(receiver.startListening({}).ok());
        ASSERT_TRUE(sender.startListening({}).ok());
        sender.send(Bytes{1, 2, 3}, "127.0.0.1", receiver.localPort());
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            {
                // The inner block releases the lock before the sleep, otherwise the callback would
                // have to wait for the poll to finish.
                std::lock_guard lock(recorder->mutex);
                if (!recorder->threads.empty()) break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the datagram never arrived";
            std::this_thread::sleep_for(1ms);
        }
        receiver.close();
        std::lock_guard lock(recorder->mutex);
        EXPECT_EQ(recorder->onQueue, std::vector<bool>{true}) << "always as a task of the queue";
        // Compares two booleans: a delegate that waits on nothing must have been served off the
        // queue's thread, and one that may wait must have been served on it.
        EXPECT_EQ(recorder->threads.front() != queueThread, withoutWaiting);
    }
}

TEST_F(ComponentSocketLoopback, WithoutADelegateItStillBindsAndReceivesButSaysNothing) {
    ComponentSocket receiver = make(ComponentSocketType::unicast, 0);
    ASSERT_TRUE(receiver.startListening({}).ok());
    ComponentSocket sender = make(ComponentSocketType::unicast, 0);
    ASSERT_TRUE(sender.startListening({}).ok());

    sender.send(Bytes{9}, "127.0.0.1", receiver.localPort());
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // With no delegate nothing is recorded, so a pending task on the queue is the only sign that
    // the datagram has arrived. It must be drained before the delegate is set below, or byte 9
    // could still reach it.
    while (queue.pendingCount() == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the datagram never arrived";
        std::this_thread::yield();
    }
    queue.drain();  // handed to nobody

    receiver.setDelegate(delegate);
    sender.send(Bytes{8}, "127.0.0.1", receiver.localPort());
    ASSERT_TRUE(waitForDatagrams(1));
    EXPECT_EQ(delegate->received.size(), 1u);
    EXPECT_EQ(delegate->received[0].data, (Bytes{8}));
    EXPECT_EQ(delegate->texts.size(), 1u) << "only the text of the datagram received with a delegate";
}

TEST_F(ComponentSocketLoopback, BindingTwiceFailsWithItsOwnText) {
    ComponentSocket socket = make(ComponentSocketType::unicast, 0);
    ASSERT_TRUE(socket.startListening({}).ok());
    // The first start has already bound the socket. The second must return an error that carries
    // the component's identifier in its text and no group address.
    auto again = socket.startListening({});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), (ComponentSocketError{ComponentSocketError::Kind::couldNotBind,
                                                   {},
                                                   kSocketCid.toString() + ": Could not bind unicast socket."}));
}

struct ComponentSocketMulticast : ComponentSocketLoopback {
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the multicast tests need no
        // check of their own.
        if (!hasLoopbackMulticastRoute()) {
            GTEST_SKIP() << test::kNeedsLoopbackMulticast;
        }
    }
};

TEST_F(ComponentSocketMulticast, AMulticastSocketSharesThePortAndHearsWhatTheUnicastSocketSendsToItsGroup) {
    ComponentSocket multicast = make(ComponentSocketType::multicastv4, 5568);
    ComponentSocket other = make(ComponentSocketType::multicastv4, 5568);  // sACN beside us
    multicast.setDelegate(delegate);
    // Port reuse has to be set before binding, and on both sockets, or the second could not bind
    // to the same port.
    ASSERT_TRUE(multicast.enablePortReuse().ok());
    ASSERT_TRUE(other.enablePortReuse().ok());
    const std::vector<std::string> groups{"239.159.2.1"};
    ASSERT_TRUE(multicast.startListening(groups).ok());
    ASSERT_TRUE(other.startListening({}).ok());
    EXPECT_EQ(delegate->texts, (std::vector<std::string>{"Successfully bound multicast to port: 5568 on interface: lo"}));

    ComponentSocket sender = make(ComponentSocketType::unicast, 0);
    ASSERT_TRUE(sender.startListening({}).ok());
    sender.send(Bytes{7, 7}, "239.159.2.1", 5568);
    ASSERT_TRUE(waitForDatagrams(1));
    EXPECT_EQ(delegate->received[0].data, (Bytes{7, 7}));

    ASSERT_TRUE(multicast.joinMulticastGroup("239.159.1.3"));
    ASSERT_TRUE(multicast.leaveMulticastGroup("239.159.2.1"));
    // The datagram to the group that was left goes out first. If it were still heard, it would be
    // expected in slot 1, where the check below wants byte 3.
    sender.send(Bytes{1}, "239.159.2.1", 5568);
    sender.send(Bytes{3}, "239.159.1.3", 5568);
    ASSERT_TRUE(waitForDatagrams(2));
    EXPECT_EQ(delegate->received[1].data, (Bytes{3})) << "the group left is not heard";
}

TEST_F(ComponentSocketMulticast, AFailedJoinNamesTheGroupAndKeepsTheEarlierOnes) {
    ComponentSocket multicast = make(ComponentSocketType::multicastv4, 5568);
    multicast.setDelegate(delegate);
    ASSERT_TRUE(multicast.enablePortReuse().ok());
    // The middle address is not a multicast address, so its join fails. This leaves one group
    // before it that was joined and one after it that was not reached.
    const std::vector<std::string> groups{"239.159.2.1", "127.0.0.2", "239.159.1.9"};
    auto listening = multicast.startListening(groups);
    ASSERT_FALSE(listening.ok());
    EXPECT_EQ(listening.error(), (ComponentSocketError{ComponentSocketError::Kind::couldNotJoin, "127.0.0.2"}));

    ComponentSocket sender = make(ComponentSocketType::unicast, 0);
    ASSERT_TRUE(sender.startListening({}).ok());
    // The group that was never tried is sent to first, so a wrongly joined group would be expected
    // to show up as the first datagram received. Leaving that group is refused below for the same
    // reason.
    sender.send(Bytes{9}, "239.159.1.9", 5568);
    sender.send(Bytes{1}, "239.159.2.1", 5568);
    ASSERT_TRUE(waitForDatagrams(1));
    EXPECT_EQ(delegate->received[0].data, (Bytes{1})) << "joined before the failure; the third never tried";
    EXPECT_FALSE(multicast.leaveMulticastGroup("239.159.1.9"));
}

TEST_F(ComponentSocketMulticast, MembershipsPastTheKernelLimitSpreadOverMoreSockets) {
    ComponentSocket multicast = make(ComponentSocketType::multicastv4, 5568);
    multicast.setDelegate(delegate);
    ASSERT_TRUE(multicast.enablePortReuse().ok());
    const std::vector<std::string> advertisement{"239.159.2.1"};
    ASSERT_TRUE(multicast.startListening(advertisement).ok());
    // The advertisement group and 45 systems make 46 memberships, which need two full sockets of
    // 20 and a third with 6.
    for (int system = 1; system <= 45; ++system) {
        ASSERT_TRUE(multicast.joinMulticastGroup("239.159.1." + std::to_string(system))) << system;
    }
    EXPECT_EQ(multicast.multicastSocketCount(), 3u) << "46 groups, 20 a socket";
    // Group 30 is already held, but the kernel refuses a repeat only on the same socket. Another
    // socket with room would accept it, so the refusal has to look across all of them.
    EXPECT_FALSE(multicast.joinMulticastGroup("239.159.1.30")) << "a repeat stays refused";

    ComponentSocket sender = make(ComponentSocketType::unicast, 0);
    ASSERT_TRUE(sender.startListening({}).ok());
    // If the sockets fill in order, the first ends with system 19, the second holds 20 to 39 and
    // the third starts at 40, so these numbers probe the edges and each socket. The system number
    // doubles as the payload.
    for (int system : {1, 19, 20, 39, 45}) {
        sender.send(Bytes{static_cast<std::uint8_t>(system)}, "239.159.1." + std::to_string(system), 5568);
    }
    ASSERT_TRUE(waitForDatagrams(5));
    std::vector<Bytes> heard;
    for (const Received& r : delegate->received) heard.push_back(r.data);
    std::sort(heard.begin(), heard.end());  // sockets deliver side by side
    EXPECT_EQ(heard, (std::vector<Bytes>{{1}, {19}, {20}, {39}, {45}})) << "each once, whichever socket joined it";

    ASSERT_TRUE(multicast.leaveMulticastGroup("239.159.1.39"));
    ASSERT_TRUE(multicast.joinMulticastGroup("239.159.1.46")) << "the room left takes the next group";
    EXPECT_EQ(multicast.multicastSocketCount(), 3u);
    multicast.close();
    // Closing drops the additional sockets, and the count returns to one, not to zero.
    EXPECT_EQ(multicast.multicastSocketCount(), 1u);
}

TEST_F(ComponentSocketMulticast, AClosedSocketStartsAfreshOnTheNextStart) {
    ComponentSocket multicast = make(ComponentSocketType::multicastv4, 5568);
    multicast.setDelegate(delegate);
    const std::vector<std::string> groups{"239.159.2.1"};
    ASSERT_TRUE(multicast.enablePortReuse().ok());
    ASSERT_TRUE(multicast.startListening(groups).ok());
    multicast.close();
    EXPECT_EQ(delegate->texts.back(), "Multicast V4 socket did close, with error nil");
    // The second start follows the same order as the first, with port reuse before listening and
    // the groups passed in again.
    ASSERT_TRUE(multicast.enablePortReuse().ok());
    ASSERT_TRUE(multicast.startListening(groups).ok());

    ComponentSocket sender = make(ComponentSocketType::unicast, 0);
    ASSERT_TRUE(sender.startListening({}).ok());
    // Receiving on the group shows that the restart bound the port and joined the group anew,
    // which the successful return values alone would not prove.
    sender.send(Bytes{4}, "239.159.2.1", 5568);
    ASSERT_TRUE(waitForDatagrams(1));
}

}  // namespace
}  // namespace pelomar::otp
