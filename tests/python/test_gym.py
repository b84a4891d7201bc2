"""The Gymnasium adapter: the API contract, step-for-step agreement with TradingEnv, vector envs."""

import math
import random

import numpy as np
import pytest

gymnasium = pytest.importorskip("gymnasium")
from gymnasium.utils.env_checker import check_env  # noqa: E402

import tarmelix_ml as tm  # noqa: E402
from tarmelix.gym import ENV_ID, TradingGymEnv  # noqa: E402

PRICES = [100.0 * math.exp(0.01 * math.sin(i / 3.0) + 0.001 * i) for i in range(60)]


def test_passes_gymnasium_env_checker():
    env = gymnasium.make(ENV_ID, prices=PRICES, render_mode="ansi").unwrapped
    check_env(env, skip_render_check=False)
    assert env.observation_space == gymnasium.spaces.Box(-np.inf, np.inf, (13,), np.float32)
    assert env.action_space == gymnasium.spaces.Discrete(4)


@pytest.mark.parametrize("seed", range(5))
def test_agrees_with_trading_env_step_for_step(seed):
    rng = random.Random(seed)
    prices = [100.0 + rng.uniform(-5, 5) for _ in range(rng.randint(11, 80))]
    cash = rng.choice([1000.0, 10000.0, 5e5])
    adapter, plain = TradingGymEnv(prices, cash), tm.TradingEnv(prices, cash)
    observation, info = adapter.reset(seed=seed)
    expected = plain.reset()
    assert observation.dtype == np.float32 and observation.tolist() == np.float32(expected["features"]).tolist()
    assert info == {"position": 0.0, "cash": cash, "portfolio_value": cash}
    terminated = expected["terminal"]
    while not terminated:
        action = rng.randrange(4)
        observation, reward, terminated, truncated, info = adapter.step(action)
        step = plain.step(action)
        assert observation.tolist() == np.float32(step["features"]).tolist()
        assert (reward, terminated, truncated) == (step["reward"], step["terminal"], False)
        assert info == {key: step[key] for key in ("position", "cash", "portfolio_value")}


@pytest.mark.parametrize("action", [4, -1, 1.0, "1", None, True, np.int64(7), np.array([1])])
def test_actions_outside_the_space_are_refused(action):
    env = TradingGymEnv(PRICES)
    env.reset()
    with pytest.raises(ValueError, match=r"^action must be an integer in Discrete\(4\)"):
        env.step(action)
    assert env.trading_env.position() == 0.0  # nothing traded


@pytest.mark.parametrize("action", [np.int64(1), np.array(1), np.uint8(1)])
def test_numpy_integer_actions_are_accepted(action):
    env = TradingGymEnv(PRICES)
    env.reset()
    assert env.step(action)[4]["position"] > 0


def test_render_modes():
    env = TradingGymEnv(PRICES, render_mode="ansi")
    env.reset()
    assert env.render() == env.trading_env.render()
    assert TradingGymEnv(PRICES).render() is None
    with pytest.raises(ValueError, match="render_mode"):
        TradingGymEnv(PRICES, render_mode="human")


def test_registered_for_make():
    env = gymnasium.make(ENV_ID, prices=PRICES, initial_cash=5000.0)
    observation, info = env.reset(seed=1)
    assert observation.shape == (13,) and info["cash"] == 5000.0
    env.close()


@pytest.mark.parametrize("mode", ["sync", "async"])
def test_vector_env_runs_an_episode_to_the_end(mode):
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
