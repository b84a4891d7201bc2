// A batch of trading environments for Gymnasium: tarmelix.gym's vector environment steps every
// environment in one call here, with the interpreter lock released, and its single environment
// takes the one-environment path. The Python side shapes the prices (a float64 (bars, series)
// view; a shared series is one column) and turns seeds into one 64-bit seed per environment.

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include "tarmelix/native/columns.hpp"
#include "tarmelix/native/ndarrays.hpp"
#include "tarmelix/native/surfaces.hpp"
#include "tarmelix/rl/env_batch.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace tarmelix::native {
namespace {

using rl::Action;
using rl::Autoreset;

// The tuples a batch returns, typed for the stub as tuples of arrays and numbers.
using ResultTuple = nb::typed<nb::tuple, nb::any, nb::ellipsis>;

ResultTuple result_tuple(nb::tuple values) { return nb::steal<ResultTuple>(values.release()); }

// NumPy's own type numbers of the result arrays.
template <class T>
constexpr int kNumpyType = 0;
template <>
constexpr int kNumpyType<float> = NPY_FLOAT32;
template <>
constexpr int kNumpyType<double> = NPY_FLOAT64;
template <>
constexpr int kNumpyType<bool> = NPY_BOOL;

// The new arrays a call returns, in the order they are added. A step returns eight small
// arrays, and NumPy's constructor makes one in a fraction of the time an export through the
// buffer protocol takes: per step that difference is most of the call.
class NewArrays {
  public:
    // A new (rows,) array, or (rows, cols), to be filled through the span.
    template <class T>
    std::span<T> add(std::size_t rows, std::size_t cols = 0) {
        npy_intp shape[2] = {static_cast<npy_intp>(rows), static_cast<npy_intp>(cols)};
        PyObject* made = PyArray_SimpleNew(cols == 0 ? 1 : 2, shape, kNumpyType<T>);
        if (made == nullptr) throw nb::python_error();
        arrays_.push_back(nb::steal(made));
        return {static_cast<T*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(made))),
                rows * std::max<std::size_t>(cols, 1)};
    }
    const nb::object& operator[](std::size_t i) const { return arrays_[i]; }

  private:
    std::vector<nb::object> arrays_;
};

// The state arrays of every environment: observations, position, cash, portfolio value.
rl::BatchViews add_state(NewArrays& arrays, std::size_t envs, std::size_t dim) {
    return {arrays.add<float>(envs, dim), arrays.add<double>(envs), arrays.add<double>(envs),
            arrays.add<double>(envs)};
}

// What a batch is made with: every environment's settings and how their episodes run.
struct TradingEnvSettings {
    rl::EnvConfig config;
    rl::EpisodeSettings episodes;
};

rl::RewardKind reward_kind(const std::string& name) {
    const auto kind = rl::reward_kind_named(name);
    if (!kind) {
        std::string known;
        for (const auto& [text, _] : rl::kRewardKindNames)
            known += (known.empty() ? "'" : ", '") + std::string(text) + "'";
        throw nb::value_error(("reward must be one of " + known + ", got '" + name + "'").c_str());
    }
    return *kind;
}

// An action code as a Gymnasium action: exactly 0 to 3, anything else refused.
template <class Code>
void read_actions(const std::byte* data, std::int64_t stride, std::span<Action> out) {
    const std::int64_t step = stride * static_cast<std::int64_t>(sizeof(Code));
    for (std::size_t i = 0; i < out.size(); ++i) {
        Code code;
        std::memcpy(&code, data + static_cast<std::int64_t>(i) * step, sizeof(Code));
        const auto action = rl::action_in_space(code);
        if (!action)
            throw nb::value_error(
                ("actions must be 0 (Hold), 1 (Buy), 2 (Sell) or 3 (Close), got " +
                 std::to_string(code) + " at index " + std::to_string(i))
                    .c_str());
        out[i] = *action;
    }
}

using ActionArray = nb::ndarray<nb::ro, nb::device::cpu>;

void read_action_array(const ActionArray& actions, std::span<Action> out) {
    if (actions.ndim() != 1 || actions.shape(0) != out.size())
        throw nb::value_error(
            ("actions must have shape (" + std::to_string(out.size()) + ",)").c_str());
    const auto* data = static_cast<const std::byte*>(actions.data());
    const std::int64_t stride = actions.stride(0);
    const nb::dlpack::dtype type = actions.dtype();
    const bool is_signed = type.code == static_cast<std::uint8_t>(nb::dlpack::dtype_code::Int);
    const bool is_unsigned = type.code == static_cast<std::uint8_t>(nb::dlpack::dtype_code::UInt);
    if (type.lanes != 1 || !(is_signed || is_unsigned))
        throw nb::value_error("actions must be an array of integers");
    switch (type.bits) {
        case 8:
            return is_signed ? read_actions<std::int8_t>(data, stride, out)
                             : read_actions<std::uint8_t>(data, stride, out);
        case 16:
            return is_signed ? read_actions<std::int16_t>(data, stride, out)
                             : read_actions<std::uint16_t>(data, stride, out);
        case 32:
            return is_signed ? read_actions<std::int32_t>(data, stride, out)
                             : read_actions<std::uint32_t>(data, stride, out);
        case 64:
            return is_signed ? read_actions<std::int64_t>(data, stride, out)
                             : read_actions<std::uint64_t>(data, stride, out);
        default:
            throw nb::value_error("actions must be an array of integers");
    }
}

