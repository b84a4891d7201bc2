#pragma once

// The array types the compiled functions take and return.

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarmelix::native {

// A float64 table read (any strides, read-only included) or filled by a kernel.
using In = nanobind::ndarray<const double, nanobind::ndim<2>, nanobind::device::cpu>;
using Out = nanobind::ndarray<double, nanobind::ndim<2>, nanobind::device::cpu>;

// Refuses a table of another shape than a kernel will read or write, before anything runs, so
// that no column is read or written past its end: "{what} has shape (r, c), expected (R, C)".
inline void require_shape(const std::string& what, std::size_t rows, std::size_t cols,
                          std::size_t want_rows, std::size_t want_cols) {
    if (rows == want_rows && cols == want_cols) return;
    throw nanobind::value_error((what + " has shape (" + std::to_string(rows) + ", " +
                                 std::to_string(cols) + "), expected (" +
                                 std::to_string(want_rows) + ", " + std::to_string(want_cols) + ")")
                                    .c_str());
}

// A new NumPy array made from a result the C++ side built.
template <class T, std::size_t Dims = 1>
using NewArray = nanobind::ndarray<nanobind::numpy, T, nanobind::ndim<Dims>>;

// A one-dimensional NumPy array that owns `values`, or, with `Width`, a (size / Width, Width)
// table of them row by row; no copy is made.
template <class T, std::size_t Width = 0>
auto owning_array(std::vector<T>&& values) {
    auto owned = std::make_unique<std::vector<T>>(std::move(values));
    T* const data = owned->data();
    const std::size_t size = owned->size();
    nanobind::capsule owner(owned.get(),
                            [](void* p) noexcept { delete static_cast<std::vector<T>*>(p); });
    owned.release();  // the capsule owns it now
    if constexpr (Width == 0) {
        return NewArray<T>(data, {size}, owner);
    } else {
        return NewArray<T, 2>(data, {size / Width, Width}, owner);
    }
}

}  // namespace tarmelix::native
