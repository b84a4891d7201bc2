#pragma once

// A small generator that a caller seeds, for draws that must repeat under the same seed on
// every platform and compiler (the standard distributions are not specified bit for bit).

#include <cstdint>

namespace tarmelix::rl {

class SeededRandom {
    // The full 64 x 64-bit product; `__extension__` keeps pedantic builds quiet about the type.
    __extension__ using Wide = unsigned __int128;

  public:
    explicit SeededRandom(std::uint64_t seed = 0) : state_(seed) {}

    // splitmix64: every seed gives a full-period, well-mixed stream.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // Uniform over 0 .. n - 1 without bias (Lemire's multiply-and-reject); 0 when n is 0.
    std::uint64_t below(std::uint64_t n) {
        if (n == 0) return 0;
        Wide product = static_cast<Wide>(next()) * n;
        auto low = static_cast<std::uint64_t>(product);
        if (low < n) {
            const std::uint64_t threshold = (0 - n) % n;
            while (low < threshold) {
                product = static_cast<Wide>(next()) * n;
                low = static_cast<std::uint64_t>(product);
            }
        }
        return static_cast<std::uint64_t>(product >> 64);
    }

  private:
    std::uint64_t state_;
};

}  // namespace tarmelix::rl
