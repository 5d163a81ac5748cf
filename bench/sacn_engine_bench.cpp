// 64 universes at 44 Hz through each sACN engine, sent to loopback with real sockets: one
// iteration is one tick with a new level in every slot of every universe (the worst case),
// written through the calls the output pass makes. The target is under 0.8 % of one core for
// each engine: the percent_of_core column (CPU time per tick × 44 per second), kernel send
// calls counted. Argument 1 hands the engine the pass's levels as bytes per universe (what
// the pass does); argument 0 as one conversion value per slot, for comparison.
//
// The hub and the package-based service as the program runs them: on their own serial
// queues and tick timers, a caller thread handing the engine one frame of every slot every
// 22.7 ms, and a receiver of every universe in another process. One iteration is one
// second; percent_of_core is the whole process's CPU, every thread, and caller_percent the
// caller thread's share of it (making the frame, handing it over, waking). pass_percent is
// the making alone, the output pass's own work whichever engine takes the frame, and
// hand_percent the handing alone, with what the engine does on the caller's thread;
// engine_percent is all but the making, what the engine costs; kernel_percent is the
// system time of every thread, the engine's sends above all. On loopback the kernel
// delivers each datagram to the receiving socket inside the sender's system call, so that
// delivery is charged here.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "app/dispatch/Queue.h"
#include "protocols/sacn/ComponentSocket.h"
#include "protocols/sacn/Source.h"
#include "sacn_service/hub/SACNHub.h"
#include "sacn_service/service/SACNService.h"
#include "SACNBenchReceiver.h"
#include "support/NetworkNamespace.h"
#include "support/ProcessCpu.h"

using namespace pelomar;

