/*
 * Exercises SimpleTradingEnv end to end: creation through create or with_config, reset, stepping
 * with each Action, and the render text. The observation checked here is a window of per-bar
 * returns followed by three portfolio shares (asset, cash, unrealized), so its length is window
 * plus three. Fills are checked against worked numbers for the fee, slippage, position cap and the
 * forced close on the last bar. A CapturingSink made before the calls records the log events they
 * emit. The make_env helpers return an environment that has already been reset once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/capturing_sink.hpp"
#include "tarmelix/common/log.hpp"
#include "tarmelix/rl/environment.hpp"

namespace tarmelix::rl {
namespace {

// Fallback for as_double when a field is missing, so the comparison that follows also fails
// instead of matching by accident.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Resets once before returning, so tests start at the first stepping bar with episode() at 1, and
// a test that resets again sees 2. EXPECT_TRUE is used because gtest's ASSERT macros need a
// function that returns void.
SimpleTradingEnv make_env(std::vector<double> prices, EnvConfig config) {
    auto env = SimpleTradingEnv::with_config(std::move(prices), config);
    EXPECT_TRUE(env.has_value());
    env->reset();
    return std::move(*env);
}

// Default configuration apart from the starting cash.
SimpleTradingEnv make_env(std::vector<double> prices, double cash) {
    EnvConfig config;
    config.initial_cash = cash;
    return make_env(std::move(prices), config);
}

// Prices 1, 2, ..., n.
std::vector<double> ramp(int n) {
    std::vector<double> prices;
    // ramp(20)[i] is i + 1, so bar 10 is priced 11 and the return of bar i is 1 / i.
    for (int i = 1; i <= n; ++i) prices.push_back(i);
    return prices;
}

// Reads a double field of a logged event; std::get throws if the field holds another alternative,
// which also fails the test.
double as_double(const log::Event& event, std::string_view name) {
    const log::FieldValue* value = log::find_field(event, name);
    EXPECT_NE(value, nullptr) << name;
    return value ? std::get<double>(*value) : kNaN;
}

// Same for unsigned counters such as step and episode; a missing field yields 0.
std::uint64_t as_count(const log::Event& event, std::string_view name) {
    const log::FieldValue* value = log::find_field(event, name);
    EXPECT_NE(value, nullptr) << name;
    return value ? std::get<std::uint64_t>(*value) : 0;
}

// Both factories refuse an empty series, and create reports this message.
TEST(SimpleTradingEnv, RefusesAnEmptyPriceList) {
    auto env = SimpleTradingEnv::create({}, 100.0);
    ASSERT_FALSE(env.has_value());
    EXPECT_EQ(env.error().message(), "prices must not be empty");
    EXPECT_FALSE(SimpleTradingEnv::with_config({}, EnvConfig{}).has_value());
}

// Before reset the environment reports zero cash and all-zero features even though 10000 was
// given, while current_step already sits at the window (10) and observation_dim is 10 returns plus
// 3 shares.
TEST(SimpleTradingEnv, ConstructionDoesNotReset) {
    auto env = SimpleTradingEnv::create(std::vector<double>(20, 100.0), 10000.0);
    ASSERT_TRUE(env.has_value());
    EXPECT_EQ(env->cash(), 0.0);
    EXPECT_EQ(env->episode(), 0u);
    EXPECT_EQ(env->current_step(), 10u);
    EXPECT_EQ(env->state().features, std::vector<double>(13, 0.0));
    EXPECT_TRUE(env->return_history().empty());
    EXPECT_EQ(env->observation_dim(), 13u);
    EXPECT_EQ(env->reward_function().describe(), "PnLReward");
}

// make_env already reset once, so this second reset makes episode() 2. A flat start gives shares
// {0, 1, 0}: nothing in the asset, everything in cash, no unrealized gain. Render shows the step
// against the last index, 19 for 20 prices.
TEST(SimpleTradingEnv, ResetStartsAFlatEpisodeAtTheWindow) {
    SimpleTradingEnv env = make_env(std::vector<double>(20, 100.0), 10000.0);
    State state = env.reset();
    std::vector<double> expected(10, 0.0);
    expected.insert(expected.end(), {0.0, 1.0, 0.0});
    EXPECT_EQ(state.features, expected);
    EXPECT_FALSE(state.done);
    EXPECT_EQ(state.step, 10u);
    EXPECT_EQ(state.portfolio_value, 10000.0);
    EXPECT_EQ(state.total_reward, 0.0);
    EXPECT_EQ(env.episode(), 2u);
    EXPECT_EQ(env.current_price(), 100.0);
    EXPECT_FALSE(env.is_terminal());
    EXPECT_EQ(std::vector<double>(env.return_history().begin(), env.return_history().end()),
              std::vector<double>{0.0});
    EXPECT_EQ(env.render(),
              "Step: 10/19 | Cash: 10000.00 | Position: 0.0000 | Price: 100.00 | Portfolio: "
              "10000.00 | PnL: 0.00 (0.00%) | Total Reward: 0.0000");
}

// With window 10 the features at step 10 are the returns of bars 0..9; bar 10's own move only
// enters after the next step shifts the window to bars 1..10.
TEST(SimpleTradingEnv, ReturnFeaturesStopAtTheBarBeforeTheCurrentOne) {
    SimpleTradingEnv env = make_env(ramp(20), 1000.0);
    const std::vector<double>& f = env.state().features;
    EXPECT_EQ(f[0], 0.0);  // bar 0 has no previous price
    EXPECT_DOUBLE_EQ(f[1], 1.0);
    EXPECT_DOUBLE_EQ(f[9], (10.0 - 9.0) / 9.0);  // not the move from 10 to 11
    env.step(Action::Hold);
    EXPECT_DOUBLE_EQ(env.state().features[9], (11.0 - 10.0) / 10.0);
    EXPECT_DOUBLE_EQ(env.state().features[0], (2.0 - 1.0) / 1.0);
}

TEST(SimpleTradingEnv, ReturnFeaturesPastTheEndOrFromTinyPricesAreZero) {
    // Five prices, window 10: bars 5..9 do not exist, and a zero previous price is guarded.
    SimpleTradingEnv env = make_env({4.0, 0.0, 2.0, 3.0, 6.0}, 1000.0);
    // Traced: bar 1 is (0 - 4) / 4 = -1, bar 2 has previous price 0 and gives 0, bar 3 is 1 / 2,
    // bar 4 is 3 / 3 = 1. Step 10 lies past the end, so current_price() is 0.
    const std::vector<double> expected = {0.0, -1.0, 0.0, 0.5, 1.0, 0, 0, 0, 0, 0, 0.0, 1.0, 0.0};
    EXPECT_EQ(env.state().features, expected);
    EXPECT_EQ(env.current_price(), 0.0);
}

TEST(SimpleTradingEnv, BuySpendsAllCashWithTheFee) {
    SimpleTradingEnv env = make_env(std::vector<double>(20, 100.0), 10000.0);
    StepResult result = env.step(Action::Buy);
    // floor(10000 / (1.001 * 100)) = 99 units for 9900 plus a 9.9 fee.
    EXPECT_EQ(result.state.position, 99.0);
    EXPECT_NEAR(env.cash(), 90.1, 1e-9);
    EXPECT_NEAR(env.portfolio_value(), 9990.1, 1e-9);
    // The reward is the portfolio change; with the price unchanged on bar 11 it is only the fee.
    EXPECT_NEAR(result.reward.value, -9.9, 1e-9);
    EXPECT_EQ(env.entry_price(), 100.0);
    EXPECT_FALSE(result.terminal);
    EXPECT_EQ(result.state.step, 11u);
    // Share held in the asset, share in cash, unrealized share (price unchanged: zero).
    EXPECT_NEAR(result.state.features[10], 9900.0 / 9990.1, 1e-12);
    EXPECT_NEAR(result.state.features[11], 90.1 / 9990.1, 1e-12);
    EXPECT_EQ(result.state.features[12], 0.0);
    EXPECT_EQ(result.state.unrealized_pnl, 0.0);
}

TEST(SimpleTradingEnv, SellAfterBuyClosesWithSlippageThenShorts) {
    EnvConfig config;
    config.initial_cash = 10000.0;
    config.slippage = 0.01;
    SimpleTradingEnv env = make_env(std::vector<double>(20, 100.0), config);
    // Slippage moves each fill against the trader: buys fill at price * (1 + slippage) = 101 and
    // sells at price * (1 - slippage) = 99.
    env.step(Action::Buy);
    // Buy fills at 101: floor(10000 / (1.001 * 101)) = 98 units, 9898 plus 9.898 fee.
    EXPECT_EQ(env.position(), 98.0);
    EXPECT_NEAR(env.cash(), 92.102, 1e-9);
    EXPECT_EQ(env.entry_price(), 101.0);

    env.step(Action::Sell);
    // The long leaves at 99: 9702 less 9.702; then floor(9784.4 / (1.001 * 99)) = 98 short at 99.
    EXPECT_EQ(env.position(), -98.0);
    // The short's proceeds, 98 * 99 = 9702 less a 9.702 fee, are added to cash, giving 19476.698.
    EXPECT_NEAR(env.cash(), 9784.4 + 9702.0 - 9.702, 1e-9);
    EXPECT_EQ(env.entry_price(), 99.0);

    env.step(Action::Close);
    // Covering pays 101 per unit plus the fee.
    EXPECT_EQ(env.position(), 0.0);
    EXPECT_EQ(env.entry_price(), 0.0);
    // Covering 98 units at 101 plus the 0.1% fee is taken from the 19476.698, and entry_price
    // resets to 0.
    EXPECT_NEAR(env.cash(), 19476.698 - (98.0 * 101.0 * 1.001), 1e-9);
}

TEST(SimpleTradingEnv, RepeatedOrdersAverageTheEntryBySize) {
    std::vector<double> prices(20, 100.0);
    prices[11] = 110.0;
    SimpleTradingEnv shorts = make_env(prices, 10000.0);
    shorts.step(Action::Sell);  // 99 short at 100, cash 19890.1
    shorts.step(Action::Sell);  // floor(19890.1 / 110.11) = 180 more at 110
    // A second Sell adds to the open short instead of reversing it; the entry becomes the
    // size-weighted mean (9900 + 19800) / 279.
    EXPECT_EQ(shorts.position(), -279.0);
    EXPECT_NEAR(shorts.cash(), 19890.1 + 19800.0 - 19.8, 1e-9);
    EXPECT_NEAR(shorts.entry_price(), (99.0 * 100.0 + 180.0 * 110.0) / 279.0, 1e-12);

    prices[11] = 50.0;
    SimpleTradingEnv longs = make_env(prices, 10000.0);
    longs.step(Action::Buy);  // 99 at 100, cash 90.1
    longs.step(Action::Buy);  // floor(90.1 / 50.05) = 1 more at 50
    EXPECT_EQ(longs.position(), 100.0);
    // (9900 + 50) / 100 = 99.5.
    EXPECT_NEAR(longs.entry_price(), (99.0 * 100.0 + 50.0) / 100.0, 1e-12);
    // Unrealized loss of the average entry against the price of bar 12 (100).
    EXPECT_NEAR(longs.state().unrealized_pnl, (100.0 - 99.5) * 100.0, 1e-9);
}

TEST(SimpleTradingEnv, FeeRateAndWindowComeFromTheConfiguration) {
    EnvConfig config;
    config.initial_cash = 10000.0;
    config.transaction_cost = 0.01;
    config.window = 3;
    std::vector<double> prices = {50.0, 80.0, 90.0, 100.0, 100.0, 100.0};
    SimpleTradingEnv env = make_env(prices, config);
    EXPECT_EQ(env.observation_dim(), 6u);
    EXPECT_EQ(env.current_step(), 3u);
    // With window 3 the returns are of bars 0..2: 0 for bar 0, (80 - 50) / 50 = 0.6 and (90 - 80)
    // / 80 = 0.125, then the flat shares {0, 1, 0}.
    const std::vector<double> expected = {0.0, 0.6, 0.125, 0.0, 1.0, 0.0};
    ASSERT_EQ(env.state().features.size(), 6u);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(env.state().features[i], expected[i], 1e-15) << i;
    env.step(Action::Buy);  // floor(10000 / 101) = 99 units, 9900 plus a 99 fee
    EXPECT_EQ(env.position(), 99.0);
    EXPECT_NEAR(env.cash(), 1.0, 1e-9);
    env.step(Action::Close);  // 9900 back less 99
    EXPECT_NEAR(env.cash(), 1.0 + 9900.0 - 99.0, 1e-9);
}

TEST(SimpleTradingEnv, PositionCapLimitsAndBlocksFills) {
    EnvConfig config;
    config.initial_cash = 10000.0;
    config.max_position = 10.0;
    SimpleTradingEnv env = make_env(std::vector<double>(20, 100.0), config);
    // The sink is made after reset, so only events from the two steps are captured.
    log::CapturingSink sink;
    env.step(Action::Buy);
    // The 99 units the cash would buy are cut to max_position.
    EXPECT_EQ(env.position(), 10.0);
    env.step(Action::Buy);  // no room left: nothing happens, no event
    EXPECT_EQ(env.position(), 10.0);
    EXPECT_EQ(sink.with_message("BUY executed").size(), 1u);
}

TEST(SimpleTradingEnv, ZeroPriceFillsTheCapForFree) {
    SimpleTradingEnv env = make_env(std::vector<double>(20, 0.0), 1000.0);
    env.step(Action::Buy);
    // At price 0 the unit count is unbounded, so the fill is limited only by the default position
    // cap, 1000000 units here; cost and fee are both 0, leaving cash untouched.
    EXPECT_EQ(env.position(), 1000000.0);
    EXPECT_EQ(env.cash(), 1000.0);
}

TEST(SimpleTradingEnv, LastBarForcesAClose) {
    SimpleTradingEnv env = make_env(ramp(12), 1000.0);
    log::CapturingSink sink;
    // ramp(12) starts at step 10 (price 11) and the step moves to bar 11, the last one, where the
    // open long is closed within the same step.
    StepResult result = env.step(Action::Buy);
    EXPECT_TRUE(result.terminal);
    EXPECT_TRUE(result.state.done);
    EXPECT_EQ(result.state.position, 0.0);
    EXPECT_TRUE(env.is_terminal());
    // Bought floor(1000 / (1.001 * 11)) = 90 at 11, sold at 12 with the fee.
    const double cash = 1000.0 - 990.0 * 1.001 + 90.0 * 12.0 * 0.999;
    EXPECT_NEAR(env.cash(), cash, 1e-9);
    // The portfolio was 1000 before the step and is all cash after the close, so the reward is the
    // whole cash change.
    EXPECT_NEAR(result.reward.value, cash - 1000.0, 1e-9);
    auto closes = sink.with_message("CLOSE LONG");
    ASSERT_EQ(closes.size(), 1u);
    // The forced close is logged at step 11 with the last price 12.
    EXPECT_EQ(as_count(closes[0], "step"), 11u);
    EXPECT_EQ(as_double(closes[0], "price"), 12.0);
}

TEST(SimpleTradingEnv, StepsPastTheEndValueTheAssetAtZero) {
    SimpleTradingEnv env = make_env(ramp(12), 1000.0);
    env.step(Action::Hold);
    ASSERT_TRUE(env.is_terminal());
    StepResult result = env.step(Action::Buy);  // buys at the last price, closed at 0.0
    EXPECT_TRUE(result.terminal);
    EXPECT_EQ(env.current_step(), 12u);
    EXPECT_EQ(env.current_price(), 0.0);
    EXPECT_EQ(env.position(), 0.0);
    // 83 = floor(1000 / (1.001 * 12)) units bought at 12 are closed at 0, leaving only the
    // leftover cash, about 3.0.
    EXPECT_NEAR(env.portfolio_value(), 1000.0 - 83.0 * 12.0 * 1.001, 1e-9);
    EXPECT_LT(env.portfolio_value(), 5.0);
    // The step counter goes past the last index 11, and render prints it as it stands.
    EXPECT_EQ(env.render().substr(0, 11), "Step: 12/11");
}

TEST(SimpleTradingEnv, ShortSeriesIsTerminalBeforeTheFirstStep) {
    SimpleTradingEnv env = make_env(ramp(11), 1000.0);
    // ramp(11): the starting step 10 is already the last bar, so the episode is terminal before
    // any step, yet the State from reset still has done false.
    EXPECT_TRUE(env.is_terminal());
    EXPECT_FALSE(env.reset().done);
}

TEST(SimpleTradingEnv, AccumulatesRewardAndHistory) {
    std::vector<double> prices(20, 100.0);
    prices[12] = 110.0;
    SimpleTradingEnv env = make_env(prices, 10000.0);
    env.step(Action::Buy);   // -9.9 fee
    env.step(Action::Hold);  // +990 as the price moves to 110
    EXPECT_NEAR(env.state().total_reward, 990.0 - 9.9, 1e-9);
    const auto history = env.return_history();
    // The history holds the 0 pushed by reset plus one entry per step, each the portfolio's return
    // against the initial cash rather than against the previous step.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_NEAR(history[1], -9.9 / 10000.0, 1e-15);
    EXPECT_NEAR(history[2], (90.1 + 99.0 * 110.0 - 10000.0) / 10000.0, 1e-15);
    // 980.10 / 10000 gives the 9.80% shown.
    EXPECT_EQ(env.render(),
              "Step: 12/19 | Cash: 90.10 | Position: 99.0000 | Price: 110.00 | Portfolio: "
              "10980.10 | PnL: 980.10 (9.80%) | Total Reward: 980.1000");
    env.reset();
    EXPECT_EQ(env.state().total_reward, 0.0);
    // Reset clears the history back to its single 0 entry.
    EXPECT_EQ(env.return_history().size(), 1u);
}

TEST(SimpleTradingEnv, RenderSpellsNonFiniteValuesAndGuardsAZeroStart) {
    SimpleTradingEnv nan_prices = make_env(std::vector<double>(20, kNaN), 100.0);
    // NaN prices spread into portfolio and PnL, which render spells as NaN; cash and reward stay
    // finite.
    EXPECT_EQ(nan_prices.render(),
              "Step: 10/19 | Cash: 100.00 | Position: 0.0000 | Price: NaN | Portfolio: NaN | PnL: "
              "NaN (NaN%) | Total Reward: 0.0000");
    SimpleTradingEnv broke = make_env(std::vector<double>(20, 100.0), 0.0);
    // With no cash, Sell fills 0 units; the zero starting value is guarded, so the percentage
    // prints as 0.00%.
    broke.step(Action::Sell);
    EXPECT_EQ(broke.render(),
              "Step: 11/19 | Cash: 0.00 | Position: 0.0000 | Price: 100.00 | Portfolio: 0.00 | "
              "PnL: 0.00 (0.00%) | Total Reward: 0.0000");
}

TEST(SimpleTradingEnv, RewardKindFromTheConfiguration) {
    EnvConfig config;
    config.initial_cash = 10000.0;
    config.reward_kind = RewardKind::RiskAdjusted;
    std::vector<double> prices(20, 100.0);
    // The price change on bar 11 does not matter: with no position the portfolio, and so the
    // return, stays flat.
    prices[11] = 101.0;
    SimpleTradingEnv env = make_env(prices, config);
    StepResult result = env.step(Action::Hold);
    EXPECT_EQ(result.reward.kind, RewardKind::RiskAdjusted);
    EXPECT_EQ(result.reward.value, 0.0);  // flat history [0, 0]: volatility floored
    EXPECT_EQ(result.reward.components.at("volatility"), 1e-10);

    // Code 3 has no named RewardKind; the environment falls back to PnL.
    config.reward_kind = static_cast<RewardKind>(3);
    EXPECT_EQ(make_env(prices, config).step(Action::Hold).reward.kind, RewardKind::PnL);
}

TEST(SimpleTradingEnv, EmitsResetStepAndFillEvents) {
    EnvConfig config;
    config.initial_cash = 1000.0;
    config.slippage = 0.5;
    auto created = SimpleTradingEnv::with_config(std::vector<double>(20, 10.0), config);
    ASSERT_TRUE(created.has_value());
    SimpleTradingEnv& env = *created;

    // The sink is made after with_config but before reset, so the reset event is captured and its
    // episode counter reads 1.
    log::CapturingSink sink;
    env.reset();
    env.step(Action::Buy);   // fill 15: floor(1000 / 15.015) = 66 units
    env.step(Action::Sell);  // close long at 5, then short at 5
    env.step(Action::Close);

    const auto& events = sink.events;
    std::vector<std::string> messages;
    for (const auto& event : events) messages.push_back(event.message);
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Environment reset", "BUY executed", "Step completed", "CLOSE LONG",
                            "SHORT executed", "Step completed", "CLOSE SHORT", "Step completed"}));

    EXPECT_EQ(events[0].level, log::Level::Info);
    EXPECT_EQ(as_count(events[0], "episode"), 1u);

    const log::Event& buy = events[1];
    EXPECT_EQ(buy.level, log::Level::Debug);
    EXPECT_EQ(as_count(buy, "step"), 10u);
    EXPECT_EQ(as_double(buy, "units"), 66.0);
    EXPECT_EQ(as_double(buy, "price"), 15.0);
    EXPECT_EQ(as_double(buy, "cost"), 990.0);  // fee excluded

    const log::Event& step = events[2];
    EXPECT_EQ(step.level, log::Level::Trace);
    // The step event carries the step after advancing, 11, while the fill before it was logged at
    // step 10.
    EXPECT_EQ(as_count(step, "step"), 11u);
    EXPECT_EQ(std::get<std::string>(*log::find_field(step, "action")), "BUY");
    // The portfolio before this first step was the initial 1000, so the reward equals portfolio -
    // 1000, and history[1] is that same return relative to the initial cash.
    EXPECT_NEAR(as_double(step, "reward"), as_double(step, "portfolio") - 1000.0, 1e-9);
    EXPECT_NEAR(as_double(step, "portfolio"), env.return_history()[1] * 1000.0 + 1000.0, 1e-9);

    const log::Event& close_long = events[3];
    EXPECT_EQ(close_long.level, log::Level::Debug);
    EXPECT_EQ(as_count(close_long, "step"), 11u);
    EXPECT_EQ(as_double(close_long, "units"), 66.0);
    // Slippage 0.5 makes the sell fill at 10 * 0.5 = 5.
    EXPECT_EQ(as_double(close_long, "price"), 5.0);

    const log::Event& short_fill = events[4];
    EXPECT_EQ(short_fill.level, log::Level::Debug);
    EXPECT_EQ(as_double(short_fill, "price"), 5.0);
    // A short fill logs no cost field.
    EXPECT_EQ(log::find_field(short_fill, "cost"), nullptr);
    EXPECT_EQ(std::get<std::string>(*log::find_field(events[5], "action")), "SELL");

    const log::Event& close_short = events[6];
    EXPECT_EQ(close_short.level, log::Level::Debug);
    EXPECT_EQ(as_count(close_short, "step"), 12u);
    EXPECT_EQ(as_double(close_short, "units"), as_double(short_fill, "units"));
    // Covering is a buy, so it fills at 10 * 1.5 = 15.
    EXPECT_EQ(as_double(close_short, "price"), 15.0);
    EXPECT_EQ(std::get<std::string>(*log::find_field(events[7], "action")), "CLOSE");
}

TEST(Action, CodesOfThreeOrMoreMeanClose) {
    EXPECT_EQ(action_from_code(0), Action::Hold);
    EXPECT_EQ(action_from_code(2), Action::Sell);
    EXPECT_EQ(action_from_code(3), Action::Close);
    EXPECT_EQ(action_from_code(7), Action::Close);
    EXPECT_EQ(action_from_code(UINT64_MAX), Action::Close);
    // The same upper-case names appear in the action field of the step events.
    EXPECT_EQ(action_display(Action::Close), "CLOSE");
}

}  // namespace
}  // namespace tarmelix::rl
