"""Backtest sweeps, text corpora and training runs on a Dask cluster.

    from tarmelix.dask import sweep_backtests, sma_crossover
    table = sweep_backtests({"AAPL": closes}, sma_crossover, {"fast": [5, 10], "slow": [50, 100]})

Every function takes `client=`: None uses the current default client when there is one and
otherwise starts an embedded LocalCluster for the call (one single-threaded worker process per
core, on 127.0.0.1, no dashboard); a `distributed.Client` is used as it is; a str is the
address of a scheduler to connect to for the call.

The extension's objects cannot be pickled, so every task is a module-level function that
receives plain data, builds what it needs inside the worker and returns plain data. The module
holds the interpreter lock in every call, so processes, not threads, are what scale.
`pip install "tarmelix-ml[dask]"` brings dask and distributed.
"""

from __future__ import annotations

import contextlib
import inspect
import itertools
import math
import os
import threading
from collections.abc import Callable, Iterable, Iterator, Mapping, Sequence
from typing import Any

import numpy as np
import pandas as pd
from distributed import Client, LocalCluster, default_client, progress as dask_progress

import tarmelix_ml
from tarmelix import text
from tarmelix.array import BACKTEST_FIGURES, backtest

__all__ = ["sweep_backtests", "sma_crossover", "analyze_texts", "train_agents", "local_cluster"]

METRICS = BACKTEST_FIGURES
# The dtype of the table's text columns ("text", "label"): pandas' own for strings, as a frame
# made from the rows' dicts has them.
_STRING_DTYPE = pd.Series(["text"]).dtype
AGENT_DEFAULTS = {"learning_rate": 0.1, "discount_factor": 0.95, "epsilon": 1.0}
# A task should run long enough (tens of milliseconds at least) for the scheduler's per-task
# cost not to matter, and there should be a few tasks per worker so the last ones balance.
TASKS_PER_WORKER = 4
DEFAULT_PARTITION_SIZE = 5_000


# ------------------------------------------------------------------------------ the client


def _check_client(client) -> None:
    if client is not None and not isinstance(client, (Client, str)):
        raise TypeError(f"client must be None, a distributed.Client or a scheduler address, got {client!r}")


@contextlib.contextmanager
def _client_for(client: Client | str | None) -> Iterator[Client]:
    if isinstance(client, Client):
        yield client
        return
    if isinstance(client, str):
        with Client(client) as connected:
            yield connected
        return
    try:
        yield default_client()
        return
    except ValueError:  # no default client: start an embedded cluster for this call
        pass
    with local_cluster() as cluster, Client(cluster, set_as_default=False) as embedded:
        yield embedded


def local_cluster(n_workers: int | None = None) -> LocalCluster:
    """The embedded cluster the functions start when no client is given: `n_workers` (default:
    one per core) single-threaded worker processes, everything on 127.0.0.1, no dashboard."""
    # The scheduler serves its HTTP routes even without a dashboard; keep them on loopback, on
    # a free port, instead of the default 8787 on every interface.
    return LocalCluster(n_workers=n_workers or os.cpu_count() or 1, threads_per_worker=1, processes=True,
                        host="127.0.0.1", dashboard_address=None,
                        scheduler_kwargs={"dashboard_address": "127.0.0.1:0"})


def _gather(client: Client, futures: list, show_progress: bool) -> list:
    if show_progress:
        dask_progress(futures)
    return client.gather(futures)


def _worker_count(client: Client) -> int:
    return max(1, len(client.scheduler_info().get("workers", {})))


def _batches(items: Sequence, count: int) -> list[Sequence]:
    size = max(1, math.ceil(len(items) / max(1, count)))
    return [items[i:i + size] for i in range(0, len(items), size)]


# ------------------------------------------------------------------------------ backtest sweeps


# The keyword settings of tarmelix.array.backtest a sweep passes through.
_BACKTEST_SETTINGS = frozenset(inspect.signature(backtest).parameters) - {"prices", "signals", "initial_capital",
                                                                           "equity", "trades", "threads"}

