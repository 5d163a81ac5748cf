// The program offscreen with a fake console on 127.0.0.1:3032: connecting from the console
// tab's menu with subscribe on fills the channels table from the console's patch replies,
// channels added from the channel list are asked about while subscribed, and unticking
// subscribe sends the console its subscription with 0.
#include <QCheckBox>
#include <QLineEdit>
#include <QTableView>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/FileIO.h"
#include "app/System.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "support/FakeConsole.h"
#include "support/LoopbackListener.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"
#include "support/TrackedShow.h"
#include "ui/console/OpenedConsoleTab.h"

namespace pelomar {
namespace {

constexpr std::uint16_t kConsolePort = 3032;

TEST(ConsoleLinkEndToEnd, ConnectingFillsTheChannelsNewOnesAreAskedAboutAndUntickingUnsubscribes) {
    test::qtApplication();
    test::TemporaryFolder data;
    System::setUserDataFolder(data.path());
    {
        // The show is archived to the working copy's place before the application exists, since
        // the launch reads it from there. The directory has to be created first.
        Settings show;
        const auto console = show.console();
        console->setHostname("127.0.0.1");
        console->setSubscribeForChanges(true);
        // This framing must match the one given to FakeConsole below, or the two ends would cut
        // the stream into messages differently.
        console->setOSCStreamFraming(OSCStreamFraming::SLIP);
        auto channel = std::make_shared<Channel>();
        channel->setNumber(12);
        console->setChannels({channel});
        std::filesystem::create_directories(data / "com.ostvale.Pelomar");
        ASSERT_TRUE(replaceFile(data / "com.ostvale.Pelomar" / "Settings.pmf", archiveShow(show)));
    }
    // The port is open before the program is told to connect, and the listener outlives the
    // application's block.
    test::LoopbackListener listener(8, kConsolePort);
    {
        PelomarApplication application;
        application.launch();
        ConsoleTabPage* page = test::openConsoleTab(application);
        ASSERT_NE(page, nullptr);
        QAbstractItemModel* channels = page->table(PatchTable::channels)->model();
        ASSERT_EQ(channels->rowCount(), 1);
        auto cell = [channels](ChannelColumn column) {
            return channels->index(0, static_cast<int>(column)).data().toString().toStdString();
        };
        EXPECT_EQ(cell(ChannelColumn::address), "0/0");

        // The menu is never popped up here, so the signal is emitted by hand to let the items take
        // the state of the link.
        emit page->actionsMenu()->aboutToShow();
        QAction* connect = page->actionsMenu()->findChild<QAction*>("ConsoleActionMenuConsoleConnect");
        ASSERT_NE(connect, nullptr);
        EXPECT_EQ(connect->text(), "Connect to console and sync");
        test::pressInNextAlert("Connect");
        connect->trigger();

        int fd = -1;
        // Each pass waits only briefly for a connection and then returns to the event loop, which
        // the program needs in order to connect at all. A negative descriptor means none has
        // arrived yet.
        ASSERT_TRUE(test::processEventsUntil([&] { return (fd = listener.acceptWithin(10)) >= 0; }));
        test::FakeConsole peer(fd, OSCStreamFraming::SLIP);
        std::vector<osc::OSCMessage> heard;
        // Every message read is kept in `heard`, so the order of arrival does not matter: one that
        // came in during an earlier wait still counts. For the same reason, waiting for a message
        // that was already heard succeeds at once.
        auto hear = [&](const osc::OSCMessage& wanted) {
            return test::processEventsUntil([&] {
                for (osc::OSCMessage& message : peer.read(1, 10)) heard.push_back(std::move(message));
                return std::find(heard.begin(), heard.end(), wanted) != heard.end();
            });
        };
        ASSERT_TRUE(hear({"/eos/get/patch/12/1", {}}));
        ASSERT_TRUE(hear({"/eos/subscribe", {std::int32_t{1}}}));

        peer.send(test::FakeConsole::patchReply(12, "Spot 1", 1024));
        // The reply gives one running address, shown as universe/slot with 512 slots to a
        // universe: (1024 - 1) / 512 + 1 = 2 and (1024 - 1) % 512 + 1 = 512.
        EXPECT_TRUE(test::processEventsUntil([&] { return cell(ChannelColumn::address) == "2/512"; }));
        EXPECT_EQ(cell(ChannelColumn::label), "Spot 1");

        page->channelList()->setText("7>8");
        emit page->channelList()->returnPressed();
        EXPECT_TRUE(hear({"/eos/get/patch/7/1", {}}));
        EXPECT_TRUE(hear({"/eos/get/patch/8/1", {}}));

        page->subscribeBox()->click();
        EXPECT_FALSE(Settings::current().console()->subscribeForChanges());
        // The argument tells this message from the subscription with 1 that is already in `heard`.
        EXPECT_TRUE(hear({"/eos/subscribe", {std::int32_t{0}}}));
        // Unsubscribed, a new channel is not asked about.
        page->channelList()->setText("9");
        emit page->channelList()->returnPressed();
        // Channel 12 from the stored show, then 7, 8 and 9 from the list. The channel was added,
        // so the silence checked below is not due to a refused entry.
        EXPECT_EQ(Settings::current().console()->channels().size(), 4u);
        const auto quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        // The result is not checked: the call runs the event loop and goes on reading for 1.5
        // seconds, so that a late question would still end up in `heard`.
        test::processEventsUntil([&] {
            for (osc::OSCMessage& message : peer.read(1, 10)) heard.push_back(std::move(message));
            return std::chrono::steady_clock::now() > quietUntil;
        });
        EXPECT_EQ(std::find(heard.begin(), heard.end(), osc::OSCMessage{"/eos/get/patch/9/1", {}}), heard.end());

        test::terminateAndRun(application);
    }
    System::setUserDataFolder(std::nullopt);
}

}  // namespace
}  // namespace pelomar
