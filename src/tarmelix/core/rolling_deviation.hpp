#pragma once

// The rolling sample standard deviation as a visit of every full window, for the functions
// that turn it into something else on the fly (the series itself, Bollinger bands) without a
// buffer of deviations in between.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tarmelix/core/sliding_window.hpp"

namespace tarmelix::core::detail {

// Sum and sum of squares of the values minus a shift. Both pieces merged into a window share
// the shift, the value at their common block boundary, which lies inside every window that
// uses it: the shifted values are then of the size of the window's spread, not of its level,
// so the variance (squares - sum^2 / n) loses nothing to cancellation even for prices far
// from zero (1e9 + noise of 1e-3), and a NaN or infinite shift only touches windows that hold
// it anyway. Nothing is subtracted when the window slides.
struct ShiftedMoments {
    double shift = 0.0;
    double sum = 0.0;
    double squares = 0.0;

    void push_back(double x) {
        const double y = x - shift;
        sum += y;
        squares += y * y;
    }
    void push_front(double x) { push_back(x); }
    static ShiftedMoments merged(const ShiftedMoments& older, const ShiftedMoments& newer) {
        return {older.shift, older.sum + newer.sum, older.squares + newer.squares};
    }
};

// Calls emit(i, deviation) for every position i that ends a full window, in order; nothing
// for a window of 1 (no deviation) or longer than the series. `window` must be > 0.
template <class Emit>
void for_each_rolling_deviation(std::span<const double> values, std::uint64_t window, Emit emit) {
    // The window may be anywhere up to 2^64 - 1: nothing may be sized by it before this test.
    if (window == 1 || values.size() < window) return;
    const double inverse_count = 1.0 / static_cast<double>(window);
    const double inverse_denominator = 1.0 / static_cast<double>(window - 1);
    // The shift of the pieces merged at block boundary b: the value there (the last value for
    // the suffixes of the final block, which nobody merges).
    auto piece = [&](std::size_t b) {
        return ShiftedMoments{values[std::min(b, values.size() - 1)]};
    };
    for_each_window<ShiftedMoments>(
        values, window,
        [&](std::size_t i, const ShiftedMoments& w) {
            const double squared = w.squares - w.sum * (w.sum * inverse_count);
            // Rounding can leave a tiny negative sum for a constant window; its deviation is 0.
            emit(i, std::sqrt((squared < 0.0 ? 0.0 : squared) * inverse_denominator));
        },
        piece);
}

}  // namespace tarmelix::core::detail
