#pragma once

// What the libFuzzer targets share. A broken invariant prints what broke and aborts, so
// libFuzzer keeps the input as a crash artifact and the campaign fails.
//
//     FUZZ_EXPECT(span.end <= text.size(), "entity span ends past the text");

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

}  // namespace tarmelix::fuzz
