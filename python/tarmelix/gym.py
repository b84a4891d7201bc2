"""`TradingEnv` behind the Gymnasium API, for Stable-Baselines3, RLlib, CleanRL and vector envs.

    import gymnasium, tarmelix.gym
    env = gymnasium.make("tarmelix/Trading-v0", prices=closes)
    envs = gymnasium.make_vec("tarmelix/Trading-v0", 4, vectorization_mode="async", prices=closes)

Observations are float32 arrays of the environment's features, actions are 0 Hold, 1 Buy,
2 Sell and 3 Close, the reward is the step's change in portfolio value. Importing this module
registers "tarmelix/Trading-v0". Every sub-environment of a vector env is built from plain
arguments inside its own process: nothing of the extension is ever pickled.
"""

from __future__ import annotations

import operator
from typing import Any

import gymnasium
import numpy as np
from gymnasium import spaces

import tarmelix_ml

__all__ = ["ENV_ID", "TradingGymEnv"]

ENV_ID = "tarmelix/Trading-v0"
ACTION_NAMES = ("Hold", "Buy", "Sell", "Close")

# A new array per observation (callers keep them in buffers); np.array reads a list of floats
# in one C loop, faster than any fill of a preallocated buffer plus a copy.
_float32_array = np.array
_FLOAT32 = np.float32


class TradingGymEnv(gymnasium.Env):
    """A `gymnasium.Env` over one `tarmelix_ml.TradingEnv`."""

    metadata = {"render_modes": ["ansi"]}

    def __init__(self, prices, initial_cash: float = 10000.0, render_mode: str | None = None):
        if render_mode not in (None, *self.metadata["render_modes"]):
            raise ValueError(f"render_mode must be None or 'ansi', got {render_mode!r}")
        self.render_mode = render_mode
        self._env = tarmelix_ml.TradingEnv(prices, initial_cash)
        self._step = self._env.step
        size = self._env.observation_dim()
        self.observation_space = spaces.Box(-np.inf, np.inf, (size,), np.float32)
        self.action_space = spaces.Discrete(len(ACTION_NAMES))

    @property
    def trading_env(self) -> tarmelix_ml.TradingEnv:
        """The wrapped environment, for its own methods (cash(), position(), render(), ...)."""
        return self._env

    def reset(self, *, seed: int | None = None, options: dict[str, Any] | None = None):
        super().reset(seed=seed)
        result = self._env.reset()
        return _float32_array(result["features"], _FLOAT32), self._info()

    def step(self, action):
        # The hot path of every training loop: one call into the environment, one conversion
        # of the features, no other Python-level work than building the result.
        if type(action) is not int or not 0 <= action <= 3:
            action = self._checked_action(action)
        result = self._step(action)
        info = {"position": result["position"], "cash": result["cash"],
                "portfolio_value": result["portfolio_value"]}
        return _float32_array(result["features"], _FLOAT32), result["reward"], result["terminal"], False, info

    def render(self):
        if self.render_mode == "ansi":
            return self._env.render()
        return None

    def _info(self):
        env = self._env
        return {"position": env.position(), "cash": env.cash(), "portfolio_value": env.portfolio_value()}

    @staticmethod
    def _checked_action(action) -> int:
        # The environment reads any code above 2 as Close; an action outside the space is a
        # caller's mistake, so it is refused instead of silently trading.
        if not isinstance(action, (bool, np.bool_)):
            try:
                code = operator.index(action)  # NumPy integers and 0-d integer arrays
            except TypeError:
                code = None
            if code is not None and 0 <= code <= 3:
                return code
        raise ValueError("action must be an integer in Discrete(4) (0 Hold, 1 Buy, 2 Sell, 3 Close), "
                         f"got {action!r}")


def _register() -> None:
    if ENV_ID not in gymnasium.registry:
        gymnasium.register(id=ENV_ID, entry_point=f"{__name__}:TradingGymEnv")


_register()
