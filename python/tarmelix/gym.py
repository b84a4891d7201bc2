"""The trading environment behind the Gymnasium API, one at a time or many in one call.

    import gymnasium, tarmelix.gym
    env = gymnasium.make("tarmelix/Trading-v0", prices=closes)
    envs = gymnasium.make_vec("tarmelix/Trading-v0", num_envs=64, prices=closes)   # TradingVectorEnv

Observations are float32 arrays of the environment's features (`window` past returns, then the
asset, cash and unrealized-profit shares of the portfolio), actions are 0 Hold, 1 Buy, 2 Sell
and 3 Close, the reward is the step's change in portfolio value (or the chosen `reward` kind).
`TradingVectorEnv` keeps all its environments in one compiled object and steps them in one
call; `gymnasium.make_vec` returns it unless another `vectorization_mode` is asked for
("sync" and "async" build each sub-environment from plain arguments: nothing compiled is ever
pickled). With default settings every environment follows `tarmelix_ml.TradingEnv` step for
step. Importing this module registers "tarmelix/Trading-v0".
"""

from __future__ import annotations

import operator
from collections.abc import Sequence
from typing import Any

import gymnasium
import numpy as np
from gymnasium import spaces
from gymnasium.vector import AutoresetMode
from gymnasium.vector.utils import batch_space

from tarmelix import _native
from tarmelix._arguments import as_float64, count, ensure_allocatable, is_integer, real
from tarmelix._frames import HEIGHT, WIDTH, episode_frame

__all__ = ["ACTION_NAMES", "ENV_ID", "INFO_KEYS", "TradingGymEnv", "TradingVectorEnv"]

ENV_ID = "tarmelix/Trading-v0"
ACTION_NAMES = ("Hold", "Buy", "Sell", "Close")
INFO_KEYS = ("position", "cash", "portfolio_value")
RENDER_MODES = ["ansi", "rgb_array"]

_LAST_ACTION = len(ACTION_NAMES) - 1
_ACTION_CODES = ", ".join(f"{code} {name}" for code, name in enumerate(ACTION_NAMES))  # "0 Hold, 1 Buy, ..."
_DEFAULTS = _native.trading_env_defaults()
# Gymnasium's autoreset modes that the compiled batch runs, as its own enum.
_AUTORESET_MODES = {AutoresetMode.NEXT_STEP: _native.Autoreset.NEXT_STEP,
                    AutoresetMode.SAME_STEP: _native.Autoreset.SAME_STEP}
# What one environment of the compiled batch holds at most, as measured on it: a fixed part,
# bytes per number of its observation (kept, and in the arrays every step returns) and per step
# of its longest episode (its value history, with the room a vector keeps to grow).
_ENV_BYTES, _ENV_BYTES_PER_FEATURE, _ENV_BYTES_PER_STEP = 512, 32, 16


# The info of one environment and of a batch (each array beside Gymnasium's "_key" mask of the
# environments it holds a value for), with the keys of INFO_KEYS in their order. Written out
# rather than zipped from INFO_KEYS: they are built on every step, and the literal is twice as fast.
def _state_info(position, cash, portfolio_value) -> dict[str, Any]:
    return {"position": position, "cash": cash, "portfolio_value": portfolio_value}


def _vector_info(position, cash, portfolio_value, mask) -> dict[str, Any]:
    return {"position": position, "_position": mask, "cash": cash, "_cash": mask,
            "portfolio_value": portfolio_value, "_portfolio_value": mask}


def _price_table(prices, num_envs: int | None, *, single: bool = False) -> tuple[np.ndarray, int]:
    """Prices as a float64 (bars, series) table and the number of environments they make."""
    table = as_float64(prices, "prices")
    if table.ndim == 1 or (table.ndim == 2 and not single):
        if table.ndim == 1:
            table = table[:, None]
            _require_tradable(table, "")
            envs = 1 if num_envs is None else count("num_envs", num_envs)
        else:
            _require_tradable(table, "column {}, ")
            envs = table.shape[1]
            if num_envs is not None and count("num_envs", num_envs) != envs:
                raise ValueError(f"num_envs is {num_envs}, but prices has {envs} columns (one per environment)")
        return table, envs
    wanted = "a 1-D series" if single else "a 1-D series or a 2-D (bars, series) table"
    raise ValueError(f"prices must be {wanted}, got an array of shape {table.shape}")


