// A consumer taking 200 points at 100 Hz, every point moving in every folio, with its 50 ms
// delegate tick: one iteration is one second of that traffic. The target is under 2 % of
// one core, that is a Time below 20 ms.
//
// The same traffic over real loopback sockets, from a producer in a child process that moves
// 10 systems × 20 points 100 times a second: one iteration is one second, and the target is
// the same, under 2 % of one core (percent_of_core, the consumer process's CPU, every thread).
//
// The same consumer on a hostile network (the flood test's traffic): one iteration is one
// 50 ms tick's worth of every flood at once, with a genuine producer's point queued behind
// it, so its Time is how late that point is delivered. Target: under 100 ms, and a peak
// resident size ("peak_MB") under 64 MB above the idle consumer's.
//
// And a producer of 10,000 named points refreshing its named addresses after a rename.
#include <benchmark/benchmark.h>

#include "OTPBenchPeers.h"
#include "app/dispatch/Queue.h"
#include "protocols/otp/OTPConsumer.h"
#include "protocols/otp/OTPProducer.h"
#include "support/NetworkNamespace.h"
#include "support/OTPFloodTraffic.h"
#include "support/ProcessCpu.h"

using namespace pelomar;
using namespace pelomar::otp;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kPoints = 200;
constexpr int kFoliosPerSecond = 100;

class CountingDelegate final : public OTPConsumerDelegate {
public:
    void replaceAllPoints(const std::vector<OTPPoint>& points) override { delivered += points.size(); }
    void changedPoints(const std::vector<OTPPoint>& points) override { delivered += points.size(); }
    void producerStatusChanged(const OTPProducerStatus&) override {}
    void discoveredSystemNumbers(const std::vector<std::uint8_t>&) override {}
    std::size_t delivered = 0;
};

void BM_ConsumerTakesTwoHundredPointsAtHundredHertz(benchmark::State& state) {
    dispatch::ManualClock clock;
    dispatch::ManualQueue queue("otp.bench.consumer", clock);
    dispatch::ManualQueue delegateQueue("otp.bench.delegate", clock);
    auto consumer = OTPConsumer::consumerInit({clock, queue, test::SilentComponentSocket::factory()}, "Pelomar", Uuid::generate(), OTPIPMode::ipv4Only,
                                              "lo", {otpModuleType<OTPModulePosition>(), otpModuleType<OTPModuleRotation>()},
                                              {1}, delegateQueue, 50);
    auto delegate = std::make_shared<CountingDelegate>();
    consumer->consumerSetDelegate(delegate);
    if (!consumer->consumerStart().ok()) {
        state.SkipWithError("start failed");
        return;
    }

    const Uuid producer = Uuid::generate();
    std::vector<std::vector<Bytes>> folios;
    for (std::uint32_t f = 0; f < kFoliosPerSecond; ++f) folios.push_back(bench::transformFolio(producer, 1, kPoints, f));

    for (auto _ : state) {
        for (const auto& pages : folios) {
            // As the socket delivers: each datagram a task on the consumer's queue.
            for (const Bytes& page : pages) {
                queue.async([&consumer, &page] { consumer->receivedMessage(page, "127.0.0.1", 40000, false); });
            }
            dispatch::runFor(clock, {&queue, &delegateQueue}, 10ms);
        }
    }
    benchmark::DoNotOptimize(delegate->delivered);
    state.counters["pages_per_folio"] = static_cast<double>(folios.front().size());
}
BENCHMARK(BM_ConsumerTakesTwoHundredPointsAtHundredHertz)->Unit(benchmark::kMillisecond);

