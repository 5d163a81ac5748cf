/*
 * Drives the calibration widgets against a fake engine, a counting store and scripted alerts, and
 * checks both what they display and what reaches the model. Conversions go in through a
 * controller's selection change, and the manual queues are drained before the widgets are read.
 * Edits travel the other way, from a table cell or line edit to the shared Conversion. Meanwhile a
 * message handler collects Qt's warnings, and one left over fails the test.
 */
#include "ui/calibration/QuickCalibrationWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"
#include "model/Conversion.h"
#include "shell/calibration/CalibrationFakes.h"
#include "support/OwnStorageFolder.h"
#include "support/QtTestApplication.h"
#include "support/ShellFakes.h"
#include "ui/calibration/ModifyInputExtentsPage.h"

namespace pelomar {
namespace {

// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own.
std::vector<std::string> qtWarnings;

void recordWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // The offscreen platform says this of every top-level window.
    if (message.contains("propagateSizeHints")) return;
    // Warnings and anything graver are kept; debug and info messages are dropped.
    if (type != QtDebugMsg && type != QtInfoMsg) qtWarnings.push_back(message.toStdString());
}

class CalibrationWindowsTest : public ::testing::Test {
protected:
    test::OwnStorageFolder storageFolder;  // first: the windows made below keep their frames there
    void SetUp() override {
        test::qtApplication();
        // The list outlives each test, so an earlier test's messages would otherwise count against
        // this one.
        qtWarnings.clear();
        previous_ = qInstallMessageHandler(recordWarnings);
    }
    void TearDown() override {
        qInstallMessageHandler(previous_);
        // Windows local to a test body are already destroyed here, so warnings from their
        // destruction count too. front() is evaluated only when the check fails, thus never on an
        // empty list.
        EXPECT_TRUE(qtWarnings.empty()) << qtWarnings.front();
    }
    void run() {
        // The sum drains both queues on every pass, so work that one hands to the other is picked
        // up on this pass or the next. It stops once a pass drains nothing from either.
        while (calibration.drain() + main.drain() > 0) {
        }
    }

    QtMessageHandler previous_ = nullptr;
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue calibration{"calibration", clock};
    test::ScriptedAlerts alerts;
    test::FakeCalibrationEngine engine;
    test::CountingShowStore store;
};

TEST_F(CalibrationWindowsTest, TheQuickCalibrationWindowShowsItsConversionsAndPoints) {
    QuickCalibrationWindow window(alerts, engine, store, main, calibration);
    auto xy = std::make_shared<Conversion>(false);
    xy->setLabel("Front wash pan");
    xy->setDimensions(Dimensions::twoXY);
    CalibrationPointList points;
    // Lays out a 3 by 3 grid with inputs 0, 500 and 1000 on each axis. Point 4, for example, is at
    // (500, 500) with output 4000.
    for (int i = 0; i < 9; ++i) {
        auto p = std::make_shared<CalibrationPoint>();
        p->inputX = (i % 3) * 500.0;
        p->inputY = (i / 3) * 500.0;
        p->output = 1000.0 * i;
        points.push_back(p);
    }
    xy->setCalibrationPoints(points);
    auto x = std::make_shared<Conversion>(false);
    x->setLabel("Side light");
    window.controller().conversionSelectionChanged({xy, x});
    run();
    window.show();

    auto* conversions = window.findChild<QTableView*>("conversionsTableView");
    auto* pointsTable = window.findChild<QTableView*>("pointsTableView");
    ASSERT_NE(conversions, nullptr);
    EXPECT_EQ(conversions->model()->rowCount(), 2);
    EXPECT_EQ(conversions->model()->index(0, 1).data().toString(), "Front wash pan");
    EXPECT_FALSE(window.findChild<QPushButton*>("captureSelected")->isEnabled());

    conversions->selectRow(0);
    EXPECT_EQ(window.controller().selectedConversionRow(), 0u);
    EXPECT_TRUE(window.findChild<QPushButton*>("updateSelected")->isEnabled());
    ASSERT_EQ(pointsTable->model()->rowCount(), 9);
    // Row 4 is point 4 and column 3 its output; column 2 is the Z input, which an XY conversion
    // lacks.
    EXPECT_EQ(pointsTable->model()->index(4, 3).data().toString(), "4000.0");
    EXPECT_FALSE(pointsTable->model()->flags(pointsTable->model()->index(4, 2)) & Qt::ItemIsEditable) << "no Z axis";

    // An edit goes through the controller to the edited row's point.
    EXPECT_TRUE(pointsTable->model()->setData(pointsTable->model()->index(4, 3), "12", Qt::EditRole));
    EXPECT_EQ((*xy->calibrationPoints())[4]->output, 12);
    // The largest X in the grid, 2 * 500.
    EXPECT_EQ(window.findChild<QLineEdit*>("inputMaxX")->text(), "1000");

    conversions->resizeColumnsToContents();
    pointsTable->selectRow(4);
    const QImage shot = window.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    shot.save("quick_calibration_window.png");
}

TEST_F(CalibrationWindowsTest, TheInputExtentsPageMarksAnInvalidEntry) {
    int closes = 0;
    ModifyInputExtentsPage page(alerts, store, main, [&] { ++closes; });
    auto x = std::make_shared<Conversion>(false);
    page.controller().conversionSelectionChanged({x});
    main.drain();
    page.show();
    EXPECT_EQ(page.findChild<QLabel*>("infoLabel")->text(), "Modify input extents for 1 selected array conversions");
    auto* minX = page.findChild<QLineEdit*>("inputMinX");
    EXPECT_EQ(minX->text(), "0");
    // setText emits textChanged but not textEdited, so a page listening only for the latter would
    // miss these entries. With no number after the signs the entry is invalid and turns red.
    minX->setText("++");
    EXPECT_EQ(page.controller().entryState(ExtentField::minX), EntryState::editedInvalid);
    EXPECT_EQ(minX->palette().color(QPalette::Text), QColor(Qt::red));
    minX->setText("++10");
    EXPECT_EQ(page.controller().entryState(ExtentField::minX), EntryState::editedValid);
    // click() runs its handlers before it returns, so the answer has to be waiting beforehand. The
    // minimum then goes from 0 to 10.
    alerts.answer("Continue");
    page.findChild<QPushButton*>("modifyButton")->click();
    EXPECT_EQ(x->inputMinX(), 10);
    page.grab().toImage().save("modify_input_extents_page.png");
}

}  // namespace
}  // namespace pelomar