def _require_tradable(table: np.ndarray, where: str) -> None:
    """Refuses a price no position can be valued at (NaN, infinite, zero or negative), naming
    the first column holding one (`where` formats it) and its first such bar."""
    tradable = (table > 0.0) & (table < np.inf)  # NaN fails both
    if tradable.all():
        return
    column = int(np.argmin(tradable.all(axis=0)))
    bar = int(np.argmin(tradable[:, column]))
    raise ValueError(f"prices must be finite and positive: {where.format(column)}bar {bar} "
                     f"is {float(table[bar, column])!r}")


def _environments(owner, table, num_envs, initial_cash, settings, autoreset) -> _native.TradingEnvs:
    """The compiled batch, its settings checked and named as the caller passed them."""
    s = {**_DEFAULTS, "episode_length": None, "terminate_on_ruin": False, **settings}
    unknown = sorted(set(s) - set(_DEFAULTS) - {"episode_length", "terminate_on_ruin"})
    if unknown:
        raise TypeError(f"{type(owner).__name__}() got an unexpected keyword argument {unknown[0]!r}")
    if not isinstance(s["reward"], str):
        raise TypeError(f"reward must be a str, got {type(s['reward']).__name__}")
    cash = real("initial_cash", initial_cash)
    cost, slippage, most = (real(name, s[name]) for name in ("transaction_cost", "slippage", "max_position"))
    length = None if s["episode_length"] is None else count("episode_length", s["episode_length"])
    window = count("window", s["window"])
    bars = table.shape[0]
    if bars < window + 2:  # an episode needs the window's bars, a current bar and one to step to
        raise ValueError(f"prices must have at least window + 2 = {window + 2} bars, got {bars}")
    steps = bars - window - 1 if length is None else min(length, bars - window - 1)
    each = _ENV_BYTES + _ENV_BYTES_PER_FEATURE * (window + 3) + _ENV_BYTES_PER_STEP * steps
    ensure_allocatable(table.nbytes + num_envs * each, f"{num_envs} environments of window {window} over {bars} bars",
                       "use fewer environments (num_envs), a smaller window or shorter episodes (episode_length)")
    return _native.TradingEnvs(table, num_envs, _native.TradingEnvSettings(
        initial_cash=cash, transaction_cost=cost, slippage=slippage, max_position=most, window=window,
        reward=s["reward"], episode_length=length, terminate_on_ruin=bool(s["terminate_on_ruin"]), autoreset=autoreset))


def _seed_states(seed, num_envs: int) -> np.ndarray:
    """One 64-bit generator seed per environment: from one seed, one per environment, or fresh
    entropy (a None seed or entry). Seeds are as Gymnasium's: ints >= 0 or None."""
    if seed is None or is_integer(seed):
        return np.random.SeedSequence(_seed_value(seed, "seed")).generate_state(num_envs, np.uint64)
    if not (isinstance(seed, Sequence) and not isinstance(seed, (str, bytes))
            or isinstance(seed, np.ndarray) and seed.ndim == 1):
        raise TypeError(f"seed must be an int, None or a sequence of {num_envs} ints or Nones (one per environment), "
                        f"got {type(seed).__name__}")
    if len(seed) != num_envs:
        raise ValueError(f"seed must be an int, None or one seed per environment ({num_envs}), got {len(seed)}")
    values = [_seed_value(s, f"seed[{i}]") for i, s in enumerate(seed)]
    return np.concatenate([np.random.SeedSequence(v).generate_state(1, np.uint64) for v in values])


def _seed_value(seed: Any, name: str) -> int | None:
    if seed is None:
        return None
    if not is_integer(seed):
        raise TypeError(f"{name} must be an int or None, got {type(seed).__name__}")
    if seed < 0:
        raise ValueError(f"{name} must be >= 0, got {seed}")
    return int(seed)


def _action_codes(actions: Any) -> np.ndarray:
    """Actions as an array the compiled step reads: integers in native byte order, from any
    integer array, sequence or object array of ints (anything else as it is, for the step to
    refuse with its own text)."""
    array = np.asarray(actions)
    if array.dtype.kind == "O" and array.size:
        kinds = set(map(type, array.flat))
        if all(issubclass(kind, (int, np.integer)) and not issubclass(kind, bool) for kind in kinds):
            try:
                return array.astype(np.int64)
            except OverflowError:
                return array
    if array.dtype.kind in "iu" and not array.dtype.isnative:
        return array.astype(array.dtype.newbyteorder("="))
    return array


