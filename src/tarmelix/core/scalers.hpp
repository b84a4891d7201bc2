#pragma once

// Column-wise feature scalers: learn one statistic per column, then map matrices with the same
// number of columns.

#include <cstddef>
#include <expected>
#include <utility>
#include <vector>

#include "tarmelix/core/matrix.hpp"
#include "tarmelix/core/preprocessing_error.hpp"

namespace tarmelix::core {

// Maps each column linearly so its fitted [min, max] becomes feature_range. Nothing is clipped.
class MinMaxScaler {
  public:
    explicit MinMaxScaler(std::pair<double, double> feature_range = {0.0, 1.0})
        : feature_range_(feature_range) {}

    // Replaces every statistic; a failed fit leaves the previous ones in place.
    std::expected<void, PreprocessingError> fit(const Matrix& data);
    // Takes the matrix by value and rewrites it in place; pass an rvalue to avoid the copy.
    std::expected<Matrix, PreprocessingError> transform(Matrix data) const;
    std::expected<Matrix, PreprocessingError> fit_transform(Matrix data);

    bool fitted() const { return fitted_; }
    std::size_t n_features() const { return n_features_; }
    const std::vector<double>& min() const { return min_; }
    const std::vector<double>& max() const { return max_; }
    const std::vector<double>& range() const { return range_; }

  private:
    std::vector<double> min_;
    std::vector<double> max_;
    std::vector<double> range_;
    std::pair<double, double> feature_range_;
    std::size_t n_features_ = 0;
    bool fitted_ = false;
};

// Centres each column on its mean and divides by its standard deviation (sample deviation by
// default; population when `sample` is false). A deviation below 1e-15 is replaced by 1.
class StandardScaler {
  public:
    explicit StandardScaler(bool sample = true) : sample_(sample) {}

    std::expected<void, PreprocessingError> fit(const Matrix& data);
    std::expected<Matrix, PreprocessingError> transform(Matrix data) const;
    std::expected<Matrix, PreprocessingError> fit_transform(Matrix data);

    bool fitted() const { return fitted_; }
    std::size_t n_features() const { return n_features_; }
    const std::vector<double>& mean() const { return mean_; }
    const std::vector<double>& std_dev() const { return std_; }

  private:
    std::vector<double> mean_;
    std::vector<double> std_;
    std::size_t n_features_ = 0;
    bool sample_;
    bool fitted_ = false;
};

}  // namespace tarmelix::core
