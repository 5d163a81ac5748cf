// From a PosiStageNet datagram on the input port to the sACN levels it leads to, through the
// program's own sockets, queues and loops: 500 trackers at 60 frames a second, each frame in
// ten datagrams of 50 trackers, each tracker followed by a 16-bit conversion.
// Target: p99 under 30 ms; a changed universe leaves right after the output pass, so the
// 5 ms input and output passes bound the wait at about 10 ms. The CPU the whole process
// uses per second is reported beside it (the sender and the listener here included). Runs
// only in a private network namespace with 224.0.0.0/4 routed to lo.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "app/net/UdpSocket.h"
#include "engine/Network.h"
#include "inputs/parsers/PacketConversion.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "sacn_service/hub/SACNHub.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "support/EngineServices.h"
#include "support/NetworkNamespace.h"

namespace pelomar {
namespace {

using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;

// Must divide evenly by kPerDatagram: 500 / 50 gives parts 0 to 9, and a remainder would leave
// trackers unsent and fail the identifier count check.
constexpr int kTrackers = 500;
constexpr int kPerDatagram = 50;
constexpr int kFramesPerSecond = 60;
// Frame numbers are the levels: they run 1 to kFrameCycle, so a level names its frame.
constexpr int kFrameCycle = 60000;

// Writes a four-byte little-endian header, then the body. The length shares its word with the
// subchunk flag in the top bit, so a body must stay below 32768 bytes. A tracker's 16 bytes of
// fields with the flag give 0x8010, written as 10 80.
void appendChunk(Bytes& out, std::uint16_t identifier, const Bytes& body, bool subchunks) {
    const auto word = static_cast<std::uint16_t>(body.size() | (subchunks ? 0x8000 : 0));
    out.insert(out.end(), {static_cast<std::uint8_t>(identifier), static_cast<std::uint8_t>(identifier >> 8),
                           static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)});
    out.insert(out.end(), body.begin(), body.end());
}

// One datagram of a frame: trackers first..first+kPerDatagram-1, every x the frame number in mm.
Bytes frameDatagram(int frame, int part) {
    Bytes trackers;
    // The conversions' multiplier of 1000 undoes this division: frame 1234 is sent as 1.234 and
    // comes back as 1234.
    const float x = static_cast<float>(frame) / 1000.0f;
    for (int t = 0; t < kPerDatagram; ++t) {
        Bytes position(12, 0);
        std::memcpy(position.data(), &x, 4);
        Bytes fields;
        appendChunk(fields, 0x0000, position, false);
        // Identifiers start at 1 and run on across the parts: part 9, t 49 gives 9 * 50 + 49 + 1 =
        // 500.
        appendChunk(trackers, static_cast<std::uint16_t>(part * kPerDatagram + t + 1), fields, true);
    }
    // Keeps only the low byte, so frame 256 has id 0. All ten datagrams of a frame carry the same
    // id, and the datagram count beside it.
    const auto frameId = static_cast<std::uint8_t>(frame);
    Bytes root;
    appendChunk(root, 0x0000, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 2, 3, frameId, kTrackers / kPerDatagram}, false);
    appendChunk(root, 0x0001, trackers, true);
    Bytes packet;
    appendChunk(packet, 0x6755, root, true);
    return packet;
}

