"""The Gymnasium environments: the API contracts, step-for-step agreement with TradingEnv (one
environment and every environment of a batch), seeded episodes, settings, refusals."""

import math
import random

import numpy as np
import pytest

gymnasium = pytest.importorskip("gymnasium")
from gymnasium.utils.env_checker import check_env  # noqa: E402
from gymnasium.vector import AutoresetMode  # noqa: E402

import tarmelix_ml as tm  # noqa: E402
from tarmelix.gym import ENV_ID, INFO_KEYS, TradingGymEnv, TradingVectorEnv  # noqa: E402

PRICES = [100.0 * math.exp(0.01 * math.sin(i / 3.0) + 0.001 * i) for i in range(60)]


def walk(bars, seed=0):
    rng = np.random.default_rng(seed)
    return 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.02, bars)))


def features(result):
    return np.float32(result["features"]).tolist()


def same(observed, expected, dtype=np.float64):
    """Equal numbers (observations as float32), NaN equal to NaN."""
    return np.array_equal(np.asarray(observed, dtype), np.asarray(expected, dtype), equal_nan=True)


def info_of(env):
    return {"position": env.position(), "cash": env.cash(), "portfolio_value": env.portfolio_value()}


# --- the single environment -------------------------------------------------------------------

@pytest.mark.parametrize("render_mode", ["ansi", "rgb_array"])
def test_passes_gymnasium_env_checker(render_mode):
    env = gymnasium.make(ENV_ID, prices=PRICES, render_mode=render_mode).unwrapped
    check_env(env, skip_render_check=False)
    assert env.observation_space == gymnasium.spaces.Box(-np.inf, np.inf, (13,), np.float32)
    assert env.action_space == gymnasium.spaces.Discrete(4)


@pytest.mark.parametrize("seed", range(5))
def test_agrees_with_trading_env_step_for_step(seed):
    rng = random.Random(seed)
    prices = [100.0 + rng.uniform(-5, 5) for _ in range(rng.randint(12, 80))]
    cash = rng.choice([1000.0, 10000.0, 5e5])
    adapter, plain = TradingGymEnv(prices, cash), tm.TradingEnv(prices, cash)
    observation, info = adapter.reset(seed=seed)
    expected = plain.reset()
    assert observation.dtype == np.float32 and observation.tolist() == features(expected)
    assert info == {"position": 0.0, "cash": cash, "portfolio_value": cash}
    # Past the end too: a lone environment steps on, as TradingEnv does.
    for _ in range(len(prices) + 3):
        action = rng.randrange(4)
        observation, reward, terminated, truncated, info = adapter.step(action)
        step = plain.step(action)
        assert observation.tolist() == features(step)
        assert (reward, terminated, truncated) == (step["reward"], step["terminal"], False)
        assert info == {key: step[key] for key in INFO_KEYS} and list(info) == list(INFO_KEYS)


@pytest.mark.parametrize("action", [4, -1, 1.0, "1", None, True, np.int64(7), np.array([1])])
def test_actions_outside_the_space_are_refused(action):
    env = TradingGymEnv(PRICES)
    env.reset()
    with pytest.raises(ValueError, match=r"^action must be an integer in Discrete\(4\)"):
        env.step(action)
    assert env.step(0)[4]["position"] == 0.0  # nothing traded


@pytest.mark.parametrize("action", [np.int64(1), np.array(1), np.uint8(1)])
def test_numpy_integer_actions_are_accepted(action):
    env = TradingGymEnv(PRICES)
    env.reset()
    assert env.step(action)[4]["position"] > 0


def test_render_modes():
    env, plain = TradingGymEnv(PRICES, render_mode="ansi"), tm.TradingEnv(PRICES, 10000.0)
    env.reset()
    env.step(1), plain.step(1)
    assert env.render() == plain.render()
    assert TradingGymEnv(PRICES).render() is None
    with pytest.raises(ValueError, match="render_mode"):
        TradingGymEnv(PRICES, render_mode="human")


