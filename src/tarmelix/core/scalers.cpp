/*
 * Learns per-column statistics from a row-major Matrix and rewrites matrices with them. Each fit
 * gathers its statistics in row passes into local vectors and moves them into the members only at
 * the end. Each transform takes the matrix by value, checks it with check_fitted, rewrites every
 * cell in place and returns it. A successful fit must come before transform, and each
 * fit_transform runs both in that order.
 */
#include "tarmelix/core/scalers.hpp"

#include <cmath>
#include <limits>

#include "tarmelix/core/numeric.hpp"

namespace tarmelix::core {
namespace {

// The fitted flag is checked before the column count, and the row count is never checked, so a
// matrix of any height passes.
std::expected<void, PreprocessingError> check_fitted(bool fitted, std::size_t n_features,
                                                     const Matrix& data) {
    if (!fitted) return std::unexpected(PreprocessingError::not_fitted());
    if (data.cols != n_features)
        return std::unexpected(PreprocessingError::dimension_mismatch(n_features, data.cols));
    return {};
}

}  // namespace

// The statistics are gathered row by row (all columns at once) because the matrix is stored
// row-major; every column still sees its values in row order, as a column pass would.
std::expected<void, PreprocessingError> MinMaxScaler::fit(const Matrix& data) {
    // Refused before any member is touched, so an earlier fit stays usable.
    if (data.rows == 0 || data.cols == 0) return std::unexpected(PreprocessingError::empty_data());
    const std::size_t c = data.cols;
    // A column of only NaN keeps +inf and -inf (comparisons with NaN are false).
    std::vector<double> lo(c, std::numeric_limits<double>::infinity());
    std::vector<double> hi(c, -std::numeric_limits<double>::infinity());
    for (std::size_t r = 0; r < data.rows; ++r) {
        // Row r starts at r * c in the row-major values.
        const double* row = data.values.data() + r * c;
        for (std::size_t j = 0; j < c; ++j) {
            if (row[j] < lo[j]) lo[j] = row[j];
            if (row[j] > hi[j]) hi[j] = row[j];
        }
    }
    std::vector<double> range(c);
    for (std::size_t j = 0; j < c; ++j) range[j] = hi[j] - lo[j];
    // The members are replaced only once every statistic is computed.
    min_ = std::move(lo);
    max_ = std::move(hi);
    range_ = std::move(range);
    n_features_ = c;
    fitted_ = true;
    return {};
}

std::expected<Matrix, PreprocessingError> MinMaxScaler::transform(Matrix data) const {
    if (auto ok = check_fitted(fitted_, n_features_, data); !ok) return std::unexpected(ok.error());
    const auto [lo, hi] = feature_range_;
    // With feature_range (0, 1) and a column fitted to min 10 and max 20, a value of 15 maps to
    // (15 - 10) / 10 * 1 + 0 = 0.5, and 25 maps to 1.5.
    const double span = hi - lo;
    const double middle = (lo + hi) * 0.5;
    const std::size_t c = data.cols;
    for (std::size_t r = 0; r < data.rows; ++r) {
        double* row = data.values.data() + r * c;
        for (std::size_t j = 0; j < c; ++j) {
            // A constant column maps to the middle of the target interval.
            row[j] =
                counts_as_zero(range_[j]) ? middle : (row[j] - min_[j]) / range_[j] * span + lo;
        }
    }
    return data;
}

std::expected<Matrix, PreprocessingError> MinMaxScaler::fit_transform(Matrix data) {
    // fit reads the matrix through a const reference before it is moved into transform, so this
    // order is required.
    if (auto ok = fit(data); !ok) return std::unexpected(ok.error());
    return transform(std::move(data));
}

std::expected<void, PreprocessingError> StandardScaler::fit(const Matrix& data) {
    if (data.rows == 0 || data.cols == 0) return std::unexpected(PreprocessingError::empty_data());
    const std::size_t c = data.cols;
    const double n = static_cast<double>(data.rows);
    std::vector<double> mean(c, 0.0);
    for (std::size_t r = 0; r < data.rows; ++r) {
        const double* row = data.values.data() + r * c;
        for (std::size_t j = 0; j < c; ++j) mean[j] += row[j];
    }
    for (double& m : mean) m /= n;
    std::vector<double> ss(c, 0.0);
    for (std::size_t r = 0; r < data.rows; ++r) {
        const double* row = data.values.data() + r * c;
        for (std::size_t j = 0; j < c; ++j) ss[j] += (row[j] - mean[j]) * (row[j] - mean[j]);
    }
    // With one row and the sample denominator the variance is 0 / 0: NaN, kept as is.
    const double denominator = sample_ ? n - 1.0 : n;
    std::vector<double> deviation(c);
    for (std::size_t j = 0; j < c; ++j) {
        const double sd = std::sqrt(ss[j] / denominator);
        // A near-zero deviation becomes 1, so the column is only centred. A NaN deviation does not
        // count as zero and stays NaN.
        deviation[j] = counts_as_zero(sd) ? 1.0 : sd;
    }
    mean_ = std::move(mean);
    std_ = std::move(deviation);
    n_features_ = c;
    fitted_ = true;
    return {};
}

std::expected<Matrix, PreprocessingError> StandardScaler::transform(Matrix data) const {
    if (auto ok = check_fitted(fitted_, n_features_, data); !ok) return std::unexpected(ok.error());
    const std::size_t c = data.cols;
    for (std::size_t r = 0; r < data.rows; ++r) {
        double* row = data.values.data() + r * c;
        // std_ holds no zero after fit, so this division never divides by zero.
        for (std::size_t j = 0; j < c; ++j) row[j] = (row[j] - mean_[j]) / std_[j];
    }
    return data;
}

std::expected<Matrix, PreprocessingError> StandardScaler::fit_transform(Matrix data) {
    if (auto ok = fit(data); !ok) return std::unexpected(ok.error());
    return transform(std::move(data));
}

}  // namespace tarmelix::core
