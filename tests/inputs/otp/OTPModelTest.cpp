/*
 * Drives OTPModel by calling the delegate that its consumer would call, over a fake network in the
 * same process, and records what the model passes to its own delegate: point and producer name
 * pairs, and a receiving flag. Those calls go through the delegate queue, so a test drains it
 * before comparing. Starting needs an interface name; stop() silences the consumer but keeps the
 * points, and reset() drops both. Further tests cover the conversion of points to input records
 * and, on real threads, a start that must not block on a callback from another model.
 */
#include "inputs/otp/OTPModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <unistd.h>

#include "protocols/otp/ComponentTestSupport.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using otp::OTPAddress;
using otp::OTPComponentState;
using otp::OTPPoint;
using otp::OTPProducerStatus;
using otp::testing::FakeNetwork;

// New identifiers in each run: the tests rely on the three being different, not on their values.
const Uuid kCid = Uuid::generate();
const Uuid kProducerA = Uuid::generate();
const Uuid kProducerB = Uuid::generate();

// Writes both kinds of callback into one list of strings, so a comparison also checks the order in
// which points and flag were handed on.
class RecordingModelDelegate final : public OTPConsumerModelDelegate {
public:
    void otpPointsReceived(const std::vector<OTPPointPair>& points) override {
        // Gives "1/1/1=A 1/1/2=B " for two pairs. The blank after each pair is why the expected
        // texts end in one.
        std::string line;
        for (const auto& [point, producer] : points) line += point.address.description() + "=" + producer + " ";
        calls.push_back(line);
    }
    void otpReceivingChanged(bool receiving) override { calls.push_back(receiving ? "receiving" : "not receiving"); }
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
};

// Without a `cid` the point belongs to no single producer, and the model hands it on under the
// name "Merge".
OTPPoint pointAt(OTPAddress address, std::optional<Uuid> cid, std::string name = "p") {
    OTPPoint point(address, 100, std::move(name));
    point.cid = cid;
    return point;
}

OTPProducerStatus status(const Uuid& cid, std::string name, OTPComponentState state) {
    return OTPProducerStatus(std::move(name), cid, otp::OTPIPMode::ipv4Only, {"127.0.0.9"}, 0, state);
}

std::vector<std::string> addressesOf(const std::vector<OTPPoint>& points) {
    std::vector<std::string> texts;
    for (const OTPPoint& point : points) texts.push_back(point.address.description());
    return texts;
}

// One model on the in-process network with manual queues.
class OTPModelTest : public ::testing::Test {
protected:
    // The environment holds the two queues, the clock, a factory for the consumer's queue, a
    // factory for sockets and a sink for log lines. The lambdas capture the fixture, so a model
    // must not use them after it is gone.
    std::shared_ptr<OTPModel> makeModel() {
        auto model = OTPModel::make({modelQueue, delegateQueue, clock,
                                     [this](std::string label) {
                                         auto queue = std::make_unique<dispatch::ManualQueue>(std::move(label), clock);
                                         consumerQueues.push_back(queue.get());
                                         return std::unique_ptr<dispatch::Queue>(std::move(queue));
                                     },
                                     [this](const otp::ComponentSocketSettings& settings, dispatch::Queue& queue) {
                                         auto socket = network.factory()(settings, queue);
                                         // The cast holds because the fake network's factory makes
                                         // these sockets. failBind is read when the socket is
                                         // made, so setting it later does not affect an existing
                                         // consumer.
                                         static_cast<otp::testing::FakeComponentSocket&>(*socket).failBind = failBind;
                                         return socket;
                                     },
                                     [this](std::string line) { lines.push_back(std::move(line)); }});
        model->setModelDelegate(delegate);
        return model;
    }
    bool startModel(OTPModel& model) {
        return model.start("Pelomar", kCid, otp::OTPIPMode::ipv4Only,
                           {otp::otpModuleType<otp::OTPModulePosition>(), otp::otpModuleType<otp::OTPModuleRotation>()},
                           50);
    }
    // Runs the waiting delegate calls and returns what came since the last call, leaving the
    // record empty for the next step.
    std::vector<std::string> handedOver() {
        delegateQueue.drain();
        return delegate->take();
    }

