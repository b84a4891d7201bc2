"""Trading environment (TradingEnv) and tabular Q-learning agent (QLearningAgent)."""

import math
from collections import Counter

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

import tarmelix_ml as tm
from leakcheck import assert_no_leak

STEP_KEYS = ["features", "reward", "terminal", "position", "cash", "portfolio_value"]


def affordable_units(cash, unit_cost):
    """floor(cash / unit_cost) with IEEE results for a zero price (inf or NaN)."""
    with np.errstate(divide="ignore", invalid="ignore"):
        return float(np.floor(np.float64(cash) / np.float64(unit_cost)))


def size_within(room, affordable):
    return room if math.isnan(affordable) else min(room, affordable)


class ReferenceEnv:
    """The environment's accounting written out longhand with the default configuration."""

    def __init__(self, prices, cash, window=10, cost=0.001, max_position=1000000.0):
        self.prices, self.initial_cash = list(prices), cash
        self.window, self.cost, self.max_position = window, cost, max_position
        self.reset()

    def price(self):
        return self.prices[self.step_index] if self.step_index < len(self.prices) else 0.0

    def reset(self):
        self.step_index, self.cash = self.window, self.initial_cash
        self.position, self.entry = 0.0, 0.0
        self.start, self.total = self.initial_cash, 0.0
        return {"features": self.features(), "terminal": False}

    def features(self):
        out = []
        for k in range(self.window, 0, -1):
            i = max(self.step_index - k, 0)
            if i >= len(self.prices):
                out.append(0.0)
                continue
            prev = self.prices[i - 1] if i > 0 else self.prices[0]
            out.append((self.prices[i] - prev) / prev if prev > 1e-10 else 0.0)
        price = self.price()
        held = price * self.position
        value = self.cash + held
        unrealized = 0.0 if abs(self.position) < 1e-10 else (price - self.entry) * self.position
        ok = value > 1e-10
        return out + [held / value if ok else 0.0, self.cash / value if ok else 1.0,
                      unrealized / value if ok else 0.0]

    def buy(self):
        fill = 1.0 * self.price()
        affordable = affordable_units(self.cash, (1 + self.cost) * fill)
        units = size_within(self.max_position - max(self.position, 0.0), affordable)
        if units <= 0:
            return
        paid = fill * units
        self.cash -= self.cost * paid + paid
        self.position += units
        self.entry = (paid + (self.position - units) * self.entry) / self.position

    def short(self):
        fill = 1.0 * self.price()
        affordable = affordable_units(self.cash, (1 + self.cost) * fill)
        units = size_within(self.max_position + min(self.position, 0.0), affordable)
        if units <= 0:
            return
        proceeds = fill * units
        self.cash += proceeds - self.cost * proceeds
        new = self.position - units
        self.entry = (proceeds + abs(self.position) * self.entry) / abs(new)
        self.position = new

    def close(self):
        if self.position > 0:
            got = self.position * self.price()
            self.cash += got - self.cost * got
        elif self.position < 0:
            paid = abs(self.position) * self.price()
            self.cash -= self.cost * paid + paid
        self.position, self.entry = 0.0, 0.0

    def step(self, code):
        action = min(code, 3)
        before = self.cash + self.position * self.price()
        if action == 1:
            if self.position < 0:
                self.close()
            self.buy()
        elif action == 2:
            if self.position > 0:
                self.close()
            self.short()
        elif action == 3:
            self.close()
        self.step_index += 1
        last = len(self.prices) - 1
        if self.step_index >= last:
            self.close()
        features = self.features()
        value = self.cash + self.position * self.price()
        self.total += value - before
        return {"features": features, "reward": value - before,
                "terminal": self.step_index >= last, "position": self.position,
                "cash": self.cash, "portfolio_value": value}


def flat_env(n=20, price=100.0, cash=10000.0):
    return tm.TradingEnv([price] * n, cash)


# ---- TradingEnv ------------------------------------------------------------------------------


