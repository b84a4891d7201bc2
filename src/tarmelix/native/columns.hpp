#pragma once

// Applies a one-series kernel to every column of a strided 2-D array, on a few threads.
//
// A column is read in place when its values are adjacent in memory; otherwise a block of
// neighbouring columns is copied, in tiles of whole cache lines, into contiguous buffers first,
// computed there, and copied back the same way. Leading NaNs of a column are
// skipped: the kernel sees the series from its first number, its results are placed at the
// same positions, and NaN stands before them. A column whose kernel fails is NaN throughout
// and is reported with the kernel's message; the other columns are unaffected.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarmelix/common/nan.hpp"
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

// A 2-D array (nanobind's ndarray, or anything with data(), shape() and stride() in elements)
// as a Matrix.
template <class T, class Array>
Matrix<T> matrix_view(const Array& a) {
    return {const_cast<T*>(a.data()), a.shape(0), a.shape(1), a.stride(0), a.stride(1)};
}

// How a kernel's outputs line up with its input column.
struct OutputShape {
    // Series: output row i belongs to input row i + lag (lag 1 for returns), and the leading
    // NaNs of the input give NaN at the same rows. Figures: a fixed number of rows per column,
    // which the leading NaNs do not shift.
    bool series;
    std::size_t lag = 0;
    std::size_t figures = 0;  // rows per column of a figures output

    std::size_t rows_for(std::size_t input_rows) const {
        if (!series) return figures;
        return input_rows > lag ? input_rows - lag : 0;
    }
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

// Threads for a table of `cells` values in `tasks` tasks: a small table is not worth a thread
// start (about as long as computing 100k values) unless the caller asks for threads.
inline std::size_t threads_for_table(std::size_t cells, std::size_t requested, std::size_t tasks) {
    const bool small = cells < (std::size_t{1} << 16);
    return thread_count(requested == 0 && small ? 1 : requested, tasks);
}

// How the columns of a rows x columns table are split into tasks of neighbouring columns, and
// the threads that run them.
struct ColumnBlocks {
    std::size_t columns;
    std::size_t width;    // columns per task: wide enough that a strided copy reads long pieces
                          // of each row, narrow enough to leave every thread a few tasks
    std::size_t count;    // tasks
    std::size_t threads;  // at most one per task

    ColumnBlocks(std::size_t rows, std::size_t table_columns, std::size_t requested_threads)
        : columns(table_columns) {
        const std::size_t wanted = threads_for_table(rows * columns, requested_threads, columns);
        const std::size_t per_task = (columns + 4 * wanted - 1) / (4 * wanted);
        width = std::clamp<std::size_t>((per_task + 7) / 8 * 8, 8, 64);
        count = (columns + width - 1) / width;
        threads = std::min(wanted, std::max<std::size_t>(count, 1));
    }

