// The OTP model against a real producer of our OTP package over loopback sockets, in virtual
// time: the points reach the OTP input cache as the network runtime hands them on.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "inputs/caches/InputCaches.h"
#include "inputs/otp/OTPModel.h"
#include "inputs/types/InputSystem.h"
#include "protocols/otp/OTPProducer.h"
#include "support/NetworkNamespace.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;

// What the network runtime does with the pairs.
class CacheFeeder final : public OTPConsumerModelDelegate {
public:
    // Holds a reference, so the caches must outlive the feeder.
    explicit CacheFeeder(InputCaches& caches) : caches_(caches) {}
    // Turns the pairs into records and hands them to the store in the same call, on whichever
    // queue the model calls its delegate.
    void otpPointsReceived(const std::vector<OTPPointPair>& points) override {
        caches_.update(otpInputDescriptions(points), InputSystemType::otp);
    }
    void otpReceivingChanged(bool value) override { receiving = value; }
    bool receiving = false;

private:
    InputCaches& caches_;
};

class OTPModelOnLoopback : public ::testing::Test {
protected:
    // Real sockets need a multicast route on the loopback interface; without one the test is
    // skipped instead of failing on the machine's set-up.
    void SetUp() override {
        if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    }

    // The queue is owned here but not yet run: run() goes by queues_, to which the test has to add
    // it. The reference survives later calls, since the vector moves pointers and not the queues.
    dispatch::ManualQueue& manual(std::string label) {
        owned_.push_back(std::make_unique<dispatch::ManualQueue>(std::move(label), clock));
        return *owned_.back();
    }
    // Runs every queue, virtual time included, for `d`.
    void run(dispatch::Duration d) {
        const dispatch::TimePoint deadline = clock.now() + d;
        for (;;) {
            // Goes round until a whole pass has run nothing, because work on one queue may post to
            // another that was already drained. The |= still drains every queue in a pass, even
            // after one has reported work.
            for (bool ran = true; ran;) {
                ran = false;
                for (dispatch::ManualQueue* queue : queues_) ran |= queue->drain() > 0;
            }
            // Jumps from one due time to the next instead of ticking. With timers at 20 ms and 70
            // ms, run(50ms) stops at 20 to run the first, leaves the second, and ends at 50.
            auto next = clock.nextDeadline();
            if (!next || *next > deadline) break;
            clock.advanceTo(*next);
        }
        clock.advanceTo(deadline);
    }
    // Steps virtual time while datagrams cross the loopback; a real deadline keeps a lost
    // datagram from hanging the test.
    bool runUntil(const std::function<bool()>& condition) {
        // Measured on the real clock, unlike the 50 ms steps of virtual time below it: datagrams
        // take real time to cross.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            run(50ms);
            if (condition()) return true;
            // Real time for the system to deliver datagrams; virtual time could otherwise run far
            // ahead of them.
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Returns a copy, and nothing as long as the point has not arrived. It needs `caches` to be
    // set.
    std::optional<Input> cached(const std::string& identifier) {
        for (const Input& input : caches->cache(InputSystemType::otp)->inputs())
            if (input.identifier == identifier) return input;
        return std::nullopt;
    }

    dispatch::ManualClock clock;
    std::vector<std::unique_ptr<dispatch::ManualQueue>> owned_;
    // Borrowed pointers to every queue that run() has to serve, including those owned by the
    // caches and by the model's consumer.
    std::vector<dispatch::ManualQueue*> queues_;
    std::unique_ptr<InputCaches> caches;
};

TEST_F(OTPModelOnLoopback, PointsReachTheInputCacheAndARenameIsSentAgain) {
    auto otpSystem = std::make_shared<InputSystem>();
    otpSystem->setType(InputSystemType::otp);
    caches = std::make_unique<InputCaches>(std::vector{otpSystem}, std::vector<std::shared_ptr<UserInputSystem>>{},
                                           [this](std::string label) -> std::unique_ptr<dispatch::Queue> {
                                               // The queue is noted in queues_ before it is given
                                               // away, since the store owns it from then on.
                                               auto queue = std::make_unique<dispatch::ManualQueue>(std::move(label), clock);
                                               queues_.push_back(queue.get());
                                               return queue;
                                           });
    dispatch::ManualQueue& producerQueue = manual("otp.test.producer");
    dispatch::ManualQueue& modelQueue = manual(std::string(OTPModel::kModelQueueLabel));
    dispatch::ManualQueue& delegateQueue = manual(std::string(OTPModel::kModelDelegateQueueLabel));
    // The producer's, the model's and the delegate's queue join the round here; the consumer's
    // adds itself through the factory below.
    for (auto& queue : owned_) queues_.push_back(queue.get());

    auto feeder = std::make_shared<CacheFeeder>(*caches);
    auto model = OTPModel::make({modelQueue, delegateQueue, clock,
                                 [this](std::string label) -> std::unique_ptr<dispatch::Queue> {
                                     auto queue = std::make_unique<dispatch::ManualQueue>(std::move(label), clock);
                                     queues_.push_back(queue.get());
                                     return queue;
                                 },
                                 otp::makeComponentSocket, [](std::string) {}});
    model->setModelDelegate(feeder);
    // The producer is given the same interface, so the two can meet over loopback.
    model->setInterfaceName("lo");
    // Matches the system number in the address 1/1/1 used below.
    model->setObservedSystemNumbers({1});

    auto producer = otp::OTPProducer::producerInit({clock, producerQueue, otp::makeComponentSocket}, "Tracker",
                                                   Uuid::generate(), otp::OTPIPMode::ipv4Only, "lo", 100, 50,
                                                   delegateQueue);
    ASSERT_TRUE(producer->producerStart().ok());
    ASSERT_TRUE(model->start("Pelomar", Uuid::generate(), otp::OTPIPMode::ipv4Only,
                             {otp::otpModuleType<otp::OTPModulePosition>(), otp::otpModuleType<otp::OTPModuleRotation>()},
                             50));
    const otp::OTPAddress address{1, 1, 1};
    ASSERT_TRUE(producer->producerAddPoint(address, std::nullopt, "Actor").ok());
    // Positions in millimetres arrive unchanged as 100, 200 and -300.
    ASSERT_TRUE(producer
                    ->producerAddModule(otp::OTPModulePosition{otp::OTPModulePosition::Scaling::mm, 100, 200, -300},
                                        address, std::nullopt)
                    .ok());
    // Rotations are given in millionths of a degree: 90'000'000 becomes 90.0 and 45'500'000
    // becomes 45.5.
    ASSERT_TRUE(producer->producerAddModule(otp::OTPModuleRotation(90'000'000, 0, 45'500'000), address, std::nullopt).ok());

    // Transform data starts after the initial wait and the system advertisement exchange.
    run(12000ms);
    // Point names follow in the name advertisements the consumer asks for.
    ASSERT_TRUE(runUntil([&] { return cached("1/1/1") && cached("1/1/1")->name == "Actor"; }))
        << "the named point never reached the cache";
    // The wait above ended with the point in the cache, so the optional holds a value.
    const Input input = *cached("1/1/1");
    EXPECT_EQ(input.systemName, "Tracker");
    EXPECT_EQ(input.name, "Actor");
    EXPECT_EQ(input.variables, (std::vector<InputVariable>{{"X", 100.0}, {"Y", 200.0}, {"Z", -300.0},
                                                           {"X Rot", 90.0}, {"Y Rot", 0.0}, {"Z Rot", 45.5}}));
    EXPECT_TRUE(runUntil([&] { return feeder->receiving; }));

    // Position and rotation stay as they are, so the new system name has to reach the cache
    // through the rename alone.
    producer->producerUpdateName("Tracker 2");
    EXPECT_TRUE(runUntil([&] { return cached("1/1/1")->systemName == "Tracker 2"; }))
        << "the producer's points are handed on again under its new name";

    // Both ends stop first, then a run of no length finishes what is already due while all queues
    // still exist.
    producer->producerStop();
    model->stop();
    run(0ms);
    // Last: the reset takes the consumer's queue away, so nothing here drains after it.
    model->reset();
}

}  // namespace
}  // namespace pelomar
