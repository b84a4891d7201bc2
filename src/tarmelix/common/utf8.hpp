#pragma once

// The one UTF-8 decoder. Text from outside may be raw bytes (file-system paths, names given by
// C++ callers, text from Python that was never checked), so ill-formed input is handled the way
// Unicode recommends: each maximal subpart of an ill-formed sequence counts as one replacement
// character U+FFFD.
//
//     decode("\xE2\x82\xAC!", 0)  ->  {U+20AC, 3, valid}
//     decode("\xE2\x82!", 0)      ->  {U+FFFD, 2, ill-formed}   (one subpart, then "!")
//     to_valid("a\xFFb")          ->  "a\uFFFDb"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarmelix::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    // The code point, or U+FFFD for an ill-formed subpart.
    char32_t code_point;
    // Bytes consumed (at least 1 when text remains).
    std::size_t length;
    bool valid;
};

// Decodes the character starting at byte `pos` of `text` (pos < text.size()).
Decoded decode(std::string_view text, std::size_t pos);

// Decodes the character that ends just before byte `end` (0 < end <= text.size()), splitting
// ill-formed bytes the same way a forward decode does.
Decoded decode_before(std::string_view text, std::size_t end);

// Whether `text` is well-formed UTF-8.
bool is_valid(std::string_view text);

// `bytes` with every ill-formed subpart replaced by U+FFFD.
std::string to_valid(std::string_view bytes);

// Appends the UTF-8 form of a code point.
void append(std::string& out, char32_t code_point);

}  // namespace tarmelix::utf8
