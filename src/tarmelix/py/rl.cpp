// Python surface of the trading environment and the Q-learning agent.
//
// FIXED TEXTS: every name, docstring, dict key, message and representation written here is
// the module's public contract, compared byte for byte by callers and tests; do not reword or
// "fix" any of them.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tarmelix/py/binding/binding.hpp"
#include "tarmelix/py/surfaces.hpp"
#include "tarmelix/rl/agent.hpp"
#include "tarmelix/rl/environment.hpp"

namespace tarmelix::py {
namespace {

using binding::Param;
using rl::SimpleTradingEnv;

// ---- TradingEnv ----------------------------------------------------------------------------

struct EnvReset {
    static constexpr const char* name = "reset";
    static constexpr const char* doc = "Reset the environment and return the initial state dict.";
    static constexpr std::array<Param, 0> params{};
    // Resets the episode and reports the fresh state; the state's done flag is published under the
    // key "terminal".
    static binding::ResultDict call(SimpleTradingEnv& env) {
        static const binding::DictShape shape{"features", "terminal"};
        const rl::State state = env.reset();
        return binding::ResultDict(shape).add(state.features).add(state.done);
    }
};

struct EnvStep {
    static constexpr const char* name = "step";
    static constexpr const char* doc =
        "Execute one time step.\n\n"
        "Action codes: 0 = Hold, 1 = Buy, 2 = Sell, 3 = Close.\n"
        "Returns a dict with `features`, `reward`, `terminal`, `position`, `cash` and\n"
        "`portfolio_value`.";
    static constexpr std::array params = {Param{"action_idx"}};
    // rl::action_from_code converts the integer code to the environment's action; the docstring
    // lists codes 0 to 3, Close included.
    static binding::ResultDict call(SimpleTradingEnv& env, std::uint64_t action_idx) {
        static const binding::DictShape shape{"features", "reward", "terminal",
                                              "position", "cash",   "portfolio_value"};
        // Cash and portfolio value are read from the environment after step returns, so they show
        // the state after this action. Features, terminal and position come from the step result
        // itself.
        const rl::StepResult result = env.step(rl::action_from_code(action_idx));
        return binding::ResultDict(shape)
            .add(result.state.features)
            .add(result.reward.value)
            .add(result.state.done)
            .add(result.state.position)
            .add(env.cash())
            .add(env.portfolio_value());
    }
};

struct EnvRender {
    static constexpr const char* name = "render";
    static constexpr const char* doc = "Render a human-readable summary of the current state.";
    static constexpr std::array<Param, 0> params{};
    static std::string call(const SimpleTradingEnv& env) { return env.render(); }
};

struct EnvCash {
    static constexpr const char* name = "cash";
    static constexpr const char* doc = "Current cash balance.";
    static constexpr std::array<Param, 0> params{};
    // Same value that step reports under "cash".
    static double call(const SimpleTradingEnv& env) { return env.cash(); }
};

struct EnvPosition {
    static constexpr const char* name = "position";
    static constexpr const char* doc = "Current position size (positive = long, negative = short).";
    static constexpr std::array<Param, 0> params{};
    static double call(const SimpleTradingEnv& env) { return env.position(); }
};

struct EnvCurrentPrice {
    static constexpr const char* name = "current_price";
    static constexpr const char* doc = "Current price in the data series.";
    static constexpr std::array<Param, 0> params{};
    static double call(const SimpleTradingEnv& env) { return env.current_price(); }
};

struct EnvPortfolioValue {
    static constexpr const char* name = "portfolio_value";
    static constexpr const char* doc = "Current portfolio value (cash + position * price).";
    static constexpr std::array<Param, 0> params{};
    static double call(const SimpleTradingEnv& env) { return env.portfolio_value(); }
};

struct EnvIsTerminal {
    static constexpr const char* name = "is_terminal";
    static constexpr const char* doc = "Whether the episode has ended.";
    static constexpr std::array<Param, 0> params{};
    static bool call(const SimpleTradingEnv& env) { return env.is_terminal(); }
};

struct EnvObservationDim {
    static constexpr const char* name = "observation_dim";
    static constexpr const char* doc = "Dimensionality of the observation (feature) space.";
    static constexpr std::array<Param, 0> params{};
    static std::uint64_t call(const SimpleTradingEnv& env) { return env.observation_dim(); }
};

struct TradingEnvClass {
    using Core = SimpleTradingEnv;
    static constexpr const char* name = "TradingEnv";
    static constexpr const char* doc =
        "Single-asset trading environment with buy/sell/hold/close actions.\n\n"
        "Offers a reset/step interface that returns plain Python dicts, for reinforcement\n"
        "learning loops.";
    // The positional arguments map in this order onto construct's prices and initial_cash.
    static constexpr std::array params = {Param{"prices"}, Param{"initial_cash"}};
    // Ready to step: the environment is reset once before it is handed out.
    static std::expected<Core, rl::EnvError> construct(std::vector<double> prices,
                                                       double initial_cash) {
        // create returns either an environment or an EnvError; the error is returned unchanged for
        // the binding to report.
        auto env = SimpleTradingEnv::create(std::move(prices), initial_cash);
        // Resets only on success, so a new TradingEnv can take a step without calling reset first;
        // calling reset again is still allowed.
        if (env) env->reset();
        return env;
    }
    using methods =
        binding::List<EnvReset, EnvStep, EnvRender, EnvCash, EnvPosition, EnvCurrentPrice,
                      EnvPortfolioValue, EnvIsTerminal, EnvObservationDim>;
};

// ---- QLearningAgent ------------------------------------------------------------------------

struct AgentSelectAction {
    static constexpr const char* name = "select_action";
    static constexpr const char* doc =
        "Select an action given a state feature vector.\n\n"
        "Returns:\n    Selected action index (0 = Hold, 1 = Buy, 2 = Sell).";
    static constexpr std::array params = {Param{"state"}};
    static std::uint64_t call(rl::QLearningAgent& agent, std::vector<double> state) {
        // The feature vector is moved into an AgentState, and act returns an action whose enum
        // value goes back as the integer code, 0 to 2 per the docstring.
        return static_cast<std::uint64_t>(agent.act(rl::AgentState(std::move(state))));
    }
};

struct AgentUpdate {
    static constexpr const char* name = "update";
    static constexpr const char* doc =
        "Update the Q-table from a single transition.\n\n"
        "Args:\n"
        "    state: Feature vector before the action.\n"
        "    action: Action index taken (0\xe2\x80\x93"
        "2).\n"
        "    reward: Reward received.\n"
        "    next_state: Feature vector after the action.\n"
        "    done: Whether the episode ended after this transition.";
    static constexpr std::array params = {Param{"state"}, Param{"action"}, Param{"reward"},
                                          Param{"next_state"}, Param{"done"}};
    static void call(rl::QLearningAgent& agent, std::vector<double> state, std::uint64_t action,
                     double reward, std::vector<double> next_state, bool done) {
        // Uses learned_action_from_code, not action_from_code: the agent learns over Hold, Buy and
        // Sell only, matching the three-entry rows the constructor's note describes. Both feature
        // vectors are moved into their AgentState values.
        agent.learn(rl::AgentState(std::move(state)), rl::learned_action_from_code(action), reward,
                    rl::AgentState(std::move(next_state)), done);
    }
};

struct AgentQTableSize {
    static constexpr const char* name = "q_table_size";
    static constexpr const char* doc = "Number of distinct state entries in the Q-table.";
    static constexpr std::array<Param, 0> params{};
    // Counts distinct discretised states, not transitions. Example: states [0.101] and [0.104]
    // both discretise to 0.10 at two decimals and share one entry.
    static std::uint64_t call(const rl::QLearningAgent& agent) { return agent.q_table_size(); }
};

struct QLearningAgentClass {
    using Core = rl::QLearningAgent;
    static constexpr const char* name = "QLearningAgent";
    static constexpr const char* doc =
        "Tabular Q-learning agent with epsilon-greedy exploration.\n\n"
        "The agent works on a simplified state: a plain feature vector, discretised to two\n"
        "decimals per feature.";
    // The first two keywords keep their leading underscores as part of the fixed names; construct
    // accepts both and discards them.
    static constexpr std::array params = {Param{"_state_size"}, Param{"_action_size"},
                                          Param{"learning_rate"}, Param{"discount_factor"},
                                          Param{"epsilon"}};
    // The sizes are accepted for compatibility only: every row holds Hold, Buy and Sell.
    static Core construct(std::uint64_t, std::uint64_t, double learning_rate,
                          double discount_factor, double epsilon) {
        // Exploration comes from EpsilonGreedy::standard built with epsilon; the learning rate and
        // discount factor go to the agent unchanged.
        return Core(rl::EpsilonGreedy::standard(epsilon), learning_rate, discount_factor);
    }
    using methods = binding::List<AgentSelectAction, AgentUpdate, AgentQTableSize>;
};

}  // namespace

std::span<const binding::Registration> rl_surface() {
    // Lists the environment before the agent; the module entry point's public order decides where
    // each one lands.
    static constexpr auto surface = binding::registrations<TradingEnvClass, QLearningAgentClass>();
    return surface;
}

}  // namespace tarmelix::py