    // Stands before the queues and the network because they are built on it, and outlives them for
    // the same reason.
    dispatch::ManualClock clock;
    dispatch::ManualQueue modelQueue{std::string(OTPModel::kModelQueueLabel), clock};
    dispatch::ManualQueue delegateQueue{std::string(OTPModel::kModelDelegateQueueLabel), clock};
    std::vector<dispatch::ManualQueue*> consumerQueues;
    FakeNetwork network{clock};
    bool failBind = false;
    std::vector<std::string> lines;
    std::shared_ptr<RecordingModelDelegate> delegate = std::make_shared<RecordingModelDelegate>();
};

TEST_F(OTPModelTest, StartsOnlyWithAnInterfaceAndMakesItsConsumerOnce) {
    auto model = makeModel();
    // Without an interface name the start fails before a consumer is made, and the one log line
    // says why.
    EXPECT_FALSE(startModel(*model));
    EXPECT_EQ(model->consumer(), nullptr);
    EXPECT_EQ(lines, std::vector<std::string>{"Receiving OTP failed, no interface selected | FAILED"});

    model->setInterfaceName("lo");
    ASSERT_TRUE(startModel(*model));
    const auto consumer = model->consumer();
    ASSERT_NE(consumer, nullptr);
    EXPECT_EQ(model->identifierCid(), kCid);
    EXPECT_TRUE(model->started());
    // Stopping keeps the consumer, so the next start with the same settings gets the same object
    // back.
    model->stop();
    EXPECT_TRUE(startModel(*model));
    EXPECT_EQ(model->consumer(), consumer) << "started again unchanged";
    EXPECT_EQ(lines.back(), "Receiving OTP on lo");

    model->stop();
    // Needed for the failure below: a start after stop() alone would reuse the old consumer, whose
    // socket was made with failBind still false.
    model->reset();
    failBind = true;
    EXPECT_FALSE(startModel(*model));
    EXPECT_EQ(lines.back(), "Receiving OTP on lo | FAILED");
    EXPECT_NE(model->consumer(), nullptr) << "kept until the next reset";
    EXPECT_FALSE(model->started());
}

TEST_F(OTPModelTest, ChangedPointsMergeInAddressOrderAndOnlyTheyAreHandedOn) {
    auto model = makeModel();
    model->setInterfaceName("lo");
    ASSERT_TRUE(startModel(*model));
    auto consumer = model->consumerDelegate();
    // From here on the test stands in for the consumer and reports straight to the model.
    consumer->replaceAllPoints({pointAt({1, 1, 1}, kProducerA), pointAt({1, 1, 2}, kProducerA), pointAt({2, 1, 1}, std::nullopt)});
    EXPECT_EQ(handedOver(), std::vector<std::string>{"1/1/1=Merge 1/1/2=Merge 2/1/1=Merge "})
        << "no producer has reported yet";

    // The points are not sent again for this first report; what is handed on is the flag alone.
    consumer->producerStatusChanged(status(kProducerA, "A", OTPComponentState::online));
    EXPECT_EQ(handedOver(), std::vector<std::string>{"receiving"});
    // Two changes at one address in one call: both are handed on, while the model's list takes the
    // first, as the name "moved" shows at the end.
    consumer->changedPoints({pointAt({1, 1, 2}, kProducerA, "moved"), pointAt({1, 1, 2}, kProducerA, "second")});
    EXPECT_EQ(handedOver(), std::vector<std::string>{"1/1/2=A 1/1/2=A "});
    // An address not seen before is inserted in its place, between 1/1/2 and 2/1/1, by system,
    // then group, then point.
    consumer->changedPoints({pointAt({1, 2, 1}, kProducerA)});
    EXPECT_EQ(handedOver(), std::vector<std::string>{"1/2/1=A "});
    const auto points = model->points();
    EXPECT_EQ(addressesOf(points), (std::vector<std::string>{"1/1/1", "1/1/2", "1/2/1", "2/1/1"}));
    EXPECT_EQ(points[1].name, "moved") << "the first change at an address stays";
}