def test_stable_baselines3_make_vec_env_convention():
    # SB3's make_vec_env asks for render_mode="rgb_array" first and falls back only on TypeError.
    env = gymnasium.make(ENV_ID, render_mode="rgb_array", prices=PRICES)
    env.reset(seed=0)
    for action in (1, 0, 2, 3):
        env.step(action)
    frame = env.render()
    assert frame.dtype == np.uint8 and frame.ndim == 3 and frame.shape[2] == 3
    assert (frame != 255).any()  # something is drawn
    env.close()


def test_registered_for_make():
    env = gymnasium.make(ENV_ID, prices=PRICES, initial_cash=5000.0)
    observation, info = env.reset(seed=1)
    assert observation.shape == (13,) and info["cash"] == 5000.0
    env.close()


# --- settings, shared by both environments ----------------------------------------------------

FLAT = [100.0] * 30


def test_each_setting_changes_what_it_should():
    def after_buy(**settings):
        env = TradingGymEnv(FLAT, 10000.0, **settings)
        env.reset(seed=0)
        return env.step(1)

    _, reward, _, _, info = after_buy()
    assert (info["position"], info["cash"]) == (99.0, pytest.approx(90.1))  # the default 0.1 % fee
    _, _, _, _, info = after_buy(transaction_cost=0.02)
    assert info["position"] == 98.0 and info["cash"] == pytest.approx(10000.0 - 98 * 100.0 * 1.02)
    _, _, _, _, info = after_buy(transaction_cost=0.0, slippage=0.05)
    assert info["position"] == 95.0 and info["cash"] == pytest.approx(10000.0 - 95 * 105.0)
    _, _, _, _, info = after_buy(max_position=7.0)
    assert info["position"] == 7.0
    observation, *_ = after_buy(window=4)
    assert observation.shape == (7,)
    _, log_reward, _, _, info = after_buy(reward="log_return")
    assert log_reward == math.log(info["portfolio_value"] / 10000.0)


def test_a_buy_and_hold_pays_off_under_every_reward_kind():
    # Each kind's reward of a rising market held long is positive, and the kinds differ.
    rising = [100.0 * 1.01**i for i in range(40)]
    rewards = {}
    for kind in ("pnl", "log_return", "risk_adjusted", "differential_sharpe"):
        env = TradingGymEnv(rising, reward=kind)
        env.reset(seed=0)
        env.step(1)
        rewards[kind] = env.step(0)[1]
    assert all(value > 0 for value in rewards.values())
    assert len(set(rewards.values())) == 4


def test_ruin_terminates_only_when_asked():
    # Thirty Sells into a rising market: short proceeds compound until the account is under water.
    rising = [100.0 * 1.05**i for i in range(80)]
    for ruin in (False, True):
        env = TradingGymEnv(rising, terminate_on_ruin=ruin)
        env.reset(seed=0)
        for steps in range(1, 31):
            _, _, terminated, _, info = env.step(2)
            if terminated:
                break
        assert info["portfolio_value"] <= 0 and terminated == ruin
        assert steps < 30 if ruin else steps == 30


@pytest.mark.parametrize("settings, message", [
    ({"initial_cash": 0.0}, "initial_cash must be a finite number > 0, got 0"),
    ({"initial_cash": math.nan}, "initial_cash must be a finite number > 0, got NaN"),
    ({"transaction_cost": 1.0}, r"transaction_cost must be a number in \[0, 1\), got 1"),
    ({"slippage": -0.1}, r"slippage must be a number in \[0, 1\), got -0.1"),
    ({"max_position": math.inf}, "max_position must be a finite number > 0, got inf"),
    ({"window": 59}, "prices must have at least window \\+ 2 = 61 bars, got 60"),
    ({"window": 2**64 - 1}, "prices must have at least window \\+ 2 = 18446744073709551617 bars, got 60"),
    ({"episode_length": 0}, "episode_length must be between 1 and 49 for 60 bars and window 10, got 0"),
    ({"episode_length": 50}, "episode_length must be between 1 and 49"),
    ({"reward": "sharpe"}, "reward must be one of 'pnl', 'log_return', 'risk_adjusted', 'differential_sharpe', "
                           "got 'sharpe'"),
])
def test_out_of_range_settings_are_refused(settings, message):
    for make in (lambda: TradingGymEnv(PRICES, **settings), lambda: TradingVectorEnv(PRICES, 2, **settings)):
        with pytest.raises(ValueError, match=message):
            make()


