#pragma once

// RFC 3339 text for UTC instants, as written into default model metadata.

#include <chrono>
#include <string>

namespace tarmelix::tf {

using UtcNanos = std::chrono::sys_time<std::chrono::nanoseconds>;

// "YYYY-MM-DDTHH:MM:SS", then ".fff", ".ffffff" or ".fffffffff" (the fewest digits that hold
// the fraction exactly; nothing when it is zero), then "+00:00".
std::string rfc3339_utc(UtcNanos instant);

// The current UTC time at nanosecond resolution (as fine as the clock gives).
UtcNanos utc_now();

}  // namespace tarmelix::tf
