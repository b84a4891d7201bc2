/*
 * Checks the trading environment's stepping path that writes into caller buffers, and the batched
 * environment built on it. advance followed by observe must match step and its State exactly.
 * reset_over must behave like an environment built over that slice of prices, and SeededRandom
 * must repeat under a seed. TradingEnvBatch must refuse bad settings with readable messages and
 * end episodes on ruin only when asked. The batch writes its results into caller-owned arrays
 * through view structs, which Buffers allocates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tarmelix/rl/env_batch.hpp"
#include "tarmelix/rl/environment.hpp"
#include "tarmelix/rl/reward.hpp"
#include "tarmelix/rl/seeded_random.hpp"

namespace tarmelix::rl {
namespace {

// A geometric random walk from 100 with log-moves of spread 0.03. The prices stay positive, and a
// seed reproduces the series.
std::vector<double> random_walk(std::size_t bars, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> move(0.0, 0.03);
    std::vector<double> prices{100.0};
    while (prices.size() < bars) prices.push_back(prices.back() * std::exp(move(rng)));
    return prices;
}

// NaN never equals itself, so a NaN on both sides counts as a match; anything else uses plain ==.
bool same_bits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// `advance` and `observe` give exactly what `step` and its State record give, for every reward
// kind and non-default settings, past the end of the prices too.
TEST(SimpleTradingEnvAdvance, EqualsStepForEveryRewardKind) {
    for (RewardKind kind : {RewardKind::PnL, RewardKind::LogReturn, RewardKind::RiskAdjusted,
                            RewardKind::DifferentialSharpe, static_cast<RewardKind>(3)}) {
        // Settings away from the defaults make any setting that one path ignores show up as a
        // difference.
        EnvConfig config{.initial_cash = 5000.0,
                         .transaction_cost = 0.003,
                         .slippage = 0.01,
                         .max_position = 40.0,
                         .window = 6,
                         .reward_kind = kind};
        std::vector<double> prices = random_walk(70, 1);
        // A NaN price and a zero price put invalid bars mid-episode, and both paths must treat
        // them alike.
        prices[30] = std::numeric_limits<double>::quiet_NaN();
        prices[31] = 0.0;
        auto stepped = SimpleTradingEnv::with_config(prices, config);
        auto advanced = SimpleTradingEnv::with_config(prices, config);
        ASSERT_TRUE(stepped && advanced);
        stepped->reset();
        advanced->reset();
        // Each reward kind gets its own reproducible action sequence, and rng() % 4 covers action
        // codes 0 to 3.
        std::mt19937 rng(static_cast<unsigned>(kind));
        std::vector<double> observed(advanced->observation_dim());
        // 75 steps on 70 bars run past the end, so behaviour after termination is compared too.
        for (int i = 0; i < 75; ++i) {
            const auto action = static_cast<Action>(rng() % 4);
            const StepResult expected = stepped->step(action);
            const StepOutcome outcome = advanced->advance(action);
            // observed is sized once to observation_dim and refilled on every step.
            advanced->observe(std::span<double>(observed));
            ASSERT_TRUE(same_bits(outcome.reward, expected.reward.value)) << i;
            ASSERT_EQ(outcome.terminal, expected.terminal);
            for (std::size_t k = 0; k < observed.size(); ++k)
                ASSERT_TRUE(same_bits(observed[k], expected.state.features[k])) << i << " " << k;
            ASSERT_TRUE(same_bits(advanced->cash(), stepped->cash()));
            ASSERT_TRUE(same_bits(advanced->state().total_reward, stepped->state().total_reward));
            ASSERT_EQ(advanced->is_terminal(), stepped->is_terminal());
        }
    }
}

TEST(SimpleTradingEnvAdvance, ResetOverASliceEqualsAnEnvironmentOverIt) {
    const std::vector<double> prices = random_walk(50, 2);
    EnvConfig config{.initial_cash = 1000.0};
    auto whole = SimpleTradingEnv::with_config(prices, config);
    auto slice = SimpleTradingEnv::with_config(
        std::vector<double>(prices.begin() + 7, prices.begin() + 7 + 25), config);
    ASSERT_TRUE(whole && slice);
    // reset_over(7, 25) limits the environment to bars 7 through 31, so prices() then reports 25
    // bars.
    const State started = whole->reset_over(7, 25);
    EXPECT_EQ(started.features, slice->reset().features);
    EXPECT_EQ(whole->prices().size(), 25u);
    for (int i = 0; i < 20; ++i) {
        const auto action = static_cast<Action>(i % 4);
        const StepResult a = whole->step(action), b = slice->step(action);
        EXPECT_EQ(a.state.features, b.state.features);
        EXPECT_EQ(a.reward.value, b.reward.value);
        EXPECT_EQ(a.terminal, b.terminal);
    }
}

TEST(SeededRandom, RepeatsUnderASeedAndCoversItsRange) {
    // c needs to differ from a only once in 2000 draws, while the set confirms that all seven
    // values appear.
    SeededRandom a(42), b(42), c(43);
    std::set<std::uint64_t> seen;
    bool differs = false;
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t x = a.below(7);
        EXPECT_EQ(x, b.below(7));
        differs |= x != c.below(7);
        seen.insert(x);
    }
    EXPECT_TRUE(differs);
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(a.below(0), 0u);
    EXPECT_EQ(a.below(1), 0u);
}

// Owns the output arrays that a batch writes into, for n environments. std::vector<bool> packs its
// bits and cannot hand out a bool pointer, so the flags are value-initialised bool arrays.
struct Buffers {
    std::vector<float> observations;
    std::vector<double> position, cash, value, rewards;
    std::unique_ptr<bool[]> terminated, truncated;

    Buffers(std::size_t n, std::size_t dim)
        : observations(n * dim),
          position(n),
          cash(n),
          value(n),
          rewards(n),
          terminated(new bool[n]()),
          truncated(new bool[n]()) {}
    BatchViews state() { return {observations, position, cash, value}; }
    StepViews step(std::size_t n) {
        return {state(), rewards, {terminated.get(), n}, {truncated.get(), n}, {}};
    }
};

TEST(TradingEnvBatch, RefusesSettingsByName) {
    const auto prices = std::make_shared<const PriceSeries>(random_walk(30, 3));
    // Returns the refusal message, or an empty string when creation succeeds.
    const auto refusal = [&](EnvConfig config, EpisodeSettings episodes = {}) {
        auto batch = TradingEnvBatch::create({prices}, 2, config, episodes);
        return batch ? std::string() : batch.error();
    };
    EXPECT_EQ(refusal({.initial_cash = -1.0}), "initial_cash must be a finite number > 0, got -1");
    EXPECT_EQ(refusal({.initial_cash = 1.0, .transaction_cost = 1.0}),
              "transaction_cost must be a number in [0, 1), got 1");
    EXPECT_EQ(refusal({.initial_cash = 1.0, .max_position = 0.0}),
              "max_position must be a finite number > 0, got 0");
    // A window of 29 needs 31 bars, one more than the 30 given.
    EXPECT_EQ(refusal({.initial_cash = 1.0, .window = 29}),
              "prices must have at least window + 2 = 31 bars, got 30");
    // The largest windows would wrap window + 2 around to a small number.
    EXPECT_EQ(refusal({.initial_cash = 1.0, .window = 18446744073709551615u}),
              "window must be at most 18446744073709551613, got 18446744073709551615");
    // With 30 bars and a window of 10, the longest episode is 19, and 19 is accepted.
    EXPECT_EQ(refusal({.initial_cash = 1.0}, {.length = 20}),
              "episode_length must be between 1 and 19 for 30 bars and window 10, got 20");
    EXPECT_EQ(refusal({.initial_cash = 1.0}, {.length = 19}), "");
    // A batch of zero environments is refused, as is a batch with two price series for three
    // environments.
    auto none = TradingEnvBatch::create({prices}, 0, {.initial_cash = 1.0}, {});
    EXPECT_FALSE(none);
    auto mismatched = TradingEnvBatch::create({prices, prices}, 3, {.initial_cash = 1.0}, {});
    EXPECT_FALSE(mismatched);
}

// Ruin ends an episode only when asked; the next step starts a new one.
TEST(TradingEnvBatch, RuinTerminatesWhenAsked) {
    // Prices rise 5% a bar, so holding a short through repeated sells drives the value to zero or
    // below.
    std::vector<double> rising;
    for (int i = 0; i < 80; ++i) rising.push_back(100.0 * std::pow(1.05, i));
    const auto prices = std::make_shared<const PriceSeries>(rising);
    auto batch = TradingEnvBatch::create({prices}, 1, {.initial_cash = 10000.0},
                                         {.length = std::nullopt, .terminate_on_ruin = true});
    ASSERT_TRUE(batch);
    Buffers out(1, batch->observation_dim());
    batch->reset({}, out.state());
    const Action sell[] = {Action::Sell};
    int steps = 0;
    // The 60-step cap stops the loop if ruin never comes.
    while (!out.terminated[0] && steps < 60) {
        batch->step(sell, out.step(1));
        ++steps;
    }
    EXPECT_TRUE(out.terminated[0]);
    EXPECT_LE(out.value[0], 0.0);
    batch->step(sell, out.step(1));  // the reset
    // The new episode starts from the initial cash with a reward of 0.
    EXPECT_EQ(out.cash[0], 10000.0);
    EXPECT_EQ(out.rewards[0], 0.0);
}

}  // namespace
}  // namespace tarmelix::rl