void BM_ConsumerOverLoopbackSockets(benchmark::State& state) {
    if (!test::hasLoopbackMulticastRoute()) {
        state.SkipWithError(test::kNeedsLoopbackMulticast);
        for (auto _ : state) {
        }
        return;
    }
    bench::forkProducerOnce();
    static std::atomic<std::uint64_t>* const delivered = bench::sharedCounter();
    double cpu = 0;
    std::uint64_t points = 0;
    {
        bench::BenchConsumer consumer(*delivered);
        // The producer's initial wait, then every system's points.
        std::this_thread::sleep_for(std::chrono::milliseconds(12000));
        if (!bench::waitForEverySystem(*delivered, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); })) {
            state.SkipWithError("the consumer took not every system");
        }
        const double cpuStart = test::processCpuSeconds();
        const std::uint64_t deliveredStart = delivered->load();
        for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(1));
        cpu = test::processCpuSeconds() - cpuStart;
        points = delivered->load() - deliveredStart;
    }
    const auto seconds = static_cast<double>(state.iterations());
    state.counters["percent_of_core"] = cpu / seconds * 100;
    state.counters["points_delivered_per_s"] = static_cast<double>(points) / seconds;
}
BENCHMARK(BM_ConsumerOverLoopbackSockets)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_GenuinePointBehindEveryFlood(benchmark::State& state) {
    using test::OTPFloodTraffic;
    dispatch::ManualClock clock;
    dispatch::ManualQueue queue("otp.bench.consumer", clock);
    dispatch::ManualQueue delegateQueue("otp.bench.delegate", clock);
    auto consumer = OTPConsumer::consumerInit({clock, queue, test::SilentComponentSocket::factory()}, "Pelomar",
                                              Uuid::generate(), OTPIPMode::ipv4Only, "lo",
                                              {otpModuleType<OTPModulePosition>()}, {1}, delegateQueue, 50);
    auto delegate = std::make_shared<CountingDelegate>();
    consumer->consumerSetDelegate(delegate);
    if (!consumer->consumerStart().ok()) {
        state.SkipWithError("start failed");
        return;
    }
    auto receive = [&](const Bytes& datagram) { consumer->receivedMessage(datagram, "198.18.0.9", 5568, false); };
    const Uuid genuine = Uuid::generate();
    receive(OTPFloodTraffic::transformPage(genuine, 1, 0, 1, 1));
    dispatch::runFor(clock, {&queue, &delegateQueue}, 50ms);
    test::resetPeakResidentSize();
    const std::size_t idle = test::statusBytes("VmRSS");

    OTPFloodTraffic traffic;
    Bytes incomplete = OTPFloodTraffic::transformPage(genuine, 2, 0, 1, OTPFloodTraffic::kPointsPerPage, 0, 0, 65535);
    Bytes forged = OTPFloodTraffic::transformPage(genuine, 4, 0, 1, 1);
    const Uuid newPoints = Uuid::generate();
    std::uint32_t nextPoint = 1;
    std::uint32_t nextForged = 0;
    std::uint16_t nextPage = 0;
    std::uint32_t round = 0;
    // What the socket hands the queue in one tick; made before the clock runs.
    std::vector<Bytes> tickTraffic;
    for (auto _ : state) {
        state.PauseTiming();
        tickTraffic.clear();
        for (int i = 0; i < 2; ++i, ++nextPage) {
            for (std::uint32_t p = 0; p < 128; ++p) {
                OTPFloodTraffic::stamp(incomplete, OTPFloodTraffic::forgedCid(0xC0000000 + p), p, nextPage);
                tickTraffic.push_back(incomplete);
            }
        }
        for (int i = 0; i < 100; ++i, nextPoint += OTPFloodTraffic::kPointsPerPage) {
            tickTraffic.push_back(
                OTPFloodTraffic::transformPage(newPoints, 3, nextPoint, nextPoint, OTPFloodTraffic::kPointsPerPage));
        }
        for (int i = 0; i < 1000; ++i, ++nextForged) {
            OTPFloodTraffic::stamp(forged, OTPFloodTraffic::forgedCid(nextForged), 0, 0);
            tickTraffic.push_back(forged);
        }
        for (int i = 0; i < 10000; ++i) tickTraffic.push_back(traffic.junk());
        ++round;
        tickTraffic.push_back(OTPFloodTraffic::transformPage(genuine, 1, round, 1, 1, static_cast<std::int32_t>(round)));
        for (const Bytes& datagram : tickTraffic) {
            queue.async([&consumer, &datagram] { consumer->receivedMessage(datagram, "198.18.0.9", 5568, false); });
        }
        state.ResumeTiming();
        dispatch::runFor(clock, {&queue, &delegateQueue}, 50ms);
    }
    state.counters["datagrams_per_tick"] = static_cast<double>(tickTraffic.size());
    state.counters["peak_MB"] = static_cast<double>(test::statusBytes("VmHWM") - idle) / (1 << 20);
}
BENCHMARK(BM_GenuinePointBehindEveryFlood)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_ProducerRefreshesTenThousandNames(benchmark::State& state) {
    dispatch::ManualClock clock;
    dispatch::ManualQueue queue("otp.bench.producer", clock);
    dispatch::ManualQueue delegateQueue("otp.bench.delegate", clock);
    auto producer = OTPProducer::producerInit({clock, queue, test::SilentComponentSocket::factory()}, "Tracker",
                                              Uuid::generate(), OTPIPMode::ipv4Only, "lo", 100, 50, delegateQueue);
    for (std::uint32_t n = 1; n <= 10'000; ++n) {
        const OTPAddress address{1, static_cast<std::uint16_t>(1 + n / 1000), n};
        if (!producer->producerAddPoint(address, std::nullopt, "Point " + std::to_string(n)).ok() ||
            !producer->producerAddModule(OTPModulePosition{}, address, std::nullopt).ok()) {
            state.SkipWithError("point refused");
            return;
        }
    }
    dispatch::runFor(clock, {&queue, &delegateQueue}, 20ms);
    std::uint32_t renamed = 0;
    for (auto _ : state) {
        const OTPAddress address{1, 1, 1 + renamed % 999};
        (void)producer->producerRenamePoint(address, "Renamed " + std::to_string(++renamed));
        dispatch::runFor(clock, {&queue, &delegateQueue}, 20ms);  // the refresh runs 10 ms after the change
    }
}
BENCHMARK(BM_ProducerRefreshesTenThousandNames)->Unit(benchmark::kMillisecond);

}  // namespace
