/*
 * Opens the output cache and input cache viewers on filled caches and checks what their tables and
 * grids show. Each test fills the caches first, gives them to a view controller, picks a type and
 * only then builds and presents the window. Later values go into the caches and are looked for
 * after displayRefresh() and settle(). Both tests save a screenshot, turn collected warnings into
 * failures and check that closing the window empties the device's list of monitoring displays.
 */
#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "engine/outputs/OutputCaches.h"
#include "inputs/caches/InputCaches.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "sacn_service/EngineTestSupport.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/TemporaryFolder.h"
#include "ui/monitoring/InputCacheWindow.h"
#include "ui/monitoring/MonitoringWindowFixture.h"
#include "ui/monitoring/OutputCacheWindow.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;

// The comma expression calls addInputShowClasses() while the globals of this program are
// initialised, so it has run before a test body starts. The constant itself is true whatever the
// call does.
const bool kAdded = (addInputShowClasses(), true);

QString screenshotPath(const char* name) { return QDir(QStringLiteral(PELOMAR_BINARY_DIR)).filePath(name); }

using CacheViewerWindows = test::MonitoringWindowFixture;

std::shared_ptr<Conversion> conversion(OutputSystemType type, std::string output, std::string label,
                                       ConversionType kind = ConversionType::array) {
    auto made = std::make_shared<Conversion>(false);
    made->setOutputSystemType(type);
    made->setOutput(std::move(output));
    made->setEnabled(true);
    made->setLabel(std::move(label));
    made->setConversionType(kind);
    return made;
}

std::shared_ptr<OutputSystem> system(OutputSystemType type) {
    auto made = std::make_shared<OutputSystem>();
    made->setType(type);
    return made;
}

TEST_F(CacheViewerWindows, OutputCacheViewerOpensOnTheAskedCacheAndShowsTheLevels) {
    auto wash = conversion(OutputSystemType::osc, "/eos/user/99/chan/1/param/intens=%@", "Wash");
    // Keeps the fraction, so that the message can read 0.5 and later 0.75.
    wash->setIntegerOutput(false);
    auto pan = conversion(OutputSystemType::osc, "/eos/user/99/chan/2/param/pan=%@", "Pan", ConversionType::map);
    // A disabled conversion still has its row: the table for OSC is expected to hold two, Wash and
    // Pan.
    pan->setEnabled(false);
    auto lift = conversion(OutputSystemType::udp, "lift=%@", "Lift", ConversionType::sourceTargetDistance);
    OutputCaches caches({system(OutputSystemType::osc), system(OutputSystemType::udp)}, {wash, pan, lift},
                        OutputCaches::serialQueues(), [] {});
    caches.feed({{wash, 0.5}, {pan, 12}, {lift, 300}});
    testing::HubHarness hub;
    hub.hub->addSourceUniverses(std::vector<std::uint16_t>{2, 1});
    ASSERT_TRUE(hub.hub->startOutput(SACNOutputSettings{.sourceName = "Pelomar"}));
    // Each slot gets six times its address, so the text of a cell tells which address it shows.
    // The highest, 40 * 6 = 240, still fits into one byte. At every third address the last
    // argument of setOutputSlotsActive() is false.
    for (std::int64_t address = 1; address <= 40; ++address) {
        hub.hub->setOutputSlotsActive(1, address, false, address % 3 != 0);
        hub.hub->writeOutputValue(1, address, static_cast<double>(address * 6), false);
    }
    hub.environment.runFor(0ms);

    auto controller = OutputCacheViewController::make(
        {.device = device, .main = main, .sacn = *hub.hub, .converting = [] { return true; }});
    controller->setInternalOutputCaches(caches.caches());
    controller->setInternalOutputUniverses(controller->engineOutputUniverses());
    controller->setSelectedOutputSystemType(OutputSystemType::osc);
    OutputCacheWindow window(controller, display);
    window.present(MonitoringOpening::command);
    settle();

    EXPECT_EQ(device.monitoringDisplays(), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(window.cachesTable().selectedRow(), 0u);
    EXPECT_EQ(window.outputsTable().model().rowCount(), 2);
    EXPECT_EQ(window.outputsTable().model().index(0, 1).data().toString().toStdString(), "/eos/user/99/chan/1/param/intens=0.5");
    EXPECT_EQ(window.universesTable().model().rowCount(), 2);
    // The universes were added as 2, 1 and values were written to universe 1 alone. Finding them
    // under row 0 means that the table does not follow the order of adding.
    window.universesTable().selectRow(0);
    controller->displayRefresh(false, false);
    settle();
    // Cell 5 counts from zero and stands for address 6, hence 6 * 6 = 36. Address 6 is a multiple
    // of three, so the value is shown even where the last active argument was false.
    EXPECT_EQ(controller->textForCell(5, 0, window.addressesGrid().controller())->text, "36");

    // A tick that reloads the messages keeps the row the operator selected.
    window.outputsTable().selectRow(1);
    // Only Wash is fed again. Pan keeps its row, so the selected row 1 still exists after the
    // reload.
    caches.feed({{wash, 0.75}});
    controller->displayRefresh(false, false);
    settle();
    EXPECT_EQ(window.outputsTable().model().index(0, 1).data().toString().toStdString(),
              "/eos/user/99/chan/1/param/intens=0.75");
    EXPECT_EQ(window.outputsTable().selectedRow(), 1u);

    // Shown again for another type while on screen: that cache is selected at once.
    controller->selectOutputSystemType(OutputSystemType::udp);
    settle();
    EXPECT_EQ(window.cachesTable().selectedRow(), 1u);
    EXPECT_EQ(window.outputsTable().model().index(0, 1).data().toString().toStdString(), "lift300") << "integer output";
    // Back to OSC, so that the picture is taken with its two messages in the table.
    controller->selectOutputSystemType(OutputSystemType::osc);
    settle();

    window.addressesGrid().repaint();
    EXPECT_TRUE(window.grab().save(screenshotPath("output_cache_viewer.png")));
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
    window.close();
    EXPECT_TRUE(device.monitoringDisplays().empty());
}

TEST_F(CacheViewerWindows, InputCacheViewerShowsTheCardsOfTheSelectedCache) {
    auto psn = std::make_shared<InputSystem>();
    psn->setType(InputSystemType::psn2);
    auto otp = std::make_shared<InputSystem_OTP>();
    auto caches = std::make_shared<InputCaches>(std::vector<std::shared_ptr<InputSystem>>{psn, otp},
                                                std::vector<std::shared_ptr<UserInputSystem>>{},
                                                InputCaches::serialQueues());
    // Each actor gets numbers of its own: the first coordinate is 1.25 times the index, from 1.25
    // for actor 1 to 8.75 for actor 7.
    for (int i = 1; i <= 7; ++i) {
        caches->cache(InputSystemType::psn2)
            ->update(std::nullopt, std::to_string(i), std::string("Tracking"), "Actor " + std::to_string(i),
                     {i * 1.25, 2.0, 0.5 * i, 0, 90, 180.5});
    }
    // The controller's callback captures this by reference, so it is declared first and outlives
    // the controller and the window.
    Settings show;
    auto controller = InputCacheViewController::make({.device = device,
                                                      .main = main,
                                                      .show = [&show]() -> Settings& { return show; },
                                                      .requestNames = [](std::size_t) { return false; }});
    controller->setInternalInputCaches(caches);
    controller->setSelectedInputSystemType(InputSystemType::psn2);
    InputCacheWindow window(controller, display);
    window.present(MonitoringOpening::command);
    settle();

    EXPECT_EQ(device.monitoringDisplays(), (std::vector<std::int64_t>{0}));
    ASSERT_TRUE(window.cachesTable().selectedRow());
    EXPECT_EQ(controller->selectedInputCache(), caches->cache(InputSystemType::psn2));
    // The button for names depends on the selected cache: off here for PSN, on for OTP at the end
    // of the test.
    EXPECT_FALSE(window.getNames().isEnabled());
    EXPECT_EQ(controller->numberOfItems(window.cardsGrid().controller()), 7u);

    // One click turns on the input info and leaves the system info off. The card title joins the
    // identifier and the name, here "1" and "Actor 1".
    window.showInputInfo().click();
    EXPECT_TRUE(device.showInputInputInfo());
    EXPECT_FALSE(device.showInputSystemInfo());
    EXPECT_EQ(controller->itemAt(0, window.cardsGrid().controller())->title, "1 (Actor 1)");

    // A later value shows at the next tick.
    caches->cache(InputSystemType::psn2)->update(std::nullopt, "1", std::nullopt, std::nullopt, {9.5, 2, 1, 0, 90, 180.5});
    controller->displayRefresh(false, false);
    settle();
    // The first card started at 1.25. Positions are written with three decimals, so 9.5 reads
    // 9.500.
    EXPECT_EQ(controller->itemAt(0, window.cardsGrid().controller())->xPos, "9.500");

    window.cardsGrid().repaint();
    EXPECT_TRUE(window.grab().save(screenshotPath("input_cache_viewer.png")));

    // The OTP row is looked up by its type, so the test does not depend on the order of the
    // caches. Nothing was fed to that cache, so selecting it has to leave the grid without cards.
    for (std::size_t row = 0; row < caches->caches().size(); ++row) {
        if (caches->caches()[row]->inputSystemType() == InputSystemType::otp) window.cachesTable().selectRow(row);
    }
    EXPECT_TRUE(window.getNames().isEnabled());
    EXPECT_EQ(controller->numberOfItems(window.cardsGrid().controller()), 0u);
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
    window.close();
    EXPECT_TRUE(device.monitoringDisplays().empty());
}

}  // namespace
}  // namespace pelomar
