// The program offscreen on loopback with both sACN engines (one per test process), our sACN
// package's source in a process of its own as the console's output on universe 7, and a fake
// console on 127.0.0.1:3032 that "recalls" each sneaked preset by setting the source's level.
// Capture All in the desk sync window stores each preset's level into its corner; the map
// window stores a 16-bit pair (1, 44) as 300; Python's plistlib finds both in the working copy.
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/FeatureFlags.h"
#include "app/FileIO.h"
#include "app/System.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/ConversionSelection.h"
#include "model/MapPoint.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "model/TargetChannels.h"
#include "shell/NetworkControl.h"
#include "spatial/SpatialShow.h"
#include "support/FakeConsole.h"
#include "support/InteropSource.h"
#include "support/LoopbackListener.h"
#include "support/NetworkNamespace.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"
#include "support/TrackedShow.h"
#include "ui/PelomarApplication.h"
#include "ui/console/OpenedConsoleTab.h"
#include "ui/desk_sync/DeskSyncWindow.h"
#include "ui/kit/ControlTableView.h"
#include "ui/main_window/MainWindow.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint16_t kConsolePort = 3032;
constexpr std::uint16_t kSourceUniverse = 7;
// Addresses count from 1, while the source's level command counts slots from 0, so the commands
// below use the address minus 1.
constexpr std::int64_t kArrayAddress = 10;
constexpr std::int64_t kMapAddress = 44;  // and 45, the fine byte
constexpr const char* kSourceCID = "6C1D0E3A-92B4-4F57-8A0B-3D9E4C21F7A5";

// Builds one patched conversion on the source's universe. With bit16 set, the conversion also uses
// the address after the given one.
std::shared_ptr<Conversion> conversion(const std::string& label, ConversionType type, std::int64_t channel,
                                       std::int64_t address, Dimensions dimensions, bool bit16) {
    auto c = std::make_shared<Conversion>(false);
    c->setLabel(label);
    c->setConversionType(type);
    auto patched = std::make_shared<Channel>();
    patched->setNumber(channel);
    c->setChannel(patched);
    c->setOutputUniverse(kSourceUniverse);
    c->setOutputAddress(address);
    c->setDimensions(dimensions);
    c->setBit16(bit16);
    return c;
}

// A show that receives universe 7 (an sACN input on it) and lists the two conversions and
// their capture sets: an array set of twoXZ recalling presets 1...9 on channel 5, a map set
// recalling preset 20 on channel 6.
void writeWorkingCopy(const fs::path& folder) {
    // Both sets of show classes are registered before the show is built and archived.
    addInputShowClasses();
    addSpatialShowClasses();
    Settings show;
    auto input = std::make_shared<InputSystem_SACN>();
    input->setEnabled(true);
    auto variable = std::make_shared<InputSystemVariable_SACN>();
    variable->setIdentifier(1);
    variable->setUniverse(kSourceUniverse);
    variable->setAddress(1);
    input->setVariables({variable});
    setShowInputSystems(show, {input});
    auto array = conversion("Wash", ConversionType::array, 5, kArrayAddress, Dimensions::twoXZ, false);
    auto map = conversion("Beam", ConversionType::map, 6, kMapAddress, Dimensions::oneX, true);
    // The point starts with output 0, so the 300 found later can only come from the capture.
    map->setMapPoints({std::make_shared<MapPoint>(0, 0, 0, 0)});
    show.setConversions({array, map});
    const auto console = show.console();
    console->setHostname("127.0.0.1");
    // The framing has to match the one the fake console is opened with, or neither side could
    // split the stream into messages.
    console->setOSCStreamFraming(OSCStreamFraming::SLIP);
    console->setAutoCapture(true);
    // The time appears in each recall command, which is why the expected lines end in Sneak/0.0.
    console->setSneakTime(0);
    auto grid = std::make_shared<CaptureSet>(ConversionTypeGroup::array);
    grid->setLabel("Wash looks");
    grid->setTarget(CaptureSetTarget::all);
    grid->setDimensions(Dimensions::twoXZ);
    auto targets = grid->targets();
    // Slot i holds preset i + 1, so corner 0 recalls preset 1 and corner 8 recalls preset 9, all
    // on channel 5.
    for (int i = 0; i < 9; ++i)
        targets[static_cast<std::size_t>(i)] =
            std::make_shared<TargetChannels>(std::to_string(i + 1), std::vector<std::int64_t>{5});
    grid->setTargets(targets);
    auto points = std::make_shared<CaptureSet>(ConversionTypeGroup::map);
    points->setLabel("Beam looks");
    points->setTarget(CaptureSetTarget::all);
    points->setTargets({std::make_shared<TargetChannels>("20", std::vector<std::int64_t>{6})});
    console->setCaptureSets({grid, points});
    fs::create_directories(folder);
    // The launched program reads this file as its working copy and writes the captured levels back
    // to it, where the Python script looks at the end.
    ASSERT_TRUE(replaceFile(folder / "Settings.pmf", archiveShow(show)));
}

