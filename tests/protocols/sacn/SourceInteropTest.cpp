// What the source puts on loopback, read back by Debian's tshark: the E1.31 dissector must
// see our CID, universes, priorities, sequence numbers and levels, and nothing malformed.
#include <gtest/gtest.h>

#include <map>

#include "LoopbackSupport.h"
#include "app/dispatch/Queue.h"
#include "protocols/sacn/ComponentSocket.h"
#include "protocols/sacn/MulticastAddress.h"
#include "protocols/sacn/Source.h"
#include "support/NetworkNamespace.h"
#include "support/SACNWire.h"

using namespace pelomar;
using namespace pelomar::sacn;
using pelomar::test::hasLoopbackMulticastRoute;
using pelomar::sacn::testing::Waiter;
using pelomar::test::Bytes;
using pelomar::test::Captured;
using pelomar::test::Decoded;
using pelomar::test::GroupCapture;

namespace {

const Uuid kInteropCID = *Uuid::fromString("9E1D4C77-0B3A-4F61-A2D8-5C0F3E7B1A29");

}  // namespace

// The traffic is captured first and judged afterwards: two group captures collect datagrams while
// the source runs, the bytes go into a pcap file, and the fields tshark prints are compared with
// the settings given here. Without a multicast route on loopback, or without tshark, the test is
// skipped, not failed.
TEST(SourceInterop, TsharkDecodesWhatTheSourceSendsOnLoopback) {
    if (!hasLoopbackMulticastRoute()) GTEST_SKIP() << pelomar::test::kNeedsLoopbackMulticast;
    if (!pelomar::test::hasTshark()) GTEST_SKIP() << "tshark is not installed (Debian package tshark)";

    dispatch::SerialQueue captureQueue("capture");
    Waiter waiter;
    std::vector<Captured> captured;
    // Both captures share this callback. It appends through the waiter, so the wait conditions
    // below look at the same vector it changes.
    auto keep = [&](Captured datagram) { waiter.update([&] { captured.push_back(std::move(datagram)); }); };
    GroupCapture universe1(ipv4MulticastAddress(1), captureQueue, keep);
    GroupCapture universe258(ipv4MulticastAddress(258), captureQueue, keep);

    dispatch::SerialQueue sourceQueue{std::string(kSourceQueueLabel)};
    dispatch::SerialQueue delegateQueue("delegate");
    ComponentSocketFactory sockets;
    {
        sACNSource source(sourceQueue, delegateQueue, sockets,
                          SourceSettings{"Pelomar Interop", kInteropCID, sACNIPMode::ipv4Only, {"lo"}, 120});
        ASSERT_TRUE(source.addUniverse(sACNSourceUniverse(1, std::nullopt, Bytes{255, 128, 1})).ok());
        // Slot 1 differs from the rest, so priorities shifted by one slot would fail the checks on
        // slots[0] and slots[1].
        Bytes priorities(512, 90);
        priorities[0] = 50;
        ASSERT_TRUE(source.addUniverse(sACNSourceUniverse(258, 77, Bytes{9}, priorities)).ok());
        const auto started = source.startOutput(true);
        ASSERT_TRUE(started.ok()) << errorDescription(started.error());
        // Three dirty ticks: 2 universes, one priority packet.
        ASSERT_TRUE(waiter.waitFor([&] { return captured.size() >= 7; }));
        source.stopOutput();
        // Each universe ends with three termination packets, so two universes give six. The size
        // check keeps the index in range; byte 112 is the Options field of an E1.31 data packet
        // and 0x40 its Stream_Terminated bit.
        ASSERT_TRUE(waiter.waitFor([&] {
            int terminated = 0;
            for (const auto& c : captured) terminated += c.bytes.size() > 112 && (c.bytes[112] & 0x40) ? 1 : 0;
            return terminated >= 6;
        }));
    }
    std::vector<Captured> frames;
    {
        // The captures are still in scope and may append, so the vector is copied under the lock
        // and the rest works on the copy.
        std::lock_guard lock(waiter.mutex());
        frames = captured;
    }

    const std::string pcap = ::testing::TempDir() + "sacn_source_interop.pcap";
    pelomar::test::writePcap(pcap, frames);
    const auto decoded = pelomar::test::decodeWithTshark(pcap);
    ASSERT_EQ(decoded.size(), frames.size()) << "tshark did not dissect every frame as E1.31";

    std::map<int, int> nextSequence;
    std::map<int, int> terminated;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const Decoded& d = decoded[i];
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_FALSE(d.malformed);
        // The same CID as kInteropCID, in the lower case tshark prints.
        EXPECT_EQ(d.cid, "9e1d4c77-0b3a-4f61-a2d8-5c0f3e7b1a29");
        EXPECT_EQ(d.sourceName, "Pelomar Interop");
        ASSERT_TRUE(d.universe == 1 || d.universe == 258) << d.universe;
        // Universe 1 has no priority of its own and takes the source's 120; universe 258 carries
        // its own 77.
        EXPECT_EQ(d.priority, d.universe == 1 ? 120 : 77);
        // One counter per universe for both START codes, in order, from 0.
        EXPECT_EQ(d.sequence, nextSequence[d.universe]);
        // The sequence number is one byte, so 0 follows 255.
        nextSequence[d.universe] = (d.sequence + 1) % 256;
        // Must stop the test here, as the checks below read the first three slots by index.
        ASSERT_GE(d.slots.size(), 3u);
        if (d.startCode == 0xDD) {
            EXPECT_EQ(d.universe, 258);
            EXPECT_EQ(d.options, 0);
            EXPECT_EQ(d.slots[0], 50);
            EXPECT_EQ(d.slots[1], 90);
        } else {
            EXPECT_EQ(d.startCode, 0);
            if (d.universe == 1) {
                EXPECT_EQ(std::vector<int>(d.slots.begin(), d.slots.begin() + 3), (std::vector<int>{255, 128, 1}));
            } else {
                EXPECT_EQ(d.slots[0], 9);
            }
            // Counted for level packets only; the priority packet is expected to carry no options.
            if (d.options == 0x40) ++terminated[d.universe];
        }
        // The universes were given three levels and one level, yet each packet carries all 512
        // slots.
        EXPECT_EQ(d.slots.size(), 512u);
    }
    EXPECT_EQ(terminated[1], 3);
    EXPECT_EQ(terminated[258], 3);
}
