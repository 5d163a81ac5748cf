/*
 * Checks that the monitor popover shows a conversion monitor's values and keeps up with its
 * changes. Setters on the monitor post work to the main queue, here one run by hand, and draining
 * it updates the labels the tests read. The long test also deletes the popover and confirms that
 * it has let go of the monitor.
 */
#include "ui/monitoring/MonitorViewController.h"

#include <QLabel>

#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"
#include "model/ConversionMonitor.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"

namespace pelomar {
namespace {

class MonitorViewControllerTest : public ::testing::Test {
protected:
    // Installs this queue as the global main queue, which is how the monitor's posts reach it; the
    // destructor clears it before the queue itself is destroyed.
    MonitorViewControllerTest() { dispatch::setMainQueue(&main); }
    ~MonitorViewControllerTest() override { dispatch::setMainQueue(nullptr); }

    // Finds a value label by object name, such as "Target/Offset X/value". A row that is not there
    // yields "(none)", so absence can be checked like any text.
    QString value(const QWidget& popover, const char* row) const {
        const auto* label = popover.findChild<QLabel*>(QString(row) + "/value");
        return label ? label->text() : QString("(none)");
    }

    QApplication& application = test::qtApplication();
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    std::shared_ptr<ConversionMonitor> monitor =
        std::make_shared<ConversionMonitor>(Dimensions::twoXY, true, false, Pose{});
    test::QtWarnings warnings;
};

TEST_F(MonitorViewControllerTest, ShowsTheMonitorsValuesAndFollowsEveryChange) {
    auto* popover = new MonitorViewController(monitor);
    ASSERT_TRUE(popover->hosted());
    EXPECT_EQ(value(*popover, "Control/Desk Control"), "Waiting");
    EXPECT_EQ(value(*popover, "Control/Coord Override"), "Disabled");
    EXPECT_EQ(value(*popover, "Target/Offset X"), "0.000");
    EXPECT_EQ(value(*popover, "Target/Pan"), "(none)");
    EXPECT_EQ(value(*popover, "Source/Coord rZ"), "(none)");

    monitor->setDeskControlLevel(0);
    monitor->setTarget(Pose{1.5, 2, 3, 0, 0, 0});
    main.drain();
    // The first evaluation came with construction; the two setters before a single drain add just
    // one more.
    EXPECT_EQ(popover->hosted()->evaluations(), 2);  // one evaluation for the burst
    EXPECT_EQ(value(*popover, "Control/Desk Control"), "0");
    EXPECT_EQ(value(*popover, "Target/Coord X"), "1.500");
    EXPECT_EQ(value(*popover, "Target/Actual Z"), "3.000");

    monitor->setPanTilt(PanTilt{10.5f, -20.0f});
    monitor->setSource(Pose{1, 2, 3, 4, 5, 6});
    main.drain();
    EXPECT_EQ(value(*popover, "Target/Tilt"), "-20.000");
    EXPECT_EQ(value(*popover, "Source/Coord rZ"), "6.000");
    const auto* z = popover->findChild<QLabel*>("Target/Coord Z");
    const auto* x = popover->findChild<QLabel*>("Target/Coord X");
    ASSERT_TRUE(z && x);
    // These names lack "/value", so they find other labels than the helper does. The monitor was
    // made with twoXY, and its unused z axis must look fainter than x.
    EXPECT_LT(z->palette().color(QPalette::WindowText).alphaF(), x->palette().color(QPalette::WindowText).alphaF());

    popover->adjustSize();
    EXPECT_GE(popover->width(), ConversionControlMonitor::kWidth);
    popover->grab().save(QString(PELOMAR_BINARY_DIR) + "/conversion_monitor.png");
    // The count is taken just before deletion, so the check below proves that the popover held
    // exactly one reference and released it.
    const long held = monitor.use_count();
    delete popover;
    EXPECT_EQ(monitor.use_count(), held - 1);
    EXPECT_FALSE(monitor->isObserved());
    monitor->setDeskControlLevel(7);  // nobody watches: nothing is posted
    EXPECT_EQ(main.pendingCount(), 0u);
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

TEST_F(MonitorViewControllerTest, WithoutAMonitorThePopoverIsEmpty) {
    MonitorViewController popover(nullptr);
    EXPECT_EQ(popover.hosted(), nullptr);
    EXPECT_TRUE(popover.findChildren<QLabel*>().isEmpty());
}

}  // namespace
}  // namespace pelomar