def test_new_environment_is_reset_once_and_reports_its_state():
    env = flat_env()
    assert env.observation_dim() == 13
    assert env.current_price() == 100.0
    assert env.cash() == 10000.0
    assert env.position() == 0.0
    assert env.portfolio_value() == 10000.0
    assert env.is_terminal() is False
    state = env.reset()
    assert list(state) == ["features", "terminal"]
    assert state["features"] == [0.0] * 10 + [0.0, 1.0, 0.0]
    assert state["terminal"] is False
    assert env.render() == (
        "Step: 10/19 | Cash: 10000.00 | Position: 0.0000 | Price: 100.00 | Portfolio: 10000.00 "
        "| PnL: 0.00 (0.00%) | Total Reward: 0.0000")


def test_buy_spends_all_cash_with_the_fee():
    env = flat_env()
    result = env.step(1)
    assert list(result) == STEP_KEYS
    assert result["position"] == 99.0
    assert result["cash"] == pytest.approx(90.1, abs=1e-9)
    assert result["portfolio_value"] == pytest.approx(9990.1, abs=1e-9)
    assert result["reward"] == pytest.approx(-9.9, abs=1e-9)
    assert result["terminal"] is False
    assert len(result["features"]) == 13
    assert env.render() == (
        "Step: 11/19 | Cash: 90.10 | Position: 99.0000 | Price: 100.00 | Portfolio: 9990.10 "
        "| PnL: -9.90 (-0.10%) | Total Reward: -9.9000")


@pytest.mark.parametrize("code", [3, 4, 7, 2**64 - 1])
def test_codes_of_three_or_more_close(code):
    closed, other = flat_env(), flat_env()
    closed.step(1)
    other.step(1)
    assert other.step(code) == closed.step(3)
    assert other.position() == 0.0


def test_empty_prices_are_refused():
    with pytest.raises(ValueError) as raised:
        tm.TradingEnv([], 100.0)
    assert raised.value.args == ("prices must not be empty",)


def test_return_features_end_at_the_bar_before_the_current_one():
    env = tm.TradingEnv([float(p) for p in range(1, 21)], 1000.0)
    features = env.reset()["features"]
    assert features[9] == (10 - 9) / 9
    assert features[0] == 0.0
    assert features[1] == 1.0


def test_episode_end_forces_a_close_and_later_steps_value_the_asset_at_zero():
    env = tm.TradingEnv([float(p) for p in range(1, 13)], 1000.0)
    result = env.step(1)
    assert result["terminal"] is True
    assert result["position"] == 0.0
    assert env.is_terminal() is True
    after = env.step(1)  # buys at the last price, closed at 0.0 one bar later
    assert after["terminal"] is True
    assert env.current_price() == 0.0
    assert 0.0 <= after["portfolio_value"] < 20.0
    assert env.render().startswith("Step: 12/11 | ")


def test_short_series_is_terminal_before_stepping():
    env = tm.TradingEnv([100.0] * 11, 1000.0)
    assert env.is_terminal() is True
    assert env.reset()["terminal"] is False


def test_reset_starts_over_with_the_initial_cash():
    env = flat_env()
    env.step(2)
    env.step(2)
    assert env.position() < 0
    state = env.reset()
    assert state == {"features": [0.0] * 10 + [0.0, 1.0, 0.0], "terminal": False}
    assert env.cash() == 10000.0
    assert env.render().endswith("Total Reward: 0.0000")


@given(
    prices=st.lists(st.floats(1.0, 1000.0), min_size=12, max_size=30),
    codes=st.lists(st.integers(0, 5), min_size=1, max_size=30),
    cash=st.floats(0.0, 1e6),
)
def test_steps_match_the_longhand_accounting(prices, codes, cash):
    env, ref = tm.TradingEnv(prices, cash), ReferenceEnv(prices, cash)
    assert env.reset() == ref.reset()
    for code in codes:
        assert env.step(code) == ref.step(code)
        assert env.cash() == ref.cash
        assert env.position() == ref.position
        assert env.current_price() == ref.price()
    assert env.is_terminal() == (ref.step_index >= len(prices) - 1)