# While a sweep task runs, the SMAs of its symbol are computed once per window and shared by
# every grid point of the task (a crossover grid reuses each window many times).
_sma_memo = threading.local()


def _sma(closes, window: int) -> np.ndarray:
    memo = getattr(_sma_memo, "table", None)
    if memo is None:
        return np.asarray(tarmelix_ml.py_sma(closes, window))
    if window not in memo:
        memo[window] = np.asarray(tarmelix_ml.py_sma(closes, window))
    return memo[window]


def sma_crossover(closes, fast: int, slow: int) -> np.ndarray:
    """1.0 where the `fast`-bar SMA is above the `slow`-bar SMA, -1.0 where below, 0.0 where
    they are equal or either is NaN (before a full window, or after a NaN price)."""
    fast_sma, slow_sma = _sma(closes, fast), _sma(closes, slow)
    return np.where(fast_sma > slow_sma, 1.0, np.where(fast_sma < slow_sma, -1.0, 0.0))


def _signals_of(signal_fn: Callable, closes, point: dict, symbol: Any) -> Any:
    signals = signal_fn(closes, **point)
    if len(signals) != len(closes):
        raise ValueError(f"signal_fn returned {len(signals)} signals for {len(closes)} prices "
                         f"of {symbol!r} with {point}")
    return signals


def _backtest_batch(closes: np.ndarray, symbol: Any, signal_fn: Callable, names: tuple,
                    points: Sequence[tuple], initial_capital: float, settings: dict) -> np.ndarray:
    """The figures of every point of the batch, one row each: the signals of all points as the
    columns of one table, backtested in one call."""
    _sma_memo.table = {}
    try:
        signals = np.column_stack([_signals_of(signal_fn, closes, dict(zip(names, values)), symbol)
                                   for values in points])
    finally:
        _sma_memo.table = None
    # One thread: the cluster's workers are the parallelism.
    results = backtest(closes, signals, initial_capital=initial_capital, threads=1, **settings)
    return np.column_stack([getattr(results, metric) for metric in METRICS])


def _check_grid(grid: Mapping, allowed: Callable[[str], bool], what: str) -> tuple[tuple, list[tuple]]:
    if not isinstance(grid, Mapping) or not grid:
        raise ValueError("grid must be a non-empty mapping of parameter name to values")
    columns = []
    for name, values in grid.items():
        if not isinstance(name, str) or not allowed(name):
            raise ValueError(f"unknown grid key {name!r}: not a parameter of {what}")
        values = _as_list(values)
        if not values:
            raise ValueError(f"grid[{name!r}] must be a non-empty sequence of values")
        columns.append(values)
    return tuple(grid), list(itertools.product(*columns))


def _as_list(values) -> list | None:
    """Any iterable but a string or a mapping (lists, ranges, arrays, pandas objects) as a list."""
    if isinstance(values, (str, bytes, Mapping)) or not isinstance(values, Iterable):
        return None
    return list(values)


def _as_closes(symbol: Any, closes) -> np.ndarray:
    array = np.ascontiguousarray(closes, dtype=np.float64)
    if array.ndim != 1 or array.size == 0:
        raise ValueError(f"prices[{symbol!r}] must be a non-empty sequence of floats")
    return array


