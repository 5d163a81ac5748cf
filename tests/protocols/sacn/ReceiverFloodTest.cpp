// A merged receiver under a flood: 100,000 forged sources, then 1,000,000 junk datagrams,
// all on the genuine source's universe and read in batches of 32 as the socket reads them.
// The genuine source keeps sending every 10 ms (virtual time) in between. Every one of its
// packets must give a report with its levels, the work between two of its packets must stay
// below 100 ms (a cost per packet that grew with the number of sources would blow it), and
// the process must grow by less than 64 MB.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "ReceiverTestSupport.h"
#include "protocols/sacn/Receiver.h"
#include "support/Sanitized.h"

using namespace pelomar;
using namespace pelomar::sacn;
using namespace pelomar::sacn::testing;

namespace {

constexpr int kForgedSources = 100'000;
constexpr int kJunkDatagrams = 1'000'000;
constexpr int kBatch = 32;
constexpr int kDatagramsPerGenuinePacket = 1000;

// Every queue here is drained on the test's thread, so its CPU time is all the work done;
// unlike wall time it does not grow when a loaded machine puts the thread aside.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

Uuid forgedCID(int n) {
    Uuid::Bytes bytes{};
    bytes[0] = 0xF0;
    bytes[12] = static_cast<std::uint8_t>(n >> 24);
    bytes[13] = static_cast<std::uint8_t>(n >> 16);
    bytes[14] = static_cast<std::uint8_t>(n >> 8);
    bytes[15] = static_cast<std::uint8_t>(n);
    return Uuid(bytes);
}

class LevelRecorder final : public sACNReceiverDelegate {
public:
    void receiverSocketClosed(std::uint16_t, const std::optional<std::string>&, const std::string&) override {}
    void receiverMergedData(const sACNReceiverMergedData& data) override {
        ++reports;
        level = data.levels[0];
        winner = data.winners[0];
        activeSources = data.numberOfActiveSources;
    }
    void receiverStartedSampling(std::uint16_t) override {}
    void receiverEndedSampling(std::uint16_t) override {}
    void receiverLostSources(std::uint16_t, const std::vector<Uuid>&) override {}
    void receiverExceededSourceLimit(std::uint16_t) override { ++limitNotices; }

    int reports = 0;
    int limitNotices = 0;
    std::uint8_t level = 0;
    std::optional<Uuid> winner;
    int activeSources = 0;
};

class ReceiverFlood : public ::testing::TestWithParam<std::optional<int>> {};

TEST_P(ReceiverFlood, KeepsTheGenuineSourceFlowingInBoundedTimeAndMemory) {
    ReceiverTestEnvironment env;
    sACNReceiverSettings settings;
    settings.sourceLimit = GetParam();
    auto receiver = sACNReceiver::make(7, settings, env.delegateQueue, env.environment());
    auto recorder = std::make_shared<LevelRecorder>();
    receiver->setDelegate(recorder);
    ASSERT_TRUE(receiver->start());
    FakeReceiveSocket& socket = *env.sockets.live().front();

    TestSource genuine(1);
    std::uint8_t genuineLevel = 1;
    socket.deliverBatch({genuine.levels(genuineLevel)});
    env.runFor(std::chrono::milliseconds(1500));  // admitted during the sampling period
    ASSERT_EQ(recorder->winner, genuine.cid);

    const std::size_t before = residentBytes();
    std::size_t peak = before;
    double slowestBlockMs = 0;
    int genuinePackets = 0;
    auto genuineTurn = [&] {
        ++genuineLevel;
        if (genuineLevel == 0) genuineLevel = 1;
        const int reportsBefore = recorder->reports;
        socket.deliverBatch({genuine.levels(genuineLevel)});
        env.runFor(std::chrono::milliseconds(10));
        ++genuinePackets;
        ASSERT_GT(recorder->reports, reportsBefore) << "after genuine packet " << genuinePackets;
        ASSERT_EQ(recorder->level, genuineLevel) << "after genuine packet " << genuinePackets;
        ASSERT_EQ(recorder->winner, genuine.cid);
        peak = std::max(peak, residentBytes());
    };

    // A forged source sends once, at a higher priority than the genuine one; junk is a
    // datagram of the right length that no layer accepts.
    PacketFields forged{forgedCID(0)};
    forged.priority = 200;
    forged.values = std::vector<std::uint8_t>(512, 255);
    forged.name = "F";
    std::vector<std::uint8_t> junk = dataPacket(forged);
    junk[kRootLayerLength + 1] ^= 0x55;  // the framing layer's length no longer fits
    int sent = 0;
    const int total = kForgedSources + kJunkDatagrams;
    while (sent < total) {
        const double start = threadCpuMs();
        for (int inBlock = 0; inBlock < kDatagramsPerGenuinePacket && sent < total; inBlock += kBatch) {
            std::vector<std::vector<std::uint8_t>> batch;
            for (int i = 0; i < kBatch && sent < total; ++i, ++sent) {
                if (sent < kForgedSources) {
                    forged.cid = forgedCID(sent + 1);
                    batch.push_back(dataPacket(forged));
                } else {
                    batch.push_back(junk);
                }
            }
            socket.deliverBatch(std::move(batch));
            env.drain();
        }
        genuineTurn();
        if (::testing::Test::HasFatalFailure()) return;
        slowestBlockMs = std::max(slowestBlockMs, threadCpuMs() - start);
    }
    if (!pelomar::test::kSanitized) {
        EXPECT_LT(slowestBlockMs, 100.0);
        EXPECT_LT(peak - before, std::size_t{64} << 20) << "grew by " << ((peak - before) >> 20) << " MB";
    }
    EXPECT_EQ(recorder->activeSources, 1) << "a source that sent once never reached the merge";
    EXPECT_EQ(recorder->limitNotices, GetParam() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutASourceLimit, ReceiverFlood, ::testing::Values(std::nullopt, 4),
                         [](const auto& param) {
                             return param.param ? std::string("Limit4") : std::string("NoLimit");
                         });

}  // namespace