def test_nan_prices_are_carried_not_refused():
    env = tm.TradingEnv([float("nan")] * 20, 100.0)
    assert env.render() == (
        "Step: 10/19 | Cash: 100.00 | Position: 0.0000 | Price: NaN | Portfolio: NaN | PnL: NaN "
        "(NaN%) | Total Reward: 0.0000")
    result = env.step(1)  # the position cap alone decides the size
    assert result["position"] == 1000000.0
    assert math.isnan(result["cash"])


@pytest.mark.parametrize("call, error, message", [
    (lambda env: env.step(-1), OverflowError, None),
    (lambda env: env.step(1.5), TypeError, "argument 'action_idx': "),
    (lambda env: env.step(), TypeError,
     "TradingEnv.step() missing 1 required positional argument: 'action_idx'"),
    (lambda env: env.step(action=1), TypeError,
     "TradingEnv.step() got an unexpected keyword argument 'action'"),
    (lambda env: env.cash(1), TypeError, None),
])
def test_method_argument_errors(call, error, message):
    with pytest.raises(error) as raised:
        call(flat_env())
    if message:
        assert str(raised.value).startswith(message)
    if error is OverflowError:
        assert not str(raised.value).startswith("argument")


@pytest.mark.parametrize("args, error, message", [
    (("abc", 1.0), TypeError, "argument 'prices': Can't extract `str` to `Vec`"),
    (({1: 2}, 1.0), TypeError,
     "argument 'prices': 'dict' object cannot be converted to 'Sequence'"),
    (([1.0], None), TypeError, "argument 'initial_cash': "),
    (([1.0],), TypeError,
     "TradingEnv.__new__() missing 1 required positional argument: 'initial_cash'"),
])
def test_constructor_argument_errors(args, error, message):
    with pytest.raises(error) as raised:
        tm.TradingEnv(*args)
    assert str(raised.value).startswith(message)


def test_constructor_takes_keywords_and_any_sequence():
    env = tm.TradingEnv(initial_cash=500.0, prices=range(1, 20))
    assert env.current_price() == 11.0
    assert env.cash() == 500.0


# ---- QLearningAgent --------------------------------------------------------------------------


def majority_action(agent, state, draws=41):
    """The greedy action, robust to the 1% exploration every update leaves behind."""
    return Counter(agent.select_action(state) for _ in range(draws)).most_common(1)[0][0]


def test_new_agent_is_empty_and_selecting_does_not_learn():
    agent = tm.QLearningAgent(13, 3, 0.1, 0.9, 0.0)
    assert agent.q_table_size() == 0
    assert agent.select_action([0.5] * 13) == 2  # three tied zeros: the last index wins
    assert agent.q_table_size() == 0


def test_full_epsilon_explores_every_action():
    agent = tm.QLearningAgent(1, 3, 0.1, 0.9, 1.0)
    counts = Counter(agent.select_action([0.0]) for _ in range(3000))
    assert set(counts) == {0, 1, 2}
    assert all(800 < n < 1200 for n in counts.values())


@pytest.mark.parametrize("action, greedy", [(0, 0), (1, 1), (2, 2), (3, 0), (99, 0)])
def test_learned_action_becomes_the_greedy_choice(action, greedy):
    agent = tm.QLearningAgent(1, 3, 0.5, 0.9, 0.0)
    assert agent.update([0.0], action, 1.0, [0.0], True) is None
    assert agent.q_table_size() == 1
    assert majority_action(agent, [0.0]) == greedy


def test_bootstrapping_prefers_the_action_leading_to_value():
    agent = tm.QLearningAgent(1, 3, 0.5, 0.9, 0.0)
    agent.update([1.0], 1, 4.0, [9.0], True)    # row "1.00" is worth 2.0 under Buy
    agent.update([0.0], 0, 1.0, [5.0], False)   # Hold into an unseen row: 0.5
    agent.update([0.0], 2, 0.2, [1.0], False)   # Sell into "1.00": 0.5 * (0.2 + 1.8) = 1.0
    assert agent.q_table_size() == 2
    assert majority_action(agent, [0.0]) == 2