def test_wrong_setting_types_and_names():
    with pytest.raises(TypeError, match="unexpected keyword argument 'fee'"):
        TradingVectorEnv(PRICES, fee=0.1)
    with pytest.raises(OverflowError):
        TradingGymEnv(PRICES, window=-1)
    with pytest.raises(TypeError, match="'float' object cannot be interpreted as an integer"):
        TradingGymEnv(PRICES, episode_length=5.0)
    with pytest.raises(ValueError, match="prices must be a 1-D series, got an array of shape"):
        TradingGymEnv(np.ones((20, 2)))
    with pytest.raises(ValueError, match="num_envs is 3, but prices has 2 columns"):
        TradingVectorEnv(np.ones((20, 2)), 3)


# --- the vector environment -------------------------------------------------------------------

def drive(vector, plains, rng, steps, mode):
    """Steps `vector` and its twins in `plains` (one TradingEnv each) with the same random actions
    and checks every output, following Gymnasium's autoreset convention for `mode`."""
    n = vector.num_envs
    observations, info = vector.reset(seed=int(rng.integers(1000)))
    expected = [plain.reset() for plain in plains]
    assert same(observations, [e["features"] for e in expected], np.float32)
    pending = np.zeros(n, dtype=bool)
    for _ in range(steps):
        actions = rng.integers(0, 4, n)
        observations, rewards, terminated, truncated, info = vector.step(actions)
        assert observations.dtype == np.float32 and rewards.dtype == np.float64
        assert not truncated.any()
        for i, plain in enumerate(plains):
            if pending[i]:  # NEXT_STEP: this step is the reset
                result, reward, ended = plain.reset(), 0.0, False
            else:
                result = plain.step(int(actions[i]))
                reward, ended = result["reward"], result["terminal"]
            assert same(rewards[i], reward) and terminated[i] == ended
            if ended and mode is AutoresetMode.SAME_STEP:
                assert same(info["final_obs"][i], result["features"], np.float32)
                assert same([info["final_info"][k][i] for k in INFO_KEYS], list(info_of(plain).values()))
                result = plain.reset()
            assert same(observations[i], result["features"], np.float32)
            assert same([info[k][i] for k in INFO_KEYS], list(info_of(plain).values()))
            assert info["_" + INFO_KEYS[0]][i]
        masked_keys = [key for name in INFO_KEYS for key in (name, "_" + name)]
        assert list(info)[:len(masked_keys)] == masked_keys
        if "final_info" in info:
            assert list(info["final_info"]) == masked_keys
        if mode is AutoresetMode.NEXT_STEP:
            pending = terminated.copy()


@pytest.mark.parametrize("mode", [AutoresetMode.NEXT_STEP, AutoresetMode.SAME_STEP])
@pytest.mark.parametrize("seed", range(3))
def test_every_environment_equals_trading_env_across_episode_ends(mode, seed):
    rng = np.random.default_rng(seed)
    prices = walk(int(rng.integers(12, 30)), seed)
    vector = TradingVectorEnv(prices, 5, 5000.0, autoreset_mode=mode)
    assert vector.metadata["autoreset_mode"] is mode
    drive(vector, [tm.TradingEnv(prices.tolist(), 5000.0) for _ in range(5)], rng, 3 * len(prices), mode)


