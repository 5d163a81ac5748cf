// The coordinate editor's two costs an operator feels. Targets: the table's reload of 1,000
// coordinates under 50 ms (it sorts the list, asks the engine to follow and stores the show);
// one typed commit and its save at 500 coordinates of 10 zones under 30 ms. Both store through
// the real working copy in a scratch folder, as the program does: the saves of one turn of
// the main loop become one, made once the turn's other work is done. The commit's counters
// split its time into the commit itself and that save.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/dispatch/Queue.h"
#include "inputs/types/InputShowClasses.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "shell/coordinate_editor/CoordinateEditorController.h"
#include "shell/coordinate_editor/CoordinateEngine.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/ShowStore.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialRuntime.h"
#include "spatial/SpatialShow.h"
#include "spatial/Zone.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace pelomar;
namespace fs = std::filesystem;

// An engine with networking stopped: every notice is a no-op.
class IdleEngine final : public CoordinateEngine {
public:
    void coordinateAdded(const std::shared_ptr<Coordinate>&) override {}
    void coordinateChanged(const std::shared_ptr<Coordinate>&) override {}
    void coordinateRemoved(const std::shared_ptr<Coordinate>&) override {}
    void zoneRemoved(const std::shared_ptr<Zone>&) override {}
    void offsetChanged(const std::shared_ptr<Coordinate>&, std::string_view) override {}
    void requestOutput(InputSystemType) override {}
    void refreshZones(const std::shared_ptr<Coordinate>&) override {}
    void sortCoordinates() override {}
    void requestFullRefresh() override {}
    ConversionOutputEngine* conversionOutputs() override { return nullptr; }
    void setCoordinateDelegate(std::weak_ptr<NetworkCoordinateDelegate>) override {}
    bool networkStarted() override { return false; }
    void sendOSCMessage(std::string_view, std::optional<double>, std::optional<std::string>) override {}
    DeskUniverseRegistry& deskUniverses() override { return registry; }

private:
    class NoRegistry final : public DeskUniverseRegistry {
    public:
        void addReceiveUniverse(std::uint16_t) override {}
        void removeReceiveUniverse(std::uint16_t) override {}
        void requestAllLevels(std::uint16_t) override {}
    } registry;
};

class NoAlerts final : public AlertPanel {
public:
    std::size_t runModal(const Alert&) override { return 1; }
    TextPromptAnswer runModal(const Alert&, const TextField&) override { return {1, {}}; }
};

// A show of `count` coordinates bound to PosiStageNet 2 on x, y and z, each with `zones`
// top-level zones side by side, and the editor on it storing to a scratch working copy.
struct EditorAtScale {
    EditorAtScale(std::size_t count, std::size_t zones) {
        addInputShowClasses();
        addSpatialShowClasses();
        std::vector<std::shared_ptr<Coordinate>> coordinates;
        for (std::size_t i = 0; i < count; ++i) {
            auto coordinate = std::make_shared<Coordinate>();
            coordinate->setIdentifier(static_cast<std::int64_t>(i + 1));
            coordinate->setOrder(static_cast<std::int64_t>(count - i));  // the reload sorts them
            for (CoordinateAxis axis : {CoordinateAxis::x, CoordinateAxis::y, CoordinateAxis::z}) {
                coordinate->setAxisSystem(axis, static_cast<std::int64_t>(InputSystemType::psn2));
                coordinate->setAxisIdentifier(axis, std::to_string(i + 1));
            }
            const auto root = coordinate->rootZone();
            for (std::size_t z = 0; z < zones; ++z) {
                auto zone = Zone::make(root, 0, true, Dimensions::threeXYZ);
                (void)zone->setMinX(static_cast<double>(z) * 2, *root, Dimensions::threeXYZ);
                (void)zone->setMaxX(static_cast<double>(z) * 2 + 1, *root, Dimensions::threeXYZ);
            }
            coordinates.push_back(std::move(coordinate));
        }
        setShowCoordinates(show, coordinates);
        editor = CoordinateEditorController::make({.show = [this]() -> Settings& { return show; },
                                                   .store = store,
                                                   .engine = engine,
                                                   .alerts = alerts,
                                                   .main = main});
        editor->reload();
        main.drain();
    }

    test::TemporaryFolder folder;
    SettingsStorage storage{[path = folder.path()] { return std::optional<fs::path>(path); }};
    Settings show;
    SettingsShowStore working{[this]() -> Settings& { return show; }, storage};
    dispatch::ManualQueue main{"main"};
    CoalescingShowStore store{working, main};
    IdleEngine engine;
    NoAlerts alerts;
    std::shared_ptr<CoordinateEditorController> editor;
};

void BM_ReloadOf1000Coordinates(benchmark::State& state) {
    EditorAtScale scale(1000, 0);
    for (auto _ : state) {
        scale.editor->reload();
        scale.main.drain();
    }
}
BENCHMARK(BM_ReloadOf1000Coordinates)->Unit(benchmark::kMillisecond);

void BM_CommitAndSaveAt500CoordinatesOf10Zones(benchmark::State& state) {
    EditorAtScale scale(500, 10);
    scale.editor->selectRows({250});
    double offset = 0;
    std::chrono::duration<double, std::milli> commit{0};
    std::chrono::duration<double, std::milli> save{0};
    for (auto _ : state) {
        offset += 0.5;
        const auto start = std::chrono::steady_clock::now();
        scale.editor->commitText(250, CoordinateColumn::xOffset, std::to_string(offset));
        const auto committed = std::chrono::steady_clock::now();
        scale.main.drain();
        commit += committed - start;
        save += std::chrono::steady_clock::now() - committed;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["commit_ms"] = commit.count() / runs;
    state.counters["save_ms"] = save.count() / runs;
}
BENCHMARK(BM_CommitAndSaveAt500CoordinatesOf10Zones)->Unit(benchmark::kMillisecond);

}  // namespace