@pytest.mark.parametrize("first, second, shared", [
    ([0.123], [0.1249], True),
    ([0.123], [0.1251], False),
    ([-0.001], [0.0], False),
    ([-0.001], [-0.004], True),
    ([0.125], [0.12], True),           # exact tie rounds to even
    ([float("nan")], [float("nan")], True),
    ([float("inf")], [float("-inf")], False),
    ([1.0, 2.0], [1.0, 2.001], True),
    ([1.0, 2.0], [1.0], False),
])
def test_states_share_a_row_exactly_when_their_keys_match(first, second, shared):
    agent = tm.QLearningAgent(1, 3, 0.1, 0.9, 0.1)
    agent.update(first, 1, 1.0, first, True)
    agent.update(second, 1, 1.0, second, True)
    assert agent.q_table_size() == (1 if shared else 2)


def python_key(features):
    def text(x):
        if math.isnan(x):
            return "NaN"
        if math.isinf(x):
            return "inf" if x > 0 else "-inf"
        return format(x, ".2f")
    return "|".join(text(x) for x in features)


near_boundaries = st.integers(-2000, 2000).flatmap(
    lambda k: st.floats(k / 1000 - 1e-6, k / 1000 + 1e-6))


@given(st.lists(near_boundaries, min_size=1, max_size=3),
       st.lists(near_boundaries, min_size=1, max_size=3))
def test_row_sharing_follows_correctly_rounded_two_decimal_text(first, second):
    agent = tm.QLearningAgent(1, 3, 0.1, 0.9, 0.1)
    agent.update(first, 1, 1.0, first, True)
    agent.update(second, 1, 1.0, second, True)
    assert agent.q_table_size() == (1 if python_key(first) == python_key(second) else 2)


def test_nan_values_never_break_the_choice():
    agent = tm.QLearningAgent(1, 3, float("nan"), 0.9, 0.0)
    for action in (0, 1, 2):
        agent.update([0.0], action, 1.0, [0.0], False)
    assert majority_action(agent, [0.0]) == 0  # a row of NaN falls back to Hold
    assert agent.select_action([0.0]) in (0, 1, 2)


@pytest.mark.parametrize("args, error, message", [
    ((-1, 3, 0.1, 0.9, 0.1), OverflowError, None),
    ((1, -3, 0.1, 0.9, 0.1), OverflowError, None),
    ((1.0, 3, 0.1, 0.9, 0.1), TypeError, "argument '_state_size': "),
    ((1, 3, "x", 0.9, 0.1), TypeError, "argument 'learning_rate': "),
    ((1, 3, 0.1, 0.9), TypeError,
     "QLearningAgent.__new__() missing 1 required positional argument: 'epsilon'"),
])
def test_agent_constructor_errors(args, error, message):
    with pytest.raises(error) as raised:
        tm.QLearningAgent(*args)
    if message:
        assert str(raised.value).startswith(message)


@pytest.mark.parametrize("args, error, message", [
    (([0.0], -1, 1.0, [0.0], True), OverflowError, None),
    (([0.0], 1, 1.0, [0.0], 1), TypeError,
     "argument 'done': 'int' object cannot be converted to 'PyBool'"),
    (("ab", 1, 1.0, [0.0], True), TypeError, "argument 'state': Can't extract `str` to `Vec`"),
    (([0.0], 1, None, [0.0], True), TypeError, "argument 'reward': "),
])
def test_update_argument_errors_leave_the_table_alone(args, error, message):
    agent = tm.QLearningAgent(1, 3, 0.1, 0.9, 0.1)
    with pytest.raises(error) as raised:
        agent.update(*args)
    if message:
        assert str(raised.value).startswith(message)
    assert agent.q_table_size() == 0


# ---- Python surface --------------------------------------------------------------------------