def test_a_column_per_environment():
    table = np.stack([walk(25, 1), walk(25, 2), np.full(25, 100.0), walk(25, 4)], axis=1)
    vector = TradingVectorEnv(np.asfortranarray(table))
    assert vector.num_envs == 4
    plains = [tm.TradingEnv(table[:, j].tolist(), 10000.0) for j in range(4)]
    drive(vector, plains, np.random.default_rng(5), 60, AutoresetMode.NEXT_STEP)


def with_price(column, bar, value):
    """30 bars of one series (column None) or of four, one price replaced."""
    if column is None:
        series = walk(30)
        series[bar] = value
        return series
    table = np.stack([walk(30, seed) for seed in range(4)], axis=1)
    table[bar, column] = value
    return table


# Every way an environment is made, from prices alone.
MAKERS = {
    "TradingGymEnv": lambda prices: TradingGymEnv(prices),
    "TradingVectorEnv": lambda prices: TradingVectorEnv(prices),
    "gymnasium.make": lambda prices: gymnasium.make(ENV_ID, prices=prices),
    "make_vec": lambda prices: gymnasium.make_vec(ENV_ID, num_envs=np.shape(prices)[1] if np.ndim(prices) == 2 else 2,
                                                  prices=prices),
    "make_vec sync": lambda prices: gymnasium.make_vec(ENV_ID, num_envs=2, vectorization_mode="sync", prices=prices),
    "make_vec async": lambda prices: gymnasium.make_vec(ENV_ID, num_envs=2, vectorization_mode="async",
                                                        prices=prices),
}


@pytest.mark.parametrize("column, bar, value, where", [
    (None, 17, np.nan, "bar 17 is nan"),
    (None, 0, np.inf, "bar 0 is inf"),
    (None, 29, -np.inf, "bar 29 is -inf"),
    (None, 5, 0.0, "bar 5 is 0.0"),
    (None, 3, -2.5, "bar 3 is -2.5"),
    (3, 17, np.nan, "column 3, bar 17 is nan"),
    (0, 0, 0.0, "column 0, bar 0 is 0.0"),
    (2, 11, -1.0, "column 2, bar 11 is -1.0"),
])
@pytest.mark.parametrize("maker", MAKERS)
def test_prices_no_position_can_be_valued_at_are_refused(maker, column, bar, value, where):
    prices = with_price(column, bar, value)
    if column is not None and maker not in ("TradingVectorEnv", "make_vec"):
        prices = prices[:, column]  # the single environment takes one series
        where = where.split(", ")[1]
    with pytest.raises(ValueError, match=f"^prices must be finite and positive: {where}$"):
        MAKERS[maker](prices)


def test_the_first_bad_price_of_the_first_bad_column_is_named():
    table = np.stack([walk(30, seed) for seed in range(4)], axis=1)
    table[20, 1], table[4, 2], table[9, 1] = np.nan, 0.0, -np.inf
    with pytest.raises(ValueError, match="column 1, bar 9 is -inf"):
        TradingVectorEnv(table)


@pytest.mark.parametrize("mode", [AutoresetMode.NEXT_STEP, AutoresetMode.SAME_STEP])
def test_episodes_of_a_length_equal_trading_env_over_their_slice(mode):
    prices, window, length = walk(120, 7), 10, 15
    vector = TradingVectorEnv(prices, 6, episode_length=length, autoreset_mode=mode)
    observations, _ = vector.reset(seed=11)
    rng = np.random.default_rng(0)
    for _ in range(4):  # several episodes, each from new start bars
        starts = vector.start_bars.copy()
        assert ((starts >= window) & (starts + length <= len(prices) - 1)).all()
        plains = [tm.TradingEnv(prices[s - window:s + length + 1].tolist(), 10000.0) for s in starts]
        assert observations.tolist() == [features(plain.reset()) for plain in plains]
        for step in range(length):
            actions = rng.integers(0, 4, 6)
            observations, rewards, terminated, truncated, info = vector.step(actions)
            last = step == length - 1
            ended = info["final_obs"] if last and mode is AutoresetMode.SAME_STEP else observations
            for i, plain in enumerate(plains):
                result = plain.step(int(actions[i]))
                assert ended[i].tolist() == features(result) and rewards[i] == result["reward"]
                at_end = last and starts[i] + length == len(prices) - 1
                assert (terminated[i], truncated[i]) == (at_end, last and not at_end)
        if mode is AutoresetMode.NEXT_STEP:
            observations, rewards, *_ = vector.step(np.zeros(6, dtype=np.int64))  # the resets
            assert (rewards == 0.0).all()


