// The program offscreen with networking started: "Array" conversions made from the console
// tab for two patched channels send at each channel's address plus the parameter's offset,
// as tshark reads our frames; the working copy holds their group and links, as Python's
// plistlib reads it; removing them from the tab releases their slots.
// The wire helpers name a field `slots`, which Qt's keyword macros would swallow.
#define QT_NO_KEYWORDS
#include <QMenu>
#include <QTableView>

#include <set>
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
#include "support/OutlineReader.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"
#include "support/TrackedWire.h"
#include "ui/console/OpenedConsoleTab.h"

namespace pelomar {
namespace {

// The written show, both channels and the frame capture share this universe, so a change here
// keeps all of them in step.
constexpr std::int64_t kUniverse = 242;
// Channel 1 at slot 20 and channel 2 at slot 40; Intens at offset 0, Zoom at 3.
const std::size_t kSlots[] = {20, 23, 40, 43};

// The capture is judged twice: live through allSince while the program runs, then from a pcap of
// the same frames as tshark decodes it. madeFrom and removedFrom are frame indexes that cut the
// capture into the part before the conversions send, the part in which they do, and the part after
// their removal.
TEST(ChannelConversionsEndToEnd, ArrayConversionsFromTwoChannelsSendAtTheirSlotsUntilRemoved) {
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    if (!test::hasTshark()) GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    test::qtApplication();
    test::TemporaryFolder data;
    System::setUserDataFolder(data.path());
    const auto workingCopy = data / "com.ostvale.Pelomar" / "Settings.pmf";
    const test::Bytes datagram = test::seed("psn2_packet_fuzz/encoder-data.bin");
    const std::uint16_t port = test::freeUdpPort();
    std::set<std::string> channelIdentifiers;
    test::writeTrackedShow(data / "com.ostvale.Pelomar", datagram, port, kUniverse, true,
                           [&](Settings& show, Conversion& conversion) {
                               auto intens = std::make_shared<Parameter>();
                               intens->setLabel("Intens");
                               auto zoom = std::make_shared<Parameter>();
                               zoom->setLabel("Zoom");
                               zoom->setOffset(3);
                               auto fixture = std::make_shared<Fixture>();
                               fixture->setFootprint(8);
                               fixture->setParameters({intens, zoom});
                               Console::ChannelList channels;
                               for (std::int64_t n : {1, 2}) {
                                   auto channel = std::make_shared<Channel>();
                                   channel->setNumber(n);
                                   // Both channels share one fixture and so the same two Parameter
                                   // objects; a conversion is told apart by its channel and
                                   // parameter together.
                                   channel->setFixture(fixture);
                                   channel->setUniverse(kUniverse);
                                   channel->setAddress(n * 20);
                                   channel->setOutputSystemType(OutputSystemType::sAcn);
                                   // The identifiers are noted while the show is built, so that
                                   // the links read back from the saved file can be checked
                                   // against them.
                                   channelIdentifiers.insert(channel->identifier().toString());
                                   channels.push_back(channel);
                               }
                               show.console()->setFixtures({fixture});
                               show.console()->setChannels(channels);
                               conversion.setOutputSystemType(OutputSystemType::sAcn);
                           });
    test::Tracker tracker(datagram, port);
    test::UniverseFrames captured(kUniverse);
    // True once a single frame at or after index `from` holds all four expected levels; a frame
    // with some of them right does not count. `level` is given the position in kSlots, not the
    // slot number, so k = 2 asks about slot 40.
    auto allSince = [&](std::size_t from, const std::function<int(std::size_t)>& level) {
        return captured.anySince(from, [&](const std::vector<std::uint8_t>& bytes) {
            for (std::size_t k = 0; k < 4; ++k)
                if (test::levelAt(bytes, kSlots[k]) != level(k)) return false;
            return true;
        });
    };

    // These outlive the application's block, because the saved file and the decoded frames are
    // judged after the program has ended.
    std::size_t madeFrom = 0, removedFrom = 0;
    nlohmann::json outline;
    {
        PelomarApplication application;
        application.launch();
        ASSERT_TRUE(test::processEventsUntil([&] { return application.network().converting(); }));
        // The baseline: frames of the universe are already going out with zeros at the four slots,
        // so levels seen there later come from the conversions made below.
        ASSERT_TRUE(tracker.sendUntil([&] { return allSince(0, [](std::size_t) { return 0; }); }));

        ConsoleTabPage* page = test::openConsoleTab(application);
        ASSERT_NE(page, nullptr);
        // The create works on the selected channels. Two channels with two parameters each give
        // the four new conversions.
        page->table(PatchTable::channels)->selectAll();
        QCoreApplication::processEvents();
        auto* create = page->actionsMenu()->findChild<QMenu*>("ConsoleActionMenuCreateConversions");
        ASSERT_NE(create, nullptr);
        // Armed before the trigger, because the trigger may not return until the alert is closed;
        // the helper's timer then presses the button while the alert is up.
        test::pressInNextAlert("Create");
        create->actions()[0]->trigger();  // "Array"
        // Five is the tracked conversion already in the show plus the four new ones.
        ASSERT_TRUE(test::processEventsUntil([] { return Settings::current().conversions().size() == 5; }));

        // Distinct levels, driven by the tracker's coordinate as the tracked conversion is.
        const auto conversions = Settings::current().conversions();
        // Index 0 is the tracked conversion, so the new ones start at k + 1. They are expected in
        // the order of kSlots: both parameters of channel 1, then both of channel 2.
        for (std::size_t k = 0; k < 4; ++k) {
            const auto& made = conversions[k + 1];
            EXPECT_EQ(made->outputAddress(), static_cast<std::int64_t>(kSlots[k]));
            // All corners of one conversion get the same value, so the expected level does not
            // depend on where the tracked point lies. The four conversions get 90, 91, 92 and 93,
            // so one that sends at another's slot is noticed.
            for (int corner = 0; corner < Conversion::kOutputCornerCount; ++corner)
                made->setOutputCorner(corner, static_cast<double>(90 + k));
            made->setCoordinateIdentifier(1);
            made->setCoordinateIdentifierRunning(1);
            made->setEnabled(true);  // new conversions start disabled
        }
        // Taken after the last conversion is enabled, so that earlier frames cannot satisfy the
        // wait below.
        madeFrom = captured.count();
        EXPECT_TRUE(tracker.sendUntil([&] { return allSince(madeFrom, [](std::size_t k) { return 90 + static_cast<int>(k); }); }));

        // The save runs off the main thread.
        EXPECT_TRUE(test::processEventsUntil([&] {
            outline = test::readShowOutline(workingCopy);
            return outline.is_object() && outline["conversions"].size() == 5;
        }));

        test::pressInNextAlert("Remove");
        page->actionsMenu()->findChild<QAction*>("ConsoleActionMenuRemoveConversions")->trigger();
        // The tracked conversion has no channel link and stays.
        ASSERT_TRUE(test::processEventsUntil([] { return Settings::current().conversions().size() == 1; }));
        // Marks the start of the released part. Zeros also went out before the create, so without
        // this index those old frames would pass for a release.
        removedFrom = captured.count();
        EXPECT_TRUE(tracker.sendUntil([&] { return allSince(removedFrom, [](std::size_t) { return 0; }); }));

        test::terminateAndRun(application);
    }
    // The folder is set on System itself and not on the application, so it is cleared here to keep
    // later tests in the process off this temporary folder.
    System::setUserDataFolder(std::nullopt);

    // The working copy as saved after the create: one new group of the four, each linked.
    ASSERT_TRUE(outline.is_object()) << "plistlib read the working copy";
    const auto& tree = outline["tree"];
    ASSERT_FALSE(tree.empty());
    // The new group is looked for at the end of the tree, behind what the show already held.
    const auto& group = tree.back();
    ASSERT_TRUE(group.contains("children"));
    EXPECT_EQ(group["children"].size(), 4u);
    std::size_t linkedCount = 0;
    for (const auto& conversion : outline["conversions"]) {
        // The tracked conversion has no channel, so its entry is not a string and is passed over;
        // the count of 4 below makes sure that the others are not passed over as well.
        if (!conversion["channel"].is_string()) continue;
        ++linkedCount;
        EXPECT_TRUE(channelIdentifiers.count(conversion["channel"].get<std::string>()));
        EXPECT_TRUE(conversion["parameter"].is_string());
    }
    EXPECT_EQ(linkedCount, 4u);

    const std::vector<test::Captured> frames = captured.frames();
    const std::string pcap = (data / "channels.pcap").string();
    test::writePcap(pcap, frames);
    const std::vector<test::Decoded> decoded = test::decodeWithTshark(pcap);
    // Equal sizes also keep the indexes aligned: decoded[i] is frame i of the capture, which the
    // comparisons with madeFrom and removedFrom rely on.
    ASSERT_EQ(decoded.size(), frames.size()) << "tshark dissects every frame as E1.31";
    bool sent = false, released = false;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const test::Decoded& d = decoded[i];
        EXPECT_FALSE(d.malformed);
        // Levels travel under start code 0. The highest slot read below is 43, which is index 42,
        // so a shorter frame is skipped before it is indexed.
        if (d.startCode != 0 || d.slots.size() < 43) continue;
        bool levels = true, zeros = true;
        for (std::size_t k = 0; k < 4; ++k) {
            // Slots count from 1 and the vector from 0: slot 20 is read at index 19.
            levels = levels && d.slots[kSlots[k] - 1] == 90 + static_cast<int>(k);
            zeros = zeros && d.slots[kSlots[k] - 1] == 0;
        }
        if (i >= madeFrom && i < removedFrom && levels) sent = true;
        if (i >= removedFrom && zeros) released = true;
    }
    EXPECT_TRUE(sent);
    EXPECT_TRUE(released);
}

}  // namespace
}  // namespace pelomar