namespace {

constexpr std::uint16_t kUniverses = 64;

bool skipped(benchmark::State& state) {
    if (pelomar::test::hasLoopbackMulticastRoute()) return false;
    state.SkipWithError(pelomar::test::kNeedsLoopbackMulticast);
    for (auto _ : state) {
    }
    return true;
}

// Hand-drained queues on a clock that moves only when told, so the tick runs only when
// called or when the clock passes its timer. As the program's serial queues do, they run
// work handed over while they are idle on the caller's thread (a pass's frame, read where it
// lies, and the changes it sends at once).
struct ManualQueues {
    std::shared_ptr<dispatch::Queue> make(const std::string& label) {
        auto queue = std::make_shared<dispatch::ManualQueue>(label, clock, dispatch::ManualQueue::WorkHere::whenIdle);
        queues.push_back(queue);
        return queue;
    }
    void drain() {
        for (auto& queue : queues) queue->drain();
    }
    // Moves the clock on, each timer run at its own deadline on the way.
    void runFor(dispatch::Duration duration) {
        const dispatch::TimePoint end = clock.now() + duration;
        drain();
        for (auto next = clock.nextDeadline(); next && *next <= end; next = clock.nextDeadline()) {
            clock.advanceTo(*next);
            drain();
        }
        clock.advanceTo(end);
        drain();
    }
    dispatch::ManualClock clock;
    std::vector<std::shared_ptr<dispatch::ManualQueue>> queues;
};

std::vector<std::uint16_t> allUniverses(std::uint16_t count = kUniverses) {
    std::vector<std::uint16_t> universes;
    for (std::uint16_t u = 1; u <= count; ++u) universes.push_back(u);
    return universes;
}

// One pass's output: every slot of every universe, a new level in each.
class PassWrites {
public:
    explicit PassWrites(bool asFrame, std::uint16_t universes = kUniverses) : asFrame_(asFrame), universes_(universes) {}
    void make(int level) {
        frame_.clear();
        values_.clear();
        for (std::uint16_t u = 1; u <= universes_; ++u) {
            for (std::int64_t a = 1; a <= 512; ++a) {
                const auto value = static_cast<double>((level + a) % 256);
                if (asFrame_)
                    frame_.write(u, a, value, false);
                else
                    values_.push_back({u, a, value, false});
            }
        }
    }
    void hand(SACNEngine& engine) const {
        if (asFrame_)
            engine.writeOutputFrame(frame_);
        else
            engine.writeOutputValues(values_);
    }
    const SACNOutputFrame& frame() const { return frame_; }

private:
    bool asFrame_;
    std::uint16_t universes_;
    SACNOutputFrame frame_;
    std::vector<SACNOutputWrite> values_;
};

void reportCore(benchmark::State& state) {
    // CPU seconds per tick × 44 ticks a second, as a percentage of one core.
    state.counters["percent_of_core"] =
        benchmark::Counter(1.0 / 4400.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Universes 1...n open, output started and active on loopback, every slot driven.
void startEngine(SACNEngine& engine, std::uint16_t universes) {
    engine.addSourceUniverses(allUniverses(universes));
    (void)engine.startOutput({.sourceName = "Bench", .cid = Uuid::generate(), .interfaces = {std::string("lo")}});
    engine.setActiveOutput(true);
    for (std::uint16_t u = 1; u <= universes; ++u) {
        for (std::int64_t a = 1; a <= 512; ++a) engine.setOutputSlotsActive(u, a, false, true);
    }
}

void BM_Hub64UniversesAt44Hz(benchmark::State& state) {
    if (skipped(state)) return;
    ManualQueues queues;
    UdpHubSocketFactory sockets;
    SACNHub hub({&queues.clock, [&](const std::string& l) { return queues.make(l); }, &sockets});
    startEngine(hub, kUniverses);
    queues.drain();
    PassWrites pass(state.range(0) != 0);
    int level = 0;
    for (auto _ : state) {
        pass.make(++level);
        pass.hand(hub);
        queues.drain();  // the pass's task: its changed universes go out at once
        hub.mainQueue().sync([&] { hub.outputTick(); });
    }
    reportCore(state);
    hub.stopOutput();
}
BENCHMARK(BM_Hub64UniversesAt44Hz)->ArgName("frame")->Arg(0)->Arg(1);

// The package-based service on hand-drained queues.
SACNService serviceOn(ManualQueues& queues, sacn::ComponentSocketFactory& sockets) {
    SACNService::Settings settings;
    settings.sourceName = "Bench";
    settings.sourceCID = Uuid::generate();
    return SACNService({&queues.clock, [&queues](const std::string& l) { return queues.make(l); }, &sockets, &sockets},
                       settings);
}

void BM_Service64UniversesAt44Hz(benchmark::State& state) {
    if (skipped(state)) return;
    ManualQueues queues;
    sacn::ComponentSocketFactory sockets;
    SACNService service = serviceOn(queues, sockets);
    startEngine(service, kUniverses);
    queues.drain();
    PassWrites pass(state.range(0) != 0);
    int level = 0;
    for (auto _ : state) {
        pass.make(++level);
        pass.hand(service);
        queues.drain();  // the writes reach the package source
        service.source().rawSource().tick();
        queues.drain();
    }
    reportCore(state);
    service.stopOutput();
}
BENCHMARK(BM_Service64UniversesAt44Hz)->ArgName("frame")->Arg(0)->Arg(1);

// Runs an engine made on serial queues and real sockets as the program does: output
// started, every slot active, a caller thread handing it one frame each tick.
void runOnQueues(benchmark::State& state, SACNEngine& engine) {
    const bench::SACNBenchReceiver& receiver = bench::forkSACNReceiverOnce(kUniverses);
    startEngine(engine, kUniverses);
    std::atomic<bool> running = true;
    std::atomic<bool> measuring = false;
    std::atomic<double> callerCpu = 0;
    std::atomic<double> passCpu = 0;
    std::atomic<double> handCpu = 0;
    std::thread caller([&] {
        PassWrites pass(true);
        auto next = std::chrono::steady_clock::now();
        double start = -1;
        double making = 0;
        double handing = 0;
        for (int level = 0; running; ++level) {
            if (measuring && start < 0) start = test::threadCpuSeconds();
            const double before = start < 0 ? 0 : test::threadCpuSeconds();
            pass.make(level);
            const double made = start < 0 ? 0 : test::threadCpuSeconds();
            pass.hand(engine);
            if (start >= 0) {
                making += made - before;
                handing += test::threadCpuSeconds() - made;
            }
            next += SACNHub::kTickInterval;
            std::this_thread::sleep_until(next);
        }
        callerCpu = start < 0 ? 0 : test::threadCpuSeconds() - start;
        passCpu = making;
        handCpu = handing;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    measuring = true;
    const double kernelStart = test::processSystemCpuSeconds();
    const double cpuStart = test::processCpuSeconds();
    const std::uint64_t receivedStart = receiver.received->load();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(1));
    const double kernel = test::processSystemCpuSeconds() - kernelStart;
    const double cpu = test::processCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const std::uint64_t received = receiver.received->load() - receivedStart;
    running = false;
    caller.join();
    engine.stopOutput();
    state.counters["percent_of_core"] = cpu / wall * 100;
    state.counters["caller_percent"] = callerCpu / wall * 100;
    state.counters["pass_percent"] = passCpu / wall * 100;
    state.counters["hand_percent"] = handCpu / wall * 100;
    state.counters["kernel_percent"] = kernel / wall * 100;
    state.counters["engine_percent"] = (cpu - passCpu) / wall * 100;
    state.counters["packets_received_per_s"] = static_cast<double>(received) / wall;
}

std::shared_ptr<dispatch::Queue> serialQueue(const std::string& label) {
    return std::make_shared<dispatch::SerialQueue>(label);
}

void BM_HubOnItsQueues64UniversesAt44Hz(benchmark::State& state) {
    if (skipped(state)) return;
    UdpHubSocketFactory sockets;
    SACNHub hub({&dispatch::SystemClock::shared(), serialQueue, &sockets});
    runOnQueues(state, hub);
}
BENCHMARK(BM_HubOnItsQueues64UniversesAt44Hz)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ServiceOnItsQueues64UniversesAt44Hz(benchmark::State& state) {
    if (skipped(state)) return;
    sacn::ComponentSocketFactory sockets;
    SACNService::Settings settings;
    settings.sourceName = "Bench";
    settings.sourceCID = Uuid::generate();
    SACNService service({&dispatch::SystemClock::shared(), serialQueue, &sockets, &sockets}, settings);
    runOnQueues(state, service);
}
BENCHMARK(BM_ServiceOnItsQueues64UniversesAt44Hz)->Iterations(5)->Unit(benchmark::kMillisecond);

// Per packet sent: each engine beside the kernel floor, in this one executable so that one
// run compares them under the same load. 44 ticks a second, paced in real time; each tick a
// new level in every slot of every universe (argument: 64 or 512 universes), and a receiver
// of those universes alone in another process, forked for the benchmark. The engines run
// on hand-drained queues on the benchmark's thread, their clock moved on by one tick after
// the pass's frame is handed over, so their own timers send as in the program; the floor
// copies each universe's levels into its packet and sends the tick's packets with one
// sendmmsg. Threads and their wake-ups are left out of all three alike. cpu_ns_per_packet
// is the process's CPU over the measured ticks divided by the packets the receiver read;
// the figure is an engine's ratio to the floor at the same universes (target 1.1 at most).
// Interleave repetitions to compare, e.g.
//   --benchmark_filter=PerPacket --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
constexpr int kPerPacketTicks = 132;  // 3 s
constexpr int kSettlingTicks = 44;

// Two passes' frames, every slot different between them.
class AlternatingFrames {
public:
    explicit AlternatingFrames(std::uint16_t universes)
        : passes_{{PassWrites(true, universes), PassWrites(true, universes)}} {
        passes_[0].make(0);
        passes_[1].make(7);
    }
    const SACNOutputFrame& operator[](std::uint64_t tick) const { return passes_[tick % 2].frame(); }

private:
    std::array<PassWrites, 2> passes_;
};

// Runs `tick` every 1/44 s, settling first, and reports the CPU per packet received.
void perPacket(benchmark::State& state, std::uint16_t universes, const std::function<void(std::uint64_t)>& tick) {
    const bench::ScopedSACNReceiver receiver(universes);
    std::uint64_t n = 0;
    auto next = std::chrono::steady_clock::now();
    const auto wait = [&] {
        next += SACNHub::kTickInterval;
        std::this_thread::sleep_until(next);
    };
    for (int i = 0; i < kSettlingTicks; ++i, wait()) tick(n++);
    const std::uint64_t receivedStart = receiver.received();
    const double cpuStart = test::processCpuSeconds();
    const std::uint64_t first = n;
    for (auto _ : state) {
        tick(n++);
        wait();
    }
    const double cpu = test::processCpuSeconds() - cpuStart;
    // The receiver reads the last tick meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto packets = static_cast<double>(receiver.received() - receivedStart);
    state.counters["cpu_ns_per_packet"] = packets > 0 ? cpu * 1e9 / packets : 0;
    state.counters["packets_per_tick"] = packets / static_cast<double>(n - first);
}

void BM_FloorPerPacket(benchmark::State& state) {
    if (skipped(state)) return;
    const auto universes = static_cast<std::uint16_t>(state.range(0));
    bench::LoopbackFloorSender floor(universes);
    if (!floor.ok()) {
        state.SkipWithError("socket failed");
        for (auto _ : state) {
        }
        return;
    }
    const AlternatingFrames frames(universes);
    perPacket(state, universes, [&](std::uint64_t tick) {
        const auto levels = frames[tick].universes();
        for (std::size_t i = 0; i < universes; ++i) {
            ++floor.packets[i][111];
            std::memcpy(floor.packets[i].data() + 126, levels[i].levels.data(), 512);
        }
        floor.send();
    });
}
BENCHMARK(BM_FloorPerPacket)->ArgName("universes")->Arg(64)->Arg(512)->Iterations(kPerPacketTicks);

// An engine on the queues, started, its universes going out every tick.
void enginePerPacket(benchmark::State& state, ManualQueues& queues, SACNEngine& engine, dispatch::Duration tick) {
    const auto universes = static_cast<std::uint16_t>(state.range(0));
    startEngine(engine, universes);
    queues.drain();
    const AlternatingFrames frames(universes);
    perPacket(state, universes, [&](std::uint64_t n) {
        engine.writeOutputFrame(frames[n]);
        queues.runFor(tick);
    });
    engine.stopOutput();
}

void BM_HubPerPacket(benchmark::State& state) {
    if (skipped(state)) return;
    ManualQueues queues;
    UdpHubSocketFactory sockets;
    SACNHub hub({&queues.clock, [&](const std::string& l) { return queues.make(l); }, &sockets});
    enginePerPacket(state, queues, hub, SACNHub::kTickInterval);
}
BENCHMARK(BM_HubPerPacket)->ArgName("universes")->Arg(64)->Arg(512)->Iterations(kPerPacketTicks);

void BM_ServicePerPacket(benchmark::State& state) {
    if (skipped(state)) return;
    ManualQueues queues;
    sacn::ComponentSocketFactory sockets;
    SACNService service = serviceOn(queues, sockets);
    enginePerPacket(state, queues, service, sacn::sACNSource::kDataTransmitInterval);
}
BENCHMARK(BM_ServicePerPacket)->ArgName("universes")->Arg(64)->Arg(512)->Iterations(kPerPacketTicks);

// The package engine's source alone, handed each universe's levels as the package engine
// hands it its merged ones, then told to send what changed.
void BM_SourcePerPacket(benchmark::State& state) {
    if (skipped(state)) return;
    const auto universes = static_cast<std::uint16_t>(state.range(0));
    ManualQueues queues;
    sacn::ComponentSocketFactory sockets;
    sacn::sACNSource source(*queues.make(std::string(sacn::kSourceQueueLabel)), *queues.make("delegate"), sockets,
                            sacn::SourceSettings{"Bench", Uuid::generate(), sacn::sACNIPMode::ipv4Only, {"lo"}, 100});
    for (std::uint16_t u = 1; u <= universes; ++u)
        (void)source.addUniverse(sacn::sACNSourceUniverse(u, std::nullopt, {}, std::vector<std::uint8_t>(512, 100)));
    if (!source.startOutput(true)) {
        state.SkipWithError("start failed");
        for (auto _ : state) {
        }
        return;
    }
    const AlternatingFrames frames(universes);
    perPacket(state, universes, [&](std::uint64_t tick) {
        for (const SACNOutputFrame::Universe& u : frames[tick].universes()) (void)source.updateLevels(u.levels, u.universe);
        source.transmitChanges();
        queues.runFor(sacn::sACNSource::kDataTransmitInterval);
    });
    source.stopOutput();
    queues.runFor(std::chrono::seconds(1));
}
BENCHMARK(BM_SourcePerPacket)->ArgName("universes")->Arg(64)->Arg(512)->Iterations(kPerPacketTicks);

}  // namespace