def _render_mode(metadata, render_mode):
    if render_mode not in (None, *metadata["render_modes"]):
        raise ValueError(f"render_mode must be None, 'ansi' or 'rgb_array', got {render_mode!r}")
    return render_mode


class TradingGymEnv(gymnasium.Env):
    """A `gymnasium.Env` over one trading environment.

    `prices` is one series of closes, finite and positive (a NaN, infinite, zero or negative
    price is refused by bar: no position could be valued at it); `initial_cash` as
    `tarmelix_ml.TradingEnv`. The keyword
    settings are those of `TradingVectorEnv`; with their defaults each step equals
    `tarmelix_ml.TradingEnv.step` (and stepping past the end goes on as it does)."""

    metadata = {"render_modes": RENDER_MODES, "render_fps": 30}

    def __init__(self, prices, initial_cash: float = 10000.0, render_mode: str | None = None, **settings):
        self.render_mode = _render_mode(self.metadata, render_mode)
        table, _ = _price_table(prices, 1, single=True)
        self._envs = _environments(self, table, 1, initial_cash, settings, _native.Autoreset.NEVER)
        self._step_one = self._envs.step_one
        self._started = False  # reset() seeds the generator on its first call
        self.observation_space = spaces.Box(-np.inf, np.inf, (self._envs.observation_dim,), np.float32)
        self.action_space = spaces.Discrete(len(ACTION_NAMES))

    def reset(self, *, seed: int | None = None, options: dict[str, Any] | None = None):
        seed = _seed_value(seed, "seed")
        super().reset(seed=seed)
        seeds = _seed_states(seed, 1) if seed is not None or not self._started else None
        self._started = True
        observations, position, cash, value = self._envs.reset(seeds)
        return observations[0], _state_info(float(position[0]), float(cash[0]), float(value[0]))

    def step(self, action):
        # The hot path of every training loop: one compiled call, one dict.
        if type(action) is not int or not 0 <= action <= _LAST_ACTION or not self._started:
            action = self._checked_action(action)
        observation, reward, terminated, truncated, position, cash, value = self._step_one(action)
        return observation, reward, terminated, truncated, _state_info(position, cash, value)

    @property
    def start_bar(self) -> int:
        """The bar of `prices` at which the current episode started."""
        return int(self._envs.start_bars[0])

    def render(self):
        if self.render_mode == "ansi":
            return self._envs.render(0)
        if self.render_mode == "rgb_array":
            return episode_frame(*self._envs.episode(0))
        return None

    def _checked_action(self, action) -> int:
        # The environment reads any code above 2 as Close; an action outside the space is a
        # caller's mistake, so it is refused instead of silently trading.
        if not self._started:
            raise gymnasium.error.ResetNeeded("Cannot call env.step() before calling env.reset()")
        if not isinstance(action, (bool, np.bool_)):
            try:
                code = operator.index(action)  # NumPy integers and 0-d integer arrays
            except TypeError:
                code = None
            if code is not None and 0 <= code <= _LAST_ACTION:
                return code
        raise ValueError(f"action must be an integer in Discrete({len(ACTION_NAMES)}) ({_ACTION_CODES}), "
                         f"got {action!r}")


