// The source's transmit tick with 64 universes, as it runs 44 times a second. The target
// is under 1 % of one core, that is below 227 us per tick (the Time column). The last one
// runs the source as the program does, on its own queue and timer, for whole seconds, with
// a receiver of every universe in another process.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/dispatch/Queue.h"
#include "protocols/sacn/ComponentSocket.h"
#include "protocols/sacn/DatagramSender.h"
#include "protocols/sacn/Source.h"
#include "SACNBenchReceiver.h"
#include "support/NetworkNamespace.h"
#include "support/ProcessCpu.h"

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

// After half a second of settling, the whole process's CPU share, the part of it spent in
// the kernel, and the receiver's packet rate over the benchmark's one-second rounds.
void measureOneSecondRounds(benchmark::State& state, const bench::SACNBenchReceiver& receiver) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double kernelStart = test::processSystemCpuSeconds();
    const double cpuStart = test::processCpuSeconds();
    const std::uint64_t receivedStart = receiver.received->load();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const double kernel = test::processSystemCpuSeconds() - kernelStart;
    const double cpu = test::processCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const std::uint64_t received = receiver.received->load() - receivedStart;
    state.counters["kernel_share_of_a_core"] = kernel / wall;
    state.counters["cpu_share_of_a_core"] = cpu / wall;
    state.counters["packets_received_per_s"] = static_cast<double>(received) / wall;
}

// 64 universes at 44 Hz through the real socket to loopback, the source on a serial queue
// with its own data timer, and a caller thread that changes the first `slots` slots of
// every universe once a frame (51: 10 %, 512: every slot). One iteration is one second;
// cpu_share_of_a_core is the whole process's CPU, every thread (target: under 0.008 with
// every slot changing). On loopback the kernel delivers each datagram to the receiving
// socket while the sender's system call runs, so that delivery is charged here too;
// packets_received_per_s is what the receiver read.
void BM_Send64UniversesAt44HzOverLoopback(benchmark::State& state) {
    if (!test::hasLoopbackMulticastRoute()) {
        state.SkipWithError("needs unshare -n with 224.0.0.0/4 routed to lo");
        for (auto _ : state) {
        }
        return;
    }
    const bench::SACNBenchReceiver& receiver = bench::forkSACNReceiverOnce(kUniverses);
    const auto changedSlots = static_cast<std::size_t>(state.range(0));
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
                for (std::size_t slot = 0; slot < changedSlots; ++slot) {
                    levels[slot] = static_cast<std::uint8_t>(frame + slot + u);
                }
                (void)source.updateLevels(levels, u);
            }
            next += sACNSource::kDataTransmitInterval;
            std::this_thread::sleep_until(next);
        }
    });
    measureOneSecondRounds(state, receiver);
    running = false;
    caller.join();
    source.stopOutput();
}
BENCHMARK(BM_Send64UniversesAt44HzOverLoopback)
    ->ArgName("slots")
    ->Arg(51)
    ->Arg(512)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// What the kernel alone costs for the same traffic, the yardstick for the two above and for
// the hub's: 64 datagrams of 638 bytes to the 64 groups in one sendmmsg every 1/44 s from a
// plain socket, to the same receiver. With caller 1 a second thread writes every slot of
// every universe once a frame under a lock, as the callers of the source and the hub do, so
// each frame wakes two threads instead of one.
void BM_KernelFloor64UniversesAt44Hz(benchmark::State& state) {
    if (!test::hasLoopbackMulticastRoute()) {
        state.SkipWithError("needs unshare -n with 224.0.0.0/4 routed to lo");
        for (auto _ : state) {
        }
        return;
    }
    const bench::SACNBenchReceiver& receiver = bench::forkSACNReceiverOnce(kUniverses);
    bench::LoopbackFloorSender floor(kUniverses);
    if (!floor.ok()) {
        state.SkipWithError("socket failed");
        for (auto _ : state) {
        }
        return;
    }
    auto& packets = floor.packets;
    std::mutex levelsMutex;
    std::array<std::array<std::uint8_t, 512>, kUniverses> levels{};
    std::atomic<bool> running = true;
    std::thread caller;
    if (state.range(0) != 0) {
        caller = std::thread([&] {
            auto next = std::chrono::steady_clock::now();
            for (std::uint32_t frame = 0; running; ++frame) {
                {
                    std::lock_guard lock(levelsMutex);
                    for (std::size_t u = 0; u < kUniverses; ++u) std::memset(levels[u].data(), static_cast<int>(frame + u), 512);
                }
                next += sACNSource::kDataTransmitInterval;
                std::this_thread::sleep_until(next);
            }
        });
    }
    std::thread sender([&] {
        auto next = std::chrono::steady_clock::now();
        for (std::uint32_t frame = 0; running; ++frame) {
            {
                std::lock_guard lock(levelsMutex);
                for (std::size_t u = 0; u < kUniverses; ++u) {
                    if (state.range(0) != 0)
                        std::memcpy(packets[u].data() + 126, levels[u].data(), 512);
                    else
                        std::memset(packets[u].data() + 126, static_cast<int>(frame + u), 512);
                }
            }
            floor.send();
            next += sACNSource::kDataTransmitInterval;
            std::this_thread::sleep_until(next);
        }
    });
    measureOneSecondRounds(state, receiver);
    running = false;
    sender.join();
    if (caller.joinable()) caller.join();
}
BENCHMARK(BM_KernelFloor64UniversesAt44Hz)->ArgName("caller")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
