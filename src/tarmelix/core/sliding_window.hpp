#pragma once

// Evaluates an aggregate over every window of `window` consecutive values in O(n), whatever
// the window, without ever subtracting a value that leaves the window. The series is cut into
// blocks of `window` values; a window is then either one whole block or a suffix of one block
// joined to a prefix of the next. Suffix aggregates are built right to left once, prefix
// aggregates left to right on the fly, and each window's result merges at most two of them.
// Because nothing is subtracted, rounding stays that of summing the window's own values, and
// NaN or infinities affect exactly the windows that contain them.
//
// An aggregate type provides: push_back(x) (extend at the newest end), push_front(x) (extend
// at the oldest end) and static merged(older, newer). `empty` is the aggregate of no values
// (it may carry shared read-only context, such as a table of reciprocals).

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace tarmelix::core::detail {

template <class Aggregate, class Emit>
void for_each_window(std::span<const double> values, std::size_t window, Emit emit,
                     const Aggregate& empty = Aggregate{}) {
    const std::size_t n = values.size();
    if (window == 0 || n < window) return;

    // Suffix aggregates of the previous block; only one block is ever kept, so memory stays
    // O(window) and the working set stays in cache.
    std::vector<Aggregate> previous_suffix(window, empty);
    for (std::size_t block_start = 0; block_start < n; block_start += window) {
        const std::size_t block_end = std::min(block_start + window, n);
        Aggregate prefix = empty;
        for (std::size_t i = block_start; i < block_end; ++i) {
            prefix.push_back(values[i]);
            if (i + 1 < window) continue;
            const std::size_t start = i + 1 - window;
            if (start == block_start)
                emit(i, prefix);
            else
                emit(i, Aggregate::merged(previous_suffix[start - (block_start - window)], prefix));
        }
        if (block_end == n) break;
        Aggregate suffix = empty;
        for (std::size_t p = block_end; p-- > block_start;) {
            suffix.push_front(values[p]);
            previous_suffix[p - block_start] = suffix;
        }
    }
}

}  // namespace tarmelix::core::detail
