"""Tabular Q-learning against the trading environment, with a picture of how training went.

The agent chooses hold, buy or sell; this demo trades long or flat, so the agent's "sell" is
sent to the environment as close (3). Shorting is possible too, but every sell puts all cash
up as margin and a sell while short adds to the short, which compounds fast on a rising path.
The returns shown are in-sample: the agent learns the very path it is scored on.

    python examples/demo_rl.py [out_dir]      # a random walk, picture in ./demo_output

The quickstart calls `run(prices, out_dir)`.
"""

import pathlib
import sys

import tarmelix_ml as tm
from optional_packages import pyplot, require

plt = pyplot()
tqdm = require("tqdm").tqdm

EPISODES = 30
INITIAL_CASH = 10_000.0
CLOSE = 3


def train(prices, episodes=EPISODES):
    """Run `episodes` training episodes; returns the agent, the environment, each episode's
    return and the portfolio value after every step of the last episode."""
    env = tm.TradingEnv(prices, INITIAL_CASH)
    agent = tm.QLearningAgent(env.observation_dim(), 3, 0.1, 0.95, 1.0)
    episode_returns, values = [], []
    for _ in tqdm(range(episodes), desc="training", unit="episode", file=sys.stderr):
        state = env.reset()["features"]
        values = [INITIAL_CASH]
        while True:
            action = agent.select_action(state)
            result = env.step(CLOSE if action == 2 else action)
            agent.update(state, action, result["reward"], result["features"], result["terminal"])
            state = result["features"]
            values.append(result["portfolio_value"])
            if result["terminal"]:
                break
        episode_returns.append(values[-1] / INITIAL_CASH - 1.0)
    return agent, env, episode_returns, values


def run(prices, out_dir):
    prices = [float(p) for p in prices]
    out_dir = pathlib.Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)

    print(f"== Reinforcement learning: Q-learning over {len(prices)} bars, {EPISODES} episodes ==")
    agent, env, episode_returns, values = train(prices)
    print(f"learned action values for {agent.q_table_size()} distinct observations")
    print(f"episode return: first {episode_returns[0]:+.2%}, last {episode_returns[-1]:+.2%} "
          f"(buy and hold from bar 10: {prices[-1] / prices[min(10, len(prices) - 1)] - 1:+.2%})")
    print(env.render())

    figure, (returns_axis, value_axis) = plt.subplots(2, 1, figsize=(8, 5))
    returns_axis.plot(range(1, len(episode_returns) + 1), [100 * r for r in episode_returns],
                      marker="o", markersize=3, color="tab:blue")
    returns_axis.axhline(0.0, color="tab:gray", linewidth=0.8)
    returns_axis.set_xlabel("episode")
    returns_axis.set_ylabel("return (%)")
    returns_axis.set_title("Q-learning on TradingEnv (long or flat, in-sample)")
    value_axis.plot(values, color="tab:green", linewidth=1)
    value_axis.axhline(INITIAL_CASH, color="tab:red", linewidth=0.8, linestyle="--")
    value_axis.set_xlabel("step of the last episode")
    value_axis.set_ylabel("portfolio value")
    figure.tight_layout()
    path = out_dir / "rl_training.png"
    figure.savefig(path, dpi=100)
    plt.close(figure)
    print(f"training picture saved to {path}")
    return episode_returns


if __name__ == "__main__":
    from quickstart import synthetic_prices

    run(synthetic_prices(bars=2000), pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "demo_output"))
