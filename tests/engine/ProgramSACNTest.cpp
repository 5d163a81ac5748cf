// The program itself, started on a prepared working copy: once networking has started it
// sends the levels of the working copy's conversions, and tshark reads them as E1.31.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/FileIO.h"
#include "inputs/types/InputShowClasses.h"
#include "model/Conversion.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "protocols/sacn/MulticastAddress.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "support/NetworkNamespace.h"
#include "support/SACNWire.h"
#include "support/TemporaryFolder.h"
#include "ProgramProcess.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using test::kUniverse;
using test::Program;
using test::writeWorkingCopy;
namespace fs = std::filesystem;

// A data packet whose first slot holds a level: the output pass has reached the engine.
bool levelsArrived(const test::Bytes& packet) {
    constexpr std::size_t kStartCode = 125;
    return packet.size() > kStartCode + 1 && packet[kStartCode] == 0 && packet[kStartCode + 1] != 0;
}

TEST(ProgramSACN, SendsTheWorkingCopysLevelsOnceNetworkingStarts) {
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    if (!test::hasTshark()) GTEST_SKIP() << "tshark is not installed (Debian package tshark)";

    test::TemporaryFolder home;
    writeWorkingCopy(home / ".local/share/com.ostvale.Pelomar");

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<test::Captured> captured;
    dispatch::SerialQueue captureQueue("capture");
    test::GroupCapture capture(sacn::ipv4MulticastAddress(kUniverse), captureQueue, [&](test::Captured datagram) {
        std::lock_guard lock(mutex);
        captured.push_back(std::move(datagram));
        arrived.notify_all();
    });

    std::vector<test::Captured> frames;
    {
        Program program(home.path());
        ASSERT_TRUE(program.started());
        std::unique_lock lock(mutex);
        // Generous: the program starts networking after its windows are up, on a loaded machine.
        arrived.wait_for(lock, 60s, [&] {
            return !captured.empty() && levelsArrived(captured.back().bytes);
        });
        frames = captured;
        lock.unlock();
        EXPECT_TRUE(program.running()) << test::readFile(home / "program.log");
    }
    ASSERT_TRUE(!frames.empty() && levelsArrived(frames.back().bytes)) << "no levels from the program; its output:\n" << test::readFile(home / "program.log");

    const std::string pcap = (home / "program.pcap").string();
    test::writePcap(pcap, frames);
    const std::vector<test::Decoded> decoded = test::decodeWithTshark(pcap);
    ASSERT_FALSE(decoded.empty()) << "tshark did not dissect the frames as E1.31";
    int levelFrames = 0;
    for (const test::Decoded& d : decoded) {
        EXPECT_FALSE(d.malformed);
        EXPECT_EQ(d.universe, kUniverse);
        if (d.startCode != 0 || d.slots.size() < 11) continue;
        // The last frame may already be the stream's end, sent with levels kept.
        ++levelFrames;
        EXPECT_EQ(d.slots[0], 200);
        EXPECT_EQ(d.slots[4], 17);
        EXPECT_EQ(d.slots[9], 4660 / 256);  // coarse, then fine
        EXPECT_EQ(d.slots[10], 4660 % 256);
    }
    EXPECT_GT(levelFrames, 0);
}

}  // namespace
}  // namespace pelomar
