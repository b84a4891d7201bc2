"""Steps per second of a Q-learning loop against the trading environment.

Compares, on the same 10,000 prices:
  * tarmelix_ml: TradingEnv driven by QLearningAgent (select_action + step + update);
  * plain Python: the same environment and agent written out in Python;
  * gym-anytrading: StocksEnv stepped with random actions (no learning at all);
and, for an environment-only comparison, our TradingEnv stepped with random actions.

Run: python bench/rl.py
"""

import math
import random
import time

import numpy as np

import tarmelix_ml as tm

N_PRICES = 10_000
RUNS = 7
CASH = 10_000.0


def make_prices(n=N_PRICES, seed=7):
    rng = np.random.default_rng(seed)
    return (100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, n)))).tolist()


# ---- the same environment and agent in plain Python -----------------------------------------


class PyTradingEnv:
    def __init__(self, prices, cash, window=10, cost=0.001, slippage=0.0, max_position=1e6):
        self.prices, self.initial_cash = prices, cash
        self.window, self.cost, self.slippage = window, cost, slippage
        self.max_position = max_position
        self.history = []
        self.reset()

    def price(self):
        return self.prices[self.t] if self.t < len(self.prices) else 0.0

    def reset(self):
        self.t, self.cash, self.position, self.entry = self.window, self.initial_cash, 0.0, 0.0
        self.start, self.total = self.initial_cash, 0.0
        self.history.clear()
        self.features = self._observe()
        return {"features": self.features, "terminal": False}

    def _observe(self):
        prices, out = self.prices, []
        for k in range(self.window, 0, -1):
            i = max(self.t - k, 0)
            if i >= len(prices):
                out.append(0.0)
                continue
            prev = prices[i - 1] if i > 0 else prices[0]
            out.append((prices[i] - prev) / prev if prev > 1e-10 else 0.0)
        price = self.price()
        held = price * self.position
        value = self.cash + held
        unrealized = 0.0 if abs(self.position) < 1e-10 else (price - self.entry) * self.position
        ok = value > 1e-10
        out += [held / value if ok else 0.0, self.cash / value if ok else 1.0,
                unrealized / value if ok else 0.0]
        base = max(self.start, 1.0)
        self.history.append((value - base) / base)
        return out

    def _buy(self):
        fill = (1 + self.slippage) * self.price()
        affordable = math.floor(self.cash / ((1 + self.cost) * fill))
        units = min(self.max_position - max(self.position, 0.0), affordable)
        if units <= 0:
            return
        paid = fill * units
        self.cash -= self.cost * paid + paid
        self.position += units
        self.entry = (paid + (self.position - units) * self.entry) / self.position

    def _short(self):
        fill = (1 - self.slippage) * self.price()
        affordable = math.floor(self.cash / ((1 + self.cost) * fill))
        units = min(self.max_position + min(self.position, 0.0), affordable)
        if units <= 0:
            return
        proceeds = fill * units
        self.cash += proceeds - self.cost * proceeds
        new = self.position - units
        self.entry = (proceeds + abs(self.position) * self.entry) / abs(new)
        self.position = new

    def _close(self):
        if self.position > 0:
            got = self.position * (1 - self.slippage) * self.price()
            self.cash += got - self.cost * got
        elif self.position < 0:
            paid = -self.position * (1 + self.slippage) * self.price()
            self.cash -= self.cost * paid + paid
        self.position, self.entry = 0.0, 0.0

    def step(self, action):
        action = min(action, 3)
        before = self.cash + self.position * self.price()
        if action == 1:
            if self.position < 0:
                self._close()
            self._buy()
        elif action == 2:
            if self.position > 0:
                self._close()
            self._short()
        elif action == 3:
            self._close()
        self.t += 1
        last = len(self.prices) - 1
        if self.t >= last:
            self._close()
        self.features = self._observe()
        value = self.cash + self.position * self.price()
        reward = value - before
        self.total += reward
        return {"features": self.features, "reward": reward, "terminal": self.t >= last,
                "position": self.position, "cash": self.cash, "portfolio_value": value}


class PyQLearningAgent:
    def __init__(self, learning_rate, discount, epsilon, min_epsilon=0.01, decay=0.995):
        self.q, self.lr, self.gamma = {}, learning_rate, discount
        self.epsilon, self.min_epsilon, self.decay = epsilon, min_epsilon, decay

    @staticmethod
    def key(features):
        return "|".join(format(x, ".2f") for x in features)

    def select_action(self, features):
        row = self.q.get(self.key(features), (0.0, 0.0, 0.0))
        if self.epsilon > random.random():
            return random.randrange(3)
        best = 0
        for i in (1, 2):
            if row[i] >= row[best]:
                best = i
        return best

    def update(self, state, action, reward, next_state, done):
        index = action if action in (1, 2) else 0
        key = self.key(state)
        row = self.q.get(key)
        current = row[index] if row else 0.0
        best_next = 0.0 if done else max(self.q.get(self.key(next_state), (0.0, 0.0, 0.0)))
        if row is None:
            row = self.q[key] = [0.0, 0.0, 0.0]
        row[index] = self.lr * (reward + best_next * self.gamma - current) + current
        self.epsilon = max(self.epsilon * self.decay, self.min_epsilon)