def test_an_episode_that_reaches_the_last_bar_terminates():
    # The longest episode has one start bar, and its slice ends with the prices.
    vector = TradingVectorEnv(PRICES, 3, episode_length=len(PRICES) - 11)
    vector.reset(seed=0)
    assert vector.start_bars.tolist() == [10, 10, 10]
    for _ in range(len(PRICES) - 11):
        _, _, terminated, truncated, _ = vector.step([1, 2, 0])
    assert terminated.all() and not truncated.any()


def test_seeds_make_batches_reproducible():
    prices = walk(300, 3)

    def run(seed, **kwargs):
        vector = TradingVectorEnv(prices, 8, episode_length=20, **kwargs)
        vector.reset(seed=seed)
        starts = [vector.start_bars.copy()]
        values = []
        for step in range(65):
            values.append(vector.step(np.full(8, step % 4))[4]["portfolio_value"])
            starts.append(vector.start_bars.copy())
        return np.array(starts), np.array(values)

    same = run(123), run(123)
    assert all(np.array_equal(a, b) for a, b in zip(*same))
    other = run(124)
    assert not np.array_equal(same[0][0], other[0])
    assert len(set(same[0][0][0])) > 1  # the environments of a batch start apart
    # A lone environment with the same seed draws as the batch's first environment does.
    single = TradingGymEnv(prices, episode_length=20)
    single.reset(seed=123)
    assert single.start_bar == same[0][0][0][0]
    # Unseeded resets draw afresh.
    fresh = TradingVectorEnv(prices, 8, episode_length=20)
    fresh.reset()
    second = TradingVectorEnv(prices, 8, episode_length=20)
    second.reset()
    assert not np.array_equal(fresh.start_bars, second.start_bars)


@pytest.mark.parametrize("seed, error, message", [
    ("abc", TypeError, "seed must be an int, None or a sequence of 3 ints or Nones (one per environment), got str"),
    (1.5, TypeError, "seed must be an int, None or a sequence of 3 ints or Nones (one per environment), got float"),
    (True, TypeError, "seed must be an int, None or a sequence of 3 ints or Nones (one per environment), got bool"),
    ({1, 2, 3}, TypeError, "seed must be an int, None or a sequence of 3 ints or Nones (one per environment), got set"),
    (np.zeros((3, 1), dtype=np.int64), TypeError,
     "seed must be an int, None or a sequence of 3 ints or Nones (one per environment), got ndarray"),
    (["abc", 1, 2], TypeError, "seed[0] must be an int or None, got str"),
    ([1.5, 2, 3], TypeError, "seed[0] must be an int or None, got float"),
    ([1, False, 3], TypeError, "seed[1] must be an int or None, got bool"),
    (np.array([1.0, 2.0, 3.0]), TypeError, "seed[0] must be an int or None, got float64"),
    (-1, ValueError, "seed must be >= 0, got -1"),
    ([1, None, -5], ValueError, "seed[2] must be >= 0, got -5"),
    ([1, 2], ValueError, "seed must be an int, None or one seed per environment (3), got 2"),
])
def test_seeds_other_than_gymnasiums_are_refused(seed, error, message):
    vector = TradingVectorEnv(PRICES, 3)
    with pytest.raises(error) as caught:
        vector.reset(seed=seed)
    assert str(caught.value) == message
    # The single environment takes an int or None only.
    negative = isinstance(seed, int) and not isinstance(seed, bool)
    with pytest.raises(ValueError if negative else TypeError) as caught:
        TradingGymEnv(PRICES).reset(seed=seed)
    assert str(caught.value) == (message if negative else f"seed must be an int or None, got {type(seed).__name__}")