class DeskSyncEndToEnd : public ::testing::Test {
protected:
    // The source ticks, the fake console answers sneaks, and Qt's events run until `done`.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        // The steady clock keeps the limit right even if the system time is changed. Running out
        // of time gives false, which the callers turn into a failed assertion.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (console) answerConsoleCommands();
            // The tick belongs in every round: sACN receivers treat a source as lost after a short
            // silence, so waiting without it would take the levels away.
            EXPECT_EQ(source.command("tick"), "ok");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Preset k sets the array's slot to 20 k; preset 20 puts 1 and 44 on the map's pair.
    void answerConsoleCommands() {
        for (osc::OSCMessage& message : console->read(16, 1)) {
            const std::string& address = message.address;
            // Each address is kept, also those without a preset, because the tests look for the
            // commands around the recalls as well.
            heard.push_back(address);
            const auto preset = address.find("/Preset/");
            if (preset == std::string::npos) continue;
            // The number starts 8 characters on, the length of /Preset/, and stoi stops at the
            // next slash: Preset/3/Sneak gives 3.
            const int number = std::stoi(address.substr(preset + 8));
            if (number == 20) {
                // The coarse byte goes first: 1 * 256 + 44 = 300, the output the map point must
                // end up with.
                EXPECT_EQ(source.command("level " + std::to_string(kMapAddress - 1) + " 1"), "ok");
                EXPECT_EQ(source.command("level " + std::to_string(kMapAddress) + " 44"), "ok");
            } else {
                // Preset 3 sets slot 9 to 60. The highest, preset 9, gives 180 and still fits into
                // one byte, and each preset has a level of its own, so a swapped corner would
                // show.
                EXPECT_EQ(
                    source.command("level " + std::to_string(kArrayAddress - 1) + " " + std::to_string(20 * number)),
                    "ok");
            }
        }
    }
    // Opens the window through its menu action and gives it the selected conversion. A missing
    // action or a window that is not visible gives null, which the callers assert on.
    DeskSyncWindow* openDeskSync(PelomarApplication& application, const char* item, const char* name,
                                 const std::shared_ptr<Conversion>& selected) {
        auto* action = application.window().findChild<QAction*>(item);
        if (!action) return nullptr;
        action->trigger();
        QCoreApplication::processEvents();
        // The outline's selection as the main window would announce it.
        ConversionSelection::shared().notify({selected});
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == name && top->isVisible()) return dynamic_cast<DeskSyncWindow*>(top);
        return nullptr;
    }
    bool heardLine(const std::string& line) const { return std::find(heard.begin(), heard.end(), line) != heard.end(); }

    // The whole course for one engine: files first, then the program, the connection, both
    // captures, the shutdown, and last the saved file as another program reads it.
    void run(bool useVeltrane) {
        // Skipping returns from here, so a machine without multicast on loopback starts nothing.
        if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
        ASSERT_TRUE(source.started());
        test::qtApplication();
        test::TemporaryFolder data;
        // The folder and the files in it must be in place before the application launches, since
        // it takes both the show and the engine flag from there.
        System::setUserDataFolder(data.path());
        const fs::path folder = data / "com.ostvale.Pelomar";
        writeWorkingCopy(folder);
        test::writeFile(folder / FeatureFlags::kFileName, FeatureFlags(useVeltrane).encode());
        // Listening starts before the program does, so the port is open by the time Connect is
        // pressed.
        test::LoopbackListener listener(8, kConsolePort);
        {
            // The inner block ends the application's life before the file is read, so nothing is
            // still writing to it then.
            PelomarApplication application;
            application.launch();
            ASSERT_TRUE(runUntil([&] { return application.network().networkStarted(); }));
            // Guards against a test that passes on the wrong engine because the flag file was not
            // taken up.
            ASSERT_EQ(FeatureFlags::shared().useVeltrane(), useVeltrane);
            const auto conversions = Settings::current().conversions();
            const std::shared_ptr<Conversion> array = conversions.at(0);
            const std::shared_ptr<Conversion> map = conversions.at(1);

            DeskSyncWindow* window = openDeskSync(application, "showDeskSyncArray", "DeskSyncWindow", array);
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(runUntil([&] { return window->captureAllButton()->isEnabled(); }));
            EXPECT_EQ(window->windowTitle(), "sACN Capture Array [Auto]");

            // The link is down: the first press only connects.
            test::pressInNextAlert("Connect");
            window->captureAllButton()->click();
            int fd = -1;
            // Accepting waits only briefly each time and sits inside runUntil, so the source goes
            // on ticking and Qt can make the connection meanwhile.
            ASSERT_TRUE(runUntil([&] { return (fd = listener.acceptWithin(10)) >= 0; }));
            // From here on runUntil also answers console commands, which it skips while this is
            // empty.
            console.emplace(fd, OSCStreamFraming::SLIP);
            ASSERT_TRUE(runUntil([&] {
                return application.network().consoleConnectionStatus() != ConsoleConnectionStatus::disconnected;
            }));

            window->captureAllButton()->click();
            EXPECT_EQ(window->captureAllButton()->text(), "Stop");
            // The sneak without a preset releases channel 5 after the recalls. Once it has been
            // heard, the nine preset lines can be checked without more waiting.
            ASSERT_TRUE(runUntil([&] { return heardLine("/eos/user/99/newcmd/Chan/5/Sneak/0.0/#"); }, 30s));
            EXPECT_TRUE(heardLine("/eos/user/99/newcmd/Live/#"));
            for (int k = 1; k <= 9; ++k)
                EXPECT_TRUE(heardLine("/eos/user/99/newcmd/Chan/5/Preset/" + std::to_string(k) + "/Sneak/0.0/#"));
            // The button returns to its first text when the run is over, and only then are all
            // corners final.
            ASSERT_TRUE(runUntil([&] { return window->captureAllButton()->text() == "Capture All"; }));
            // Corner 0 holds 20 from preset 1, and corner 8 holds 180 from preset 9.
            for (int corner = 0; corner < 9; ++corner) EXPECT_EQ(array->outputCorner(corner), 20 * (corner + 1));

            DeskSyncWindow* mapWindow = openDeskSync(application, "showDeskSyncMap", "DeskSyncMapWindow", map);
            ASSERT_NE(mapWindow, nullptr);
            ASSERT_TRUE(runUntil([&] { return mapWindow->windowTitle() == "sACN Capture Map [Auto]"; }));
            ASSERT_TRUE(runUntil([&] { return mapWindow->mapPointsTable()->model()->rowCount() == 1; }));
            const QModelIndex capture = mapWindow->mapPointsTable()->model()->index(0, 0);
            // The first column of the point's row is its capture control, so this records a single
            // point and not the whole map.
            QTest::mouseClick(mapWindow->mapPointsTable()->viewport(), Qt::LeftButton, {},
                              mapWindow->mapPointsTable()->visualRect(capture).center());
            ASSERT_TRUE(runUntil([&] { return (*map->mapPoints())[0]->output() == 300; }, 30s));
            EXPECT_TRUE(heardLine("/eos/user/99/newcmd/Chan/6/Preset/20/Sneak/0.0/#"));
            // The condition is never true, so this simply keeps everything running for one second.
            // Its false result is expected and ignored.
            runUntil([] { return false; }, 1s);  // the end-of-run save
            test::terminateAndRun(application);
        }
        const fs::path json = data / "levels.json";
        // The script's output goes to a file that is parsed below. A nonzero exit status from the
        // shell fails the test before that.
        ASSERT_EQ(std::system(("/usr/bin/python3 " PELOMAR_TEST_DIR "/read_captured_levels.py '" +
                               (folder / "Settings.pmf").string() + "' > '" + json.string() + "'")
                                  .c_str()),
                  0);
        const nlohmann::json stored = nlohmann::json::parse(test::readFile(json));
        for (int corner = 0; corner < 9; ++corner)
            EXPECT_EQ(stored["Wash"][std::string(Conversion::outputCornerArchiveKey(corner))], 20 * (corner + 1))
                << corner;
        EXPECT_EQ(stored["Beam"]["mapPointOutputs"], (nlohmann::json{300}));
        // The folder setting is global to the process, so it is reset before the temporary folder
        // goes away.
        System::setUserDataFolder(std::nullopt);
    }

    test::InteropSource source{PELOMAR_SACN_INTEROP_SOURCE, kSourceCID};
    std::optional<test::FakeConsole> console;
    std::vector<std::string> heard;
};

// Each test runs in a process of its own under ctest: the engine is chosen once per process.
TEST_F(DeskSyncEndToEnd, CapturesIntoCornersAndAMapPointWithTheOwnEngine) { run(false); }
TEST_F(DeskSyncEndToEnd, CapturesIntoCornersAndAMapPointWithThePackageService) { run(true); }

}  // namespace
}  // namespace pelomar