# ---- timed loops ----------------------------------------------------------------------------


def agent_episode(env, agent):
    state = env.reset()["features"]
    steps = 0
    while True:
        action = agent.select_action(state)
        result = env.step(action)
        agent.update(state, action, result["reward"], result["features"], result["terminal"])
        state = result["features"]
        steps += 1
        if result["terminal"]:
            return steps


def ours(prices):
    env = tm.TradingEnv(prices, CASH)
    agent = tm.QLearningAgent(13, 3, 0.1, 0.95, 0.2)
    return lambda: agent_episode(env, agent)


def ours_env_only(prices, actions=None):
    """Our environment stepped with random actions, as gym-anytrading is below."""
    env = tm.TradingEnv(prices, CASH)
    if actions is None:
        actions = np.random.default_rng(3).integers(0, 3, len(prices)).tolist()

    def episode():
        env.reset()
        steps = 0
        while not env.step(actions[steps])["terminal"]:
            steps += 1
        return steps + 1

    return episode


def plain_python(prices):
    env = PyTradingEnv(prices, CASH)
    agent = PyQLearningAgent(0.1, 0.95, 0.2)
    return lambda: agent_episode(env, agent)


def stocks_env_arguments(prices):
    """gym-anytrading's StocksEnv over the prices, with the same 10-bar window as ours."""
    import pandas as pd

    frame = pd.DataFrame({"Open": prices, "High": prices, "Low": prices, "Close": prices,
                          "Volume": [1.0] * len(prices)})
    return {"df": frame, "window_size": 10, "frame_bound": (10, len(prices))}


def gymnasium_episode(env, actions):
    """One episode of a gymnasium.Env driven by a fixed action list; returns its step count."""
    def episode():
        env.reset(seed=1)
        steps = 0
        while True:
            _, _, terminated, truncated, _ = env.step(actions[steps])
            steps += 1
            if terminated or truncated:
                return steps

    return episode


def gym_anytrading(prices):
    from gym_anytrading.envs import StocksEnv

    actions = np.random.default_rng(3).integers(0, 2, len(prices)).tolist()
    return gymnasium_episode(StocksEnv(**stocks_env_arguments(prices)), actions)


def timed(episode):
    start = time.perf_counter()
    steps = episode()
    return steps / (time.perf_counter() - start)


def best_env_only(prices):
    episode = ours_env_only(prices)
    episode()
    return max(timed(episode) for _ in range(RUNS))


def main():
    prices = make_prices()
    episodes = {"tarmelix_ml": ours(prices), "plain Python": plain_python(prices)}
    try:
        episodes["gym-anytrading"] = gym_anytrading(prices)
    except ImportError as missing:
        print(f"gym-anytrading not available ({missing}); skipped")
    for episode in episodes.values():
        episode()  # warm-up (and the first, table-filling episode of each agent)
    # Rounds interleave the contenders so a burst of load on a shared machine hits all alike.
    rates = dict.fromkeys(episodes, 0.0)
    for _ in range(RUNS):
        for name, episode in episodes.items():
            rates[name] = max(rates[name], timed(episode))

    env_only = best_env_only(prices)
    print(f"Q-learning loop on {N_PRICES} prices (steps per second, best of several runs)")
    print(f"{'implementation':<16} {'steps/s':>12} {'ours / it':>10}")
    for name, rate in rates.items():
        print(f"{name:<16} {rate:>12,.0f} {rates['tarmelix_ml'] / rate:>9.1f}x")
    targets = {"plain Python": 10.0, "gym-anytrading": 20.0}
    summary = [(f"TradingEnv + QLearningAgent loop vs {name}", f"{rates['tarmelix_ml'] / rate:.1f}x faster",
                f">= {targets[name]:g}x", rates["tarmelix_ml"] / rate >= targets[name])
               for name, rate in rates.items() if name in targets]
    print(f"\nTradingEnv alone, random actions: {env_only:,.0f} steps/s", end="")
    if "gym-anytrading" in rates:
        print(f" ({env_only / rates['gym-anytrading']:.1f}x gym-anytrading)", end="")
    print()
    return summary


if __name__ == "__main__":
    main()
