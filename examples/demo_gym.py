"""The trading environment through Gymnasium: a vector-env rollout and a Q-learning agent.

Any library that speaks the Gymnasium API (Stable-Baselines3, RLlib, CleanRL) trains on
"tarmelix/Trading-v0" the same way. Needs `pip install "tarmelix-ml[gym]"`.

    python examples/demo_gym.py [out_dir]      # a random walk; prints what it did
"""

import pathlib
import sys

from optional_packages import require

gymnasium = require("gymnasium")
np = require("numpy")

import tarmelix_ml as tm  # noqa: E402
from tarmelix.gym import ENV_ID  # noqa: E402

EPISODES = 5
VECTOR_ENVS = 4


def vector_rollout(prices, mode="async"):
    """One episode of random actions in each of VECTOR_ENVS environments, each in its own
    process when mode is "async"; returns the final portfolio values."""
    envs = gymnasium.make_vec(ENV_ID, num_envs=VECTOR_ENVS, vectorization_mode=mode, prices=prices)
    try:
        envs.reset(seed=0)
        envs.action_space.seed(0)
        final = np.zeros(VECTOR_ENVS)
        done = np.zeros(VECTOR_ENVS, dtype=bool)
        while not done.all():
            _, _, terminated, truncated, info = envs.step(envs.action_space.sample())
            ended = (terminated | truncated) & ~done
            final[ended] = info["portfolio_value"][ended]
            done |= ended
        return final
    finally:
        envs.close()


def train_agent(prices, episodes=EPISODES):
    """The module's own Q-learning agent, driven only through the Gymnasium interface.
    The agent picks 0 hold, 1 buy or 2 sell; sell is sent as Close (3): long or flat."""
    env = gymnasium.make(ENV_ID, prices=prices)
    agent = tm.QLearningAgent(env.observation_space.shape[0], 3, 0.1, 0.95, 1.0)
    values = []
    for episode in range(episodes):
        observation, info = env.reset(seed=episode)
        terminated = truncated = False
        while not (terminated or truncated):
            action = agent.select_action(observation)
            next_observation, reward, terminated, truncated, info = env.step(3 if action == 2 else action)
            agent.update(observation, action, reward, next_observation, terminated)
            observation = next_observation
        values.append(info["portfolio_value"])
    env.close()
    return agent, values


def run(prices, out_dir=None):
    print("== Gymnasium adapter ==")
    finals = vector_rollout(prices)
    print(f"{VECTOR_ENVS} async environments, random actions: final values "
          f"{', '.join(f'{v:.2f}' for v in finals)}")
    agent, values = train_agent(prices)
    print(f"Q-learning through gymnasium.make: {len(values)} episodes, final values "
          f"{', '.join(f'{v:.2f}' for v in values)}; {agent.q_table_size()} states learned")


if __name__ == "__main__":
    from quickstart import synthetic_prices

    run(synthetic_prices(bars=500), pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "demo_output"))
