#pragma once

#include <string>

namespace tarmelix::common {

// The one way numbers are written into messages and representations.

// Shortest decimal that reads back to the same double, never in exponent notation; integral
// values carry no fractional part (2.0 -> "2"). NaN, inf and -inf are spelled that way.
std::string shortest_text(double value);

// Exactly `decimals` digits after the point, correctly rounded (the same text as C's "%.Nf"),
// with NaN, inf and -inf spelled as above.
std::string fixed_text(double value, int decimals);

}  // namespace tarmelix::common
