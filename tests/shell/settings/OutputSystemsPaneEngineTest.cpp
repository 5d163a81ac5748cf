// The output-system tab on the program's own engine: a destination typed into the OSC row
// moves the running OSC output to it, read back by liblo's oscdump on loopback.
#include <gtest/gtest.h>

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "engine/Network.h"
#include "engine/Oscdump.h"
#include "inputs/types/InputShowClasses.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "sacn_service/hub/SACNHub.h"
#include "shell/ports/ShowStore.h"
#include "shell/settings/OutputSystemsPane.h"
#include "shell/settings/SettingsEngine.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "support/CountingShowStore.h"
#include "support/EngineServices.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

// Runs the pane against a real engine with real queues, the system clock and UDP sockets. The
// constructor builds a show whose only conversion feeds the OSC system; start() then brings up the
// engine and the pane, once the test has set the first destination.
class OutputSystemsPaneEngineTest : public ::testing::Test {
protected:
    OutputSystemsPaneEngineTest() {
        addInputShowClasses();
        addSpatialShowClasses();
        // The list starts empty, so the systems come from addMissingSystems. The loop below keeps
        // a pointer to the very object the show holds, so an edit made through the pane shows in
        // osc too.
        show.setOutputSystems(OutputSystem::addMissingSystems({}));
        for (const auto& system : show.outputSystems())
            if (system->type() == OutputSystemType::osc) osc = system;
        osc->setEnabled(true);
        osc->setRate(20);
        // A conversion that follows coordinate 1: with no input yet the loop sends its zero.
        auto coordinate = std::make_shared<Coordinate>();
        coordinate->setIdentifier(1);
        setShowCoordinates(show, {coordinate});
        auto conversion = std::make_shared<Conversion>(false);
        conversion->setOutputSystemType(OutputSystemType::osc);
        conversion->setEnabled(true);
        // Has to match the coordinate's identifier set above, or the conversion would follow
        // nothing.
        conversion->setCoordinateIdentifierRunning(1);
        // The value takes the place of %@, and integer output gives it the OSC type i, hence the
        // expected line "/pane/x i 0".
        conversion->setOutput("/pane/x=%@");
        conversion->setIntegerOutput(true);
        show.setConversions({conversion});
    }
    // The network is null when the test was skipped before start(). Otherwise the empty task on
    // main waits for what was queued there before it, while the members such tasks may use still
    // exist.
    ~OutputSystemsPaneEngineTest() override {
        if (!network) return;
        network->shutdown();
        main.sync([] {});
    }

    // The settings engine refers to the network and the pane points to the settings engine, so
    // they are built in this order.
    void start() {
        network = std::make_unique<Network>(
            test::engineServices(show, device, display, main, clock, test::hubOn(clock, sockets)));
        network->startNetworking();
        network->startOutput();
        settingsEngine = std::make_unique<NetworkSettingsEngine>(*network);
        pane = std::make_unique<OutputSystemsPane>(OutputSystemsPane::Services{
            .show = [this]() -> Settings& { return show; }, .device = device, .store = store, .engine = settingsEngine.get()});
        pane->appeared();
    }

    test::LogFolderFixture log;
    dispatch::Clock& clock = dispatch::SystemClock::shared();
    dispatch::SerialQueue main{"main", clock};
    dispatch::SerialQueue displayQueue{"display", clock};
    dispatch::SerialQueue displayDelegate{"display delegate", clock};
    Display display{displayQueue, displayDelegate};
    Device device;
    UdpHubSocketFactory sockets;
    Settings show;
    test::CountingShowStore store;
    std::shared_ptr<OutputSystem> osc;
    // These three come last so that they are destroyed first, the pane before the engine it points
    // to, and all of them before the show, the queues and the sockets.
    std::unique_ptr<Network> network;
    std::unique_ptr<NetworkSettingsEngine> settingsEngine;
    std::unique_ptr<OutputSystemsPane> pane;
};

TEST_F(OutputSystemsPaneEngineTest, ANewOSCDestinationReceivesTheOutputAndTheOldOneNoMore) {
    if (!test::hasOscdump()) GTEST_SKIP() << "oscdump is not installed (Debian package liblo-tools)";
    const std::uint16_t oldPort = test::freePort();
    const std::uint16_t newPort = test::freePort();
    // With equal ports the two peers could not be told apart.
    ASSERT_NE(oldPort, newPort);
    test::Oscdump oldPeer(oldPort);
    test::Oscdump newPeer(newPort);
    // Set on the model before the engine starts, so the very first output already goes to the old
    // peer.
    ASSERT_TRUE(osc->applyDestinationsText("127.0.0.1:" + std::to_string(oldPort)));
    start();

    // oscdump listens a moment after it starts; the loop's zeros say when it does.
    std::optional<std::string> first;
    for (int tries = 0; tries < 100 && !first; ++tries) first = oldPeer.line(100);
    ASSERT_EQ(first, std::optional<std::string>("/pane/x i 0"));

    std::optional<std::size_t> row;
    // Compares pointers, which also shows that the pane edits the show's own system and not a
    // copy.
    for (std::size_t at = 0; at < pane->rowCount(); ++at)
        if (pane->systemAt(at) == osc) row = at;
    ASSERT_TRUE(row);
    pane->setSelectedRow(*row);
    ASSERT_TRUE(pane->commitText("destinations", "127.0.0.1:" + std::to_string(newPort), OutputPaneTable::systems, *row));
    EXPECT_EQ(store.saves.size(), 1u);

    EXPECT_EQ(newPeer.line(), std::optional<std::string>("/pane/x i 0"));
    // What was under way before the switch may still arrive; after that, silence.
    for (int late = 0; late < 50 && oldPeer.line(300); ++late) {
    }
    // The loop above stops at the first gap or after 50 lines; this longer wait confirms that the
    // gap was the end.
    EXPECT_EQ(oldPeer.line(1000), std::nullopt);
    // The new peer still gets lines, so the old one's silence means the output moved and did not
    // just stop.
    EXPECT_TRUE(newPeer.line(1000).has_value());
}

}  // namespace
}  // namespace pelomar