def sweep_backtests(prices: Mapping[Any, Sequence[float]], signal_fn: Callable, grid: Mapping[str, Sequence],
                    *, initial_capital: float = 100000.0, client: Client | str | None = None,
                    progress: bool = False, **settings: Any) -> pd.DataFrame:
    """Backtest `signal_fn(closes, **point)` for every symbol and every point of the grid.

    `prices` maps symbol -> closes; `grid` maps parameter name -> values, swept as their
    cartesian product in the grid's key order. One row per (symbol, point), symbols in mapping
    order, points in product order; columns "symbol", the parameter names, then the fields of
    `run_backtest`'s result. Each symbol's prices are sent to the cluster once; grid points are
    batched into a few tasks per worker and symbol, and each task backtests its points in one
    call of `tarmelix.array.backtest`.

    `settings` are that function's costs, calendar and lag (`commission_per_unit=`,
    `periods_per_year=`, `lag=`, ...); without them every row is `run_backtest`'s.
    """
    _check_client(client)
    if not isinstance(prices, Mapping) or not prices:
        raise ValueError("prices must be a non-empty mapping of symbol to closes")
    if not callable(signal_fn):
        raise TypeError("signal_fn must be callable")
    names, points = _check_grid(grid, _accepts_keyword(signal_fn), "signal_fn")
    closes_of = {symbol: _as_closes(symbol, closes) for symbol, closes in prices.items()}
    unknown = sorted(set(settings) - _BACKTEST_SETTINGS)
    if unknown:
        raise TypeError(f"sweep_backtests() got unexpected keyword arguments: {', '.join(unknown)}")
    first_symbol = next(iter(closes_of))
    # One local backtest finds a wrong signal length or setting before anything is sent.
    _backtest_batch(closes_of[first_symbol], first_symbol, signal_fn, names, points[:1], float(initial_capital),
                    settings)

    with _client_for(client) as active:
        # A few tasks per worker in all; a symbol's points stay together, so each task reuses
        # the symbol's prices (sent once) and its SMAs.
        per_symbol = math.ceil(TASKS_PER_WORKER * _worker_count(active) / len(closes_of))
        batches = _batches(points, per_symbol)
        shared = active.scatter(list(closes_of.values()), hash=False)
        futures = [active.submit(_backtest_batch, closes, symbol, signal_fn, names, batch,
                                 float(initial_capital), settings, pure=False)
                   for symbol, closes in zip(closes_of, shared) for batch in batches]
        results = _gather(active, futures, progress)

    frame = pd.DataFrame(np.concatenate(results), columns=list(METRICS))
    keys = pd.DataFrame([(symbol, *point) for symbol in closes_of for point in points],
                        columns=["symbol", *names])
    return pd.concat([keys, frame], axis=1)


def _accepts_keyword(function: Callable) -> Callable[[str], bool]:
    try:
        parameters = inspect.signature(function).parameters.values()
    except (TypeError, ValueError):  # no signature to read (some builtins): accept any name
        return lambda name: True
    if any(p.kind is inspect.Parameter.VAR_KEYWORD for p in parameters):
        return lambda name: True
    names = {p.name for p in parameters if p.kind in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY)}
    return names.__contains__


# ------------------------------------------------------------------------------ text corpora


def _analyze_partition(texts: Sequence[str]) -> pd.DataFrame:
    """The table's rows of a partition: the sentiment of all its texts in one call, and each
    text's entities as extract gives them. A frame travels between processes far faster than
    the same rows as dicts."""
    texts = list(texts)
    frame = text.sentiment(texts, threads=1)  # one thread: the cluster's workers are the parallelism
    frame["label"] = frame["label"].astype(_STRING_DTYPE)
    frame.insert(0, "text", pd.Series(texts, dtype=_STRING_DTYPE))
    extractor = tarmelix_ml.FinancialNER()
    frame["entities"] = pd.Series([extractor.extract(t) for t in texts], dtype=object)
    return frame


def _text_frame(parts: list[pd.DataFrame]) -> pd.DataFrame:
    if not parts:
        return _analyze_partition([])
    return pd.concat(parts, ignore_index=True)


