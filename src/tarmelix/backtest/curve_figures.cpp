#include "tarmelix/backtest/curve_figures.hpp"

#include <cmath>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Both functions compute the same figures the same way, one curve or two at a time:
//
// - The returns r_t = (e[t+1] - e[t]) / e[t] are summed in order, and again, once their mean is
//   known, as squared deviations (two passes, so the variance does not lose digits to
//   cancellation); the returns are kept between the passes, the division being the costly part.
// - The drawdown: the fall of a point below a peak p > 0, (p - point) / p, only grows as the
//   point falls (rounding keeps both steps monotone), so while a peak stands only its lowest
//   point needs the division: a peak's fall is taken when a new high (or the first number
//   after NaNs) closes it, one division per peak instead of one per point, and the same
//   figure. (The two-curve pass records the closed peaks and divides at the end, so that the
//   lanes need no branch.) Below a peak of zero or less no fall counts; a point equal to the
//   peak may stand as its lowest, as its fall (zero or NaN) never counts. A point above the
//   previous peak ends a run below it; one equal to it does not.

namespace tarmelix::backtest {

namespace {

constexpr double kNone = std::numeric_limits<double>::infinity();  // no point below the peak

struct Peak {
    double peak;
    double lowest;  // the lowest point that stood below it, or kNone
};

// The smaller of a point and the lowest so far, where a NaN point changes nothing.
double lower(double point, double lowest) { return point < lowest ? point : lowest; }

// The deepest fall so far, given a closed peak.
void take_fall(double& deepest, const Peak& p) {
    if (p.lowest < kNone) {
        const double fall = (p.peak - p.lowest) / p.peak;
        if (fall > deepest) deepest = fall;  // NaN falls never count
    }
}

double deepest_fall(std::span<const Peak> peaks) {
    double deepest = 0.0;
    for (const Peak& p : peaks) take_fall(deepest, p);
    return deepest;
}

// The figures the first pass gives.
CurveFigures with_mean(std::size_t returns, double sum, std::size_t negative_count) {
    CurveFigures f;
    f.mean = sum / static_cast<double>(returns);
    f.negative_count = negative_count;
    return f;
}

double negative_mean_of(double negative_sum, std::size_t negative_count) {
    return negative_count ? negative_sum / static_cast<double>(negative_count) : 0.0;
}

void set_variances(CurveFigures& f, std::size_t returns, double squares, double negative_squares) {
    f.variance = squares / static_cast<double>(returns);
    if (f.negative_count)
        f.negative_variance = negative_squares / static_cast<double>(f.negative_count);
}

}  // namespace

CurveFigures curve_figures(std::span<const double> equity) {
    const std::size_t count = equity.size() - 1;
    std::vector<double> returns(count);
    double deepest = 0.0;

    double sum = 0.0;
    double negative_sum = 0.0;
    std::size_t negative_count = 0;
    double peak = equity[0];
    double lowest = kNone;
    std::uint64_t below = 0;
    std::uint64_t longest = 0;
    for (std::size_t t = 0; t < count; ++t) {
        const double point = equity[t + 1];
        const double r = (point - equity[t]) / equity[t];
        returns[t] = r;
        sum += r;
        if (r < 0.0) {
            negative_sum += r;
            ++negative_count;
        }
        if (!(point <= peak) && !std::isnan(point)) {
            take_fall(deepest, {peak, lowest});
            peak = point;
            lowest = kNone;
            below = 0;
        } else {
            lowest = lower(point, lowest);
            below += point < peak;
        }
        if (below > longest) longest = below;
    }
    take_fall(deepest, {peak, lowest});

    CurveFigures f = with_mean(count, sum, negative_count);
    const double negative_mean = negative_mean_of(negative_sum, negative_count);
    double squares = 0.0;
    double negative_squares = 0.0;
    for (double r : returns) {
        squares += (r - f.mean) * (r - f.mean);
        if (r < 0.0) negative_squares += (r - negative_mean) * (r - negative_mean);
    }
    set_variances(f, count, squares, negative_squares);
    f.deepest_drawdown = deepest;
    f.longest_drawdown = longest;
    return f;
}

#if defined(__SSE2__)

// The two curves in the two lanes of SSE2 registers: every step is the one-curve function's,
// lane by lane, without branches (which the market's ups and downs would mispredict), and the
// two chains of additions advance together.
std::array<CurveFigures, 2> curve_figures(std::span<const double> first,
                                          std::span<const double> second) {
    const std::size_t count = first.size() - 1;
    std::vector<double> returns(2 * count);  // interleaved: (first, second) per bar
    std::vector<Peak> peaks[2] = {std::vector<Peak>(count + 1), std::vector<Peak>(count + 1)};
    std::size_t closed[2] = {0, 0};

    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d none = _mm_set1_pd(kNone);
    __m128d sum = zero, negative_sum = zero, negative_count = zero;
    __m128d previous = _mm_set_pd(second[0], first[0]);
    __m128d peak = previous;
    __m128d lowest = none;
    __m128d below = zero, longest = zero;  // counts, exact as doubles
    for (std::size_t t = 0; t < count; ++t) {
        const __m128d point = _mm_set_pd(second[t + 1], first[t + 1]);
        const __m128d r = _mm_div_pd(_mm_sub_pd(point, previous), previous);
        previous = point;
        _mm_storeu_pd(&returns[2 * t], r);
        sum = _mm_add_pd(sum, r);
        const __m128d negative = _mm_cmplt_pd(r, zero);
        negative_sum = _mm_add_pd(negative_sum, _mm_and_pd(negative, r));
        negative_count = _mm_add_pd(negative_count, _mm_and_pd(negative, one));

        // The peak is never NaN here (the first points are numbers), so a new high is a point
        // above it, and the larger of the two keeps the peak when the point is NaN.
        const __m128d up = _mm_cmpgt_pd(point, peak);
        const __m128d down = _mm_cmplt_pd(point, peak);
        const int ups = _mm_movemask_pd(up);
        _mm_storeu_pd(&peaks[0][closed[0]].peak, _mm_unpacklo_pd(peak, lowest));
        _mm_storeu_pd(&peaks[1][closed[1]].peak, _mm_unpackhi_pd(peak, lowest));
        closed[0] += ups & 1;
        closed[1] += ups >> 1;
        const __m128d lowered = _mm_min_pd(point, lowest);  // point < lowest ? point : lowest
        lowest = _mm_or_pd(_mm_and_pd(up, none), _mm_andnot_pd(up, lowered));
        peak = _mm_max_pd(point, peak);  // point > peak ? point : peak
        below = _mm_andnot_pd(up, _mm_add_pd(below, _mm_and_pd(down, one)));
        longest = _mm_max_pd(below, longest);
    }

    alignas(16) double lanes[2];
    auto lane = [&](__m128d v, int i) {
        _mm_store_pd(lanes, v);
        return lanes[i];
    };
    std::array<CurveFigures, 2> result;
    for (int i = 0; i < 2; ++i) {
        peaks[i][closed[i]++] = {lane(peak, i), lane(lowest, i)};
        const auto negatives = static_cast<std::size_t>(lane(negative_count, i));
        result[i] = with_mean(count, lane(sum, i), negatives);
        result[i].deepest_drawdown = deepest_fall(std::span(peaks[i]).first(closed[i]));
        result[i].longest_drawdown = static_cast<std::uint64_t>(lane(longest, i));
    }

    const __m128d mean = _mm_set_pd(result[1].mean, result[0].mean);
    const __m128d negative_mean =
        _mm_set_pd(negative_mean_of(lane(negative_sum, 1), result[1].negative_count),
                   negative_mean_of(lane(negative_sum, 0), result[0].negative_count));
    __m128d squares = zero, negative_squares = zero;
    for (std::size_t t = 0; t < count; ++t) {
        const __m128d r = _mm_loadu_pd(&returns[2 * t]);
        const __m128d deviation = _mm_sub_pd(r, mean);
        squares = _mm_add_pd(squares, _mm_mul_pd(deviation, deviation));
        const __m128d negative_deviation = _mm_sub_pd(r, negative_mean);
        negative_squares = _mm_add_pd(
            negative_squares,
            _mm_and_pd(_mm_cmplt_pd(r, zero), _mm_mul_pd(negative_deviation, negative_deviation)));
    }
    for (int i = 0; i < 2; ++i)
        set_variances(result[i], count, lane(squares, i), lane(negative_squares, i));
    return result;
}

#else

std::array<CurveFigures, 2> curve_figures(std::span<const double> first,
                                          std::span<const double> second) {
    return {curve_figures(first), curve_figures(second)};
}

#endif

}  // namespace tarmelix::backtest
