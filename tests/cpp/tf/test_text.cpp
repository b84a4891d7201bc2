// Paths and timestamps as text.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tarmelix/tf/path_text.hpp"
#include "tarmelix/tf/timestamp.hpp"

namespace tarmelix::tf {
namespace {

// The name is the last component that is neither . nor an empty piece left by repeated or trailing
// separators. If that component is .., the root, or nothing, the result is nullopt. Names such as
// ... or .hidden are kept. Valid multi-byte names pass through unchanged, while an invalid byte
// comes back substituted.
TEST(LastNormalComponent, IgnoresTrailingSeparatorsAndDots) {
    struct Case {
        const char* path;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"/tmp/models/m1/", "m1"},
        {"/tmp/models/m1", "m1"},
        {"m1//", "m1"},
        {"a/b/.", "b"},
        {"a/./b/./", "b"},
        {"./a", "a"},
        {"a/../b", "b"},
        {"a/..", std::nullopt},
        {"a/../.", std::nullopt},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"./", std::nullopt},
        {"/", std::nullopt},
        {"//", std::nullopt},
        {"", std::nullopt},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad\xFFname/", "bad\xEF\xBF\xBDname"},
    };
    for (const Case& c : cases) EXPECT_EQ(last_normal_component(c.path), c.name) << c.path;
}

// Fraction digits come in groups of 3, 6 or 9, the fewest that hold the value exactly. For
// example, 120 ms prints .120, 123450 us prints .123450, and 10 ns needs all nine. A whole second
// prints no fraction.
TEST(Rfc3339, UsesTheFewestFractionDigitsAndANumericOffset) {
    using namespace std::chrono;
    const UtcNanos base = sys_days{year{2026} / 12 / 12} + hours{9} + minutes{5} + seconds{7};
    EXPECT_EQ(rfc3339_utc(base), "2026-12-12T09:05:07+00:00");
    EXPECT_EQ(rfc3339_utc(base + milliseconds{120}), "2026-12-12T09:05:07.120+00:00");
    EXPECT_EQ(rfc3339_utc(base + microseconds{1}), "2026-12-12T09:05:07.000001+00:00");
    EXPECT_EQ(rfc3339_utc(base + microseconds{123450}), "2026-12-12T09:05:07.123450+00:00");
    EXPECT_EQ(rfc3339_utc(base + nanoseconds{999999999}), "2026-12-12T09:05:07.999999999+00:00");
    EXPECT_EQ(rfc3339_utc(base + nanoseconds{10}), "2026-12-12T09:05:07.000000010+00:00");
    EXPECT_EQ(rfc3339_utc(UtcNanos{}), "1970-01-01T00:00:00+00:00");
    // One nanosecond before a pre-1970 midnight must land on the previous day. This checks that
    // negative times round down rather than toward zero.
    EXPECT_EQ(rfc3339_utc(sys_days{year{1901} / 1 / 2} - nanoseconds{1}),
              "1901-01-01T23:59:59.999999999+00:00");
}

}  // namespace
}  // namespace tarmelix::tf