    std::size_t first(std::size_t block) const { return block * width; }
    std::size_t width_of(std::size_t block) const {
        return std::min(width, columns - first(block));
    }
};

namespace detail {

// Visits (row, column) of a rows x width block in tiles of 8 rows, column by column within a
// tile: a copy between a row-major array and column buffers then reads and writes whole cache
// lines on both sides, where a plain row-by-row copy would write to `width` places at once.
template <class Visit>
void for_each_tile(std::size_t rows, std::size_t width, Visit visit) {
    constexpr std::size_t kTileRows = 8;
    for (std::size_t r0 = 0; r0 < rows; r0 += kTileRows) {
        const std::size_t r1 = std::min(r0 + kTileRows, rows);
        for (std::size_t j = 0; j < width; ++j)
            for (std::size_t r = r0; r < r1; ++r) visit(r, j);
    }
}

inline std::size_t first_number(std::span<const double> x) {
    return static_cast<std::size_t>(
        std::find_if(x.begin(), x.end(), [](double v) { return !std::isnan(v); }) - x.begin());
}

}  // namespace detail

// Copies columns [first, first + width) of `m` into `copy`, one column after another.
template <class T>
void gather_columns(Matrix<T> m, std::size_t first, std::size_t width, double* copy) {
    detail::for_each_tile(m.rows, width, [&](std::size_t r, std::size_t j) {
        copy[j * m.rows + r] = m.at(r, first + j);
    });
}

// The reverse of gather_columns: `copy`'s columns back into columns [first, first + width).
inline void scatter_columns(const double* copy, std::size_t first, std::size_t width,
                            Matrix<double> m) {
    detail::for_each_tile(m.rows, width, [&](std::size_t r, std::size_t j) {
        m.at(r, first + j) = copy[j * m.rows + r];
    });
}

// Kernel: Outcome(std::span<const double> series, std::span<const std::span<double>> outputs),
// outputs being this column's slices of every output matrix (after the leading-NaN shift).
template <class Kernel>
std::vector<ColumnFailure> for_each_column(Matrix<const double> in,
                                           std::span<const Matrix<double>> outs, OutputShape shape,
                                           std::size_t requested_threads, const Kernel& kernel) {
    const ColumnBlocks blocks(in.rows, in.cols, requested_threads);
    const std::size_t block_width = blocks.width;
    std::vector<std::vector<ColumnFailure>> failures(blocks.count);

    // Each thread's copies of its block's columns, where the arrays are strided: allocated once
    // per call and thread, and left uninitialised (every element is written before it is read).
    struct Scratch {
        bool ready = false;
        std::unique_ptr<double[]> in;
        std::vector<std::unique_ptr<double[]>> outs;
    };
    std::vector<Scratch> scratch(blocks.threads);

    parallel_for(blocks.count, blocks.threads, [&](std::size_t worker, std::size_t block) {
        const std::size_t first = blocks.first(block);
        const std::size_t width = blocks.width_of(block);
        Scratch& mine = scratch[worker];
        if (!mine.ready) {
            mine.ready = true;
            if (!in.column_contiguous()) mine.in.reset(new double[block_width * in.rows]);
            mine.outs.resize(outs.size());
            for (std::size_t k = 0; k < outs.size(); ++k)
                if (!outs[k].column_contiguous())
                    mine.outs[k].reset(new double[block_width * outs[k].rows]);
        }
        double* const in_copy = mine.in.get();
        if (in_copy != nullptr) gather_columns(in, first, width, in_copy);
        std::vector<std::span<double>> whole(outs.size());
        std::vector<std::span<double>> slices(outs.size());
        for (std::size_t j = 0; j < width; ++j) {
            const std::span<const double> column =
                in_copy == nullptr ? std::span<const double>(in.column(first + j))
                                   : std::span<const double>(in_copy + j * in.rows, in.rows);
            for (std::size_t k = 0; k < outs.size(); ++k) {
                double* const copy = mine.outs[k].get();
                whole[k] = copy == nullptr
                               ? outs[k].column(first + j)
                               : std::span<double>(copy + j * outs[k].rows, outs[k].rows);
            }
            const std::size_t skip = detail::first_number(column);
            for (std::size_t k = 0; k < outs.size(); ++k) {
                if (!shape.series) {
                    slices[k] = whole[k];
                    continue;
                }
                const std::size_t start = std::min(skip, whole[k].size());
                std::fill_n(whole[k].begin(), start, kNaN);
                slices[k] = whole[k].subspan(start);
            }
            if (Outcome failed = kernel(column.subspan(skip), std::span(slices))) {
                for (auto& w : whole) std::fill(w.begin(), w.end(), kNaN);
                failures[block].push_back({first + j, std::move(*failed)});
            }
        }
        for (std::size_t k = 0; k < outs.size(); ++k) {
            if (const double* const copy = mine.outs[k].get())
                scatter_columns(copy, first, width, outs[k]);
        }
    });

    std::vector<ColumnFailure> all;
    for (auto& f : failures) std::move(f.begin(), f.end(), std::back_inserter(all));
    return all;
}

}  // namespace tarmelix::native
