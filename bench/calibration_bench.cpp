// The quick calibration's update: Update All fits every listed conversion on the window's
// calibration queue. The figure it is held to: 500 three-axis conversions with 27 points
// each within 100 ms in all (BM_UpdateAllFits, per iteration), the corner writes and their
// change lines included.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "app/General/Log.h"
#include "calibration/QuickCalibration.h"
#include "model/Conversion.h"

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

}  // namespace
}  // namespace pelomar
