// The quick calibration's update: Update All fits every listed conversion on the window's
// calibration queue. The figure it is held to: 500 three-axis conversions with 27 points
// each within 100 ms in all (BM_UpdateAllFits, per iteration), the corner writes and their
// change lines included. BM_UpdateAllJob is the whole job as the window runs it, the save
// of the 500-conversion show to its working copy included.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "calibration/QuickCalibration.h"
#include "model/Conversion.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "shell/calibration/CalibrationPorts.h"
#include "shell/calibration/QuickCalibrationViewController.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/ShowStore.h"

namespace pelomar {
namespace {

std::vector<std::shared_ptr<Conversion>> calibratedConversions(int count) {
    std::mt19937 random(29);
    std::uniform_real_distribution<double> position(5000, 6000);
    std::uniform_real_distribution<double> level(0, 255);
    std::vector<std::shared_ptr<Conversion>> conversions;
    for (int i = 0; i < count; ++i) {
        auto c = std::make_shared<Conversion>(false);
        c->setDimensions(Dimensions::threeXYZ);
        c->setInputMinX(5000);
        c->setInputMaxX(6000);
        c->setInputMinY(5000);
        c->setInputMaxY(6000);
        c->setInputMinZ(5000);
        c->setInputMaxZ(6000);
        CalibrationPointList points;
        for (int p = 0; p < 27; ++p) {
            auto point = std::make_shared<CalibrationPoint>();
            point->inputX = position(random);
            point->inputY = position(random);
            point->inputZ = position(random);
            point->output = level(random);
            points.push_back(point);
        }
        c->setCalibrationPoints(std::move(points));
        conversions.push_back(c);
    }
    return conversions;
}

void BM_UpdateAllFits(benchmark::State& state) {
    // The change lines go to a real log file, as they do in the program.
    const std::filesystem::path logs = std::filesystem::temp_directory_path() / "pelomar-calibration-bench-logs";
    std::filesystem::create_directories(logs);
    makeLogger(logs);
    const auto conversions = calibratedConversions(static_cast<int>(state.range(0)));
    std::size_t failures = 0;
    for (auto _ : state) {
        for (const auto& c : conversions)
            if (!QuickCalibration::calibrate(*c).ok()) ++failures;
    }
    flushLog();
    makeLogger(std::nullopt);
    std::filesystem::remove_all(logs);
    if (failures) state.SkipWithError("a fit failed");
}
BENCHMARK(BM_UpdateAllFits)->Arg(500)->Unit(benchmark::kMillisecond);

struct SilentView final : QuickCalibrationView {
    void reloadConversions() override {}
    void reloadConversionRow(std::size_t) override {}
    void reloadPoints() override {}
    void removePointRows(const std::vector<std::size_t>&) override {}
    void showButtons(const QuickCalibrationButtons&) override {}
    void showExtents(const std::array<std::string, 6>&) override {}
    void showExtentInvalid(ExtentField) override {}
    void showProgress(ProgressBar, bool, double) override {}
    void setJobRunning(bool) override {}
    void close() override {}
};

struct ConfirmingAlerts final : AlertPanel {
    std::size_t runModal(const Alert&) override { return 0; }
    TextPromptAnswer runModal(const Alert&, const TextField&) override { return {}; }
};

struct NoEngine final : CalibrationEngine {
    int receivedLevel(std::int64_t, std::int64_t, bool) override { return 0; }
    std::optional<std::vector<CalibrationPose>> coordinatePoses() override { return std::nullopt; }
};

void BM_UpdateAllJob(benchmark::State& state) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "pelomar-calibration-bench-show";
    std::filesystem::create_directories(folder);
    Settings show;
    const auto conversions = calibratedConversions(static_cast<int>(state.range(0)));
    show.setConversions(conversions);
    SettingsStorage storage([&folder] { return std::optional<std::filesystem::path>(folder); });
    SettingsShowStore store([&show]() -> Settings& { return show; }, storage);
    dispatch::ManualClock clock;
    dispatch::ManualQueue main("main", clock);
    // Both queues run on this thread: the figure is the job's own work.
    dispatch::ManualQueue calibration(std::string(QuickCalibrationViewController::kQueueLabel), clock);
    SilentView view;
    ConfirmingAlerts alerts;
    NoEngine engine;
    auto controller = std::make_shared<QuickCalibrationViewController>(QuickCalibrationViewController::Services{
        .view = view, .alerts = alerts, .engine = engine, .store = store, .main = main, .calibrationQueue = calibration});
    controller->conversionSelectionChanged(conversions);
    main.drain();
    for (auto _ : state) {
        controller->updateAll();
        while (calibration.drain() + main.drain() > 0) {
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_UpdateAllJob)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pelomar
