// The source's transmit tick with 64 universes, as it runs 44 times a second. The target
// is under 1 % of one core, that is below 227 us per tick (the Time column). The last one
// runs the source as the program does, on its own queue and timer, for whole seconds.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/dispatch/Queue.h"
#include "protocols/sacn/ComponentSocket.h"
#include "protocols/sacn/DatagramSender.h"
#include "protocols/sacn/Source.h"
#include "support/NetworkNamespace.h"

using namespace pelomar;
using namespace pelomar::sacn;

namespace {

constexpr std::uint16_t kUniverses = 64;

// Takes each datagram and only counts it, so the tick's own cost is measured.
class CountingSenders final : public DatagramSenderFactory {
public:
    class Sender final : public DatagramSender {
    public:
        explicit Sender(std::size_t& count) : count_(count) {}
        const Uuid& id() const override { return id_; }
        Status<sACNComponentSocketError> startListening(const std::optional<std::string>&) override { return Ok{}; }
        void send(std::span<const std::uint8_t> message, const std::string&, std::uint16_t) override {
            benchmark::DoNotOptimize(message.data());
            ++count_;
        }
        void stopListening() override {}

    private:
        Uuid id_ = Uuid::generate();
        std::size_t& count_;
    };

    std::unique_ptr<DatagramSender> makeTransmitSocket(sACNIPMode, dispatch::Queue&, ComponentSocketDelegate&) override {
        return std::make_unique<Sender>(sent);
    }
    std::size_t sent = 0;
};

struct Rig {
    explicit Rig(DatagramSenderFactory& sockets)
        : source(queue, delegateQueue, sockets,
                 SourceSettings{"Bench", Uuid::generate(), sACNIPMode::ipv4Only, {"lo"}, 100}) {
        for (std::uint16_t u = 1; u <= kUniverses; ++u) {
            (void)source.addUniverse(
                sACNSourceUniverse(u, std::nullopt, {}, std::vector<std::uint8_t>(512, 100)));
        }
        (void)source.startOutput(true);
    }
    ~Rig() { source.stopOutput(); }

    dispatch::ManualQueue queue{std::string(kSourceQueueLabel)};
    dispatch::ManualQueue delegateQueue{"delegate"};
    sACNSource source;
};

// Every universe changes every tick: 64 data packets per tick, the worst case.
void BM_Tick64UniversesAllChanging(benchmark::State& state) {
    CountingSenders sockets;
    Rig rig(sockets);
    std::uint8_t level = 0;
    for (auto _ : state) {
        ++level;
        for (std::uint16_t u = 1; u <= kUniverses; ++u) (void)rig.source.updateLevel(level, std::nullopt, 0, u);
        rig.source.tick();
        rig.delegateQueue.drain();
    }
    state.counters["packets_per_tick"] =
        benchmark::Counter(static_cast<double>(sockets.sent), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Tick64UniversesAllChanging);

// Unchanged universes: keep-alives only.
void BM_Tick64UniversesSteady(benchmark::State& state) {
    CountingSenders sockets;
    Rig rig(sockets);
    for (int i = 0; i < 3; ++i) rig.source.tick();
    for (auto _ : state) {
        rig.source.tick();
        rig.delegateQueue.drain();
    }
}
BENCHMARK(BM_Tick64UniversesSteady);

// The same worst case through the real socket to the loopback interface. Runs only in a
// private network namespace whose multicast route is lo.
void BM_Tick64UniversesAllChangingOverLoopback(benchmark::State& state) {
    if (!test::hasLoopbackMulticastRoute()) {
        state.SkipWithError("needs unshare -n with 224.0.0.0/4 routed to lo");
        for (auto _ : state) {
        }
        return;
    }
    ComponentSocketFactory sockets;
    Rig rig(sockets);
    std::uint8_t level = 0;
    for (auto _ : state) {
        ++level;
        for (std::uint16_t u = 1; u <= kUniverses; ++u) (void)rig.source.updateLevel(level, std::nullopt, 0, u);
        rig.source.tick();
        rig.delegateQueue.drain();
    }
}
BENCHMARK(BM_Tick64UniversesAllChangingOverLoopback);

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// 64 universes at 44 Hz through the real socket to loopback, the source on a serial queue
// with its own data timer, and a caller thread that changes 10 % of the slots of every
// universe once a frame. One iteration is one second; the target is under 2 % of one core
// for the whole process (the cpu_share_of_a_core counter).
void BM_Send64UniversesAt44HzOverLoopback(benchmark::State& state) {
    if (!test::hasLoopbackMulticastRoute()) {
        state.SkipWithError("needs unshare -n with 224.0.0.0/4 routed to lo");
        for (auto _ : state) {
        }
        return;
    }
    ComponentSocketFactory sockets;
    dispatch::SerialQueue queue{std::string(kSourceQueueLabel)};
    dispatch::SerialQueue delegateQueue{"bench.send.delegate"};
    sACNSource source(queue, delegateQueue, sockets,
                      SourceSettings{"Bench", Uuid::generate(), sACNIPMode::ipv4Only, {"lo"}, 100});
    for (std::uint16_t u = 1; u <= kUniverses; ++u) {
        (void)source.addUniverse(sACNSourceUniverse(u, std::nullopt, {}, std::vector<std::uint8_t>(512, 100)));
    }
    if (!source.startOutput(true)) {
        state.SkipWithError("start failed");
        for (auto _ : state) {
        }
        return;
    }
    std::atomic<bool> running = true;
    std::thread caller([&] {
        std::vector<std::uint8_t> levels(512, 100);
        auto next = std::chrono::steady_clock::now();
        for (std::uint32_t frame = 0; running; ++frame) {
            for (std::uint16_t u = 1; u <= kUniverses; ++u) {
                for (std::size_t slot = 0; slot < 51; ++slot) {
                    levels[slot] = static_cast<std::uint8_t>(frame + slot + u);
                }
                (void)source.updateLevels(levels, u);
            }
            next += sACNSource::kDataTransmitInterval;
            std::this_thread::sleep_until(next);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpuStart = processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const double cpu = processCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    running = false;
    caller.join();
    source.stopOutput();
    state.counters["cpu_share_of_a_core"] = cpu / wall;
}
BENCHMARK(BM_Send64UniversesAt44HzOverLoopback)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
