// Receiving and merging 8 sources x 64 universes (about 22,500 packets a second) through
// real component sockets on the loopback interface, with the program's queues: a receiver
// group of 64 universes on one delegate queue. The sources run in a child process, so the
// CPU counted (getrusage of the whole process, every thread) is the receiving side's alone.
// One iteration is one second of traffic; the target is under 10 us of CPU per packet (the
// cpu_us_per_packet counter). Runs only in a private network namespace whose multicast
// route is lo; 10 % of the slots change in every frame.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/dispatch/Queue.h"
#include "protocols/sacn/ByteFields.h"
#include "protocols/sacn/ComponentSocket.h"
#include "protocols/sacn/DMPLayer.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/MulticastAddress.h"
#include "protocols/sacn/ReceiverGroup.h"
#include "protocols/sacn/RootLayer.h"
#include "support/NetworkNamespace.h"

using namespace pelomar;
using namespace pelomar::sacn;

namespace {

constexpr int kUniverses = 64;
constexpr int kSources = 8;
constexpr auto kFrame = std::chrono::nanoseconds(22'727'272);

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Uuid sourceCID(int n) {
    Uuid::Bytes bytes{};
    bytes[0] = 0xC0;
    bytes[15] = static_cast<std::uint8_t>(n);
    return Uuid(bytes);
}

std::vector<std::uint8_t> packet(int source, int universe) {
    auto bytes = buildRootLayer(RootLayer::Vector::data, sourceCID(source));
    auto framing = buildDataFramingLayer(paddedStringData("Bench " + std::to_string(source), kSourceNameFieldLength),
                                         100, static_cast<std::uint16_t>(universe));
    auto dmp = buildDMPLayer(DMX::STARTCode::null, std::vector<std::uint8_t>(DMX::addressCount, 0));
    bytes.insert(bytes.end(), framing.begin(), framing.end());
    bytes.insert(bytes.end(), dmp.begin(), dmp.end());
    return bytes;
}

// The child: every source sends all its universes each frame, with plain sockets (no
// threads of the parent survive a fork). Counts what it sent in `sent`.
[[noreturn]] void runSources(std::atomic<std::uint64_t>& sent) {
    std::vector<int> sockets;
    for (int s = 0; s < kSources; ++s) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        in_addr loopback{};
        inet_pton(AF_INET, "127.0.0.1", &loopback);
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
        sockets.push_back(fd);
    }
    std::vector<std::vector<std::vector<std::uint8_t>>> packets(kSources);
    std::vector<sockaddr_in> groups(kUniverses);
    for (int u = 0; u < kUniverses; ++u) {
        groups[u].sin_family = AF_INET;
        groups[u].sin_port = htons(kSACNPort);
        inet_pton(AF_INET, ipv4MulticastAddress(static_cast<std::uint16_t>(u + 1)).c_str(), &groups[u].sin_addr);
    }
    for (int s = 0; s < kSources; ++s) {
        for (int u = 0; u < kUniverses; ++u) packets[s].push_back(packet(s, u + 1));
    }
    std::vector<mmsghdr> headers(kUniverses);
    std::vector<iovec> vectors(kUniverses);
    auto next = std::chrono::steady_clock::now();
    for (std::uint32_t frame = 0;; ++frame) {
        for (int s = 0; s < kSources; ++s) {
            for (int u = 0; u < kUniverses; ++u) {
                auto& bytes = packets[s][u];
                bytes[kDataPacketSequenceNumberOffset] = static_cast<std::uint8_t>(frame);
                // The first 10 % of the slots fade.
                const std::size_t values = kRootLayerLength + kDataFramingLayerLength + kDMPValuesOffset;
                for (std::size_t slot = 0; slot < 51; ++slot) {
                    bytes[values + slot] = static_cast<std::uint8_t>(frame + slot + s * 16);
                }
                vectors[u] = {bytes.data(), bytes.size()};
                headers[u] = {};
                headers[u].msg_hdr.msg_name = &groups[u];
                headers[u].msg_hdr.msg_namelen = sizeof(sockaddr_in);
                headers[u].msg_hdr.msg_iov = &vectors[u];
                headers[u].msg_hdr.msg_iovlen = 1;
            }
            int done = 0;
            while (done < kUniverses) {
                const int n = ::sendmmsg(sockets[s], headers.data() + done, kUniverses - done, 0);
                if (n <= 0) break;
                done += n;
            }
            sent.fetch_add(static_cast<std::uint64_t>(done), std::memory_order_relaxed);
        }
        next += kFrame;
        std::this_thread::sleep_until(next);
        if (getppid() == 1) _exit(0);
    }
}

