"""Steps per second through the Gymnasium interface, random actions, on the same 10,000 prices:

  * ours: tarmelix.gym.TradingGymEnv (a float32 observation array per step);
  * gym-anytrading: StocksEnv, also a gymnasium.Env;
each unwrapped and through gymnasium.make (with its default wrappers), plus the raw
TradingEnv.step rate so the adapter's own cost is visible.

Run: python bench/gym.py
"""

import warnings

import gymnasium
import numpy as np

import tarmelix_ml as tm
import tarmelix.gym  # noqa: F401  (registers the environment)
from rl import gymnasium_episode, make_prices, ours_env_only, stocks_env_arguments, timed

RUNS = 7
CASH = 10_000.0


def contenders(prices):
    from gym_anytrading.envs import StocksEnv

    actions = np.random.default_rng(3).integers(0, 4, len(prices)).tolist()
    binary = [a % 2 for a in actions]  # StocksEnv has two actions
    stocks = stocks_env_arguments(prices)
    gymnasium.register(id="bench/Stocks-v0", entry_point="gym_anytrading.envs:StocksEnv")
    return {
        "TradingEnv.step (raw)": ours_env_only(prices, actions),
        "ours unwrapped": gymnasium_episode(tarmelix.gym.TradingGymEnv(prices, CASH), actions),
        "StocksEnv unwrapped": gymnasium_episode(StocksEnv(**stocks), binary),
        "ours via make": gymnasium_episode(gymnasium.make(tarmelix.gym.ENV_ID, prices=prices), actions),
        "StocksEnv via make": gymnasium_episode(gymnasium.make("bench/Stocks-v0", **stocks), binary),
    }


def main():
    warnings.filterwarnings("ignore", module="gymnasium")  # advisory notes about the peer
    prices = make_prices()
    episodes = contenders(prices)
    for episode in episodes.values():
        episode()
    rates = dict.fromkeys(episodes, 0.0)
    for _ in range(RUNS):  # interleaved, so load on a shared machine hits all alike
        for name, episode in episodes.items():
            rates[name] = max(rates[name], timed(episode))

    print(f"Random actions on {len(prices)} prices (steps per second, best of {RUNS})")
    for name, rate in rates.items():
        print(f"{name:<24} {rate:>12,.0f}")
    unwrapped = rates["ours unwrapped"] / rates["StocksEnv unwrapped"]
    made = rates["ours via make"] / rates["StocksEnv via make"]
    raw_us, adapter_us = 1e6 / rates["TradingEnv.step (raw)"], 1e6 / rates["ours unwrapped"]
    print(f"\nadapter cost per step: {adapter_us - raw_us:.2f} us on top of {raw_us:.2f} us")
    return [
        ("TradingGymEnv vs StocksEnv, unwrapped", f"{unwrapped:.1f}x faster", ">= 3x", unwrapped >= 3.0),
        ("TradingGymEnv vs StocksEnv, via gymnasium.make", f"{made:.1f}x faster", "(reported)", True),
        ("TradingEnv.step raw vs TradingGymEnv.step", f"{rates['TradingEnv.step (raw)'] / rates['ours unwrapped']:.2f}x",
         "(reported)", True),
    ]


if __name__ == "__main__":
    main()