// The flag is true while at least one producer is online, and it is handed on with each status
// report, whether or not it changed.
TEST_F(OTPModelTest, AProducerRenameSendsItsPointsAgainAndTheFlagFollowsOnlineProducers) {
    auto model = makeModel();
    model->setInterfaceName("lo");
    ASSERT_TRUE(startModel(*model));
    auto consumer = model->consumerDelegate();
    // Advertising does not count as online, so this gives "not receiving"; B then turns the flag.
    consumer->producerStatusChanged(status(kProducerA, "A", OTPComponentState::advertising));
    consumer->producerStatusChanged(status(kProducerB, "B", OTPComponentState::online));
    consumer->replaceAllPoints({pointAt({1, 1, 1}, kProducerA), pointAt({1, 1, 2}, kProducerB)});
    EXPECT_EQ(handedOver(), (std::vector<std::string>{"not receiving", "receiving", "1/1/1=A 1/1/2=B "}));

    // The points go out before the flag, and just the one from A, since the name of B did not
    // change.
    consumer->producerStatusChanged(status(kProducerA, "Renamed", OTPComponentState::online));
    EXPECT_EQ(handedOver(), (std::vector<std::string>{"1/1/1=Renamed ", "receiving"}));
    // A is gone but B is still online, so the flag remains true. It falls with the next call,
    // which takes B back to advertising.
    consumer->producerStatusChanged(status(kProducerA, "Renamed", OTPComponentState::offline));
    consumer->producerStatusChanged(status(kProducerB, "B", OTPComponentState::advertising));
    EXPECT_EQ(handedOver(), (std::vector<std::string>{"receiving", "not receiving"}));
    // A producer that went offline stays in the list.
    EXPECT_EQ(model->producers().size(), 2u);
    // Discovered numbers are stored for reading and cause no call to the model's delegate.
    consumer->discoveredSystemNumbers({1, 7});
    EXPECT_EQ(model->discoveredSystemNumbers(), (std::vector<std::uint8_t>{1, 7}));
    EXPECT_EQ(handedOver(), std::vector<std::string>{});
}

TEST_F(OTPModelTest, StopAndResetSilenceTheConsumerAndEmptyTheModel) {
    auto model = makeModel();
    model->stop();
    EXPECT_FALSE(model->started()) << "stop before start does nothing";
    // The numbers are kept as bytes. 256 and -1 do not fit and are dropped; a plain conversion
    // would have turned them into 0 and 255.
    model->setObservedSystemNumbers({1, 2, 200, 256, -1});
    EXPECT_EQ(model->observedSystemNumbers(), (std::vector<std::uint8_t>{1, 2, 200})) << "stored without a consumer";

    model->setInterfaceName("lo");
    ASSERT_TRUE(startModel(*model));
    // Held beyond the reset below, to play a dropped consumer that still calls back.
    auto consumer = model->consumerDelegate();
    consumer->producerStatusChanged(status(kProducerA, "A", OTPComponentState::online));
    consumer->replaceAllPoints({pointAt({1, 1, 1}, kProducerA)});
    // Empties the record, so the checks after stop() see later calls only.
    handedOver();
    model->stop();
    consumer->replaceAllPoints({pointAt({1, 1, 9}, kProducerA)});
    EXPECT_EQ(handedOver(), std::vector<std::string>{}) << "nothing after stop";
    EXPECT_EQ(addressesOf(model->points()), std::vector<std::string>{"1/1/1"}) << "stop keeps the points";

    model->reset();
    EXPECT_EQ(model->consumer(), nullptr);
    EXPECT_TRUE(model->points().empty());
    EXPECT_TRUE(model->producers().empty());
    EXPECT_TRUE(model->observedSystemNumbers().empty());
    // The interface survives a reset, which is why the start below succeeds without setting it
    // again.
    EXPECT_EQ(model->interfaceName(), "lo");

    ASSERT_TRUE(startModel(*model));
    // The model has a new consumer by now, so the old delegate must neither reach it nor add
    // points.
    consumer->replaceAllPoints({pointAt({1, 1, 9}, kProducerA)});
    EXPECT_EQ(handedOver(), std::vector<std::string>{}) << "the dropped consumer's late callback";
    EXPECT_TRUE(model->points().empty());
}