class CountingDelegate final : public sACNReceiverGroupDelegate {
public:
    void receiverGroupSocketClosed(const std::optional<std::string>&, const std::string&, std::uint16_t) override {}
    void receiverGroupMergedData(const sACNReceiverMergedData& data) override {
        benchmark::DoNotOptimize(data.levels.data());
        reports.fetch_add(1, std::memory_order_relaxed);
    }
    void receiverGroupStartedSampling(std::uint16_t) override {}
    void receiverGroupEndedSampling(std::uint16_t) override {}
    void receiverGroupLostSources(const std::vector<Uuid>&, std::uint16_t) override {}
    void receiverGroupExceededSourceLimit(std::uint16_t) override {}
    std::atomic<std::uint64_t> reports = 0;
};

void BM_Receive8SourcesOn64UniversesOverLoopback(benchmark::State& state) {
    if (!test::hasLoopbackMulticastRoute()) {
        state.SkipWithError("needs unshare -n with 224.0.0.0/4 routed to lo");
        for (auto _ : state) {
        }
        return;
    }
    auto* sent = static_cast<std::atomic<std::uint64_t>*>(
        mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1,
             0));
    new (sent) std::atomic<std::uint64_t>(0);

    // Argument 0: a serial queue (a thread) per universe, as each receiver names it.
    // Argument 1: every universe on one serial queue, so a burst wakes one thread, not 64.
    const bool oneQueue = state.range(0) != 0;
    auto shared = std::make_shared<dispatch::SerialQueue>("bench.receive.universes");
    dispatch::SerialQueue delegateQueue("bench.receive.delegate");
    ComponentSocketFactory sockets;
    ReceiverEnvironment environment{[&](const std::string& label) -> std::shared_ptr<dispatch::Queue> {
                                        if (oneQueue) return shared;
                                        return std::make_shared<dispatch::SerialQueue>(label);
                                    },
                                    &sockets};
    auto group = std::make_unique<sACNReceiverGroup>(sACNReceiverSettings{}, delegateQueue, environment);
    auto delegate = std::make_shared<CountingDelegate>();
    group->setDelegate(delegate);
    for (int u = 1; u <= kUniverses; ++u) {
        if (!group->addUniverse(static_cast<std::uint16_t>(u))) {
            state.SkipWithError("a universe did not start");
            for (auto _ : state) {
            }
            return;
        }
    }

    const pid_t child = fork();
    if (child == 0) runSources(*sent);
    // Past the sampling period, every source admitted.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const double cpuStart = processCpuSeconds();
    const std::uint64_t sentStart = sent->load();
    const std::uint64_t reportsStart = delegate->reports.load();
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const double cpu = processCpuSeconds() - cpuStart;
    const auto packets = static_cast<double>(sent->load() - sentStart);
    const auto reports = static_cast<double>(delegate->reports.load() - reportsStart);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    state.counters["packets_per_s"] = benchmark::Counter(packets, benchmark::Counter::kAvgIterations);
    state.counters["reports_per_packet"] = reports / std::max(packets, 1.0);
    state.counters["cpu_us_per_packet"] = cpu * 1e6 / std::max(packets, 1.0);
    state.counters["cpu_share_of_a_core"] = cpu / static_cast<double>(state.iterations());
    group.reset();
    munmap(sent, sizeof(std::atomic<std::uint64_t>));
}
BENCHMARK(BM_Receive8SourcesOn64UniversesOverLoopback)
    ->ArgName("one_queue")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

}  // namespace