class TradingEnvs {
  public:
    TradingEnvs(const In& prices, std::size_t num_envs, const TradingEnvSettings& settings)
        : batch_(make_batch(prices, num_envs, settings)), actions_(batch_.size()) {}

    std::size_t size() const { return batch_.size(); }
    std::size_t observation_dim() const { return batch_.observation_dim(); }

    // Observations, position, cash and portfolio value after a new episode in every
    // environment; `seeds` (one per environment) reseeds their generators first.
    ResultTuple reset(
        std::optional<nb::ndarray<const std::uint64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>>
            seeds) {
        if (seeds && seeds->shape(0) != size())
            throw nb::value_error("need one seed per environment");
        NewArrays arrays;
        const rl::BatchViews state = add_state(arrays, size(), observation_dim());
        const Exclusive busy(busy_);
        const std::span<const std::uint64_t> seed_values =
            seeds ? std::span(seeds->data(), size()) : std::span<const std::uint64_t>();
        batch_.reset(seed_values, state);
        return result_tuple(nb::make_tuple(arrays[0], arrays[1], arrays[2], arrays[3]));
    }

    // Observations, rewards, terminated, truncated, position, cash, portfolio value; then,
    // when ended episodes reset in the same step, their final observations, position, cash
    // and portfolio value (else None).
    ResultTuple step(nb::handle actions) {
        ActionArray array;
        if (!nb::try_cast(actions, array, false))
            throw nb::value_error("actions must be an array of integers");
        const Exclusive busy(busy_);
        read_action_array(array, actions_);

        const std::size_t n = size();
        NewArrays arrays;
        const rl::BatchViews state = add_state(arrays, n, observation_dim());
        const std::span<double> rewards = arrays.add<double>(n);
        const std::span<bool> terminated = arrays.add<bool>(n);
        const std::span<bool> truncated = arrays.add<bool>(n);
        const bool same_step = batch_.episodes().autoreset == Autoreset::SameStep;
        const rl::BatchViews finals =
            same_step ? add_state(arrays, n, observation_dim()) : rl::BatchViews{};
        {
            nb::gil_scoped_release unlocked;
            batch_.step(actions_, rl::StepViews{.state = state,
                                                .rewards = rewards,
                                                .terminated = terminated,
                                                .truncated = truncated,
                                                .final_state = finals});
        }
        const nb::object ended =
            same_step ? nb::object(nb::make_tuple(arrays[7], arrays[8], arrays[9], arrays[10]))
                      : nb::none();
        return result_tuple(nb::make_tuple(arrays[0], arrays[4], arrays[5], arrays[6], arrays[1],
                                           arrays[2], arrays[3], ended));
    }

    // The one-environment step of tarmelix.gym.TradingGymEnv: a new observation array and the
    // step's numbers as Python values; `action` is already known to be 0 to 3.
    ResultTuple step_one(std::uint8_t action) {
        if (size() != 1) throw nb::value_error("step_one needs a batch of one environment");
        const auto code = rl::action_in_space(action);
        if (!code) throw nb::value_error("action must be 0, 1, 2 or 3");
        NewArrays arrays;
        const std::span<float> observation = arrays.add<float>(observation_dim());
        double position = 0.0, cash = 0.0, value = 0.0, reward = 0.0;
        bool terminated = false, truncated = false;
        const Exclusive busy(busy_);
        actions_[0] = *code;
        batch_.step(actions_,
                    rl::StepViews{.state = {observation, {&position, 1}, {&cash, 1}, {&value, 1}},
                                  .rewards = {&reward, 1},
                                  .terminated = {&terminated, 1},
                                  .truncated = {&truncated, 1},
                                  .final_state = {}});
        return result_tuple(
            nb::make_tuple(arrays[0], reward, terminated, truncated, position, cash, value));
    }

    std::string render(std::size_t i) const {
        const Exclusive busy(busy_);
        return env(i).render();
    }

    // The episode so far: its prices up to the current bar, the portfolio value after each
    // update relative to the episode's start (0.0 at the start) and the position now, for
    // drawing a frame.
    ResultTuple episode(std::size_t i) const {
        const Exclusive busy(busy_);
        const rl::SimpleTradingEnv& e = env(i);
        const std::span<const double> bars = e.prices();
        const std::size_t shown = std::min<std::size_t>(e.current_step() + 1, bars.size());
        return result_tuple(nb::make_tuple(
            owning_array(std::vector<double>(bars.begin(), bars.begin() + shown)),
            owning_array(std::vector<double>(e.return_history().begin(), e.return_history().end())),
            e.position()));
    }

