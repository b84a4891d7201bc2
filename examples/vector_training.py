"""Vector training: a small policy learns to trade on 64 environments stepped in one call.

A linear softmax policy over the four actions (Hold, Buy, Sell, Close), trained with
REINFORCE and NumPy alone on tarmelix.gym.TradingVectorEnv over the quickstart's price path:
each update runs one 64-step episode, from a random start bar, in every environment. It
writes the learning curve, beside the same curve for a policy that never learns, to
vector_training.png. Needs gymnasium, matplotlib and tqdm (`make demo` installs them).

    python examples/vector_training.py [--fast] [--out DIR]
"""

import argparse
import pathlib

from optional_packages import pyplot, require
from quickstart import HERE, synthetic_prices

np = require("numpy")
require("gymnasium")
tqdm = require("tqdm").tqdm

from tarmelix.gym import ACTION_NAMES, TradingVectorEnv  # noqa: E402

ENVS = 64
EPISODE = 64
CASH = 10_000.0
MAX_UNITS = 50  # about half the cash at the path's prices: no position outgrows the account
LEARNING_RATE = 0.5
# The return features are a few hundredths; scaled, they weigh like the portfolio shares.
FEATURE_SCALE = 100.0


class LinearSoftmaxPolicy:
    def __init__(self, features, rng):
        self.weights = np.zeros((features + 1, len(ACTION_NAMES)))
        self.rng = rng

    @staticmethod
    def inputs(observations):
        scaled = observations.astype(np.float64)
        scaled[:, :-3] *= FEATURE_SCALE
        return np.hstack([scaled, np.ones((len(scaled), 1))])  # with a bias input

    def probabilities(self, inputs):
        logits = inputs @ self.weights
        logits -= logits.max(axis=1, keepdims=True)
        exp = np.exp(logits)
        return exp / exp.sum(axis=1, keepdims=True)

    def act(self, inputs):
        cumulative = self.probabilities(inputs).cumsum(axis=1)
        draws = self.rng.random((len(inputs), 1))
        return np.minimum((draws > cumulative).sum(axis=1), len(ACTION_NAMES) - 1)

    def learn(self, inputs, actions, advantages):
        """One REINFORCE step: the gradient of log pi(action) weighted by the advantage."""
        chosen = np.zeros((len(actions), len(ACTION_NAMES)))
        chosen[np.arange(len(actions)), actions] = 1.0
        gradient = inputs.T @ ((chosen - self.probabilities(inputs)) * advantages[:, None])
        self.weights += LEARNING_RATE * gradient / len(actions)


def run_episode(envs, policy, seed):
    """One episode in every environment; the inputs, actions and advantages of each step,
    flattened, and the mean episode profit as a percentage of the cash."""
    observations, _ = envs.reset(seed=seed)
    inputs, actions, rewards = [], [], []
    for _ in range(EPISODE):
        x = policy.inputs(observations)
        a = policy.act(x)
        observations, reward, _, _, _ = envs.step(a)
        inputs.append(x), actions.append(a), rewards.append(reward)
    returns = np.cumsum(np.array(rewards)[::-1], axis=0)[::-1]  # rewards still to come
    # Each step's baseline is the batch's mean at that step: the environments share the clock.
    returns = (returns - returns.mean(axis=1, keepdims=True)) / (returns.std() + 1e-12)
    profit = float(np.sum(rewards) / envs.num_envs / CASH * 100.0)
    return np.concatenate(inputs), np.concatenate(actions), returns.reshape(-1), profit


def train(prices, updates, seed=0):
    envs = TradingVectorEnv(prices, ENVS, CASH, episode_length=EPISODE, max_position=MAX_UNITS)
    learner = LinearSoftmaxPolicy(envs.single_observation_space.shape[0], np.random.default_rng(seed))
    untrained = LinearSoftmaxPolicy(envs.single_observation_space.shape[0], np.random.default_rng(seed + 1))
    learned, baseline = [], []
    for update in tqdm(range(updates), desc="updates", unit="update"):
        inputs, actions, returns, mean_reward = run_episode(envs, learner, seed=update)
        learner.learn(inputs, actions, returns)
        learned.append(mean_reward)
        baseline.append(run_episode(envs, untrained, seed=update)[3])  # same start bars
    return learner, np.array(learned), np.array(baseline)


def smoothed(values, span=10):
    kernel = np.ones(min(span, len(values))) / min(span, len(values))
    return np.convolve(values, kernel, mode="valid")


def plot(learned, baseline, path):
    plt = pyplot()
    fig, ax = plt.subplots(figsize=(8, 4))
    ax.plot(smoothed(learned), label="REINFORCE, linear softmax policy")
    ax.plot(smoothed(baseline), label="untrained (uniform) policy", alpha=0.7)
    ax.set_xlabel("update (one 64-step episode in each of 64 environments)")
    ax.set_ylabel("episode profit, % of cash (mean of 64)")
    ax.legend()
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fast", action="store_true", help="a few updates only (used by the tests)")
    parser.add_argument("--out", default=str(HERE / "output"), help="folder for the figure")
    args = parser.parse_args(argv)
    out_dir = pathlib.Path(args.out)
    out_dir.mkdir(parents=True, exist_ok=True)

    prices = np.array(synthetic_prices())
    policy, learned, baseline = train(prices, updates=20 if args.fast else 300)
    steps = len(learned) * 2 * ENVS * EPISODE
    print(f"{len(learned)} updates, {steps:,} environment steps")
    tail = max(1, len(learned) // 5)
    print(f"mean episode profit, last {tail} updates: learned {learned[-tail:].mean():+.3f} %, "
          f"untrained {baseline[-tail:].mean():+.3f} %")
    preferred = policy.probabilities(policy.inputs(np.zeros((1, policy.weights.shape[0] - 1), np.float32)))[0]
    print("action probabilities when flat with no recent moves: "
          + ", ".join(f"{name} {p:.2f}" for name, p in zip(ACTION_NAMES, preferred)))
    plot(learned, baseline, out_dir / "vector_training.png")
    print(f"learning curve: {out_dir / 'vector_training.png'}")


if __name__ == "__main__":
    main()
