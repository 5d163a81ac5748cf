/*
 * Fits least-squares polynomials in one, two or three inputs to sample lists and compares the
 * values they give with known answers or with an empty optional. Samples travel as a flat list,
 * the inputs of one sample side by side, next to a list with one output per sample. The small
 * cases go through a helper that picks the one-call function by input count; the large case fits
 * once, evaluates at many nodes and demands the same results from the one-call function. The
 * reference numbers are constants, so a change to the set of terms or to the node order needs new
 * ones.
 */
#include "calibration/PolynomialFit.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace pelomar {
namespace {

// NaN compares unequal to itself, so the loop has to test for it with std::isnan. It also serves
// as a bad input, both in a sample and at the point of evaluation.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();  // marks "nothing returned"

std::optional<double> fitted(int inputs, const std::vector<double>& in, const std::vector<double>& out,
                             const std::vector<double>& at) {
    switch (inputs) {
        case 1: return polyfit1D(in, out, at.at(0));
        case 2: return polyfit2D(in, out, at.at(0), at.at(1));
        default: return polyfit3D(in, out, at.at(0), at.at(1), at.at(2));
    }
}

TEST(PolynomialFit, EdgeCases) {
    struct Case {
        const char* name;
        int inputs;
        std::vector<double> in;
        std::vector<double> out;
        std::vector<double> at;
        double expected;  // kNone: no value
    };
    // Pairs with the first input running fastest: (0, 10), (5, 10), (10, 10), (0, 20) and so on.
    // The fifth pair is (5, 20), so together with the outputs in nine the expected value there is
    // 5.
    const std::vector<double> grid2D = {0, 10, 5, 10, 10, 10, 0, 20, 5, 20, 10, 20, 0, 30, 5, 30, 10, 30};
    const std::vector<double> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The refusals cover too few samples or distinct inputs, lists whose lengths disagree, and
    // values that are not finite or do not fit a float. Two inputs take nine samples and are
    // refused at eight; three inputs are refused at 26, one below 3 x 3 x 3.
    const Case cases[] = {
        {"the parabola through three samples", 1, {0, 1, 2}, {0, 1, 4}, {3}, 9},
        {"extrapolates without clamping", 1, {0, 1, 2}, {0, 1, 4}, {-10}, 100},
        {"three samples at one input", 1, {5, 5, 5}, {1, 2, 3}, {5}, kNone},
        {"two distinct inputs only", 1, {0, 0, 1}, {1, 2, 3}, {0.5}, kNone},
        {"two samples", 1, {0, 1}, {0, 1}, {0}, kNone},
        {"inputs and outputs of different counts", 1, {0, 1, 2, 3}, {0, 1, 4}, {0}, kNone},
        {"a sample that is not a number", 1, {0, 1, kNone}, {0, 1, 4}, {0}, kNone},
        {"an output that is infinite", 1, {0, 1, 2}, {0, 1, std::numeric_limits<double>::infinity()}, {0}, kNone},
        {"rounded to single precision", 1, {0, 1, 2}, {0.1, 0.1, 0.1}, {1}, 0.10000000149011612},
        {"beyond the range of a float", 1, {0, 1, 2}, {0, 1e300, 0}, {1}, kNone},
        {"a 3 x 3 grid passes through its samples", 2, grid2D, nine, {5, 20}, 5},
        {"the grid's corner", 2, grid2D, nine, {10, 30}, 9},
        {"every second input 1", 2, {0, 1, 1, 1, 2, 1, 3, 1, 4, 1, 5, 1, 6, 1, 7, 1, 8, 1}, nine, {1, 1}, kNone},
        {"every second input 0", 2, {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0}, nine, {1, 0}, kNone},
        {"2n - 1 inputs", 2, std::vector<double>(grid2D.begin(), grid2D.end() - 1), nine, {0, 10}, kNone},
        {"eight samples for two inputs", 2, std::vector<double>(grid2D.begin(), grid2D.end() - 2),
         std::vector<double>(nine.begin(), nine.end() - 1), {0, 10}, kNone},
        {"26 samples for three inputs", 3, std::vector<double>(78, 1), std::vector<double>(26, 1), {1, 1, 1}, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<double> value = fitted(c.inputs, c.in, c.out, c.at);
        if (std::isnan(c.expected)) {
            EXPECT_EQ(value, std::nullopt);
        } else {
            ASSERT_TRUE(value.has_value());
            EXPECT_NEAR(*value, c.expected, 1e-4);
            EXPECT_EQ(*value, static_cast<double>(static_cast<float>(*value))) << "a single-precision value";
        }
    }
    // Exact equality, where the loop allows 1e-4: 0.1 is not a float, and the nearest one widened
    // back to double is 0.10000000149011612.
    EXPECT_EQ(fitted(1, {0, 1, 2}, {0.1, 0.1, 0.1}, {1}), 0.10000000149011612);
}

TEST(PolynomialFit, TheOrderOfTheSamplesChangesOnlyRounding) {
    const std::vector<double> in = {0, 1, 2, 3, 4};
    const std::vector<double> out = {1, 0, 3, 2, 7};
    const std::vector<double> reversedIn(in.rbegin(), in.rend());
    const std::vector<double> reversedOut(out.rbegin(), out.rend());
    // Summing in another order rounds differently, so the two fits agree to 1e-5 rather than bit
    // for bit. These five samples do not lie on one parabola, so the fit has to balance them
    // instead of passing through each.
    EXPECT_NEAR(*polyfit1D(in, out, 2.5), *polyfit1D(reversedIn, reversedOut, 2.5), 1e-5);
}

// Exact rational least-squares solutions, made once with
// tests/calibration/least_squares_reference.py (Python's fractions): the fit must come within
// 1e-3 of them even though the samples lie far from zero, where raw monomials (x² near
// 3.6e7 beside 1) lose the answer.
struct Sample3 {
    double x, y, z, output;
};
// 27 samples for the 27 products of powers 0 to 2 in three inputs, the fewest the fit takes.
constexpr Sample3 kCube[] = {
    {5137.5, 5582.5, 5867.5, 223},
    {5782.0, 5064.5, 5261.0, 256},
    {5507.0, 5779.0, 5460.0, 267},
    {5667.0, 5388.5, 5807.5, 256},
    {5096.0, 5499.5, 5029.0, 195},
    {5399.0, 5443.0, 5622.0, 236},
    {5785.5, 5002.0, 5712.5, 260},
    {5272.5, 5738.5, 5821.0, 242},
    {5605.0, 5967.5, 5104.5, 293},
    {5031.0, 5022.5, 5026.0, 171},
    {5554.0, 5009.0, 5961.5, 240},
    {5702.5, 5221.5, 5992.0, 256},
    {5743.0, 5029.5, 5540.0, 254},
    {5782.0, 5448.0, 5961.5, 272},
    {5566.0, 5238.5, 5353.5, 237},
    {5693.0, 5224.0, 5779.0, 254},
    {5975.0, 5296.5, 5948.5, 280},
    {5426.0, 5857.5, 5938.0, 273},
    {5944.0, 5657.5, 5102.0, 302},
    {5644.0, 5741.0, 5880.5, 279},
    {5123.5, 5760.5, 5340.5, 224},
    {5996.5, 5728.0, 5512.5, 314},
    {5519.5, 5849.5, 5932.0, 281},
    {5194.0, 5310.5, 5290.5, 201},
    {5996.5, 5903.5, 5511.0, 334},
    {5963.0, 5517.0, 5402.5, 296},
    {5873.5, 5035.0, 5491.5, 267},
};
// Indexed by node with the first input fastest, so entry 18 is (5000, 5000, 6000). Its -187.9 lies
// far below the sampled outputs of 171 to 334: the fit extrapolates there and must not be clamped
// to the samples.
constexpr double kCubeNodes[27] = {
    164.876470140, 230.407244905, 243.086114987,
    196.940777009, 220.264893964, 348.460005717,
    353.526457981, 327.191725196, 130.275206548,
    104.749621025, 217.598933922, 276.802739940,
    202.601443546, 248.665246012, 294.873822042,
    168.004686828, 280.534331540, 345.505664538,
    -187.901012489, 224.910981916, 188.541648891,
    199.210998423, 234.469612665, 316.859565846,
    190.227317582, 312.706805266, 283.882805790,
};
struct Sample1 {
    double x, output;
};
constexpr Sample1 kLine[] = {
    {5761.5, 130},
    {5424.0, 114},
    {5177.0, 102},
    {5561.5, 121},
    {5755.5, 129},
    {5088.5, 102},
    {5679.5, 126},
};
constexpr double kLineNodes[3] = {97.609947576, 117.295765261, 142.889857091};
constexpr double kLevels[3] = {5000, 5500, 6000};

TEST(PolynomialFit, MatchesTheExactLeastSquaresFarFromZero) {
    std::vector<double> in;
    std::vector<double> out;
    for (const Sample3& s : kCube) {
        in.insert(in.end(), {s.x, s.y, s.z});
        out.push_back(s.output);
    }
    const std::optional<PolynomialFit> fit = PolynomialFit::fit(3, in, out);
    ASSERT_TRUE(fit.has_value());
    for (int node = 0; node < 27; ++node) {
        SCOPED_TRACE(node);
        // The levels are the base-3 digits of the node: 14 gives 14 % 3 = 2, 14 / 3 % 3 = 1 and 14
        // / 9 = 1, so the point is (6000, 5500, 5500).
        const double a = kLevels[node % 3];
        const double b = kLevels[node / 3 % 3];
        const double c = kLevels[node / 9];
        const std::array<double, 3> at = {a, b, c};
        const std::optional<double> once = fit->evaluate(at);
        ASSERT_TRUE(once.has_value());
        EXPECT_NEAR(*once, kCubeNodes[node], 1e-3);
        EXPECT_EQ(once, polyfit3D(in, out, a, b, c)) << "fitting once gives what a fit per node gives";
    }

    std::vector<double> lineIn;
    std::vector<double> lineOut;
    for (const Sample1& s : kLine) {
        lineIn.push_back(s.x);
        lineOut.push_back(s.output);
    }
    for (int node = 0; node < 3; ++node) {
        const std::optional<double> value = polyfit1D(lineIn, lineOut, kLevels[node]);
        ASSERT_TRUE(value.has_value());
        EXPECT_NEAR(*value, kLineNodes[node], 1e-3) << "more samples than terms: a true least-squares fit";
    }
}

TEST(PolynomialFit, AFitEvaluatesOnlyAtItsOwnNumberOfInputs) {
    const std::optional<PolynomialFit> fit = PolynomialFit::fit(1, std::vector<double>{0, 1, 2}, std::vector<double>{0, 1, 4});
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->inputCount(), 1);
    EXPECT_EQ(fit->evaluate(std::vector<double>{1, 2}), std::nullopt);
    EXPECT_EQ(fit->evaluate(std::vector<double>{kNone}), std::nullopt);
    // 81 is 3 to the fourth and 324 is 81 x 4, so the two lists agree in length and there is a
    // sample for each of the 81 terms; four inputs still give no fit.
    EXPECT_EQ(PolynomialFit::fit(4, std::vector<double>(324, 1), std::vector<double>(81, 1)), std::nullopt);
}

}  // namespace
}  // namespace pelomar
