/*
 * Formats a UTC instant as RFC 3339 text: the instant is split into a calendar day and a time of
 * day, append_digits writes each field zero-padded to its width, and the fraction is shortened to
 * 3, 6 or 9 digits.
 */
#include "tarmelix/tf/timestamp.hpp"

#include <cstdint>

namespace tarmelix::tf {
namespace {

void append_digits(std::string& out, std::int64_t value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0) out += '-';
    if (static_cast<int>(digits.size()) < width)
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
}

}  // namespace

std::string rfc3339_utc(UtcNanos instant) {
    using namespace std::chrono;
    // floor rounds down, so instants before 1970 still get a non-negative time of day.
    sys_days day = floor<days>(instant);
    year_month_day date{day};
    hh_mm_ss<nanoseconds> time{instant - day};

    std::string out;
    out.reserve(35);
    append_digits(out, static_cast<int>(date.year()), 4);
    out += '-';
    append_digits(out, static_cast<unsigned>(date.month()), 2);
    out += '-';
    append_digits(out, static_cast<unsigned>(date.day()), 2);
    out += 'T';
    append_digits(out, time.hours().count(), 2);
    out += ':';
    append_digits(out, time.minutes().count(), 2);
    out += ':';
    append_digits(out, time.seconds().count(), 2);

    std::int64_t nanos = time.subseconds().count();
    if (nanos != 0) {
        out += '.';
        // 120000000 ns divides by 1000000 and gives ".120"; 2000 ns divides only by 1000 and gives
        // ".000002".
        if (nanos % 1'000'000 == 0)
            append_digits(out, nanos / 1'000'000, 3);
        else if (nanos % 1'000 == 0)
            append_digits(out, nanos / 1'000, 6);
        else
            append_digits(out, nanos, 9);
    }
    out += "+00:00";
    return out;
}

UtcNanos utc_now() {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

}  // namespace tarmelix::tf