    NewArray<std::uint64_t> start_bars() const {
        const Exclusive busy(busy_);
        const auto starts = batch_.start_bars();
        return owning_array(std::vector<std::uint64_t>(starts.begin(), starts.end()));
    }

  private:
    // Refuses a second thread's call while one runs with the lock released: a step changes
    // every environment, so not even a reader may look in meanwhile.
    class Exclusive {
      public:
        explicit Exclusive(std::atomic<bool>& flag) : flag_(flag) {
            if (flag_.exchange(true))
                throw std::runtime_error("the environments are in use by another thread");
        }
        ~Exclusive() { flag_.store(false); }
        Exclusive(const Exclusive&) = delete;
        Exclusive& operator=(const Exclusive&) = delete;

      private:
        std::atomic<bool>& flag_;
    };

    static rl::TradingEnvBatch make_batch(const In& prices, std::size_t num_envs,
                                          const TradingEnvSettings& settings) {
        const Matrix<const double> table = matrix_view<const double>(prices);
        std::vector<std::shared_ptr<const rl::PriceSeries>> series;
        series.reserve(table.cols);
        for (std::size_t j = 0; j < table.cols; ++j) {
            std::vector<double> column(table.rows);
            gather_columns(table, j, 1, column.data());
            series.push_back(std::make_shared<const rl::PriceSeries>(std::move(column)));
        }
        auto batch = rl::TradingEnvBatch::create(std::move(series), num_envs, settings.config,
                                                 settings.episodes);
        if (!batch) throw nb::value_error(batch.error().c_str());
        return std::move(*batch);
    }

    const rl::SimpleTradingEnv& env(std::size_t i) const {
        if (i >= size()) throw nb::index_error("no such environment");
        return batch_.env(i);
    }

    rl::TradingEnvBatch batch_;
    std::vector<Action> actions_;
    mutable std::atomic<bool> busy_{false};
};

}  // namespace

void define_gym(nb::module_& m) {
    if (_import_array() < 0) throw nb::python_error();
    nb::enum_<Autoreset>(m, "Autoreset")
        .value("NEVER", Autoreset::Never)
        .value("NEXT_STEP", Autoreset::NextStep)
        .value("SAME_STEP", Autoreset::SameStep);

    // Keyword-only, each setting named; omitted ones take the environment's defaults.
    const rl::EnvConfig defaults{};
    const rl::EpisodeSettings episode_defaults{};
    nb::class_<TradingEnvSettings>(m, "TradingEnvSettings")
        .def(
            "__init__",
            [](TradingEnvSettings* self, double initial_cash, double transaction_cost,
               double slippage, double max_position, std::uint64_t window,
               const std::string& reward, std::optional<std::uint64_t> episode_length,
               bool terminate_on_ruin, Autoreset autoreset) {
                new (self)
                    TradingEnvSettings{rl::EnvConfig{.initial_cash = initial_cash,
                                                     .transaction_cost = transaction_cost,
                                                     .slippage = slippage,
                                                     .max_position = max_position,
                                                     .window = window,
                                                     .reward_kind = reward_kind(reward)},
                                       rl::EpisodeSettings{.length = episode_length,
                                                           .terminate_on_ruin = terminate_on_ruin,
                                                           .autoreset = autoreset}};
            },
            nb::kw_only(), "initial_cash"_a, "transaction_cost"_a = defaults.transaction_cost,
            "slippage"_a = defaults.slippage, "max_position"_a = defaults.max_position,
            "window"_a = defaults.window,
            "reward"_a = std::string(rl::reward_kind_name(defaults.reward_kind)),
            "episode_length"_a.none() = episode_defaults.length,
            "terminate_on_ruin"_a = episode_defaults.terminate_on_ruin,
            "autoreset"_a = episode_defaults.autoreset);

    nb::class_<TradingEnvs>(m, "TradingEnvs")
        .def(nb::init<const In&, std::size_t, const TradingEnvSettings&>(), "prices"_a,
             "num_envs"_a, "settings"_a)
        .def("__len__", &TradingEnvs::size)
        .def_prop_ro("observation_dim", &TradingEnvs::observation_dim)
        .def("reset", &TradingEnvs::reset, "seeds"_a.none())
        .def("step", &TradingEnvs::step, "actions"_a)
        .def("step_one", &TradingEnvs::step_one, "action"_a)
        .def("render", &TradingEnvs::render, "index"_a)
        .def("episode", &TradingEnvs::episode, "index"_a)
        .def_prop_ro("start_bars", &TradingEnvs::start_bars, nb::rv_policy::move);

    m.def("trading_env_defaults", [] {
        const rl::EnvConfig config{};
        nb::typed<nb::dict, nb::str, nb::object> d;
        d["transaction_cost"] = config.transaction_cost;
        d["slippage"] = config.slippage;
        d["max_position"] = config.max_position;
        d["window"] = config.window;
        d["reward"] = rl::reward_kind_name(config.reward_kind);
        return d;
    });
}

}  // namespace tarmelix::native