def test_seeds_of_any_integer_kind_and_sequence_seed_alike():
    prices = walk(300, 3)

    def starts(seed):
        vector = TradingVectorEnv(prices, 3, episode_length=20)
        vector.reset(seed=seed)
        return vector.start_bars.tolist()

    assert starts(7) == starts(np.int64(7)) == starts(np.uint8(7))
    assert len(starts(2**70)) == 3  # Gymnasium's seeds have no upper bound
    each = starts([1, 2, 3])
    assert each == starts((1, 2, 3)) == starts(np.array([1, 2, 3])) == starts(np.array([1, 2, 3], dtype=">i8"))
    assert starts([None, 2, 3])[1:] == each[1:]  # a None entry draws afresh, the others keep their seeds
    single = TradingGymEnv(prices, episode_length=20)
    single.reset(seed=np.int64(7))
    assert single.start_bar == starts(7)[0]


@pytest.mark.parametrize("actions, message", [
    (np.array([1, 2, 3]), r"actions must have shape \(4,\)"),
    (np.array([[1, 2, 3, 0]]), r"actions must have shape \(4,\)"),
    (np.array([1.0, 2.0, 3.0, 0.0]), "actions must be an array of integers"),
    (np.array([True, False, True, True]), "actions must be an array of integers"),
    (np.array(["1", "2", "3", "0"], dtype=object), "actions must be an array of integers"),
    (np.array([1, 2, 4, 0]), r"actions must be 0 \(Hold\), 1 \(Buy\), 2 \(Sell\) or 3 \(Close\), got 4 at index 2"),
    (np.array([1, -1, 0, 0], dtype=np.int8), "got -1 at index 1"),
    (np.array([1, 2, 3, 2**40]), "got 1099511627776 at index 3"),
    (np.array([1, True, 3, 0], dtype=object), "actions must be an array of integers"),
    (np.array([1, 2.0, 3, 0], dtype=object), "actions must be an array of integers"),
    (np.array([1, 2, 3, 2**70], dtype=object), "actions must be an array of integers"),
    (np.array([1, 2, 3, 4], dtype=">i8"), r"got 4 at index 3"),
    (np.array([1, 2, 3, 4], dtype=object), r"got 4 at index 3"),
])
def test_bad_actions_are_refused_with_nothing_stepped(actions, message):
    vector = TradingVectorEnv(PRICES, 4)
    vector.reset(seed=0)
    with pytest.raises(ValueError, match=message) as refused:
        vector.step(actions)
    assert refused.value.__context__ is None  # the refusal alone, not a first reading's too
    observations, *_, info = vector.step([0, 0, 0, 0])
    assert (info["position"] == 0).all() and (info["cash"] == 10000.0).all()
    once = features(tm.TradingEnv(PRICES, 10000.0).step(0))  # one step since the reset
    assert all(row == once for row in observations.tolist())


@pytest.mark.parametrize("actions", [[1, 2, 3, 0], (1, 2, 3, 0), np.array([1, 2, 3, 0], dtype=np.uint8),
                                     np.array([1, 9, 2, 9, 3, 9, 0, 9])[::2], np.array([1, 2, 3, 0], dtype=">i8"),
                                     np.array([1, 2, 3, 0], dtype=">u2"), np.array([1, np.int8(2), 3, 0], dtype=object),
                                     [np.int64(1), 2, np.int16(3), 0]])
