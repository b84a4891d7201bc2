"""Env-steps per second through the Gymnasium interfaces, random actions, on the same 10,000 prices:

  * one environment: tarmelix.gym.TradingGymEnv against gym-anytrading's StocksEnv, each
    unwrapped and through gymnasium.make (with its default wrappers), plus the raw
    TradingEnv.step rate so the adapter's own cost is visible;
  * a batch of N = 1, 16, 64, 256 environments: tarmelix.gym.TradingVectorEnv (one compiled
    call per step, one thread) against EnvPool's CartPole-v1 with the same N and one thread
    (when EnvPool is installed: `pip install envpool`, CPython 3.11+) and against Gymnasium's
    SyncVectorEnv over the single environment.

Run: python bench/gym.py
"""

import time
import warnings

import gymnasium
import numpy as np

import tarmelix.gym
from rl import gymnasium_episode, make_prices, ours_env_only, stocks_env_arguments, timed

RUNS = 7
CASH = 10_000.0
BATCHES = (1, 16, 64, 256)
TARGET_BATCH = 64
SECONDS = 0.25  # per measurement of a batch


def single_contenders(prices):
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


def batch_stepper(envs, actions):
    """Steps a vector env with fixed action batches for SECONDS; returns env-steps per second."""
    envs.reset(seed=0)

    def measure():
        start, calls = time.perf_counter(), 0
        while time.perf_counter() - start < SECONDS:
            for batch in actions:
                envs.step(batch)
            calls += len(actions)
        return calls * len(actions[0]) / (time.perf_counter() - start)

    return measure


def envpool_cartpole(n):
    try:
        import envpool
    except ImportError:
        return None
    envs = envpool.make("CartPole-v1", env_type="gymnasium", num_envs=n, num_threads=1)
    return batch_stepper(envs, [np.random.default_rng(k).integers(0, 2, n) for k in range(16)])


def batch_contenders(prices):
    contenders = {}
    for n in BATCHES:
        actions = [np.random.default_rng(k).integers(0, 4, n) for k in range(16)]
        contenders[("TradingVectorEnv", n)] = batch_stepper(tarmelix.gym.TradingVectorEnv(prices, n), actions)
        sync = gymnasium.make_vec(tarmelix.gym.ENV_ID, n, vectorization_mode="sync", prices=prices)
        contenders[("SyncVectorEnv", n)] = batch_stepper(sync, actions)
        pool = envpool_cartpole(n)
        if pool is not None:
            contenders[("EnvPool CartPole-v1", n)] = pool
    return contenders


def best_rates(contenders, measure):
    for run in contenders.values():
        measure(run)  # warm-up
    rates = dict.fromkeys(contenders, 0.0)
    for _ in range(RUNS):  # interleaved, so load on a shared machine hits all alike
        for name, run in contenders.items():
            rates[name] = max(rates[name], measure(run))
    return rates


def main():
    warnings.filterwarnings("ignore", module="gymnasium")  # advisory notes about the peers
    prices = make_prices()
    single = best_rates(single_contenders(prices), timed)
    batches = best_rates(batch_contenders(prices), lambda run: run())

    print(f"Random actions on {len(prices)} prices (env-steps per second, best of {RUNS})")
    for name, rate in single.items():
        print(f"{name:<28} {rate:>12,.0f}")
    print(f"\n{'vector env':<28} " + " ".join(f"{'N = ' + str(n):>12}" for n in BATCHES))
    for kind in dict.fromkeys(kind for kind, _ in batches):
        print(f"{kind:<28} " + " ".join(f"{batches.get((kind, n), float('nan')):>12,.0f}" for n in BATCHES))
    stocks = single["StocksEnv unwrapped"]
    vector = batches[("TradingVectorEnv", TARGET_BATCH)]
    unwrapped = single["ours unwrapped"] / stocks
    made = single["ours via make"] / single["StocksEnv via make"]
    raw_us, adapter_us = 1e6 / single["TradingEnv.step (raw)"], 1e6 / single["ours unwrapped"]
    print(f"\nadapter cost per step: {adapter_us - raw_us:.2f} us on top of {raw_us:.2f} us")

    rows = [
        ("TradingGymEnv vs StocksEnv, unwrapped", f"{unwrapped:.1f}x faster", ">= 3x", unwrapped >= 3.0),
        ("TradingGymEnv vs StocksEnv, via gymnasium.make", f"{made:.1f}x faster", "(reported)", True),
        (f"TradingVectorEnv N={TARGET_BATCH} vs StocksEnv, per env-step", f"{vector / stocks:.1f}x faster", ">= 30x",
         vector / stocks >= 30.0),
    ]
    pool = batches.get(("EnvPool CartPole-v1", TARGET_BATCH))
    if pool is None:
        print("EnvPool is not installed (pip install envpool, CPython 3.11+): compared with SyncVectorEnv only")
    else:
        rows.append((f"TradingVectorEnv vs EnvPool CartPole-v1, N={TARGET_BATCH}, 1 thread",
                     f"{vector / pool:.1f}x faster", ">= 2x", vector / pool >= 2.0))
    sync = batches[("SyncVectorEnv", TARGET_BATCH)]
    rows.append((f"TradingVectorEnv vs SyncVectorEnv over TradingGymEnv, N={TARGET_BATCH}",
                 f"{vector / sync:.1f}x faster", "(reported)", True))
    return rows


if __name__ == "__main__":
    main()