def analyze_texts(texts, *, client: Client | str | None = None,
                  partition_size: int = DEFAULT_PARTITION_SIZE, progress: bool = False):
    """Sentiment and entities of every text.

    A sequence of str gives a pandas DataFrame in input order; a `dask.bag.Bag` of str (for
    example `dask.bag.read_text` over a corpus) gives a lazy dask DataFrame, computed wherever
    the caller computes it. Columns: "text", the keys of `FinSentimentAnalyzer.analyze` in
    their order, then "entities" (the list `FinancialNER.extract` returns).
    """
    import dask.bag

    if isinstance(texts, dask.bag.Bag):
        import dask.dataframe

        parts = [dask.delayed(_analyze_partition)(part) for part in texts.to_delayed()]
        # Dask would otherwise turn every object column into strings, "entities" (lists of
        # dicts) included.
        with dask.config.set({"dataframe.convert-string": False}):
            return dask.dataframe.from_delayed(parts, meta=_analyze_partition([]))
    _check_client(client)
    texts = _as_list(texts)
    if texts is None:
        raise TypeError("texts must be a sequence of str or a dask.bag.Bag of str")
    for index, text in enumerate(texts):
        if not isinstance(text, str):
            raise TypeError(f"texts[{index}] must be str, got {type(text).__name__}")
    if not isinstance(partition_size, int) or partition_size < 1:
        raise ValueError("partition_size must be a positive int")
    if not texts:
        return _text_frame([])
    with _client_for(client) as active:
        futures = [active.submit(_analyze_partition, texts[i:i + partition_size], pure=False)
                   for i in range(0, len(texts), partition_size)]
        parts = _gather(active, futures, progress)
    return _text_frame(parts)


# ------------------------------------------------------------------------------ training runs


def _train_run(prices: np.ndarray, settings: dict, episodes: int, initial_cash: float) -> list[tuple]:
    env = tarmelix_ml.TradingEnv(prices, initial_cash)
    agent = tarmelix_ml.QLearningAgent(env.observation_dim(), 3, settings["learning_rate"],
                                       settings["discount_factor"], settings["epsilon"])
    outcomes = []
    for _ in range(episodes):
        state, terminal = env.reset()["features"], False
        total_reward = 0.0
        value = env.portfolio_value()
        while not terminal:
            action = agent.select_action(state)
            step = env.step(action)
            agent.update(state, action, step["reward"], step["features"], step["terminal"])
            state, terminal = step["features"], step["terminal"]
            total_reward += step["reward"]
            value = step["portfolio_value"]
        outcomes.append((total_reward, value))
    return outcomes


def train_agents(prices: Sequence[float], grid: Mapping[str, Sequence], *, episodes: int, runs: int = 1,
                 initial_cash: float = 10000.0, client: Client | str | None = None,
                 progress: bool = False) -> pd.DataFrame:
    """Train one QLearningAgent on a TradingEnv(prices, initial_cash) per grid point and run.

    The grid sweeps "learning_rate", "discount_factor" and "epsilon" (a missing one takes
    0.1, 0.95 or 1.0). One row per (point, run, episode): the grid's parameters, "run",
    "episode", "total_reward" (the episode's summed rewards) and "final_value" (the portfolio
    value at its end). The agent's actions go to the environment as they are, the README's
    training loop: 2 sells, and selling while short adds to the short. Agents draw their own,
    unseedable randomness (and explore at least 1 % of the time), so runs of the same point differ.
    """
    _check_client(client)
    names, points = _check_grid(grid, AGENT_DEFAULTS.__contains__, "QLearningAgent (learning_rate, "
                                "discount_factor, epsilon)")
    for name, value, low in (("episodes", episodes, 1), ("runs", runs, 1)):
        if not isinstance(value, int) or isinstance(value, bool) or value < low:
            raise ValueError(f"{name} must be a positive int, got {value!r}")
    closes = _as_closes("prices", prices)
    tasks = [(point, run) for point in points for run in range(runs)]

    with _client_for(client) as active:
        [shared] = active.scatter([closes], hash=False)
        futures = [active.submit(_train_run, shared, {**AGENT_DEFAULTS, **dict(zip(names, point))},
                                 episodes, float(initial_cash), pure=False) for point, run in tasks]
        results = _gather(active, futures, progress)

    rows = [(*point, run, episode, total_reward, value)
            for (point, run), outcomes in zip(tasks, results)
            for episode, (total_reward, value) in enumerate(outcomes)]
    return pd.DataFrame(rows, columns=[*names, "run", "episode", "total_reward", "final_value"])
