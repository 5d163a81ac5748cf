// One conversion of each kind evaluated as the output pass evaluates it (its plain shape,
// curve and solver copy, no lock), and the pan/tilt solve. The figure for a whole pass over
// a show's mixed conversions is engine_bench's BM_OutputPass, which runs the pass itself.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionShape.h"
#include "model/Lagrange.h"
#include "model/MapPoint.h"

namespace pelomar {
namespace {

// Times single evaluations of array, map and aimed conversions, and the pan/tilt solve on its own.
// The factories build one conversion per benchmark; evaluateRepeatedly then takes its shape, curve
// and, for an aimed one, solver once before the timing, and evaluates them against a target that
// moves on every iteration. The two solve benchmarks at the end go around that path and call
// solvePanTilt directly, once with a moving target and once with a fixed one, so their figures
// show what the stored result saves.
std::shared_ptr<Conversion> arrayConversion(Dimensions dimensions, bool linear) {
    auto c = std::make_shared<Conversion>(false);
    c->setDimensions(dimensions);
    c->setLinear(linear);
    for (int i = 0; i < Conversion::kOutputCornerCount; ++i) c->setOutputCorner(i, i * 100.0);
    return c;
}

// Only the X input varies between the points, so the curve's nodes are distinct only while
// mapPointAxis picks X for this shape; on Y or Z they would all be 0.
std::shared_ptr<Conversion> mapConversion(bool linear, int points) {
    auto c = std::make_shared<Conversion>(false);
    c->setConversionType(ConversionType::map);
    c->setLinear(linear);
    MapPointList list;
    for (int i = 0; i < points; ++i) list.push_back(std::make_shared<MapPoint>(i * 1000.0 / points, 0, 0, i * i));
    c->setMapPoints(std::move(list));
    return c;
}

// Pan/tilt gets no map points here. The other aimed types get five, at 0, 3, 6, 9 and 12 with
// outputs 0 to 200, for the curve that evaluation receives along with the solver.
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
    // Repeats after 1000 steps, yet neighbouring calls still differ: X runs from 100 to 799.3 at
    // step 999 and drops back to 100 at step 1000.
    const double d = static_cast<double>(step % 1000);
    return {100 + d * 0.7, 200 + d * 0.3, 300 + d * 0.5, 1, 2, 3};
}

// The conversion's curve along its map axis, with its denominators, as the pass keeps it.
struct Curve {
    // Parallel vectors: index i in each belongs to the same map point, in the order of the
    // conversion's list.
    std::vector<double> nodes;
    std::vector<double> values;
    std::vector<double> denominators;
    // Array conversions pass through here too, so mapPoints() must not be null even where the
    // shape has no use for a curve.
    explicit Curve(const Conversion& c) {
        const MapPointAxis axis = mapPointAxis(c.shape());
        for (const auto& point : *c.mapPoints()) {
            const MapPoint::Values v = point->values();
            // An axis that is neither x nor y falls through to Z.
            nodes.push_back(axis == MapPointAxis::x ? v.inputX : axis == MapPointAxis::y ? v.inputY : v.inputZ);
            values.push_back(v.output);
        }
        // Sized before the call so that there is one slot for each node.
        denominators.resize(nodes.size());
        lagrangeDenominators(nodes, denominators);
    }
    MapCurve view() const { return {nodes, values, denominators}; }
};

// The conversion itself is read only before the loops. Callers pass a dereferenced temporary
// pointer, which lives until this call returns.
void evaluateRepeatedly(benchmark::State& state, Conversion& c) {
    const ConversionShape shape = c.shape();
    const Curve curve(c);
    std::int64_t step = 0;
    if (c.conversion3D()) {
        AimingSolver solver;
        // Refreshed once outside the loop, so the figure holds the evaluation alone and not the
        // cost of copying settings into the solver.
        c.conversion3D()->refreshSolver(solver, true);
        for (auto _ : state) {
            const EvaluationTarget t = movingTarget(step++);
            benchmark::DoNotOptimize(aimedValue(solver, shape.type, shape.linear, curve.view(),
                                                StagePoint{t.inputX, t.inputY, t.inputZ}, std::nullopt,
                                                RotationScheme::zyx, nullptr));
        }
        // A benchmark state can be looped over only once per run, so the aimed path has to leave
        // before the second loop.
        return;
    }
    for (auto _ : state) {
        const EvaluationTarget t = movingTarget(step++);
        benchmark::DoNotOptimize(shapeValue(shape, t.inputX, t.inputY, t.inputZ, curve.view()));
    }
}

void BM_EvaluateArray1DLinear(benchmark::State& state) { evaluateRepeatedly(state, *arrayConversion(Dimensions::oneX, true)); }
void BM_EvaluateArray1DCurved(benchmark::State& state) { evaluateRepeatedly(state, *arrayConversion(Dimensions::oneX, false)); }
void BM_EvaluateArray2DLinear(benchmark::State& state) { evaluateRepeatedly(state, *arrayConversion(Dimensions::twoXY, true)); }
void BM_EvaluateArray2DCurved(benchmark::State& state) { evaluateRepeatedly(state, *arrayConversion(Dimensions::twoXZ, false)); }
void BM_EvaluateArray3D(benchmark::State& state) { evaluateRepeatedly(state, *arrayConversion(Dimensions::threeXYZ, false)); }
// Eight points put the nodes 125 apart, from 0 to 875, so the moving X of 100 to 799.3 stays
// between the first and last node.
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
        // X moves by 0.01 a call up to 9.99 and then returns to 0, so no call repeats the target
        // of the one before.
        const double d = static_cast<double>(step++ % 1000) * 0.01;
        benchmark::DoNotOptimize(aiming.solvePanTilt(std::nullopt, std::nullopt, StagePoint{d, 2, 0}));
    }
}
BENCHMARK(BM_SolvePanTiltCold);

// Nothing moved and no setting changed: the stored result.
void BM_SolvePanTiltCached(benchmark::State& state) {
    Conversion3D aiming(Uuid::generate());
    aiming.setSourcePose({0, 0, 8, 10, 5, 30});
    // Solves once before the timing so that the first measured call already finds a stored result.
    // The arguments must stay equal to those in the loop, or that first call would solve afresh.
    aiming.solvePanTilt(std::nullopt, std::nullopt, StagePoint{1, 2, 0});
    for (auto _ : state)
        benchmark::DoNotOptimize(aiming.solvePanTilt(std::nullopt, std::nullopt, StagePoint{1, 2, 0}));
}
BENCHMARK(BM_SolvePanTiltCached);


}  // namespace
}  // namespace pelomar
