// The program offscreen with networking started: a new address typed into the console tab's
// channels table moves the level of the conversion linked to that channel to the new slot,
// and tshark reads the frames as E1.31.
// The wire helpers name a field `slots`, which Qt's keyword macros would swallow.
#define QT_NO_KEYWORDS
#include <QTableView>

#include <vector>

#include <gtest/gtest.h>

#include "app/System.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Fixture.h"
#include "model/OutputSystemType.h"
#include "model/Parameter.h"
#include "shell/NetworkControl.h"
#include "support/NetworkNamespace.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"
#include "support/TrackedWire.h"
#include "ui/console/OpenedConsoleTab.h"

namespace pelomar {
namespace {

// A universe no other test sends on, within the 255 a channel address names.
constexpr std::int64_t kUniverse = 243;
// Slots count from 1 here, as in a typed address, so slot 10 is index 9 in the decoded slot array
// at the end of the test.
constexpr std::size_t kNewSlot = 10;

// The move is checked twice: live, by waiting for captured frames with the expected levels, and
// afterwards, by decoding the same frames with tshark and splitting them at the index where the
// edit was made.
TEST(PatchAddressEndToEnd, ANewChannelAddressMovesTheLinkedConversionsLevel) {
    // Both skips come before anything is set up, so leaving here changes neither the user data
    // folder nor the network.
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    if (!test::hasTshark()) GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    test::qtApplication();
    test::TemporaryFolder data;
    // Set before the application is built, so that it finds the show written below in this
    // temporary folder.
    System::setUserDataFolder(data.path());
    const test::Bytes datagram = test::seed("psn2_packet_fuzz/encoder-data.bin");
    // The same port goes into the written show and to the tracker; if they differed, the datagrams
    // would miss the conversion's input.
    const std::uint16_t port = test::freeUdpPort();
    // Channel 1 at universe 243, slot 1, its intensity at the fixture's first slot.
    test::writeTrackedShow(data / "com.ostvale.Pelomar", datagram, port, kUniverse, true,
                           [](Settings& show, Conversion& conversion) {
                               auto intens = std::make_shared<Parameter>();
                               intens->setLabel("Intens");
                               auto fixture = std::make_shared<Fixture>();
                               // With a footprint of 4 the channel covers slots 1 to 4 before the
                               // move and 10 to 13 after it, so the two ranges don't overlap and
                               // slot 1 can fall to 0.
                               fixture->setFootprint(4);
                               fixture->setParameters({intens});
                               auto channel = std::make_shared<Channel>();
                               channel->setNumber(1);
                               channel->setFixture(fixture);
                               channel->setUniverse(kUniverse);
                               channel->setAddress(1);
                               show.console()->setFixtures({fixture});
                               show.console()->setChannels({channel});
                               conversion.setOutputSystemType(OutputSystemType::sAcn);
                               conversion.setChannel(channel);
                               conversion.setParameter(intens);
                           });
    test::Tracker tracker(datagram, port);
    test::UniverseFrames captured(kUniverse);
    // The first argument is an index into the captured frames and the second a slot counted from
    // 1. One matching frame from that index on is enough.
    auto seenSince = [&](std::size_t from, std::size_t slot, int level) {
        return captured.anySince(from, [&](const std::vector<std::uint8_t>& bytes) { return test::levelAt(bytes, slot) == level; });
    };

    // Declared outside the block because the decoded frames are split at this index after the
    // application is gone.
    std::size_t movedFrom = 0;
    {
        PelomarApplication application;
        application.launch();
        ASSERT_TRUE(test::processEventsUntil([&] { return application.network().converting(); }));
        // The level has to be seen at slot 1 first. Without this, a later 0 at slot 1 would not
        // show that anything had left it.
        ASSERT_TRUE(tracker.sendUntil([&] { return seenSince(0, 1, 200); }));

        ConsoleTabPage* page = test::openConsoleTab(application);
        ASSERT_NE(page, nullptr);
        QAbstractItemModel* channels = page->table(PatchTable::channels)->model();
        // Taken just before the edit, so it is the index of the next frame to arrive. A frame with
        // the old address can still follow, which is why the checks look for one good frame and
        // not for all.
        movedFrom = captured.count();
        ASSERT_TRUE(channels->setData(channels->index(0, static_cast<int>(ChannelColumn::address)),
                                      QString("%1/%2").arg(kUniverse).arg(kNewSlot)));
        // The two conditions may be met by different frames here; the decoded check below asks for
        // both levels in one frame.
        EXPECT_TRUE(tracker.sendUntil([&] { return seenSince(movedFrom, kNewSlot, 200) && seenSince(movedFrom, 1, 0); }));

        test::terminateAndRun(application);
    }
    System::setUserDataFolder(std::nullopt);

    const std::vector<test::Captured> frames = captured.frames();
    const std::string pcap = (data / "patch.pcap").string();
    test::writePcap(pcap, frames);
    const std::vector<test::Decoded> decoded = test::decodeWithTshark(pcap);
    // The loop compares its index with movedFrom, which counts captured frames, so it needs one
    // decoded entry for each frame.
    ASSERT_EQ(decoded.size(), frames.size()) << "tshark dissects every frame as E1.31";
    bool before = false, after = false;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const test::Decoded& d = decoded[i];
        EXPECT_FALSE(d.malformed);
        EXPECT_EQ(d.universe, kUniverse);
        // A start code other than 0 means the slots are not plain levels, and the size check makes
        // index 9 valid to read below.
        if (d.startCode != 0 || d.slots.size() < kNewSlot) continue;
        if (i < movedFrom && d.slots[0] == 200) before = true;
        if (i >= movedFrom && d.slots[kNewSlot - 1] == 200 && d.slots[0] == 0) after = true;
    }
    EXPECT_TRUE(before);
    EXPECT_TRUE(after);
}

}  // namespace
}  // namespace pelomar
