/*
 * Tests the tabular Q-learning agent and its helpers. A state becomes a string key by rounding
 * each feature to two decimals and joining the results with '|', so nearby feature vectors share
 * one row of three action values. Epsilon-greedy chooses from that row: the greedy choice takes
 * the highest value, prefers the later index on ties and skips NaN. Each learn call applies one
 * Q-learning update and then decays epsilon geometrically toward its floor. The random source, the
 * mapping of action codes and the key's agreement with the shared fixed-decimal helper are checked
 * as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tarmelix/common/number_text.hpp"
#include "tarmelix/rl/agent.hpp"
#include "tarmelix/rl/exploration.hpp"
#include "tarmelix/rl/random.hpp"

namespace tarmelix::rl {
namespace {

// NaN and infinity are used to test keys, greedy choice and updates at their edges.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A learning rate of 0.5 and a discount of 0.9 keep the worked values exact: a first terminal
// reward of 1 gives 0.5.
QLearningAgent make_agent(double epsilon, double learning_rate = 0.5, double discount = 0.9) {
    return QLearningAgent(EpsilonGreedy::standard(epsilon), learning_rate, discount);
}

AgentState at(std::vector<double> features) { return AgentState(std::move(features)); }

TEST(QLearningAgentKey, RoundsEachFeatureToTwoDecimalsFromItsBinaryValue) {
    struct Case {
        std::vector<double> features;
        std::string key;
    };
    // Rounding uses the stored binary value. 0.125 and 0.375 are exact ties that round to the even
    // digit, giving 0.12 and 0.38. 1.005 and 2.675 are stored slightly below their decimal text
    // and round down. The sign of -0.001 survives as "-0.00", and an empty vector gives an empty
    // key.
    const Case cases[] = {
        {{0.123}, "0.12"},  {{0.1249}, "0.12"},
        {{0.1251}, "0.13"}, {{0.125}, "0.12"},  // exactly representable tie: to even
        {{0.375}, "0.38"},  {{1.005}, "1.00"},  // stored just below 1.005
        {{2.675}, "2.67"},  {{-0.001}, "-0.00"},
        {{0.0}, "0.00"},    {{-0.005}, "-0.01"},  // stored just above 0.005 in magnitude
        {{kNaN}, "NaN"},    {{kInf}, "inf"},
        {{-kInf}, "-inf"},  {{1e20}, "100000000000000000000.00"},
        {{}, ""},           {{1.0, -2.5, 0.004, 3.0}, "1.00|-2.50|0.00|3.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(QLearningAgent::state_key(c.features), c.key) << c.key;
}

// Keys are built from remembered texts of recent values; whatever the history of values, the
// key must read exactly like the shared fixed-decimal helper.
TEST(QLearningAgentKey, MatchesTheSharedFixedTextWhateverCameBefore) {
    // The fixed seed makes any failure reproducible. Values drawn with a spread of 0.02 land close
    // to the rounding boundaries, and the extreme and tie values are added after them.
    std::mt19937_64 engine(12345);
    std::normal_distribution<double> small(0.0, 0.02);
    std::uniform_int_distribution<int> pick(0, 5);
    std::vector<double> pool;
    for (int i = 0; i < 400; ++i) pool.push_back(small(engine));
    for (double x : {0.125, -0.125, 0.005, -0.005, 1e300, -1e300, 5e-324, -0.0, 0.0, kNaN, kInf,
                     -kInf, 123456789.125, 0.994999999999999995559, 0.995})
        pool.push_back(x);
    std::uniform_int_distribution<std::size_t> index(0, pool.size() - 1);
    for (int round = 0; round < 3000; ++round) {
        // pick gives 0 to 5, so vectors have 0, 3, ..., 15 features, empty ones included.
        std::vector<double> features(static_cast<std::size_t>(pick(engine)) * 3);
        for (double& x : features) x = pool[index(engine)];
        std::string expected;
        for (std::size_t i = 0; i < features.size(); ++i) {
            if (i > 0) expected += '|';
            expected += common::fixed_text(features[i], 2);
        }
        ASSERT_EQ(QLearningAgent::state_key(features), expected);
    }
}

TEST(GreedyIndex, HighestValueLaterIndexWinsNaNSkipped) {
    struct Case {
        std::vector<double> values;
        std::size_t index;
    };
    // Equal values go to the later index and NaN is skipped: {-inf, -inf, NaN} gives 1, and an
    // all-NaN or empty row gives 0.
    const Case cases[] = {
        {{0.0, 0.0, 0.0}, 2},
        {{1.0, 5.0, 5.0}, 2},
        {{5.0, 1.0, 1.0}, 0},
        {{1.0, 5.0, 2.0}, 1},
        {{}, 0},
        {{-3.0}, 0},
        {{kNaN, 1.0, kNaN}, 1},
        {{kNaN, kNaN, kNaN}, 0},
        {{1.0, kNaN, 0.0}, 0},
        {{-kInf, -kInf, kNaN}, 1},
        {{kInf, 1.0, kInf}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(greedy_index(c.values), c.index);
        // With epsilon 0, select_action must agree with the plain greedy choice.
        EXPECT_EQ(EpsilonGreedy(0.0, 0.01, 0.995).select_action(c.values), c.index);
    }
}

// A uniform draw ignores the values: index 1 holds 9 yet should get about a third of the picks.
TEST(EpsilonGreedy, FullEpsilonChoosesUniformly) {
    const EpsilonGreedy always(1.0, 0.01, 0.995);
    const std::vector<double> values = {0.0, 9.0, 0.0};
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 3000; ++i) {
        const std::size_t index = always.select_action(values);
        ASSERT_LT(index, 3u);
        ++counts[index];
    }
    // Each expected 1000 with a deviation near 26: these bounds fail with negligible odds.
    for (int count : counts) {
        EXPECT_GT(count, 820);
        EXPECT_LT(count, 1180);
    }
    // An empty row still yields index 0.
    EXPECT_EQ(always.select_action(std::vector<double>{}), 0u);
}

// 0.5 · 0.995^100 ≈ 0.3029. EXPECT_EQ requires the same multiplications in the same order, with no
// shortcut such as pow.
TEST(EpsilonGreedy, DecaysGeometricallyToTheFloor) {
    EpsilonGreedy strategy(0.5, 0.01, 0.995);
    double expected = 0.5;
    for (int i = 0; i < 100; ++i) {
        strategy.decay();
        expected *= 0.995;
    }
    EXPECT_EQ(strategy.epsilon(), expected);
    EXPECT_NEAR(strategy.epsilon(), 0.3029, 1e-4);
    // 2000 more decays take the product far below 0.01, where the floor holds it.
    for (int i = 0; i < 2000; ++i) strategy.decay();
    EXPECT_EQ(strategy.epsilon(), 0.01);

    // A start at or below the floor, or NaN, lands on the floor after a single decay.
    for (double start : {0.0, -1.0, kNaN}) {
        EpsilonGreedy low(start, 0.01, 0.995);
        low.decay();
        EXPECT_EQ(low.epsilon(), 0.01) << start;
    }
}

// Every draw multiplied by 2^53 must be a whole number, so unit() returns multiples of 2^-53 in
// [0, 1). below(n) stays under n even at UINT64_MAX.
TEST(RandomSource, DrawsStayInRangeOnTheFiftyThreeBitGrid) {
    for (int i = 0; i < 1000; ++i) {
        const double u = random::unit();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        const double scaled = u * 0x1.0p53;
        ASSERT_EQ(scaled, std::floor(scaled));
        ASSERT_LT(random::below(3), 3u);
        ASSERT_LT(random::below(UINT64_MAX), UINT64_MAX);
    }
    EXPECT_EQ(random::below(0), 0u);
    EXPECT_EQ(random::below(1), 0u);
}

TEST(QLearningAgent, ActsWithoutChangingTheTable) {
    // No exploration at all, even after the update decays epsilon towards its floor: with the
    // usual floor of 0.01 one act in a hundred would be random and this test would flicker.
    QLearningAgent agent(EpsilonGreedy(0.0, 0.0, 0.995), 0.5, 0.9);
    EXPECT_EQ(agent.act(at({0.3, 0.4})), Action::Sell);  // three-way tie: last index
    EXPECT_EQ(agent.q_table_size(), 0u);
    EXPECT_EQ(agent.exploration().epsilon(), 0.0);
    // Reading an unseen key returns zeros without inserting a row.
    EXPECT_EQ(agent.get_q_values(std::vector<double>{0.3, 0.4}), (QLearningAgent::Row{0, 0, 0}));
    EXPECT_EQ(agent.q_table_size(), 0u);

    // After a terminal reward of 1, Buy holds 0.5 and beats the two zeros.
    agent.learn(at({0.3, 0.4}), Action::Buy, 1.0, at({0.0}), true);
    EXPECT_EQ(agent.act(at({0.3, 0.4})), Action::Buy);
    // 0.301 and 0.399 round to the same key "0.30|0.40".
    EXPECT_EQ(agent.act(at({0.301, 0.399})), Action::Buy);  // same key
}

TEST(QLearningAgent, TerminalUpdatesMoveTowardsTheReward) {
    QLearningAgent agent = make_agent(0.1);
    agent.learn(at({0.0}), Action::Buy, 1.0, at({0.0}), true);
    // Each terminal update does Q += 0.5·(1 - Q): 0 becomes 0.5, then 0.75.
    EXPECT_EQ(agent.get_q_values(std::vector<double>{0.0}), (QLearningAgent::Row{0.0, 0.5, 0.0}));
    agent.learn(at({0.0}), Action::Buy, 1.0, at({0.0}), true);
    EXPECT_EQ(agent.get_q_values(std::vector<double>{0.0})[1], 0.75);
    EXPECT_EQ(agent.q_table_size(), 1u);
    // -0.001 has its own row.
    EXPECT_EQ(agent.get_q_values(std::vector<double>{-0.001}), (QLearningAgent::Row{0, 0, 0}));
}

TEST(QLearningAgent, BootstrapsFromTheBestNextValue) {
    QLearningAgent agent = make_agent(0.1);
    // The second update reads the maximum 2 from row "1.00": the target 1 + 0.9·2 = 2.8 moves 0
    // half way, to 1.4.
    agent.learn(at({1.0}), Action::Buy, 4.0, at({9.0}), true);  // row "1.00" = [0, 2, 0]
    agent.learn(at({0.0}), Action::Buy, 1.0, at({1.0}), false);
    EXPECT_DOUBLE_EQ(agent.get_q_values(std::vector<double>{0.0})[1], 0.5 * (1.0 + 0.9 * 2.0));
    EXPECT_EQ(agent.q_table_size(), 2u);
}

// The maximum of the next state is read before the row is written. The first target is 1 + 0.9·0 =
// 1, giving 0.5, whereas 0.725 would mean the new 0.5 had been used. The second update gives 0.5 +
// 0.5·(1.45 - 0.5) = 0.975.
TEST(QLearningAgent, SelfTransitionReadsTheOldValues) {
    QLearningAgent agent = make_agent(0.1);
    agent.learn(at({0.0}), Action::Buy, 1.0, at({0.0}), false);
    EXPECT_EQ(agent.get_q_values(std::vector<double>{0.0})[1], 0.5);  // not 0.725
    agent.learn(at({0.0}), Action::Buy, 1.0, at({0.0}), false);
    EXPECT_DOUBLE_EQ(agent.get_q_values(std::vector<double>{0.0})[1],
                     0.5 * (1.0 + 0.9 * 0.5 - 0.5) + 0.5);
}

TEST(QLearningAgent, CloseIsLearnedAsHold) {
    QLearningAgent agent = make_agent(0.1);
    agent.learn(at({0.0}), Action::Close, 1.0, at({0.0}), true);
    // Close is stored in the Hold column, index 0.
    EXPECT_EQ(agent.get_q_values(std::vector<double>{0.0}), (QLearningAgent::Row{0.5, 0.0, 0.0}));
}

TEST(QLearningAgent, EveryUpdateDecaysEpsilon) {
    QLearningAgent agent = make_agent(0.5);
    double expected = 0.5;
    for (int i = 0; i < 100; ++i) {
        // Alternating the terminal flag shows that both kinds of update decay epsilon.
        agent.learn(at({0.0}), Action::Hold, 0.0, at({0.0}), i % 2 == 0);
        expected *= 0.995;
    }
    EXPECT_EQ(agent.exploration().epsilon(), expected);
}

// A NaN reward on Hold makes that value NaN, so greedy choice picks the later of the two zeros,
// index 2. Once all three values are NaN, the result is 0. A bootstrap from the all-NaN row uses
// -inf as its maximum, so 0.5·(1 + 0.9·(-inf)) is -inf.
TEST(QLearningAgent, NaNValuesNeitherBreakChoiceNorBootstrap) {
    QLearningAgent agent = make_agent(0.0);
    agent.learn(at({0.0}), Action::Hold, kNaN, at({0.0}), true);
    // epsilon was raised to 0.01 by the update; only greedy choices are checked here.
    EXPECT_EQ(greedy_index(agent.get_q_values(std::vector<double>{0.0})), 2u);
    agent.learn(at({0.0}), Action::Buy, kNaN, at({0.0}), true);
    agent.learn(at({0.0}), Action::Sell, kNaN, at({0.0}), true);
    EXPECT_EQ(greedy_index(agent.get_q_values(std::vector<double>{0.0})), 0u);
    // A next row of NaN bootstraps from -inf.
    agent.learn(at({5.0}), Action::Buy, 1.0, at({0.0}), false);
    EXPECT_EQ(agent.get_q_values(std::vector<double>{5.0})[1], -kInf);
}

}  // namespace
// The environment reads 3 and above as Close; the agent learns everything but Buy and Sell as
// Hold.
TEST(ActionCodes, EnvironmentAndAgentMapsDiffer) {
    // Codes 3 and above, up to UINT64_MAX, map to Close as orders but to Hold when learned.
    const std::uint64_t codes[] = {0, 1, 2, 3, 4, UINT64_MAX};
    const Action orders[] = {Action::Hold,  Action::Buy,   Action::Sell,
                             Action::Close, Action::Close, Action::Close};
    const Action learned[] = {Action::Hold, Action::Buy,  Action::Sell,
                              Action::Hold, Action::Hold, Action::Hold};
    for (std::size_t i = 0; i < std::size(codes); ++i) {
        EXPECT_EQ(action_from_code(codes[i]), orders[i]) << codes[i];
        EXPECT_EQ(learned_action_from_code(codes[i]), learned[i]) << codes[i];
    }
}

}  // namespace tarmelix::rl