// User plus system time of every thread since the process began, so only the difference of two
// readings means anything.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_PSNDatagramToSACNLatency(benchmark::State& state) {
    if (!test::hasLoopbackMulticastRoute()) {
        state.SkipWithError("needs unshare -n with 224.0.0.0/4 routed to lo");
        for (auto _ : state) {
        }
        return;
    }
    addInputShowClasses();
    addSpatialShowClasses();
    dispatch::Clock& clock = dispatch::SystemClock::shared();
    auto serial = [&clock](const std::string& label) -> std::shared_ptr<dispatch::Queue> {
        return std::make_shared<dispatch::SerialQueue>(label, clock);
    };
    dispatch::SerialQueue main("main", clock);
    dispatch::SerialQueue displayQueue("display", clock);
    dispatch::SerialQueue displayDelegate("display delegate", clock);
    Display display(displayQueue, displayDelegate);
    Device device;
    static UdpHubSocketFactory sockets;
    Settings show;

    std::uint16_t port = 0;
    {
        // Binding to port 0 lets the kernel choose a free port. The probe lives only in this
        // block, so it is gone before the PSN input is given the number.
        net::UdpSocket probe;
        if (!probe.bindToPortOnAllInterfaces(0).ok()) return state.SkipWithError("no free port");
        port = probe.localEndpoint().value().port;
    }
    auto psn = std::make_shared<InputSystem_PSN>();
    psn->setType(InputSystemType::psn2);
    psn->setPorts({port});
    psn->setEnabled(true);
    auto sacnInput = std::make_shared<InputSystem_SACN>();
    sacnInput->setType(InputSystemType::sAcn);
    setShowInputSystems(show, {psn, sacnInput});
    auto output = std::make_shared<OutputSystem_SACN>();
    output->setEnabled(true);
    show.setOutputSystems({output});

    // The identifiers the parser gives the trackers, read from one frame.
    std::vector<std::string> identifiers;
    for (int part = 0; part < kTrackers / kPerDatagram; ++part) {
        const PacketConversionResult parsed = parsePSN2Packet(frameDatagram(1, part));
        for (const InputSystemInput& input : parsed.inputs) identifiers.push_back(input.identifier);
    }
    // Guards identifiers[i] below, which pairs entry i with coordinate i + 1 and so needs exactly
    // one input per tracker, in datagram order.
    if (identifiers.size() != kTrackers) return state.SkipWithError("the frame did not decode");
    std::vector<std::shared_ptr<Coordinate>> coordinates;
    std::vector<std::shared_ptr<Conversion>> conversions;
    for (int i = 0; i < kTrackers; ++i) {
        auto coordinate = std::make_shared<Coordinate>();
        coordinate->setIdentifier(i + 1);
        coordinate->setXSystem(static_cast<std::int64_t>(InputSystemType::psn2));
        coordinate->setXIdentifier(identifiers[i]);
        coordinate->setXVariableIdentifier("X");
        coordinate->setXMultiplier(1000);
        coordinates.push_back(coordinate);
        auto conversion = std::make_shared<Conversion>(false);
        conversion->setEnabled(true);
        conversion->setLinear(true);
        conversion->setBit16(true);
        // Input and output maxima are equal so that the level equals the coordinate in
        // millimetres; the listener uses the level as an index into sentAt. Changing one without
        // the other breaks the timing.
        conversion->setInputMaxX(100000);
        conversion->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 100000);
        conversion->setCoordinateIdentifierRunning(i + 1);
        // Two slots per conversion fill a universe with 256 of them: i = 255 lands on universe 1,
        // address 511, and i = 256 on universe 2, address 1.
        conversion->setOutputUniverse(1 + i / 256);
        conversion->setOutputAddress(i % 256 * 2 + 1);
        conversions.push_back(conversion);
    }
    setShowCoordinates(show, coordinates);
    show.setConversions(conversions);

    // The last tracker of a frame arrives last: its slots on universe 2 time the frame.
    constexpr int kLast = kTrackers - 1;
    constexpr std::uint16_t kUniverse = 1 + kLast / 256;
    // 125 is the offset of the DMX start code in an sACN data packet, so address n sits at 125 +
    // n. For tracker index 499 the address is 243 * 2 + 1 = 487, which gives bytes 612 and 613.
    constexpr std::size_t kSlot = 125 + kLast % 256 * 2 + 1;
    // Send time by frame number, written by the tracker thread and read on the listener's queue.
    // Zero means not sent yet; index 0 stays unused.
    std::vector<std::atomic<std::int64_t>> sentAt(kFrameCycle + 1);
    std::mutex mutex;
    std::vector<double> latencies;
    int lastLevel = -1;
    net::UdpSocket listener;
    dispatch::SerialQueue listenQueue("listener", clock);
    // Port reuse has to be set before the bind to have effect, as other sockets of this process
    // may use the sACN port too.
    if (!listener.enablePortReuse().ok() || !listener.bindToPortOnAllInterfaces(5568).ok() ||
        !listener.joinGroupOnInterface("239.255.0." + std::to_string(kUniverse), "lo").ok())
        return state.SkipWithError("cannot listen on the sACN port");
    (void)listener.startReceiving(listenQueue, [&](std::span<const std::uint8_t> bytes, const net::Endpoint&) {
        // Taken before the parsing and the lock, so that waiting for the mutex does not count as
        // latency.
        const auto now = SteadyClock::now().time_since_epoch().count();
        // The size test comes first because it also covers the reads of the universe at bytes 113
        // and 114.
        if (bytes.size() < kSlot + 2 || (bytes[113] << 8 | bytes[114]) != kUniverse) return;
        const int level = bytes[kSlot] << 8 | bytes[kSlot + 1];
        std::lock_guard lock(mutex);
        // A level sent again unchanged counts once, at its first arrival. The range test keeps the
        // index within sentAt.
        if (level == lastLevel || level < 1 || level > kFrameCycle) return;
        lastLevel = level;
        const std::int64_t sent = sentAt[level].load();
        if (sent > 0) latencies.push_back(static_cast<double>(now - sent) / 1e6);
    });

    // Built after the show, device, display and queues it works with, and reset explicitly before
    // they go out of scope.
    auto network = std::make_unique<Network>(
        test::engineServices(show, device, display, main, clock, test::hubOn(clock, sockets), serial));
    network->startNetworking();
    network->startOutput();

    net::UdpSocket sender;
    (void)sender.setMulticastInterface("lo");
    std::atomic<bool> running = true;
    int frame = 0;
    // The tracker system's clock: frames on a fixed 60 Hz grid, never catching up in bursts.
    std::thread tracker([&] {
        auto next = SteadyClock::now();
        while (running) {
            // Runs 1 to 60000 and then back to 1, so level 0 never stands for a frame.
            frame = frame % kFrameCycle + 1;
            for (int part = 0; part < kTrackers / kPerDatagram; ++part) {
                const Bytes datagram = frameDatagram(frame, part);
                // Stamped before the send, so the listener can't see the level before its time is
                // stored. Only the last datagram is stamped, as it carries the timed tracker;
                // sending the other nine is not counted.
                if (part == kTrackers / kPerDatagram - 1) sentAt[frame] = SteadyClock::now().time_since_epoch().count();
                (void)sender.sendTo(datagram, psn->multicastGroup(), port);
            }
            next += std::chrono::microseconds(1'000'000 / kFramesPerSecond);
            std::this_thread::sleep_until(next);
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));  // past the first start-up passes
    {
        // lastLevel is kept, so a repeat of the last warm-up level is not taken for a new sample.
        std::lock_guard lock(mutex);
        latencies.clear();
    }
    const double cpuStart = processCpuSeconds();
    const auto wallStart = SteadyClock::now();
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(5));
    const double cpu = processCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(SteadyClock::now() - wallStart).count();
    running = false;
    // The thread must be joined before the function returns, since destroying a joinable
    // std::thread ends the program. An early return added after its start would need the same two
    // steps.
    tracker.join();

    network->shutdown();
    // An empty task run synchronously waits for the work already queued on main before the network
    // is destroyed.
    main.sync([] {});
    network.reset();
    listener.close();

    std::vector<double> sorted;
    {
        std::lock_guard lock(mutex);
        sorted = latencies;
    }
    std::sort(sorted.begin(), sorted.end());
    // Must precede the lambda's use and back(): with no samples, size() - 1 would wrap round.
    if (sorted.empty()) return state.SkipWithError("no level came out");
    // Truncates to an index without interpolating: 250 samples at 0.99 give 247, the 248th
    // smallest. The clamp matters only for a share near 1.
    auto at = [&](double share) { return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(sorted.size() * share))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = sorted.back();
    // A frame whose level never reached the listener leaves no sample, so a value clearly under 60
    // means frames were skipped and the percentiles don't include them.
    state.counters["frames_timed_per_s"] = static_cast<double>(sorted.size()) / wall;
    // Can exceed 1 when several threads are busy: 0.6 CPU seconds over 5 s give 0.12, or 12 % of
    // one core.
    state.counters["cpu_s_per_s"] = cpu / wall;
}
// One iteration is the whole five-second window, so the reported Time is just that sleep; the
// results are in the counters.
BENCHMARK(BM_PSNDatagramToSACNLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelomar
