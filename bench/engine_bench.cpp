// The output loop's pass over the show's conversions (targets on one core: under 0.6 ms for
// 10,000 mixed conversions, 3 in 10 of them aimed, and under 8 ms for 100,000, so the pass
// grows with the number of conversions) and the CPU that a started network with no input
// uses, with the default show and with 1,000 conversions (target: under 1 % of one core).
// This is the figure for a whole pass; conversion_bench breaks it down by kind.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/Display.h"
#include "engine/Network.h"
#include "engine/OutputPass.h"
#include "engine/ReceivedLevels.h"
#include "inputs/types/InputShowClasses.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/Device.h"
#include "model/MapPoint.h"
#include "model/Settings.h"
#include "sacn_service/hub/SACNHub.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"

namespace pelomar {
namespace {

constexpr int kCoordinates = 20;

// Ten kinds in turn: seven array and map kinds, three aimed (two pan/tilt, one distance).
std::shared_ptr<Conversion> mixedConversion(int i) {
    const int kind = i % 10;
    std::shared_ptr<Conversion> c;
    if (kind >= 7) {
        const ConversionType type = kind == 9 ? ConversionType::sourceTargetDistance : ConversionType::sourceTargetPanTilt;
        c = Conversion::make(type, false, 3);
        c->conversion3D()->setSourcePose({0, 0, 8, 10, 5, 30});
        if (kind == 7) c->conversion3D()->assignShadowConversionIdentifier(Uuid::generate());
        if (type == ConversionType::sourceTargetDistance) {
            MapPointList list;
            for (int p = 0; p < 5; ++p) list.push_back(std::make_shared<MapPoint>(p * 3.0, 0, 0, p * 50.0));
            c->setMapPoints(std::move(list));
        }
    } else {
        c = std::make_shared<Conversion>(false);
        static constexpr Dimensions kDims[] = {Dimensions::oneX, Dimensions::twoXY, Dimensions::threeXYZ,
                                               Dimensions::oneY, Dimensions::twoXZ};
        if (kind < 5) {
            c->setDimensions(kDims[kind]);
            c->setLinear(kind % 2 == 0);
            if (kind == 4) c->setConversionType(ConversionType::arrayIntensity);
            for (int k = 0; k < Conversion::kOutputCornerCount; ++k) c->setOutputCorner(k, k * 100.0);
        } else {
            c->setConversionType(kind == 5 ? ConversionType::map : ConversionType::mapIntensity);
            MapPointList list;
            for (int p = 0; p < 8; ++p) list.push_back(std::make_shared<MapPoint>(p * 125.0, 0, 0, p * p));
            c->setMapPoints(std::move(list));
        }
    }
    c->setEnabled(true);
    c->setCoordinateIdentifierRunning(i % kCoordinates + 1);
    c->setOutputUniverse(i / 256 % 60000 + 1);
    c->setOutputAddress(i % 256 * 2 + 1);
    return c;
}

void BM_OutputPass(benchmark::State& state) {
    std::vector<std::shared_ptr<Conversion>> conversions;
    for (int i = 0; i < state.range(0); ++i) conversions.push_back(mixedConversion(i));
    OutputPassInput input;
    input.conversions = std::make_shared<const std::vector<std::shared_ptr<Conversion>>>(std::move(conversions));
    ReceivedLevels levels;
    input.levels = &levels;
    input.writeSACN = true;
    for (int k = 0; k < kCoordinates; ++k) input.coordinates.push_back({k + 1, RotationScheme::zyx, Pose{}});
    OutputPass pass;
    OutputPassResult result;
    pass.run(input, result);  // the records are built once, before the timed passes
    std::int64_t step = 0;
    for (auto _ : state) {
        // Every coordinate moves a little each pass, so no solve is served from its cache.
        const double d = static_cast<double>(step++ % 1000);
        for (int k = 0; k < kCoordinates; ++k) input.coordinates[k].pose = Pose{100 + d * 0.7 + k, 200 + d * 0.3, 300 + d * 0.5, 0, 0, 0};
        result.clear();
        pass.run(input, result);
        benchmark::DoNotOptimize(result.levels.universes().data());
    }
    state.counters["conversions"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_OutputPass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Networking started on real queues and the default sACN engine, with the default show and
// no input: the loops run, nothing arrives. The figure is CPU time over wall time. The
// argument is the number of mixed conversions added, aimed at 20 coordinates standing still.
void BM_IdleNetworkCPU(benchmark::State& state) {
    addInputShowClasses();
    addSpatialShowClasses();
    Settings show;
    if (state.range(0) > 0) {
        std::vector<std::shared_ptr<Coordinate>> coordinates;
        for (int k = 0; k < kCoordinates; ++k) {
            auto coordinate = std::make_shared<Coordinate>();
            coordinate->setIdentifier(k + 1);
            coordinate->setXOffset(100 + k);
            coordinates.push_back(std::move(coordinate));
        }
        setShowCoordinates(show, coordinates);
        std::vector<std::shared_ptr<Conversion>> conversions;
        for (int i = 0; i < state.range(0); ++i) conversions.push_back(mixedConversion(i));
        show.setConversions(std::move(conversions));
    }
    Device device;
    dispatch::SerialQueue displayQueue("display");
    dispatch::SerialQueue displayDelegate("display delegate");
    Display display(displayQueue, displayDelegate);
    dispatch::SerialQueue main("main");
    static UdpHubSocketFactory sockets;
    auto serial = [](const std::string& label) -> std::shared_ptr<dispatch::Queue> {
        return std::make_shared<dispatch::SerialQueue>(label);
    };
    auto hub = std::make_shared<SACNHub>(SACNHubEnvironment{&dispatch::SystemClock::shared(), serial, &sockets});
    Network network(Network::Services{.show = [&show]() -> Settings& { return show; },
                                      .device = device,
                                      .display = display,
                                      .main = main,
                                      .clock = dispatch::SystemClock::shared(),
                                      .makeQueue = serial,
                                      .inputCacheQueues = InputCaches::serialQueues(),
                                      .engine = hub,
                                      .quit = {},
                                      .steps = nullptr});
    network.startNetworking();
    double percent = 0;
    for (auto _ : state) {
        const double cpu = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        percent = (processCpuSeconds() - cpu) / wall * 100;
    }
    network.stopHeartbeats();
    display.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state.counters["cpu_percent_of_one_core"] = percent;
    state.counters["conversions"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_IdleNetworkCPU)->Arg(0)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelomar
