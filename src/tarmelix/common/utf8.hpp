#pragma once

// UTF-8 decoding for text that may come from outside as raw bytes (file-system paths, names
// given by C++ callers). Ill-formed input is handled the way Unicode recommends: each maximal
// subpart of an ill-formed sequence counts as one replacement character U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarmelix::tf::utf8 {

struct Decoded {
    // The code point, or U+FFFD for an ill-formed subpart.
    char32_t code_point;
    // Bytes consumed (at least 1 when text remains).
    std::size_t length;
    bool valid;
};

// Decodes the character starting at byte `pos` of `text` (pos < text.size()).
Decoded decode(std::string_view text, std::size_t pos);

// Whether `text` is well-formed UTF-8.
bool is_valid(std::string_view text);

// `bytes` with every ill-formed subpart replaced by U+FFFD.
std::string to_valid(std::string_view bytes);

// Appends the UTF-8 form of a code point.
void append(std::string& out, char32_t code_point);

}  // namespace tarmelix::tf::utf8