// The six values are X, Y, Z and then the three rotations, whatever the order of the modules in
// the point.
TEST(OTPInputDescriptions, PositionsInMillimetresAndRotationsInDegrees) {
    OTPPoint micrometres({1, 2, 3}, 100, "Actor");
    // The rotation is put first and a second position last on purpose. The first position counts:
    // 1500, -2000 and 7 micrometres give 1.5, -2.0 and 0.007, and the 9s are ignored.
    micrometres.modules = {otp::OTPModuleRotation(90'000'000, 1'500'000, 0),
                           otp::OTPModulePosition{otp::OTPModulePosition::Scaling::μm, 1500, -2000, 7},
                           otp::OTPModulePosition{otp::OTPModulePosition::Scaling::mm, 9, 9, 9}};
    // 4,000,000,000 is above 2,147,483,647, so the point number has to be printed as unsigned.
    // With no rotation module the last three values are filled with zeros.
    OTPPoint bare({200, 60000, 4'000'000'000u}, 100, "Bare");
    bare.modules = {otp::OTPModulePosition{otp::OTPModulePosition::Scaling::mm, 10, 20, -30}};
    const auto descriptions = otpInputDescriptions({{micrometres, "Tracker"}, {bare, "Merge"}});
    ASSERT_EQ(descriptions.size(), 2u);
    EXPECT_EQ(descriptions[0].identifier, "1/2/3");
    EXPECT_EQ(descriptions[0].system, "Tracker");
    EXPECT_EQ(descriptions[0].name, "Actor");
    EXPECT_EQ(descriptions[0].world, std::nullopt);
    EXPECT_EQ(descriptions[0].values, (std::vector<double>{1.5, -2.0, 0.007, 90.0, 1.5, 0.0}));
    EXPECT_EQ(descriptions[1].identifier, "200/60000/4000000000");
    EXPECT_EQ(descriptions[1].values, (std::vector<double>{10.0, 20.0, -30.0, 0.0, 0.0, 0.0}));
}

// MARK: threads

// A consumer of one model calls back while another model is being started. The start's
// socket set-up here waits for the delegate queue to pass that callback: were the consumer
// made inside the model queue's barrier, the callback would wait for the barrier and the
// start for the callback.
TEST(OTPModelOnThreads, AStartDoesNotWaitInsideTheBarrierForACallback) {
    dispatch::ManualClock clock;
    dispatch::ConcurrentQueue modelQueue(std::string(OTPModel::kModelQueueLabel), clock);
    dispatch::SerialQueue delegateQueue(std::string(OTPModel::kModelDelegateQueueLabel), clock);
    FakeNetwork network(clock);
    // Guards the fake network, because sockets are made on the test's thread and on the thread of
    // the second start.
    std::mutex networkMutex;
    std::function<void()> duringSocketSetUp;
    auto environment = [&] {
        return OTPModelEnvironment{
            modelQueue, delegateQueue, clock,
            [&clock](std::string label) { return std::make_unique<dispatch::SerialQueue>(std::move(label), clock); },
            [&](const otp::ComponentSocketSettings& settings, dispatch::Queue& queue) {
                // The hook is emptied before it is called, so it runs for one socket only even if
                // a start makes several.
                if (duringSocketSetUp) std::exchange(duringSocketSetUp, nullptr)();
                const std::lock_guard<std::mutex> guard(networkMutex);
                return network.factory()(settings, queue);
            },
            [](std::string) {}};
    };
    auto first = OTPModel::make(environment());
    auto second = OTPModel::make(environment());
    first->setInterfaceName("lo");
    second->setInterfaceName("lo");
    const auto start = [](OTPModel& model, const Uuid& cid) {
        return model.start("Pelomar", cid, otp::OTPIPMode::ipv4Only, {}, 50);
    };
    // The hook is still empty here, so the first start runs through without waiting for anything.
    ASSERT_TRUE(start(*first, Uuid::generate()));
    auto firstConsumer = first->consumerDelegate();
    // Set before the second thread begins, which is what lets that thread read it without a lock.
    duringSocketSetUp = [&] {
        delegateQueue.async([&] { firstConsumer->producerStatusChanged(status(kProducerA, "A", OTPComponentState::online)); });
        // The queue is serial, so this empty block runs after the callback posted above; returning
        // from here means the callback is done.
        delegateQueue.sync([] {});
    };

    auto started = std::async(std::launch::async, [&] { return start(*second, Uuid::generate()); });
    // A real time limit: a deadlock would otherwise show up as a test that never ends.
    if (started.wait_for(20s) != std::future_status::ready) {
        std::fprintf(stderr, "the second start hangs: deadlock between the model queue and the delegate queue\n");
        std::fflush(stderr);
        // A normal failure would not get out: the future from std::async waits for its thread when
        // destroyed, and that thread is stuck. _exit runs no destructors and flushes no streams,
        // hence the flush before it.
        _exit(1);
    }
    EXPECT_TRUE(started.get());
    // Shows that the callback did reach the first model, so the second start really ran alongside
    // it.
    EXPECT_EQ(first->producers().size(), 1u);
    first->stop();
    second->stop();
    first->reset();
    second->reset();
}

}  // namespace
}  // namespace pelomar
