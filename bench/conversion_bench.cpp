// Conversion evaluation and the pan/tilt solve. The output loop evaluates every affected
// conversion every 5 ms; the figure later work is held to is 10,000 mixed conversions
// within 1 ms on one core (BM_EvaluateMixedConversions, per pass).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "model/Conversion.h"
#include "model/Conversion3D.h"

namespace pelomar {
namespace {

std::shared_ptr<Conversion> arrayConversion(Dimensions dimensions, bool linear) {
    auto c = std::make_shared<Conversion>(false);
    c->setDimensions(dimensions);
    c->setLinear(linear);
    for (int i = 0; i < Conversion::kOutputCornerCount; ++i) c->setOutputCorner(i, i * 100.0);
    return c;
}

std::shared_ptr<Conversion> mapConversion(bool linear, int points) {
    auto c = std::make_shared<Conversion>(false);
    c->setConversionType(ConversionType::map);
    c->setLinear(linear);
    MapPointList list;
    for (int i = 0; i < points; ++i) list.push_back(std::make_shared<MapPoint>(i * 1000.0 / points, 0, 0, i * i));
    c->setMapPoints(std::move(list));
    return c;
}

std::shared_ptr<Conversion> aimedConversion(ConversionType type) {
    auto c = Conversion::make(type, false, 3);
    c->conversion3D()->setSourcePose({0, 0, 8, 10, 5, 30});
    c->conversion3D()->assignShadowConversionIdentifier(Uuid::generate());
    if (type != ConversionType::sourceTargetPanTilt) {
        MapPointList list;
        for (int i = 0; i < 5; ++i) list.push_back(std::make_shared<MapPoint>(i * 3.0, 0, 0, i * 50.0));
        c->setMapPoints(std::move(list));
    }
    return c;
}

// A target that moves a little each call, so nothing is served from a cache.
EvaluationTarget movingTarget(std::int64_t step) {
    const double d = static_cast<double>(step % 1000);
    return {100 + d * 0.7, 200 + d * 0.3, 300 + d * 0.5, 1, 2, 3};
}

void evaluateRepeatedly(benchmark::State& state, Conversion& c) {
    std::int64_t step = 0;
    for (auto _ : state) benchmark::DoNotOptimize(c.evaluate(movingTarget(step++), std::nullopt, std::nullopt));
}

void BM_EvaluateArray1DLinear(benchmark::State& state) { evaluateRepeatedly(state, *arrayConversion(Dimensions::oneX, true)); }
void BM_EvaluateArray1DCurved(benchmark::State& state) { evaluateRepeatedly(state, *arrayConversion(Dimensions::oneX, false)); }
void BM_EvaluateArray2DLinear(benchmark::State& state) { evaluateRepeatedly(state, *arrayConversion(Dimensions::twoXY, true)); }
void BM_EvaluateArray2DCurved(benchmark::State& state) { evaluateRepeatedly(state, *arrayConversion(Dimensions::twoXZ, false)); }
void BM_EvaluateArray3D(benchmark::State& state) { evaluateRepeatedly(state, *arrayConversion(Dimensions::threeXYZ, false)); }
void BM_EvaluateMapLinear(benchmark::State& state) { evaluateRepeatedly(state, *mapConversion(true, 8)); }
void BM_EvaluateMapCurved(benchmark::State& state) { evaluateRepeatedly(state, *mapConversion(false, 8)); }
void BM_EvaluateDistance(benchmark::State& state) {
    evaluateRepeatedly(state, *aimedConversion(ConversionType::sourceTargetDistance));
}
void BM_EvaluatePanTilt(benchmark::State& state) {
    evaluateRepeatedly(state, *aimedConversion(ConversionType::sourceTargetPanTilt));
}
BENCHMARK(BM_EvaluateArray1DLinear);
BENCHMARK(BM_EvaluateArray1DCurved);
BENCHMARK(BM_EvaluateArray2DLinear);
BENCHMARK(BM_EvaluateArray2DCurved);
BENCHMARK(BM_EvaluateArray3D);
BENCHMARK(BM_EvaluateMapLinear);
BENCHMARK(BM_EvaluateMapCurved);
BENCHMARK(BM_EvaluateDistance);
BENCHMARK(BM_EvaluatePanTilt);

// A solve whose target moved: the rotation and the trigonometry run.
void BM_SolvePanTiltCold(benchmark::State& state) {
    Conversion3D aiming(Uuid::generate());
    aiming.setSourcePose({0, 0, 8, 10, 5, 30});
    std::int64_t step = 0;
    for (auto _ : state) {
        const double d = static_cast<double>(step++ % 1000) * 0.01;
        benchmark::DoNotOptimize(aiming.solvePanTilt(std::nullopt, std::nullopt, StagePoint{d, 2, 0}));
    }
}
BENCHMARK(BM_SolvePanTiltCold);

// Nothing moved and no setting changed: the stored result.
void BM_SolvePanTiltCached(benchmark::State& state) {
    Conversion3D aiming(Uuid::generate());
    aiming.setSourcePose({0, 0, 8, 10, 5, 30});
    aiming.solvePanTilt(std::nullopt, std::nullopt, StagePoint{1, 2, 0});
    for (auto _ : state)
        benchmark::DoNotOptimize(aiming.solvePanTilt(std::nullopt, std::nullopt, StagePoint{1, 2, 0}));
}
BENCHMARK(BM_SolvePanTiltCached);

// One pass of the output loop over 10,000 conversions of every kind, each with a moved
// coordinate.
void BM_EvaluateMixedConversions(benchmark::State& state) {
    std::vector<std::shared_ptr<Conversion>> conversions;
    for (int i = 0; i < 10000; ++i) {
        switch (i % 10) {
            case 0: conversions.push_back(arrayConversion(Dimensions::oneX, true)); break;
            case 1: conversions.push_back(arrayConversion(Dimensions::oneY, false)); break;
            case 2: conversions.push_back(arrayConversion(Dimensions::twoXY, true)); break;
            case 3: conversions.push_back(arrayConversion(Dimensions::twoYZ, false)); break;
            case 4: conversions.push_back(arrayConversion(Dimensions::threeXYZ, false)); break;
            case 5: conversions.push_back(mapConversion(true, 8)); break;
            case 6: conversions.push_back(mapConversion(false, 5)); break;
            case 7: conversions.push_back(aimedConversion(ConversionType::sourceTargetDistance)); break;
            default: conversions.push_back(aimedConversion(ConversionType::sourceTargetPanTilt)); break;
        }
    }
    std::int64_t step = 0;
    for (auto _ : state) {
        const EvaluationTarget target = movingTarget(step++);
        for (const std::shared_ptr<Conversion>& c : conversions)
            benchmark::DoNotOptimize(c->evaluate(target, std::nullopt, std::nullopt));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(conversions.size()));
}
BENCHMARK(BM_EvaluateMixedConversions)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelomar
