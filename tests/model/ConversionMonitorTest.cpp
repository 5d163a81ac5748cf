/*
 * Checks the monitor that holds a conversion's live values and tells observers about changes.
 * Setters store a value at once, while the notification waits on the main queue; the fixture
 * installs a queue that runs only when a test drains it. Tests can therefore look at the state
 * between a change and its notification, count how many changes share one, and destroy a monitor
 * while one is pending.
 */
#include "model/ConversionMonitor.h"

#include <thread>

#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"

namespace pelomar {
namespace {

// The main queue is one the test drains by hand.
class ConversionMonitorTest : public ::testing::Test {
protected:
    // The members exist by the time the constructor body runs, so the address handed over is that
    // of a finished queue.
    ConversionMonitorTest() { dispatch::setMainQueue(&main_); }
    // Takes the queue out again before the member is destroyed, so the global pointer never refers
    // to a dead fixture.
    ~ConversionMonitorTest() override { dispatch::setMainQueue(nullptr); }

    // The observer captures the fixture and its token is dropped, so it stays registered for the
    // monitor's whole life. The default offset is a zero pose, which differs from having none.
    std::shared_ptr<ConversionMonitor> watched(std::optional<Pose> offset = Pose{}) {
        auto monitor = std::make_shared<ConversionMonitor>(Dimensions::twoXY, false, true, offset);
        monitor->addObserver([this] { ++notifications_; });
        return monitor;
    }