class TradingVectorEnv(gymnasium.vector.VectorEnv):
    """`num_envs` trading environments stepped together in one compiled call.

    `prices` is one series that every environment trades, or a 2-D (bars, series) array in
    which environment i trades column i (then `num_envs` is the number of columns); every
    price finite and positive (others are refused by column and bar). A batch that cannot be
    allocated is refused at once with a MemoryError.
    Settings, keyword-only, with `tarmelix_ml.TradingEnv`'s defaults:

    * `episode_length`: steps per episode, each episode starting at a bar drawn from the
      environment's generator (seeded by `reset(seed=...)`) and truncated after that many
      steps; None: every episode runs from bar `window` to the last bar and terminates there.
    * `transaction_cost` (fee rate of every fill), `slippage`, `max_position`, `window`
      (past returns in the observation), `reward` ("pnl", "log_return", "risk_adjusted" or
      "differential_sharpe");
    * `terminate_on_ruin`: an environment whose portfolio value falls to zero or below
      terminates;
    * `autoreset_mode`: `AutoresetMode.NEXT_STEP` (default) or `AutoresetMode.SAME_STEP`.

    `step` returns float32 observations (num_envs, window + 3), float64 rewards, bool
    terminations and truncations, and an info dict of arrays ("position", "cash",
    "portfolio_value", each with its "_key" mask)."""

    metadata = {"render_modes": RENDER_MODES, "autoreset_mode": AutoresetMode.NEXT_STEP}

    def __init__(self, prices, num_envs: int | None = None, initial_cash: float = 10000.0, *,
                 autoreset_mode: AutoresetMode | str = AutoresetMode.NEXT_STEP, render_mode: str | None = None,
                 **settings):
        mode = AutoresetMode(autoreset_mode)
        if mode not in _AUTORESET_MODES:
            raise ValueError(f"autoreset_mode must be NEXT_STEP or SAME_STEP, got {mode}")
        self.metadata = {**type(self).metadata, "autoreset_mode": mode}
        self.render_mode = _render_mode(self.metadata, render_mode)
        table, self.num_envs = _price_table(prices, num_envs)
        self._envs = _environments(self, table, self.num_envs, initial_cash, settings, _AUTORESET_MODES[mode])
        self._started = False
        self.single_observation_space = spaces.Box(-np.inf, np.inf, (self._envs.observation_dim,), np.float32)
        self.single_action_space = spaces.Discrete(len(ACTION_NAMES))
        self.observation_space = batch_space(self.single_observation_space, self.num_envs)
        self.action_space = batch_space(self.single_action_space, self.num_envs)
        self._every_env = np.ones(self.num_envs, dtype=bool)
        self._every_env.flags.writeable = False

    def reset(self, *, seed: int | list[int | None] | None = None, options: dict[str, Any] | None = None):
        """Starts a new episode in every environment. An int seed seeds every environment's
        generator (environment i from word i of the seed's `numpy.random.SeedSequence`), a
        sequence of num_envs ints or Nones seeds each environment with its own (a None entry
        from fresh entropy); None keeps the generators as they are. Seeds are ints >= 0."""
        seeds = _seed_states(seed, self.num_envs) if seed is not None or not self._started else None
        if seed is None or is_integer(seed):
            super().reset(seed=_seed_value(seed, "seed"))
        self._started = True
        observations, position, cash, value = self._envs.reset(seeds)
        return observations, _vector_info(position, cash, value, self._every_env)

    def step(self, actions):
        if not self._started:
            raise gymnasium.error.ResetNeeded("Cannot call step() before calling reset()")
        if type(actions) is not np.ndarray:
            actions = _action_codes(actions)
        converted = None
        try:
            stepped = self._envs.step(actions)
        except ValueError:
            # Refused before any environment stepped. Integers it does not read as they are
            # (another byte order, an object array of ints) are converted once, off the hot path.
            converted = _action_codes(actions)
            if converted is actions:
                raise
        if converted is not None:  # outside the handler: a refusal now is not chained to the first
            stepped = self._envs.step(converted)
        observations, rewards, terminated, truncated, position, cash, value, finals = stepped
        info = _vector_info(position, cash, value, self._every_env)
        if finals is not None:
            self._add_final_states(info, terminated | truncated, finals)
        return observations, rewards, terminated, truncated, info

    @property
    def start_bars(self) -> np.ndarray:
        """The bar of the prices at which each environment's current episode started."""
        return self._envs.start_bars

    def render(self):
        if self.render_mode == "ansi":
            return tuple(self._envs.render(i) for i in range(self.num_envs))
        if self.render_mode == "rgb_array":
            ensure_allocatable(self.num_envs * HEIGHT * WIDTH * 3, f"render: {self.num_envs} frames",
                               "render with render_mode='ansi' or use fewer environments")
            return tuple(episode_frame(*self._envs.episode(i)) for i in range(self.num_envs))
        return None

    @staticmethod
    def _add_final_states(info, ended, finals) -> None:
        # Gymnasium's same-step convention: the ended episodes' last observations in an object
        # array, their last info under "final_info", each beside its mask.
        if not ended.any():
            return
        observations, position, cash, value = finals
        final_obs = np.full(len(ended), None, dtype=object)
        for i in np.flatnonzero(ended):
            final_obs[i] = observations[i]
        final_info = _vector_info(*(np.where(ended, values, 0.0) for values in (position, cash, value)), ended)
        info.update({"final_obs": final_obs, "_final_obs": ended, "final_info": final_info, "_final_info": ended})


def _register() -> None:
    if ENV_ID not in gymnasium.registry:
        gymnasium.register(id=ENV_ID, entry_point=f"{__name__}:TradingGymEnv",
                           vector_entry_point=f"{__name__}:TradingVectorEnv")


_register()
