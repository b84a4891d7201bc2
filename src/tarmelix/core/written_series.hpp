#pragma once

// What the series kernels share around their arithmetic: the NaN before a series' first full
// window, and the list form of a kernel that writes into caller memory.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "tarmelix/common/nan.hpp"

namespace tarmelix::core::detail {

// Writes NaN where no window of `window` values ends yet (everywhere when the series is
// shorter than one window); true when no window ends at all.
inline bool fill_before_first_window(std::span<double> out, std::uint64_t window) {
    const std::size_t n = out.size();
    const bool none = n < window;
    std::fill_n(out.begin(), none ? n : static_cast<std::size_t>(window - 1), kNaN);
    return none;
}

// A new vector of `size` values filled by `write` (a kernel returning std::expected<void, E>),
// or the kernel's error.
template <class Write>
auto written_to_new_vector(std::size_t size, Write write)
    -> std::expected<std::vector<double>,
                     typename std::invoke_result_t<Write, std::span<double>>::error_type> {
    std::vector<double> result(size);
    if (auto written = write(std::span<double>(result)); !written)
        return std::unexpected(std::move(written.error()));
    return result;
}

}  // namespace tarmelix::core::detail
