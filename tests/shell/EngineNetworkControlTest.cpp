/*
 * Puts the shell's network control in front of a real engine network with its backup link, and
 * checks what passes in each direction. Requests go from the control to the console client or to
 * the link; events come back through the network's delegate to the window or to the receiver of
 * shows. The queues are drained by hand, so posted work shows only after a drain. Console traffic
 * ends in a fake client whose record the tests read, while sending a show makes a real connection
 * attempt to the local machine and has to be waited for in real time.
 */
#include "shell/EngineNetworkControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Display.h"
#include "engine/LiveNetworkFixture.h"
#include "engine/Network.h"
#include "engine/backup/BackupSenderReceiver.h"
#include "engine/console/ConsoleConnectionModel.h"
#include "engine/console/FakeConsoleClient.h"
#include "model/CaptureSet.h"
#include "model/Console.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "support/EngineServices.h"
#include "support/ShellFakes.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;

// Keeps each status and not just the latest, so a test can check the order in which the sheet
// changed.
struct TransferWindow final : test::SilentWindow {
    std::vector<FileTransferStatus> statuses;
    int masters = 0;
    void updateTransferSheet(FileTransferStatus status) override { statuses.push_back(status); }
    void backupMasterDetected() override { ++masters; }
};

// The program's wiring on hand-drained queues: a network with its backup link (never
// started here, so no port is bound), and the shell's side of it.
class EngineNetworkControlTest : public ::testing::Test, protected test::ManualQueues {
protected:
    EngineNetworkControlTest() {
        // The order of the steps matters: the link is made from the queues, the services carry the
        // link and the console client into the network, and the control is made on the finished
        // network.
        link = BackupSenderReceiver::make({
            .heartbeatQueue = *heartbeatQueue,
            .delegateQueue = *delegateQueue,
            .connectQueue = *connectQueue,
            .main = main,
            .fastNetwork = [] { return false; },
            .console = [](std::string) {},
            .info = [](std::string_view) {},
            .error = [](std::string_view) {},
            .localAddress = "127.0.0.1",
        });
        auto services =
            test::engineServices(show, device, display, main, clock, std::make_shared<test::RecordingSACNEngine>(),
                                 [this](const std::string& label) { return queue(label); });
        services.backup = link;
        auto client = std::make_unique<test::FakeConsoleClient>();
        // Taken before the client is moved into the services. After that the network owns the
        // client, and this record is how the tests still see what was sent.
        console = client->record;
        services.consoleClient = std::move(client);
        network = std::make_unique<Network>(std::move(services));
        control = std::make_unique<EngineNetworkControl>(*network, device);
        control->setDelegate(window);
    }

    dispatch::ManualQueue displayQueue{"display", clock};
    dispatch::ManualQueue displayDelegate{"display delegate", clock};
    Display display{displayQueue, displayDelegate};
    Device device;
    Settings show;
    // The link holds its queues by reference: they stay here, beyond it.
    std::shared_ptr<dispatch::Queue> heartbeatQueue = queue("heartbeat");
    std::shared_ptr<dispatch::Queue> delegateQueue = queue("delegate");
    std::shared_ptr<dispatch::Queue> connectQueue = queue("connect");
    std::shared_ptr<BackupSenderReceiver> link;
    std::unique_ptr<Network> network;
    // Made from a reference to the network and declared after it, so it is destroyed first.
    std::unique_ptr<EngineNetworkControl> control;
    std::shared_ptr<TransferWindow> window = std::make_shared<TransferWindow>();
    std::shared_ptr<test::FakeConsoleClient::Record> console;
};

