#pragma once

#include <cmath>
#include <span>

namespace pelomar {

// The interpolating polynomial through (nodes[i], values[i]) at x, summed term by term in
// node order. A term whose denominator is zero or not finite (coinciding nodes), or whose
// numerator is not finite, replaces the sum so far by its value instead of adding to it.
// No nodes give 0; `values` holds at least as many entries as `nodes`. Inline: the grid
// evaluators call it with three nodes up to 13 times per evaluation.
inline double lagrange(std::span<const double> nodes, std::span<const double> values, double x) {
    const std::size_t n = nodes.size();
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double numerator = 1;
        double denominator = 1;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            numerator *= x - nodes[j];
            denominator *= nodes[i] - nodes[j];
        }
        if (std::isfinite(denominator) && denominator != 0 && std::isfinite(numerator))
            sum = sum + (numerator / denominator) * values[i];
        else
            sum = values[i];
    }
    return sum;
}

// The denominator of each of lagrange()'s terms into `out` (as many as `nodes`), formed as
// lagrange() forms them: they depend on the nodes alone, so a curve evaluated again and
// again needs them once.
inline void lagrangeDenominators(std::span<const double> nodes, std::span<double> out) {
    const std::size_t n = nodes.size();
    for (std::size_t i = 0; i < n; ++i) {
        double denominator = 1;
        for (std::size_t j = 0; j < i; ++j) denominator *= nodes[i] - nodes[j];
        for (std::size_t j = i + 1; j < n; ++j) denominator *= nodes[i] - nodes[j];
        out[i] = denominator;
    }
}

// lagrange() with its denominators given: the same sum, bit for bit.
inline double lagrange(std::span<const double> nodes, std::span<const double> values,
                       std::span<const double> denominators, double x) {
    const std::size_t n = nodes.size();
    auto add = [&](double sum, std::size_t i, double numerator) {
        const double denominator = denominators[i];
        if (std::isfinite(denominator) && denominator != 0 && std::isfinite(numerator))
            return sum + (numerator / denominator) * values[i];
        return values[i];
    };
    double sum = 0;
    constexpr std::size_t kShort = 16;
    if (n > kShort) {
        for (std::size_t i = 0; i < n; ++i) {
            double numerator = 1;
            for (std::size_t j = 0; j < i; ++j) numerator *= x - nodes[j];
            for (std::size_t j = i + 1; j < n; ++j) numerator *= x - nodes[j];
            sum = add(sum, i, numerator);
        }
        return sum;
    }
    // The same products in the same order: each differences once, and the leading part of
    // every numerator (the factors before its own node) carried over from the last one.
    double differences[kShort];
    for (std::size_t j = 0; j < n; ++j) differences[j] = x - nodes[j];
    double leading = 1;
    for (std::size_t i = 0; i < n; ++i) {
        double numerator = leading;
        for (std::size_t j = i + 1; j < n; ++j) numerator *= differences[j];
        leading *= differences[i];
        sum = add(sum, i, numerator);
    }
    return sum;
}

}  // namespace pelomar
