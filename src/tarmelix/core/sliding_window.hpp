#pragma once

// Evaluates an aggregate over every window of `window` consecutive values in O(n), whatever
// the window, without ever subtracting a value that leaves the window. The series is cut into
// blocks of `window` values; a window is then either one whole block or a suffix of one block
// joined to a prefix of the next. Each window's result merges at most two such pieces. Because
// nothing is subtracted, rounding stays that of summing the window's own values, and NaN or
// infinities affect exactly the windows that contain them.
//
// A block's prefixes (left to right) and its suffixes (right to left, kept for the next block)
// are built in the same loop: the two running aggregates do not depend on each other, so the
// processor works on both at once instead of waiting out one dependency chain after the other.
//
// An aggregate type provides: push_back(x) (extend at the newest end), push_front(x) (extend
// at the oldest end) and static merged(older, newer). `piece(b)` makes the empty aggregate of
// a piece that is merged across the block boundary at index b: the prefixes of the block
// starting at b and the suffixes of the block ending at b. Pieces merged together therefore
// come from the same call, which may give them shared context (a shift, a table).

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace tarmelix::core::detail {

template <class Aggregate>
struct EmptyPiece {
    Aggregate operator()(std::size_t) const { return Aggregate{}; }
};

template <class Aggregate, class Emit, class Piece = EmptyPiece<Aggregate>>
void for_each_window(std::span<const double> values, std::size_t window, Emit emit,
                     Piece piece = {}) {
    const std::size_t n = values.size();
    if (window == 0 || n < window) return;

    // Suffix aggregates of the previous block, and those of the current block being built;
    // memory stays O(window) and the working set in cache.
    std::vector<Aggregate> previous_suffix(window, piece(0));
    std::vector<Aggregate> current_suffix(window, piece(0));
    for (std::size_t block_start = 0; block_start < n; block_start += window) {
        const std::size_t block_end = std::min(block_start + window, n);
        const std::size_t length = block_end - block_start;
        const bool last_block = block_end == n;  // nobody needs its suffixes
        Aggregate prefix = piece(block_start);
        Aggregate suffix = piece(block_end);
        for (std::size_t k = 0; k < length; ++k) {
            const std::size_t i = block_start + k;
            prefix.push_back(values[i]);
            if (!last_block) {
                const std::size_t p = block_end - 1 - k;
                suffix.push_front(values[p]);
                current_suffix[p - block_start] = suffix;
            }
            if (i + 1 < window) continue;
            const std::size_t start = i + 1 - window;
            if (start == block_start)
                emit(i, prefix);
            else
                emit(i, Aggregate::merged(previous_suffix[start - (block_start - window)], prefix));
        }
        std::swap(previous_suffix, current_suffix);
    }
}

}  // namespace tarmelix::core::detail