def test_signatures_and_documentation():
    assert tm.TradingEnv.__text_signature__ == "(prices, initial_cash)"
    assert tm.TradingEnv.__doc__.startswith(
        "Single-asset trading environment with buy/sell/hold/close actions.")
    assert tm.TradingEnv.__module__ == "builtins"
    assert tm.QLearningAgent.__text_signature__ == (
        "(_state_size, _action_size, learning_rate, discount_factor, epsilon)")
    assert tm.QLearningAgent.__doc__.startswith(
        "Tabular Q-learning agent with epsilon-greedy exploration.")
    summaries = {
        "reset": "Reset the environment and return the initial state dict.",
        "step": "Execute one time step.",
        "render": "Render a human-readable summary of the current state.",
        "cash": "Current cash balance.",
        "position": "Current position size (positive = long, negative = short).",
        "current_price": "Current price in the data series.",
        "portfolio_value": "Current portfolio value (cash + position * price).",
        "is_terminal": "Whether the episode has ended.",
        "observation_dim": "Dimensionality of the observation (feature) space.",
    }
    for name, summary in summaries.items():
        method = getattr(tm.TradingEnv, name)
        assert method.__doc__.startswith(summary), name
        expected = "($self, action_idx)" if name == "step" else "($self)"
        assert method.__text_signature__ == expected, name
    assert "0 = Hold, 1 = Buy, 2 = Sell, 3 = Close." in tm.TradingEnv.step.__doc__
    agent = tm.QLearningAgent
    assert agent.select_action.__text_signature__ == "($self, state)"
    assert agent.select_action.__doc__.startswith("Select an action given a state feature vector.")
    assert "Selected action index (0 = Hold, 1 = Buy, 2 = Sell)." in agent.select_action.__doc__
    assert agent.update.__text_signature__ == (
        "($self, state, action, reward, next_state, done)")
    assert agent.update.__doc__.startswith("Update the Q-table from a single transition.")
    assert "Action index taken (0\u20132)." in agent.update.__doc__
    assert "Whether the episode ended after this transition." in agent.update.__doc__
    assert agent.q_table_size.__doc__ == "Number of distinct state entries in the Q-table."


def test_classes_are_closed():
    env = flat_env()
    with pytest.raises(AttributeError):
        env.extra = 1
    with pytest.raises(TypeError):
        class Derived(tm.TradingEnv):
            pass


class Hook:
    """An argument whose conversion calls back into the object being called."""

    def __init__(self, callback, value):
        self.callback, self.value = callback, value

    def __index__(self):
        self.callback()
        return self.value

    def __float__(self):
        self.callback()
        return float(self.value)


@pytest.mark.parametrize("reenter, message", [
    (lambda env: env.step(0), "Already borrowed"),
    (lambda env: env.reset(), "Already borrowed"),
    (lambda env: env.cash(), "Already mutably borrowed"),
    (lambda env: env.render(), "Already mutably borrowed"),
])
def test_step_refuses_reentrant_use(reenter, message):
    env = flat_env()
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        env.step(Hook(lambda: reenter(env), 1))
    assert env.position() == 0.0  # the refused step did not happen
    assert env.step(1)["position"] == 99.0


def test_agent_refuses_reentrant_use():
    agent = tm.QLearningAgent(1, 3, 0.1, 0.9, 0.1)
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        agent.select_action([Hook(agent.q_table_size, 0.0)])
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        agent.update([0.0], 1, Hook(lambda: agent.update([0.0], 1, 1.0, [0.0], True), 1.0),
                     [0.0], True)
    assert agent.q_table_size() == 0


def test_no_leaks():
    prices = [100.0 + i for i in range(40)]
    env = tm.TradingEnv(prices, 10000.0)
    for name in ("reset", "render", "cash", "position", "current_price", "portfolio_value",
                 "is_terminal", "observation_dim"):
        assert_no_leak(getattr(env, name))
    assert_no_leak(env.step, 1)
    assert_no_leak(env.step, -1)
    assert_no_leak(tm.TradingEnv, prices, 10000.0)
    assert_no_leak(tm.TradingEnv, [], 10000.0)
    assert_no_leak(tm.TradingEnv, "abc", 10000.0)

    agent = tm.QLearningAgent(13, 3, 0.1, 0.9, 0.5)
    state = [0.01 * i for i in range(13)]
    assert_no_leak(agent.select_action, state)
    assert_no_leak(agent.update, state, 1, 0.5, state, False)
    assert_no_leak(agent.update, state, 1, 0.5, state, 1)
    assert_no_leak(agent.q_table_size)
    assert_no_leak(tm.QLearningAgent, 13, 3, 0.1, 0.9, 0.5)
    assert_no_leak(tm.QLearningAgent, -1, 3, 0.1, 0.9, 0.5)