def test_any_integer_actions_are_accepted(actions):
    vector = TradingVectorEnv(PRICES, 4)
    vector.reset(seed=0)
    position = vector.step(actions)[4]["position"]
    assert position[0] > 0 and position[1] < 0 and position[2] == 0 and position[3] == 0


@pytest.mark.parametrize("num_envs", [1, 1024])
def test_batch_sizes(num_envs):
    vector = TradingVectorEnv(PRICES, num_envs)
    observations, info = vector.reset(seed=0)
    assert observations.shape == (num_envs, 13) and info["cash"].shape == (num_envs,)
    assert vector.observation_space.shape == (num_envs, 13) and vector.action_space.shape == (num_envs,)
    actions = np.arange(num_envs) % 4
    plains = {i: tm.TradingEnv(PRICES, 10000.0) for i in range(min(num_envs, 4))}
    for _ in range(5):
        observations, rewards, *_ = vector.step(actions)
        for i, plain in plains.items():
            result = plain.step(int(actions[i]))
            assert observations[i].tolist() == features(result) and rewards[i] == result["reward"]


def test_make_vec_returns_the_native_vector_env():
    envs = gymnasium.make_vec(ENV_ID, num_envs=3, prices=PRICES, episode_length=10)
    assert isinstance(envs, TradingVectorEnv) and envs.num_envs == 3
    envs = gymnasium.make_vec(ENV_ID, num_envs=3, vectorization_mode="vector_entry_point", prices=PRICES)
    observations, _ = envs.reset(seed=0)
    assert observations.shape == (3, 13)
    envs.close()


def test_vector_render():
    vector = TradingVectorEnv(PRICES, 2, render_mode="ansi")
    vector.reset(seed=0)
    vector.step([1, 2])
    plain = tm.TradingEnv(PRICES, 10000.0)
    plain.step(1)
    assert vector.render()[0] == plain.render()
    frames = TradingVectorEnv(PRICES, 2, render_mode="rgb_array")
    frames.reset(seed=0)
    assert [frame.shape for frame in frames.render()] == [(240, 320, 3)] * 2


def test_step_before_reset_is_refused():
    for env, action in ((TradingGymEnv(PRICES), 1), (TradingVectorEnv(PRICES, 2), [1, 1])):
        with pytest.raises(gymnasium.error.ResetNeeded):
            env.step(action)


def test_unsupported_autoreset_mode():
    with pytest.raises(ValueError, match="autoreset_mode must be NEXT_STEP or SAME_STEP"):
        TradingVectorEnv(PRICES, 2, autoreset_mode=AutoresetMode.DISABLED)


@pytest.mark.parametrize("mode", ["sync", "async"])
def test_gymnasium_vector_envs_over_the_single_env(mode):
    envs = gymnasium.make_vec(ENV_ID, num_envs=4, vectorization_mode=mode, prices=PRICES)
    try:
        observations, _ = envs.reset(seed=0)
        assert observations.shape == (4, 13) and observations.dtype == np.float32
        done = np.zeros(4, dtype=bool)
        for _ in range(len(PRICES)):
            _, _, terminated, truncated, _ = envs.step(envs.action_space.sample())
            done |= terminated | truncated
            if done.all():
                break
        assert done.all()
    finally:
        envs.close()


def test_threads_sharing_a_batch_are_refused_not_raced():
    import threading

    vector = TradingVectorEnv(walk(400), 2048)
    vector.reset(seed=0)
    outcomes = []

    def use(step):
        for _ in range(100):
            try:
                vector.step(np.ones(2048, dtype=np.int64)) if step else vector.start_bars
                outcomes.append("done")
            except RuntimeError as refused:
                assert str(refused) == "the environments are in use by another thread"
                outcomes.append("refused")

    threads = [threading.Thread(target=use, args=(step,)) for step in (True, True, False)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(outcomes) == 300 and "done" in outcomes
