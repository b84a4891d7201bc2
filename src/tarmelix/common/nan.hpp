#pragma once

// The quiet NaN every library writes for an unknown number.

#include <limits>

namespace tarmelix {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace tarmelix
