#pragma once

// Applies a one-series kernel to every column of a strided 2-D array, on a few threads.
//
// A column is read in place when its values are adjacent in memory; otherwise a block of
// neighbouring columns is copied row by row into a contiguous buffer first (reading whole
// cache lines), computed there, and copied back the same way. Leading NaNs of a column are
// skipped: the kernel sees the series from its first number, its results are placed at the
// same positions, and NaN stands before them. A column whose kernel fails is NaN throughout
// and is reported with the kernel's message; the other columns are unaffected.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarmelix/native/parallel.hpp"

namespace tarmelix::native {

// A strided view, strides counted in elements (negative and zero strides allowed).
template <class T>
struct Matrix {
    T* data;
    std::size_t rows;
    std::size_t cols;
    std::int64_t row_stride;
    std::int64_t col_stride;

    T& at(std::size_t r, std::size_t c) const {
        return data[static_cast<std::int64_t>(r) * row_stride +
                    static_cast<std::int64_t>(c) * col_stride];
    }
    bool column_contiguous() const { return row_stride == 1 || rows <= 1; }
    std::span<T> column(std::size_t c) const { return {&at(0, c), rows}; }
};

// How a kernel's outputs line up with its input column.
struct OutputShape {
    // Series: output row i belongs to input row i + lag (lag 1 for returns), and the leading
    // NaNs of the input give NaN at the same rows. Figures: a fixed number of rows per column,
    // which the leading NaNs do not shift.
    bool series;
    std::size_t lag = 0;
};

struct ColumnFailure {
    std::size_t column;
    std::string message;
};

// A kernel's failure text, or nothing.
using Outcome = std::optional<std::string>;

template <class T, class E>
Outcome outcome_of(const std::expected<T, E>& result) {
    if (result) return std::nullopt;
    return result.error().message();
}

namespace detail {

inline constexpr std::size_t kBlockColumns = 8;  // 64 bytes of a row: one cache line
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline std::size_t first_number(std::span<const double> x) {
    return static_cast<std::size_t>(
        std::find_if(x.begin(), x.end(), [](double v) { return !std::isnan(v); }) - x.begin());
}

}  // namespace detail

// Kernel: Outcome(std::span<const double> series, std::span<const std::span<double>> outputs),
// outputs being this column's slices of every output matrix (after the leading-NaN shift).
template <class Kernel>
std::vector<ColumnFailure> for_each_column(Matrix<const double> in,
                                           std::span<const Matrix<double>> outs, OutputShape shape,
                                           std::size_t requested_threads, const Kernel& kernel) {
    using detail::kBlockColumns;
    const std::size_t blocks = (in.cols + kBlockColumns - 1) / kBlockColumns;
    // Small tables are not worth a thread start (about as long as computing 100k values).
    const bool small = in.rows * in.cols < (std::size_t{1} << 16);
    const std::size_t threads =
        thread_count(requested_threads == 0 && small ? 1 : requested_threads, blocks);
    std::vector<std::vector<ColumnFailure>> failures(blocks);

    parallel_for(blocks, threads, [&](std::size_t block) {
        const std::size_t first = block * kBlockColumns;
        const std::size_t width = std::min(kBlockColumns, in.cols - first);
        // Contiguous copies of the block's columns where the arrays are strided.
        std::vector<double> in_copy;
        if (!in.column_contiguous()) {
            in_copy.resize(width * in.rows);
            for (std::size_t r = 0; r < in.rows; ++r)
                for (std::size_t j = 0; j < width; ++j)
                    in_copy[j * in.rows + r] = in.at(r, first + j);
        }
        std::vector<std::vector<double>> out_copies(outs.size());
        for (std::size_t k = 0; k < outs.size(); ++k)
            if (!outs[k].column_contiguous()) out_copies[k].resize(width * outs[k].rows);

        std::vector<std::span<double>> slices(outs.size());
        for (std::size_t j = 0; j < width; ++j) {
            const std::span<const double> column =
                in_copy.empty() ? std::span<const double>(in.column(first + j))
                                : std::span<const double>(in_copy).subspan(j * in.rows, in.rows);
            std::vector<std::span<double>> whole(outs.size());
            for (std::size_t k = 0; k < outs.size(); ++k) {
                whole[k] =
                    out_copies[k].empty()
                        ? outs[k].column(first + j)
                        : std::span<double>(out_copies[k]).subspan(j * outs[k].rows, outs[k].rows);
            }
            const std::size_t skip = detail::first_number(column);
            for (std::size_t k = 0; k < outs.size(); ++k) {
                if (!shape.series) {
                    slices[k] = whole[k];
                    continue;
                }
                const std::size_t start = std::min(skip, whole[k].size());
                std::fill_n(whole[k].begin(), start, detail::kNaN);
                slices[k] = whole[k].subspan(start);
            }
            if (Outcome failed = kernel(column.subspan(skip), std::span(slices))) {
                for (auto& w : whole) std::fill(w.begin(), w.end(), detail::kNaN);
                failures[block].push_back({first + j, std::move(*failed)});
            }
        }
        for (std::size_t k = 0; k < outs.size(); ++k) {
            if (out_copies[k].empty()) continue;
            for (std::size_t r = 0; r < outs[k].rows; ++r)
                for (std::size_t j = 0; j < width; ++j)
                    outs[k].at(r, first + j) = out_copies[k][j * outs[k].rows + r];
        }
    });

    std::vector<ColumnFailure> all;
    for (auto& f : failures) std::move(f.begin(), f.end(), std::back_inserter(all));
    return all;
}

}  // namespace tarmelix::native
