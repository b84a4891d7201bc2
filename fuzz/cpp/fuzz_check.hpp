#pragma once

// What the libFuzzer targets share. A broken invariant prints what broke and aborts, so
// libFuzzer keeps the input as a crash artifact and the campaign fails.
//
//     FUZZ_EXPECT(span.end <= text.size(), "entity span ends past the text");

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_EXPECT(condition, what)                                                      \
    do {                                                                                  \
        if (!(condition)) ::tarmelix::fuzz::broken(what, #condition, __FILE__, __LINE__); \
    } while (0)

namespace tarmelix::fuzz {

[[noreturn]] inline void broken(const char* what, const char* condition, const char* file,
                                int line) {
    std::fprintf(stderr, "invariant broken: %s\n  (%s) at %s:%d\n", what, condition, file, line);
    std::abort();
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// This thread's processor time: a linearity check compares two readings of it, which the
// machine's other work does not move as much as it moves wall time.
inline std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

template <class Run>
std::chrono::nanoseconds best_cpu_time(Run run, int tries) {
    auto best = std::chrono::nanoseconds::max();
    for (int i = 0; i < tries; ++i) {
        const auto started = thread_cpu_time();
        run();
        best = std::min(best, thread_cpu_time() - started);
    }
    return best;
}

}  // namespace tarmelix::fuzz
