// A producer of 200 points (10 systems × 20) moving every point 100 times a second and
// sending every 10 ms over real loopback sockets, to a consumer in a child process that asks
// for position and rotation (points_delivered_per_s: what that consumer reported). One
// iteration is one second; the target is under 2 % of one core (percent_of_core: the
// producer process's CPU, every thread). Argument 0 moves each point's modules one call at a
// time, argument 1 in one batch per frame.
#include <benchmark/benchmark.h>

#include "OTPBenchPeers.h"
#include "support/NetworkNamespace.h"
#include "support/ProcessCpu.h"

using namespace pelomar;

namespace {

// The producer's initial wait for module advertisements, and a little more.
constexpr auto kUntilSending = std::chrono::milliseconds(12500);

void BM_ProducerTwoHundredPointsAtHundredHertz(benchmark::State& state) {
    if (!test::hasLoopbackMulticastRoute()) {
        state.SkipWithError(test::kNeedsLoopbackMulticast);
        for (auto _ : state) {
        }
        return;
    }
    static std::atomic<std::uint64_t>* const delivered = bench::sharedCounter();
    bench::forkConsumerOnce(*delivered);

    const bool batched = state.range(0) != 0;
    double cpu = 0;
    std::uint64_t points = 0;
    {
        bench::BenchProducer producer;
        auto next = std::chrono::steady_clock::now();
        const auto sending = next + kUntilSending;
        auto frame = [&] {
            producer.moveEveryPoint(batched);
            next += bench::kOTPFrame;
            std::this_thread::sleep_until(next);
        };
        while (next < sending) frame();
        if (!bench::waitForEverySystem(*delivered, frame)) state.SkipWithError("the consumer took not every system");
        const double cpuStart = test::processCpuSeconds();
        const std::uint64_t deliveredStart = delivered->load();
        for (auto _ : state) {
            for (int f = 0; f < 100; ++f) frame();
        }
        cpu = test::processCpuSeconds() - cpuStart;
        points = delivered->load() - deliveredStart;
    }
    const auto seconds = static_cast<double>(state.iterations());
    state.counters["percent_of_core"] = cpu / seconds * 100;
    state.counters["points_delivered_per_s"] = static_cast<double>(points) / seconds;
}
BENCHMARK(BM_ProducerTwoHundredPointsAtHundredHertz)
    ->ArgName("batched")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
