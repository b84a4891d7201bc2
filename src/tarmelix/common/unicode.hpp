#pragma once

// Unicode text helpers on ICU. Every caller that lower-cases or splits text goes through
// these, so all subsystems agree on what a letter, a space and a lower-case form are.
// Each helper takes an ASCII fast path first (most text is ASCII) whose results are identical
// to the general path. Ill-formed UTF-8 never crashes: an ill-formed byte sequence counts as
// a character that is neither white space, alphabetic nor numeric.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarmelix::unicode {

// Default full lower-case mapping of UTF-8 text (root locale), so final sigma and U+0130
// behave as Unicode says. Pure ASCII input takes a fast path with identical results.
std::string to_lower(std::string_view text);
// The same, written into `out` (its capacity is reused, so a loop over words need not allocate).
void to_lower_into(std::string_view text, std::string& out);

// Character properties of one code point.
bool is_white_space(char32_t code_point);  // White_Space
bool is_alphabetic(char32_t code_point);   // Alphabetic
bool is_numeric(char32_t code_point);      // general category Nd, Nl or No
inline bool is_alphanumeric(char32_t code_point) {
    return is_alphabetic(code_point) || is_numeric(code_point);
}

namespace detail {
struct CharClass {
    std::size_t length;  // bytes of the character (1 for an ill-formed byte)
    bool white_space;
};
// For a character whose first byte is not ASCII.
CharClass classify_non_ascii(std::string_view text, std::size_t pos);
inline bool ascii_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace detail

// Calls `visit(word)` for each non-empty piece of `text` between runs of White_Space
// characters, in text order, without allocating. The views point into `text`.
template <class Visit>
void for_each_word(std::string_view text, Visit&& visit) {
    std::size_t pos = 0;
    std::size_t word_start = 0;
    bool in_word = false;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        detail::CharClass c{1, false};
        if (lead < 0x80)
            c.white_space = detail::ascii_white_space(lead);
        else
            c = detail::classify_non_ascii(text, pos);
        if (c.white_space) {
            if (in_word) visit(text.substr(word_start, pos - word_start));
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            word_start = pos;
        }
        pos += c.length;
    }
    if (in_word) visit(text.substr(word_start));
}

// The same words collected into a vector.
std::vector<std::string_view> split_white_space(std::string_view text);

// `text` without the characters at either end that are neither alphabetic nor numeric (the
// result may be empty). Characters inside are kept, whatever they are.
std::string_view trim_non_alphanumeric(std::string_view text);

}  // namespace tarmelix::unicode
