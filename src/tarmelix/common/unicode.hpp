#pragma once

// Unicode text helpers on ICU. Every caller that lower-cases or splits text goes through
// these, so all subsystems agree on what a letter, a space and a lower-case form are.

#include <string>
#include <string_view>

namespace tarmelix::unicode {

// Default full lower-case mapping of UTF-8 text (root locale), so final sigma and U+0130
// behave as Unicode says. Pure ASCII input takes a fast path with identical results.
std::string to_lower(std::string_view utf8);

}  // namespace tarmelix::unicode
