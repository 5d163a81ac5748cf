// The input loop's pass over the spatial model: 1,000 coordinates, each fed by its own
// PosiStageNet tracker and holding 10 zones, get new poses and their zone check from one
// input list. The target is under 0.5 ms per pass on one core (the Time column of
// BM_PosesAndZonePass). Its argument is the share of coordinates (in percent) that change
// zone in a pass; each change also reads the gates of the actions of the zones it leaves
// and enters.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/dispatch/Clock.h"
#include "app/dispatch/Queue.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "spatial/Coordinate.h"
#include "spatial/CoordinateCache.h"
#include "spatial/FadeEngine.h"
#include "spatial/SpatialRuntime.h"
#include "spatial/Zone.h"
#include "spatial/ZoneAction.h"

using namespace pelomar;

namespace {

constexpr int kCoordinates = 1000;
constexpr int kZones = 10;
constexpr std::int64_t kPSN2 = 5;

class QuietRuntime final : public SpatialRuntime {
public:
    bool networkStarted() const override { return true; }
    bool converting() const override { return true; }
    bool debugLogging() const override { return false; }
    bool isActiveMachine() const override { return true; }
    void sendOSCMessage(std::string_view, std::optional<std::int64_t>, std::optional<double>,
                        std::optional<std::string>) override {}
    double evaluateConversion(Conversion&, const Pose&, RotationScheme, std::int64_t, bool,
                              std::optional<bool>) override {
        return 0;
    }
    std::vector<Input> sACNInputs() override { return {}; }
    std::shared_ptr<NetworkLogicActionDelegate> logicActionDelegate() const override { return nullptr; }
};

// Ten zones side by side along x, each 10 wide, y and z 0...10, each with one action.
std::shared_ptr<Coordinate> coordinateWithZones(int number) {
    auto coordinate = std::make_shared<Coordinate>();
    coordinate->setIdentifier(number + 1);
    const std::string tracker = std::to_string(number);
    for (auto [axis, variable] :
         {std::pair{CoordinateAxis::x, "X"}, std::pair{CoordinateAxis::y, "Y"}, std::pair{CoordinateAxis::z, "Z"}}) {
        coordinate->setAxisSystem(axis, kPSN2);
        coordinate->setAxisIdentifier(axis, tracker);
        coordinate->setAxisVariableIdentifier(axis, variable);
    }
    const std::shared_ptr<Zone> root = coordinate->rootZone();
    // A desk-controlled action the desk has not enabled: every change reads its gate, and
    // nothing is scheduled.
    auto held = std::make_shared<ZoneAction>();
    held->setDeskControl(true);
    for (int z = 0; z < kZones; ++z) {
        auto zone = std::make_shared<Zone>();
        zone->setActions({held});
        for (auto [setter, value] : {std::pair{&Zone::setMaxX, 10.0 * (z + 1)}, std::pair{&Zone::setMinX, 10.0 * z},
                                     std::pair{&Zone::setMaxY, 10.0}, std::pair{&Zone::setMaxZ, 10.0}})
            (void)((*zone).*setter)(value, *root, Dimensions::threeXYZ);
        Zone::ZoneList zones = root->zones();
        zones.push_back(zone);
        root->setZones(std::move(zones));
    }
    root->updateValidity(Dimensions::threeXYZ);
    return coordinate;
}

// Every tracker inside zone `zone` of its coordinate.
std::vector<Input> trackersIn(int zone, int changingPercent, bool moved) {
    std::vector<Input> inputs;
    inputs.reserve(kCoordinates);
    for (int n = 0; n < kCoordinates; ++n) {
        const bool changes = moved && n * 100 < changingPercent * kCoordinates;
        Input input;
        input.identifier = std::to_string(n);
        input.variables = {{"X", 10.0 * (changes ? zone + 3 : zone) + 5}, {"Y", 5}, {"Z", 5}};
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// The coordinates, their zones and the cache, built once per benchmark.
struct Scene {
    dispatch::ManualClock clock;
    dispatch::ManualQueue queue{"com.brenholt.Pelomar.coordinateCacheQueue", clock};
    dispatch::ManualQueue other{"other", clock};
    QuietRuntime runtime;
    Settings show;
    FadeEngine fades{other, other, other, runtime};
    std::shared_ptr<CoordinateCache> cache;

    Scene() {
        for (const auto& system : show.outputSystems())
            if (system->type() == OutputSystemType::osc) system->setEnabled(true);
        std::vector<std::shared_ptr<Coordinate>> coordinates;
        for (int n = 0; n < kCoordinates; ++n) coordinates.push_back(coordinateWithZones(n));
        cache = CoordinateCache::make({queue, other, show, runtime, fades}, coordinates);
    }
};

// Pose building and the zone pass on the cache's queue, as one input-loop pass runs them.
void BM_PosesAndZonePass(benchmark::State& state) {
    const int changingPercent = static_cast<int>(state.range(0));
    Scene scene;
    const std::vector<Input> frames[2] = {trackersIn(6, changingPercent, false), trackersIn(6, changingPercent, true)};
    std::size_t frame = 0;
    for (auto _ : state) {
        scene.queue.sync([&] { scene.cache->buildPoses(InputSystemType::psn2, frames[frame]); });
        frame ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * kCoordinates);
}

}  // namespace

BENCHMARK(BM_PosesAndZonePass)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
