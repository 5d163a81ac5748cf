// A producer and a consumer against each other: once on the in-process network, once over
// real sockets on loopback. Both run in virtual time.

#include <gtest/gtest.h>

#include <thread>

#include "ComponentTestSupport.h"
#include "protocols/otp/OTPConsumer.h"
#include "protocols/otp/OTPProducer.h"
#include "protocols/otp/TransformMessages.h"
#include "support/NetworkNamespace.h"

namespace pelomar::otp {
namespace {

using namespace std::chrono_literals;
using test::hasLoopbackMulticastRoute;
using testing::FakeNetwork;
using testing::Transcript;
using testing::uuidOf;

constexpr std::uint32_t kPointCount = 40;

// Gives each point its own values, so a mix-up between points shows: point 7 gets x 700, y -7, z
// 5.
OTPModulePosition positionOf(std::uint32_t n) {
    return {OTPModulePosition::Scaling::mm, static_cast<std::int32_t>(n * 100), -static_cast<std::int32_t>(n), 5};
}

// Holds the two components, their queues and the scenario, and leaves to the derived fixtures how
// datagrams travel. Timers run on the manual clock and work runs only when the test drains a
// queue, so the test thread decides when the components act.
class ComponentPair : public ::testing::Test {
protected:
    virtual ComponentSocketFactory socketFactory() = 0;
    virtual std::vector<dispatch::ManualQueue*> extraQueues() { return {}; }
    // After a step of virtual time: let the datagrams in flight arrive.
    virtual void deliver() = 0;
    // Runs the queues until `condition` holds; false when it never does.
    virtual bool waitFor(const std::function<bool()>& condition) = 0;

    // Moves virtual time on by d, stopping at each timer on the way so that it runs at its own
    // time. With d of 0 it runs what is already due and leaves the clock where it is.
    void runQueues(dispatch::Duration d) {
        auto queues = extraQueues();
        queues.push_back(&producerQueue);
        queues.push_back(&consumerQueue);
        queues.push_back(&delegateQueue);
        const dispatch::TimePoint deadline = clock.now() + d;
        for (;;) {
            bool ran = true;
            // Work on one queue may post to another, so the passes repeat until a whole pass runs
            // nothing. The |= does not short-circuit, so every queue is drained in each pass.
            while (ran) {
                ran = false;
                for (auto* q : queues) ran |= q->drain() > 0;
            }
            auto next = clock.nextDeadline();
            if (!next || *next > deadline) break;
            clock.advanceTo(*next);
        }
        // The last timer may lie before the deadline. Going on to it makes steps add up exactly.
        clock.advanceTo(deadline);
        for (auto* q : queues) q->drain();
    }
    void step(dispatch::Duration d) {
        runQueues(d);
        deliver();
    }
    // Point names travel in name advertisements, apart from the transform messages, so a point can
    // be present while its name is still empty.
    bool pointsArrivedNamed() {
        if (consumerLog->current.size() != kPointCount) return false;
        return std::all_of(consumerLog->current.begin(), consumerLog->current.end(),
                           [](const auto& entry) { return !entry.second.name.empty(); });
    }
    // Takes the transcript and keeps only the lines that report points. The rest are dropped, so
    // calling it and ignoring the result clears the way for a later check.
    std::vector<std::string> pointLines() {
        std::vector<std::string> lines;
        for (auto& line : consumerLog->take()) {
            if (line.rfind("changedPoints", 0) == 0 || line.rfind("replaceAllPoints", 0) == 0) lines.push_back(line);
        }
        return lines;
    }

    void runFortyPoints();

    // The declaration order matters: the queues are built on the clock, and the components,
    // declared after both, are released before them.
    dispatch::ManualClock clock;
    dispatch::ManualQueue producerQueue{"otp.test.producer", clock};
    dispatch::ManualQueue consumerQueue{"otp.test.consumer", clock};
    dispatch::ManualQueue delegateQueue{"otp.test.delegate", clock};
    std::shared_ptr<Transcript> producerLog = std::make_shared<Transcript>();
    std::shared_ptr<Transcript> consumerLog = std::make_shared<Transcript>();
    std::shared_ptr<OTPProducer> producer;
    std::shared_ptr<OTPConsumer> consumer;
    // Counting the producer's datagrams against the consumer's, once the consumer is joined.
    bool tracking = false;
    // Line counts at the moment the consumer has joined; deliver() on loopback compares only what
    // came after them.
    std::size_t sentBase = 0;
    std::size_t receivedBase = 0;
    // The text by which the consumer's socket lines show that a datagram came from the producer.
    std::string producerSource;
};

// The scenario both tests share. An ASSERT that fails here returns from this function only, so the
// tests call it last.
void ComponentPair::runFortyPoints() {
    const Uuid producerCid = uuidOf(3);
    producer = OTPProducer::producerInit({clock, producerQueue, socketFactory()}, "Tracker", producerCid,
                                         OTPIPMode::ipv4Only, "lo", 100, 50, delegateQueue);
    consumer = OTPConsumer::consumerInit(
        {clock, consumerQueue, socketFactory()}, "Pelomar", uuidOf(1), OTPIPMode::ipv4Only, "lo",
        {otpModuleType<OTPModulePosition>(), otpModuleType<OTPModuleRotation>(), otpModuleType<OTPModuleScale>()},
        {1}, delegateQueue, 50);
    // The delegates are set before the start so that what happens during it is recorded too, such
    // as the bind line findProducerSource() looks for.
    producer->producerSetDelegate(producerLog);
    producer->producerSetDebugDelegate(producerLog);
    consumer->consumerSetDelegate(consumerLog);
    consumer->consumerSetDebugDelegate(consumerLog);
    consumer->consumerSetProtocolErrorDelegate(consumerLog);

    // The producer starts first, to be there when the consumer sends its module advertisement
    // during its own start. The three identifiers awaited below are the consumer's position,
    // rotation and scale.
    auto producerStarted = producer->producerStart();
    ASSERT_TRUE(producerStarted.ok()) << producerStarted.error().logDescription();
    auto consumerStarted = consumer->consumerStart();
    ASSERT_TRUE(consumerStarted.ok()) << consumerStarted.error().logDescription();
    const dispatch::TimePoint start = clock.now();
    ASSERT_TRUE(waitFor([&] { return producer->moduleIdentifiers().size() == 3; }))
        << "the module advertisement sent during start";

    // Every point with position and rotation, every second one with a scale too: the pages
    // then split points 20 and 39 over two pages each.
    std::vector<ProducerPoint> expected;
    for (std::uint32_t n = 1; n <= kPointCount; ++n) {
        const OTPAddress address{1, 1, n};
        ASSERT_TRUE(producer->producerAddPoint(address, std::nullopt, "Point " + std::to_string(n)).ok());
        ASSERT_TRUE(producer->producerAddModule(positionOf(n), address, std::nullopt).ok());
        ASSERT_TRUE(producer->producerAddModule(OTPModuleRotation(n * 1000, 0, 0), address, std::nullopt).ok());
        if (n % 2 == 0) {
            ASSERT_TRUE(producer->producerAddModule(OTPModuleScale{static_cast<std::int32_t>(n), 1, 1}, address,
                                                    std::nullopt)
                            .ok());
        }
    }
    // Taken after the last addition and not changed until the comparison below, so the sample
    // times can be compared as well as the values.
    const std::vector<ProducerPoint> points = producer->points();
    // 79 and 18 bytes are the sizes of the outer layer and the transform layer ahead of the first
    // point. They count towards the page size, so the split comes out as it does in the messages
    // sent.
    const auto pages = assembleTransformFolio(Bytes(79), Bytes(18), points, producer->moduleIdentifiers());
    ASSERT_EQ(pages.size(), 3u) << "the layout this test relies on: points split across pages";

    // Counts the 12 s from the start, whatever the wait above used up.
    step(12000ms - (clock.now() - start));
    ASSERT_TRUE(waitFor([&] { return producerLog->hasDebugLine("Received system advertisement message from"); }));
    step(5001ms);
    ASSERT_TRUE(waitFor([&] { return consumer->systemNumbers() == std::vector<std::uint8_t>{1}; }))
        << "the system reply joins the transform group";
    // Transform messages sent before the join do not reach the consumer. Counting them would leave
    // deliver() waiting for datagrams that cannot come, so the bases are read first and tracking
    // switched on after.
    sentBase = producerLog->countSocketLines("did send data");
    receivedBase = consumerLog->countSocketLines(producerSource);
    tracking = true;

    // At most 400 steps, 20 s of virtual time, ending as soon as all forty points have their
    // names.
    for (int i = 0; i < 400 && !pointsArrivedNamed(); ++i) step(50ms);
    ASSERT_TRUE(pointsArrivedNamed());
    for (const ProducerPoint& sent : points) {
        SCOPED_TRACE(sent.address.description());
        const OTPPoint& got = consumerLog->current.at(sent.address);
        EXPECT_EQ(got.name, sent.name);
        EXPECT_EQ(got.priority, sent.priority);
        EXPECT_EQ(got.modules, sent.modules);
        EXPECT_EQ(got.cid, producerCid);
        EXPECT_EQ(got.sampled, sent.sampled);
    }

    // Full sets of the same values change nothing.
    pointLines();
    // Three seconds of virtual time. The transcript was emptied just before, so the check sees
    // only what these steps reported.
    for (int i = 0; i < 60; ++i) step(50ms);
    EXPECT_EQ(pointLines(), std::vector<std::string>{});

    // Differs from the 700, -7, 5 that point 7 had, so it counts as a change. It must be reported
    // once, though the new value goes on being sent for the 3 s that follow.
    const OTPModulePosition moved{OTPModulePosition::Scaling::mm, 7, 7, 7};
    ASSERT_TRUE(producer->producerUpdateModule(moved, {1, 1, 7}, std::nullopt).ok());
    for (int i = 0; i < 60; ++i) step(50ms);
    EXPECT_EQ(pointLines(), std::vector<std::string>{"changedPoints 1/1/7"});
    // Index 0 is the position, the first module added to the point.
    EXPECT_EQ(consumerLog->current.at({1, 1, 7}).modules.at(0), OTPModule{moved});
}

class ComponentsOnFakeNetwork : public ComponentPair {
protected:
    ComponentSocketFactory socketFactory() override { return network.factory(); }
    // The network's own queue is drained with the others, so datagrams move within runQueues().
    std::vector<dispatch::ManualQueue*> extraQueues() override { return {&network.wire}; }
    void deliver() override { runQueues(0ms); }
    // One try is enough: draining runs all that is due, and without a step of the clock a second
    // try would find nothing new.
    bool waitFor(const std::function<bool()>& condition) override {
        deliver();
        return condition();
    }

    FakeNetwork network{clock};
};

TEST_F(ComponentsOnFakeNetwork, FortyPointsArriveUnchangedAndOneMoveIsOneChange) {
    // deliver() does not look at the socket lines here. runFortyPoints() still counts with this
    // text, but the result goes unread.
    producerSource = "unused";
    runFortyPoints();
}

class ComponentsOnLoopback : public ComponentPair {
protected:
    // Skipping in SetUp keeps the test body from running where the multicast route is missing.
    void SetUp() override {
        if (!hasLoopbackMulticastRoute()) {
            GTEST_SKIP() << test::kNeedsLoopbackMulticast;
        }
    }
    ComponentSocketFactory socketFactory() override { return makeComponentSocket; }

    // Datagrams cross the loopback on the socket thread; a deadline keeps a lost one from
    // hanging the test.
    bool waitFor(const std::function<bool()>& condition) override {
        // Real time, because the socket thread does not follow the manual clock. The
        // runQueues(0ms) below leaves virtual time alone, so a slow machine does not set off
        // further timers while waiting.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            runQueues(0ms);
            // The bind line is in the log only once the delegate queue has been drained. The first
            // wait finds it, well before runFortyPoints() counts receivedBase with it.
            if (producerSource.empty()) findProducerSource();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
    }
    void deliver() override {
        // Until the join there is no count to match, so running the queues has to do.
        if (!tracking) {
            runQueues(0ms);
            return;
        }
        // Every datagram the producer sent since the join reaches the consumer once.
        ASSERT_TRUE(waitFor([&] {
            // With bases of 4 received and 30 sent, a total of 33 sent asks for at least 7
            // received.
            return consumerLog->countSocketLines(producerSource) - receivedBase >=
                   producerLog->countSocketLines("did send data") - sentBase;
        }));
    }
    // The socket texts arrive on the delegate queue, which this thread drains.
    void findProducerSource() {
        for (const auto& line : producerLog->socketLines) {
            const std::string prefix = "Successfully bound unicast to port: ";
            if (line.rfind(prefix, 0) != 0) continue;
            // Cuts out the port, up to the next space. If none follows, find gives npos and substr
            // takes the rest of the line.
            const std::string port = line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
            producerSource = "from IPv4 127.0.0.1:" + port;
        }
    }
};

TEST_F(ComponentsOnLoopback, FortyPointsArriveUnchangedAndOneMoveIsOneChange) {
    runFortyPoints();
}

}  // namespace
}  // namespace pelomar::otp
