#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace pelomar {

// A second-order least-squares polynomial in one, two or three inputs over the
// tensor-product basis: 3, 9 or 27 terms, the first input's exponent changing fastest
// (1, a, a², b, ab, a²b, b², ab², a²b², then the same times c and c²).
//
// Each input is mapped affinely onto [-1, 1] by the range of its samples before fitting,
// and the evaluation position by the same map: the polynomial is the same, but raw
// monomials of coordinates far from zero (5000² beside 1) would make the system too badly
// conditioned to solve in double precision.
class PolynomialFit {
public:
    static constexpr int kMaximumInputs = 3;

    // `inputs` holds `inputCount` values per sample (a₀, b₀, a₁, b₁, ...), `outputs` one per
    // sample. No fit for a size mismatch, fewer samples than terms, a value that is not
    // finite, an input whose samples all share one value, or samples that do not determine
    // every term (the system is singular).
    static std::optional<PolynomialFit> fit(int inputCount, std::span<const double> inputs,
                                            std::span<const double> outputs);

    int inputCount() const { return inputCount_; }

    // The fitted value at `position` (inputCount values), rounded to single precision;
    // outside the samples' range it extrapolates. None when it is not finite or does not fit
    // in a float, or the position has the wrong size.
    std::optional<double> evaluate(std::span<const double> position) const;

private:
    static constexpr std::size_t kMaximumTerms = 27;

    int inputCount_ = 0;
    std::size_t termCount_ = 0;
    std::array<double, kMaximumInputs> centre_{};
    std::array<double, kMaximumInputs> halfWidth_{};
    std::array<double, kMaximumTerms> coefficients_{};
};

// One fit and one evaluation, for the callers that need a single value: the samples must
// number at least 3, 9 or 27, with exactly 1, 2 or 3 inputs each.
std::optional<double> polyfit1D(std::span<const double> inputs, std::span<const double> outputs, double a);
std::optional<double> polyfit2D(std::span<const double> inputs, std::span<const double> outputs, double a, double b);
std::optional<double> polyfit3D(std::span<const double> inputs, std::span<const double> outputs, double a, double b,
                                double c);

}  // namespace pelomar
