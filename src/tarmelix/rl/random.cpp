#include "tarmelix/rl/random.hpp"

#include <random>

namespace tarmelix::rl::random {
namespace {

// Fresh entropy after this many draws limits how much of the stream one seed decides.
constexpr std::uint64_t kDrawsPerSeed = std::uint64_t{1} << 20;

class ThreadGenerator {
  public:
    std::uint64_t next() {
        if (draws_left_ == 0) reseed();
        --draws_left_;
        return engine_();
    }

  private:
    void reseed() {
        std::random_device entropy;
        std::seed_seq seed{entropy(), entropy(), entropy(), entropy(),
                           entropy(), entropy(), entropy(), entropy()};
        engine_.seed(seed);
        draws_left_ = kDrawsPerSeed;
    }

    std::mt19937_64 engine_;
    std::uint64_t draws_left_ = 0;
};

ThreadGenerator& generator() {
    thread_local ThreadGenerator instance;
    return instance;
}

}  // namespace

double unit() {
    // The top 53 bits scaled by 2^-53: every representable multiple of 2^-53 equally likely.
    return static_cast<double>(generator().next() >> 11) * 0x1.0p-53;
}

std::uint64_t below(std::uint64_t n) {
    if (n == 0) return 0;
    // Reject the few lowest draws that would make the remainders uneven.
    const std::uint64_t threshold = (0 - n) % n;
    for (;;) {
        const std::uint64_t draw = generator().next();
        if (draw >= threshold) return draw % n;
    }
}

}  // namespace tarmelix::rl::random