    dispatch::ManualQueue main_{"main"};
    int notifications_ = 0;
};

TEST_F(ConversionMonitorTest, StartsWithTheCreatorsValues) {
    ConversionMonitor monitor(Dimensions::threeXYZ, true, true, std::nullopt);
    EXPECT_EQ(monitor.dimensions(), Dimensions::threeXYZ);
    EXPECT_TRUE(monitor.deskControlEnabled());
    EXPECT_TRUE(monitor.coordinateOverrideEnabled());
    EXPECT_EQ(monitor.targetOffset(), std::nullopt);
    EXPECT_EQ(monitor.deskControlLevel(), std::nullopt);
    EXPECT_EQ(monitor.coordinateOverrideLevel(), std::nullopt);
    EXPECT_EQ(monitor.target(), std::nullopt);
    EXPECT_EQ(monitor.targetActual(), std::nullopt);
    EXPECT_EQ(monitor.panTilt(), std::nullopt);
    EXPECT_EQ(monitor.distance(), std::nullopt);
}

TEST_F(ConversionMonitorTest, TargetActualIsTargetPlusOffset) {
    auto monitor = watched(Pose{0.5, 0, -1, 0, 0, 10});
    monitor->setTarget(Pose{1, 2, 3, 0, 0, 0});
    // The offset is added component by component: 1 + 0.5, 2 + 0, 3 - 1, and 10 in the last angle.
    EXPECT_EQ(monitor->targetActual(), (Pose{1.5, 2, 2, 0, 0, 10}));
    // A missing offset acts like zero and leaves the target as it is, whereas a missing target
    // leaves no actual target either.
    monitor->setTargetOffset(std::nullopt);
    EXPECT_EQ(monitor->targetActual(), (Pose{1, 2, 3, 0, 0, 0}));
    monitor->setTarget(std::nullopt);
    EXPECT_EQ(monitor->targetActual(), std::nullopt);

    // Under desk control there is no offset: the actual target is the target.
    ConversionMonitor desk(Dimensions::oneX, true, false, std::nullopt);
    desk.setTarget(Pose{4, 5, 6, 0, 0, 0});
    EXPECT_EQ(desk.targetActual(), desk.target());
}

TEST_F(ConversionMonitorTest, ObserversHearOnTheMainQueueOncePerBurst) {
    auto monitor = watched();
    // Three different values change before the queue runs, and all of them share one notification.
    monitor->setPanTilt(PanTilt{1, 2});
    monitor->setDistance(3.0);
    monitor->setSource(Pose{1, 1, 1, 0, 0, 0});
    EXPECT_EQ(notifications_, 0);  // nothing runs until the main queue does
    main_.drain();
    EXPECT_EQ(notifications_, 1);

    // The pair is compared as a whole, so a change in tilt alone is enough. It also shows that a
    // new notification can be queued after the previous one has run.
    monitor->setPanTilt(PanTilt{1, 5});  // same pan, new tilt
    main_.drain();
    EXPECT_EQ(notifications_, 2);
    EXPECT_EQ(monitor->panTilt(), (PanTilt{1, 5}));
}

TEST_F(ConversionMonitorTest, UnchangedValuesAnnounceNothingExceptTheLevelsAndFlags) {
    auto monitor = watched();
    monitor->setTarget(Pose{1, 2, 3, 0, 0, 0});
    main_.drain();
    ASSERT_EQ(notifications_, 1);
    monitor->setTarget(Pose{1, 2, 3, 0, 0, 0});
    // Matches the dimensions that watched() passes in. Likewise, the pan/tilt and the distance
    // were never set, so emptying them changes nothing.
    monitor->setDimensions(Dimensions::twoXY);
    monitor->setPanTilt(std::nullopt);
    monitor->setDistance(std::nullopt);
    main_.drain();
    EXPECT_EQ(notifications_, 1);

    // Draining after each call keeps the two from merging, so the equal level adds one
    // notification each time: 1 + 2 = 3.
    monitor->setDeskControlLevel(200);
    main_.drain();
    monitor->setDeskControlLevel(200);  // applied every time
    main_.drain();
    EXPECT_EQ(notifications_, 3);
    EXPECT_EQ(monitor->deskControlLevel(), 200);
    monitor->setCoordinateOverrideLevel(513);
    EXPECT_EQ(monitor->coordinateOverrideLevel(), 513);
}

TEST_F(ConversionMonitorTest, NobodyWatchingPostsNothing) {
    ConversionMonitor monitor(Dimensions::oneX, false, false, Pose{});
    // Without an observer nothing is queued, so a monitor nobody watches cannot fill the main
    // queue. The values are stored all the same.
    for (int i = 0; i < 1000; ++i) monitor.setDistance(i);
    EXPECT_EQ(main_.pendingCount(), 0u);
    EXPECT_EQ(monitor.distance(), 999.0);
}

TEST_F(ConversionMonitorTest, RemovedObserversAndFreedMonitorsAreNotCalled) {
    auto monitor = std::make_shared<ConversionMonitor>(Dimensions::oneX, false, false, Pose{});
    const auto token = monitor->addObserver([this] { ++notifications_; });
    monitor->setDistance(1.0);
    // The notification is already queued when the monitor goes away, so running it must neither
    // call the observer nor touch the freed object.
    monitor.reset();  // freed before the main queue runs
    main_.drain();
    EXPECT_EQ(notifications_, 0);

    auto kept = std::make_shared<ConversionMonitor>(Dimensions::oneX, false, false, Pose{});
    const auto removed = kept->addObserver([this] { ++notifications_; });
    // Removal comes before the change here, so this covers the observer list and not a pending
    // notification.
    kept->removeObserver(removed);
    kept->setDistance(1.0);
    main_.drain();
    EXPECT_EQ(notifications_, 0);
    (void)token;
}

TEST_F(ConversionMonitorTest, WritersOnOtherThreadsLeaveTheLastValue) {
    auto monitor = watched();
    std::thread engine([&] {
        for (int i = 0; i <= 1000; ++i) monitor->setDistance(i);
    });
    // Joining first makes sure that all writes are done before the queue is drained and the last
    // value is read.
    engine.join();
    main_.drain();
    EXPECT_EQ(monitor->distance(), 1000.0);
    // At least one is all that is required; how the 1001 writes are grouped into notifications is
    // left open.
    EXPECT_GE(notifications_, 1);
}

}  // namespace
}  // namespace pelomar