TEST_F(EngineNetworkControlTest, ACaptureSetSyncIsAskedOnlyOfALinkThatIsUpForASubscribingConsole) {
    // Drains first, because a message reaches the client from a queue, then empties the record so
    // that each check sees just what was sent since the last one. The bare call further down uses
    // this to throw away what connecting itself has sent.
    const auto sent = [this] {
        drain();
        std::vector<std::string> addresses;
        for (const osc::OSCMessage& message : console->sent) addresses.push_back(message.address);
        console->sent.clear();
        return addresses;
    };
    auto set = std::make_shared<CaptureSet>(ConversionTypeGroup::map);
    set->setTarget(CaptureSetTarget::focus);
    set->setChannels({"1"}, "12");
    set->setChannels({"2"}, "3.5");
    show.console()->setCaptureSets({set});
    // Subscribing is on from the start, so in the first request it is the missing connection alone
    // that holds the message back.
    show.console()->setSubscribeForChanges(true);
    control->requestCaptureSetSync(CaptureSetTarget::focus, {"12"});
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(console->connects.empty());  // no connection is opened for it

    network->consoleConnectionModel().connect();
    drain();
    // The test raises the connected event itself, in the place of a real console.
    console->events.lock()->handleConnected();
    sent();
    control->requestCaptureSetSync(CaptureSetTarget::focus, {"12", "3.5"});
    // Each number asked for gives one message, in the order given and with the number as the last
    // part of the address.
    EXPECT_EQ(sent(), (std::vector<std::string>{"/eos/get/fp/12", "/eos/get/fp/3.5"}));
    show.console()->setSubscribeForChanges(false);
    control->requestCaptureSetSync(CaptureSetTarget::focus, {"12"});
    EXPECT_TRUE(sent().empty());

    // Subscribing was just switched off, and the live command still goes out: it does not depend
    // on the subscription.
    control->sendLive("7");
    EXPECT_EQ(sent(), (std::vector<std::string>{"/eos/user/7/newcmd/Live/#"}));
}

TEST_F(EngineNetworkControlTest, TheShowCommandsAskTheLinksRunningMode) {
    device.setRunningMode(RunningMode::primary);
    // The control answers with the mode of the link, not with the device setting. The setting
    // takes effect when `configureBackupLink` hands it to the link, together with the backup's
    // address.
    EXPECT_EQ(control->runningMode(), RunningMode::single);  // not configured yet
    network->configureBackupLink();
    EXPECT_EQ(control->runningMode(), RunningMode::primary);
    EXPECT_EQ(link->host(), device.backupIP());
}

// Nobody listens on the transfer port here: the window hears the sheet open, then the refusal.
// No backup listens on 127.0.0.1: every test that starts a link runs under this test's
// resource lock.
TEST_F(EngineNetworkControlTest, SendingAShowGoesThroughTheLinkToTheWindow) {
    device.setRunningMode(RunningMode::primary);
    device.setShowFileDirectory("/shows");
    device.setShowFileName("Gala");
    network->configureBackupLink();
    // Has to follow `configureBackupLink`, which sets the host from the device and would overwrite
    // this one.
    link->setHost("127.0.0.1");
    control->sendShow(show);
    // Checked before any drain: `sendShow` writes the device's file name and folder into the show
    // it is given during the call itself.
    EXPECT_EQ(show.showFileName(), std::optional<std::string>("Gala"));
    EXPECT_EQ(show.showFileDirectory(), std::optional<std::string>("/shows"));
    // The refusal comes from a real socket, which the manual clock cannot hurry, so the loop
    // drains and sleeps for up to five seconds. If the time runs out, the comparison below fails
    // on the shorter list.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (window->statuses.size() < 2 && std::chrono::steady_clock::now() < until) {
        drain();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(window->statuses,
              (std::vector<FileTransferStatus>{FileTransferStatus::preparing, FileTransferStatus::couldNotConnect}));
}

TEST_F(EngineNetworkControlTest, AReceivedShowReachesTheShowCommandsWithWhereItCameFrom) {
    std::vector<std::pair<std::string, std::string>> received;
    control->setShowReceiver([&](std::shared_ptr<Settings> s, const std::string& directory, const std::string& name) {
        ASSERT_TRUE(s);
        received.emplace_back(directory, name);
    });
    auto sent = std::make_shared<Settings>();
    sent->setShowFileName("Gala");
    // Called on the network's delegate, where a show from the link arrives, so no second machine
    // is needed. A folder or name the show lacks reaches the receiver as an empty string: the
    // first show gives {"", "Gala"}, the second {"", ""}.
    network->delegate()->receivedShow(sent);
    network->delegate()->receivedShow(std::make_shared<Settings>());
    EXPECT_EQ(received, (std::vector<std::pair<std::string, std::string>>{{"", "Gala"}, {"", ""}}));
    network->delegate()->backupMasterDetected();
    EXPECT_EQ(window->masters, 1);
}

}  // namespace
}  // namespace pelomar
