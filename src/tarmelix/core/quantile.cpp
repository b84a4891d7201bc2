// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/core/quantile.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "tarmelix/common/nan.hpp"
#include "tarmelix/common/number_text.hpp"

namespace tarmelix::core {
namespace {

// Below this size copying and selecting everything is as fast as anything cleverer.
constexpr std::size_t kSampledSelectionMinimum = 16384;
constexpr std::size_t kSampleSize = 4096;

// The order statistics at `lo` and `lo + 1` in ascending order, NaN after every number. `high`
// is only wanted when interpolating; it is NaN otherwise.
struct Neighbours {
    double low;
    double high;
};

// Neighbours within `numbers`, which holds no NaN and is reordered. Both positions lie inside.
Neighbours select_in(std::span<double> numbers, std::size_t lo, bool want_high) {
    const auto at = numbers.begin() + static_cast<std::ptrdiff_t>(lo);
    std::nth_element(numbers.begin(), at, numbers.end());
    // After selecting position lo, the next order statistic is the smallest value behind it.
    const double high = want_high ? *std::min_element(at + 1, numbers.end()) : kNaN;
    return {*at, high};
}

// Copies the data, moves NaN behind all numbers (where it sorts) and selects.
Neighbours select_by_copy(std::span<const double> data, std::size_t lo, bool want_high) {
    std::vector<double> scratch(data.begin(), data.end());
    const auto numbers_end =
        std::partition(scratch.begin(), scratch.end(), [](double x) { return !std::isnan(x); });
    const auto numbers =
        std::span<double>(scratch).first(static_cast<std::size_t>(numbers_end - scratch.begin()));
    if (lo >= numbers.size()) return {kNaN, kNaN};
    return select_in(numbers, lo, want_high && lo + 1 < numbers.size());
}

// The same result without copying the data. Comparisons on random data mispredict about every
// other branch, so selecting among a million values spends most of its time on mispredictions.
// Instead, two pivots taken from an evenly spaced sample bracket the target positions; one
// branch-free pass counts the NaN and the values below the bracket and gathers the values inside
// it, and the selection runs only on those. Returns nothing when the sample misjudged the
// bracket (or holds too few numbers), and the caller selects by copying.
std::optional<Neighbours> select_by_sampling(std::span<const double> data, std::size_t lo,
                                             bool want_high) {
    const std::size_t n = data.size();
    std::vector<double> sample;
    sample.reserve(kSampleSize);
    for (std::size_t i = 0; i < kSampleSize; ++i) {
        const double x = data[i * n / kSampleSize];
        if (!std::isnan(x)) sample.push_back(x);
    }
    if (sample.size() < kSampleSize / 2) return std::nullopt;
    std::sort(sample.begin(), sample.end());

    // The sample holds numbers in the share m / s, as the data is expected to, so the target's
    // expected rank within it is lo * s / n. The actual rank strays from that by about
    // sqrt(m * p * (1 - p)); four of those, plus a floor for the tails, miss only rarely.
    const std::size_t m = sample.size();
    const std::size_t rank = std::min(lo * kSampleSize / n, m - 1);
    const double p = static_cast<double>(rank) / static_cast<double>(m);
    const auto margin =
        static_cast<std::size_t>(4.0 * std::sqrt(static_cast<double>(m) * p * (1.0 - p))) + 16;
    // Near either end the bracket runs open to infinity: the sample's extremes need not be
    // the data's.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double low_pivot = rank > margin ? sample[rank - margin] : -kInf;
    const double high_pivot = rank + margin < m - 1 ? sample[rank + margin] : kInf;

    // Written for every value, kept only inside the bracket, so only the first few pages of
    // this (uninitialised) buffer are ever touched.
    std::unique_ptr<double[]> inside(new double[n]);
    std::size_t kept = 0;
    std::size_t below = 0;
    std::size_t nans = 0;
    for (double x : data) {
        nans += std::isnan(x);
        below += x < low_pivot;
        inside[kept] = x;
        kept += (x >= low_pivot) & (x <= high_pivot);
    }

    const std::size_t numbers = n - nans;
    if (lo >= numbers) return Neighbours{kNaN, kNaN};
    const bool high_is_number = want_high && lo + 1 < numbers;
    const std::size_t last = high_is_number ? lo + 1 : lo;
    if (below > lo || last >= below + kept) return std::nullopt;
    return select_in(std::span<double>(inside.get(), kept), lo - below, high_is_number);
}

}  // namespace

std::expected<double, MathError> Quantile::compute(std::span<const double> data, double q) {
    if (data.empty()) return std::unexpected(MathError::insufficient_data(1, 0));
    if (!(q >= 0.0 && q <= 1.0)) {  // written this way so NaN is refused as well
        return std::unexpected(
            MathError::invalid_parameter("q must be in [0,1], got " + common::shortest_text(q)));
    }
    const std::size_t n = data.size();
    if (n == 1) return data[0];

    // Only the two neighbouring order statistics are needed, so they are selected (linear
    // time) rather than sorted for.
    const double pos = q * static_cast<double>(n - 1);
    const auto lo = static_cast<std::size_t>(std::floor(pos));
    const auto hi = static_cast<std::size_t>(std::ceil(pos));
    const bool interpolate = lo != hi;

    std::optional<Neighbours> found;
    if (n >= kSampledSelectionMinimum) found = select_by_sampling(data, lo, interpolate);
    if (!found) found = select_by_copy(data, lo, interpolate);
    if (!interpolate) return found->low;
    const double f = pos - static_cast<double>(lo);
    return f * found->high + (1.0 - f) * found->low;
}

}  // namespace tarmelix::core
