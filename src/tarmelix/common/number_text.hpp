#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarmelix::common {

// The one way numbers are written into messages and representations.

// Shortest decimal that reads back to the same double, never in exponent notation; integral
// values carry no fractional part (2.0 -> "2"). NaN, inf and -inf are spelled that way.
std::string shortest_text(double value);

// "{name} must be {rule}, got {value}": the message of a setting refused for its value, the
// value as shortest_text writes it.
std::string setting_refusal(std::string_view name, std::string_view rule, double value);

// Exactly `decimals` digits after the point, correctly rounded (the same text as C's "%.Nf"),
// with NaN, inf and -inf spelled as above.
std::string fixed_text(double value, int decimals);

// Room `write_fixed_text` needs beyond the decimals: sign, the 309 integer digits of the largest
// double and the point.
inline constexpr std::size_t kFixedTextRoom = 320;

// The text of fixed_text written into `out` without allocating, for hot paths; `capacity` must
// be at least kFixedTextRoom + decimals. Returns the length written.
std::size_t write_fixed_text(char* out, std::size_t capacity, double value, int decimals);

}  // namespace tarmelix::common
