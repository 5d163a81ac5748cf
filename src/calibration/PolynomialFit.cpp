#include "calibration/PolynomialFit.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

namespace pelomar {
namespace {

std::size_t termCount(int inputCount) {
    std::size_t count = 1;
    for (int i = 0; i < inputCount; ++i) count *= 3;
    return count;
}

// Term k takes input i to the power ⌊k / 3^i⌋ mod 3.
double termValue(std::size_t term, int inputCount, const std::array<std::array<double, 3>, 3>& powers) {
    double value = 1;
    for (int i = 0; i < inputCount; ++i) {
        value *= powers[static_cast<std::size_t>(i)][term % 3];
        term /= 3;
    }
    return value;
}

std::array<double, 3> powersOf(double t) { return {1.0, t, t * t}; }

// At or beyond this magnitude a double rounds to an infinite float (FLT_MAX plus half a unit
// in the last place).
constexpr double kFloatOverflow = 0x1.ffffffp127;

// Samples whose answer would only be rounding noise are treated as singular: exactly
// degenerate sets leave pivots around 1e-16 of the largest, while any set that determines
// every term leaves pivots far above this once the inputs span [-1, 1].
constexpr double kRankThreshold = 1e-12;

}  // namespace

std::optional<PolynomialFit> PolynomialFit::fit(int inputCount, std::span<const double> inputs,
                                                std::span<const double> outputs) {
    if (inputCount < 1 || inputCount > kMaximumInputs) return std::nullopt;
    const auto n = outputs.size();
    const auto width = static_cast<std::size_t>(inputCount);
    const std::size_t m = termCount(inputCount);
    if (inputs.size() != n * width || n < m) return std::nullopt;
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!std::all_of(inputs.begin(), inputs.end(), finite) || !std::all_of(outputs.begin(), outputs.end(), finite))
        return std::nullopt;

    PolynomialFit result;
    result.inputCount_ = inputCount;
    result.termCount_ = m;
    for (std::size_t i = 0; i < width; ++i) {
        double low = inputs[i];
        double high = inputs[i];
        for (std::size_t s = 0; s < n; ++s) {
            low = std::min(low, inputs[s * width + i]);
            high = std::max(high, inputs[s * width + i]);
        }
        // Every sample at one value of an input leaves its linear and square terms
        // indistinguishable from the constant.
        if (!(high > low)) return std::nullopt;
        result.centre_[i] = low + (high - low) * 0.5;
        result.halfWidth_[i] = (high - low) * 0.5;
    }

    const auto rows = static_cast<Eigen::Index>(n);
    const auto columns = static_cast<Eigen::Index>(m);
    Eigen::MatrixXd design(rows, columns);
    Eigen::VectorXd values(rows);
    for (std::size_t s = 0; s < n; ++s) {
        std::array<std::array<double, 3>, 3> powers{};
        for (std::size_t i = 0; i < width; ++i)
            powers[i] = powersOf((inputs[s * width + i] - result.centre_[i]) / result.halfWidth_[i]);
        for (std::size_t k = 0; k < m; ++k)
            design(static_cast<Eigen::Index>(s), static_cast<Eigen::Index>(k)) = termValue(k, inputCount, powers);
        values(static_cast<Eigen::Index>(s)) = outputs[s];
    }

    // Householder QR with column pivoting solves the least-squares problem without forming
    // the normal equations (which would square the condition number) and reveals the rank.
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(design);
    qr.setThreshold(kRankThreshold);
    if (qr.rank() < columns) return std::nullopt;
    const Eigen::VectorXd coefficients = qr.solve(values);
    for (std::size_t k = 0; k < m; ++k) {
        result.coefficients_[k] = coefficients(static_cast<Eigen::Index>(k));
        if (!std::isfinite(result.coefficients_[k])) return std::nullopt;
    }
    return result;
}

std::optional<double> PolynomialFit::evaluate(std::span<const double> position) const {
    if (position.size() != static_cast<std::size_t>(inputCount_)) return std::nullopt;
    std::array<std::array<double, 3>, 3> powers{};
    for (std::size_t i = 0; i < position.size(); ++i) powers[i] = powersOf((position[i] - centre_[i]) / halfWidth_[i]);
    double value = 0;
    for (std::size_t k = 0; k < termCount_; ++k) value += coefficients_[k] * termValue(k, inputCount_, powers);
    if (!std::isfinite(value) || std::abs(value) >= kFloatOverflow) return std::nullopt;
    return static_cast<double>(static_cast<float>(value));
}

namespace {

std::optional<double> fitAndEvaluate(int inputCount, std::span<const double> inputs, std::span<const double> outputs,
                                     std::span<const double> position) {
    const std::optional<PolynomialFit> fitted = PolynomialFit::fit(inputCount, inputs, outputs);
    if (!fitted) return std::nullopt;
    return fitted->evaluate(position);
}

}  // namespace

std::optional<double> polyfit1D(std::span<const double> inputs, std::span<const double> outputs, double a) {
    const double position[] = {a};
    return fitAndEvaluate(1, inputs, outputs, position);
}

std::optional<double> polyfit2D(std::span<const double> inputs, std::span<const double> outputs, double a, double b) {
    const double position[] = {a, b};
    return fitAndEvaluate(2, inputs, outputs, position);
}

std::optional<double> polyfit3D(std::span<const double> inputs, std::span<const double> outputs, double a, double b,
                                double c) {
    const double position[] = {a, b, c};
    return fitAndEvaluate(3, inputs, outputs, position);
}

}  // namespace pelomar
