"""Backtest sweeps, text corpora and training runs, in this process or on a Dask cluster.

    from tarmelix.dask import sweep_backtests, sma_crossover
    table = sweep_backtests({"AAPL": closes}, sma_crossover, {"fast": [5, 10], "slow": [50, 100]})

Every function takes `client=`:

* None (the default): the current default Dask client when there is one, otherwise the work
  runs in this process (the sweep through `tarmelix.array.backtest` on every core, texts through
  `tarmelix.text`, training runs one after another): nothing is started, and a script needs no
  `if __name__ == "__main__":` guard;
* "local": an embedded cluster (`local_cluster()`) started for the call and stopped after it
  (a script that does this needs the guard: its worker processes import the script);
* a `distributed.Client` is used as it is; any other str is the address of a scheduler to
  connect to for the call.

On a cluster, every task carries its own inputs (no data is scattered to one worker), so when a
worker dies its tasks, and the results it held, are computed again on the workers that remain,
and the call returns the same result as a run without faults. A call ends with
`IncompleteError` when nothing has come of it for `timeout` seconds (a finite number, default
`DEFAULT_TIMEOUT`): no connection to the scheduler at the address, no answer from the
scheduler, or no finished task (a stopped or lost worker, or no worker at all); when it loses
its scheduler; or when a task fails (Dask gives up on a task whose workers died
`distributed.scheduler.allowed-failures` times, default 3). The error says how far the call got
and why (the cause is chained to it), and keeps the finished rows in `.partial`. The embedded
cluster declares a worker dead after `EMBEDDED_WORKER_TTL` without a heartbeat (Dask's default
is 5 minutes).

The extension's objects cannot be pickled, so every task is a module-level function that
receives plain data, builds what it needs inside the worker and returns plain data. The module
holds the interpreter lock in every call, so processes, not threads, are what scale.
`pip install "tarmelix-ml[dask]"` brings dask and distributed.
"""

from __future__ import annotations

import inspect
import itertools
import math
from collections.abc import Callable, Iterable, Mapping, Sequence
from typing import Any

import numpy as np
import pandas as pd
from distributed import Client

import tarmelix_ml
from tarmelix import text
from tarmelix._arguments import as_float64
from tarmelix._dask_runner import (DEFAULT_TIMEOUT, EMBEDDED_WORKER_TTL, IncompleteError, Task, batches,
                                   check_client, check_timeout, local_cluster, run_tasks)
from tarmelix.array import BACKTEST_FIGURES, backtest, sma

__all__ = ["sweep_backtests", "sma_crossover", "analyze_texts", "train_agents", "local_cluster", "IncompleteError",
           "DEFAULT_TIMEOUT", "EMBEDDED_WORKER_TTL"]

# The dtype of the table's text columns ("text", "label"): pandas' own for strings, as a frame
# made from the rows' dicts has them.
_STRING_DTYPE = pd.Series(["text"]).dtype
AGENT_DEFAULTS = {"learning_rate": 0.1, "discount_factor": 0.95, "epsilon": 1.0}
# A task should run long enough (tens of milliseconds at least) for the scheduler's per-task
# cost not to matter, and there should be a few tasks per worker so the last ones balance.
TASKS_PER_WORKER = 4
DEFAULT_PARTITION_SIZE = 5_000


# ------------------------------------------------------------------------------ backtest sweeps


# The keyword settings of tarmelix.array.backtest a sweep passes through, and its capital.
_BACKTEST_SETTINGS = frozenset(inspect.signature(backtest).parameters) - {"prices", "signals", "initial_capital",
                                                                           "equity", "trades", "threads"}
_DEFAULT_CAPITAL: float = inspect.signature(backtest).parameters["initial_capital"].default

def _crossover(fast_sma: np.ndarray, slow_sma: np.ndarray) -> np.ndarray:
    return np.where(fast_sma > slow_sma, 1.0, np.where(fast_sma < slow_sma, -1.0, 0.0))


def sma_crossover(closes, fast: int, slow: int) -> np.ndarray:
    """1.0 where the `fast`-bar SMA is above the `slow`-bar SMA, -1.0 where below, 0.0 where
    they are equal or either is NaN (before a full window, or after a NaN price). The SMAs are
    `tarmelix.array.sma`'s: a series whose first closes are NaN starts at its first number."""
    closes = as_float64(closes, "closes")
    return _crossover(sma(closes, fast), sma(closes, slow))


def _crossover_table(closes, points: Sequence[dict]) -> list[np.ndarray]:
    """sma_crossover's signals for every point, each window's SMA computed once: a crossover
    grid reuses each window many times. The same calls in the same order as one sma_crossover
    per point, so a refused window raises what it would raise there."""
    smas: dict[tuple, np.ndarray] = {}

    def shared_sma(window) -> np.ndarray:
        key = (type(window), window)
        try:
            hash(key)
        except TypeError:  # unhashable: nothing to share, and sma says what is wrong with it
            return sma(closes, window)
        if key not in smas:
            smas[key] = sma(closes, window)
        return smas[key]

    return [_crossover(shared_sma(point["fast"]), shared_sma(point["slow"])) for point in points]


def _signals_of(signal_fn: Callable, closes, point: dict, symbol: Any) -> Any:
    signals = signal_fn(closes, **point)
    if len(signals) != len(closes):
        of = "" if symbol is None else f" of {symbol!r}"
        raise ValueError(f"signal_fn returned {len(signals)} signals for {len(closes)} prices{of} with {point}")
    return signals


def _backtest_batch(closes: np.ndarray, symbol: Any, signal_fn: Callable, names: tuple,
                    points: Sequence[tuple], initial_capital: float, settings: dict,
                    threads: int | None = 1) -> np.ndarray:
    """The figures of every point of the batch, one row each: the signals of all points as the
    columns of one table, backtested in one call (on one thread in a cluster's task: the
    workers are the parallelism)."""
    point_dicts = [dict(zip(names, values)) for values in points]
    if signal_fn is sma_crossover and sorted(names) == ["fast", "slow"]:
        columns = _crossover_table(closes, point_dicts)
    else:
        columns = [_signals_of(signal_fn, closes, point, symbol) for point in point_dicts]
    results = backtest(closes, np.column_stack(columns), initial_capital=initial_capital, threads=threads,
                       **settings)
    return np.column_stack([getattr(results, figure) for figure in BACKTEST_FIGURES])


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


def _as_closes(name: str, closes) -> np.ndarray:
    try:
        array = np.ascontiguousarray(as_float64(closes, name))
    except (TypeError, ValueError):
        array = None
    if array is None or array.ndim != 1 or array.size == 0:
        raise ValueError(f"{name} must be a non-empty 1-D sequence of floats")
    return array


def _price_series(prices) -> dict[Any, np.ndarray]:
    """A mapping of symbol to closes, or one series (under the symbol None), as float64 arrays."""
    if isinstance(prices, Mapping):
        if not prices:
            raise ValueError("prices must be one series of closes or a non-empty mapping of symbol to closes")
        return {symbol: _as_closes(f"prices[{symbol!r}]", closes) for symbol, closes in prices.items()}
    return {None: _as_closes("prices", prices)}


def _symbol_column(closes_of: Mapping) -> list[str]:
    """The table's leading "symbol" column when the prices came as a mapping."""
    return [] if None in closes_of else ["symbol"]


def _row_key(symbol: Any, *values: Any) -> tuple:
    """A row's leading values: its symbol (when the prices came as a mapping), then `values`."""
    return values if symbol is None else (symbol, *values)


def sweep_backtests(prices, signal_fn: Callable, grid: Mapping[str, Sequence], *,
                    initial_capital: float = _DEFAULT_CAPITAL,
                    client: Client | str | None = None, progress: bool = False, timeout: float = DEFAULT_TIMEOUT,
                    **settings: Any) -> pd.DataFrame:
    """Backtest `signal_fn(closes, **point)` for every symbol and every point of the grid.

    `prices` maps symbol -> closes, or is one series of closes; `grid` maps parameter name ->
    values, swept as their cartesian product in the grid's key order. One row per (symbol,
    point), symbols in mapping order, points in product order; columns "symbol" (for a
    mapping), the parameter names, then the fields of `run_backtest`'s result. Each task
    backtests a batch of one symbol's points in one call of `tarmelix.array.backtest`; in this
    process, each symbol is one call on every core.

    `settings` are that function's costs, calendar and lag (`commission_per_unit=`,
    `periods_per_year=`, `lag=`, ...); without them every row is `run_backtest`'s. `client`,
    `progress` and `timeout`: see the module's documentation.
    """
    check_client(client)
    timeout = check_timeout(timeout)
    closes_of = _price_series(prices)
    if not callable(signal_fn):
        raise TypeError("signal_fn must be callable")
    names, points = _check_grid(grid, _accepts_keyword(signal_fn), "signal_fn")
    unknown = sorted(set(settings) - _BACKTEST_SETTINGS)
    if unknown:
        raise TypeError(f"sweep_backtests() got unexpected keyword arguments: {', '.join(unknown)}")
    capital = float(initial_capital)
    first_symbol = next(iter(closes_of))
    # One local backtest finds a wrong signal length or setting before anything is sent.
    _backtest_batch(closes_of[first_symbol], first_symbol, signal_fn, names, points[:1], capital, settings)

    def plan(workers: int | None) -> list[Task]:
        if workers is None:  # this process: a symbol's whole grid in one call on every core
            return [Task(_backtest_batch, (closes, symbol, signal_fn, names, points, capital, settings, None),
                          (symbol, points)) for symbol, closes in closes_of.items()]
        # A few tasks per worker in all; a symbol's points stay together, so each task
        # reuses the symbol's SMAs.
        groups = batches(points, math.ceil(TASKS_PER_WORKER * workers / len(closes_of)))
        return [Task(_backtest_batch, (closes, symbol, signal_fn, names, batch, capital, settings), (symbol, batch))
                for symbol, closes in closes_of.items() for batch in groups]

    def assemble(tasks: Sequence[Task], results: dict[int, Any]) -> pd.DataFrame:
        done = sorted(results)
        figures = [results[i] for i in done] or [np.empty((0, len(BACKTEST_FIGURES)))]
        keys = [_row_key(symbol, *point) for symbol, batch in (tasks[i].rows for i in done) for point in batch]
        frame = pd.DataFrame(np.concatenate(figures), columns=list(BACKTEST_FIGURES))
        return pd.concat([pd.DataFrame(keys, columns=[*_symbol_column(closes_of), *names]), frame], axis=1)

    return run_tasks(client, plan, "sweep_backtests", progress, timeout, assemble)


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


def _analyze_partition(texts: Sequence[str], threads: int | None = 1) -> pd.DataFrame:
    """The table's rows of a partition: the sentiment of all its texts in one call (one thread
    in a cluster's task), and each text's entities as extract gives them. A frame travels
    between processes far faster than the same rows as dicts."""
    texts = list(texts)
    frame = text.sentiment(texts, threads=threads)
    frame["label"] = frame["label"].astype(_STRING_DTYPE)
    frame.insert(0, "text", pd.Series(texts, dtype=_STRING_DTYPE))
    extractor = tarmelix_ml.FinancialNER()
    frame["entities"] = pd.Series([extractor.extract(t) for t in texts], dtype=object)
    return frame


def analyze_texts(texts, *, client: Client | str | None = None, partition_size: int = DEFAULT_PARTITION_SIZE,
                  progress: bool = False, timeout: float = DEFAULT_TIMEOUT):
    """Sentiment and entities of every text.

    A sequence of str gives a pandas DataFrame in input order; a `dask.bag.Bag` of str (for
    example `dask.bag.read_text` over a corpus) gives a lazy dask DataFrame, computed wherever
    the caller computes it. Columns: "text", the keys of `FinSentimentAnalyzer.analyze` in
    their order, then "entities" (the list `FinancialNER.extract` returns). A cluster's tasks
    take `partition_size` texts each. `client`, `progress` and `timeout`: see the module's
    documentation.
    """
    import dask.bag

    if isinstance(texts, dask.bag.Bag):
        import dask.dataframe

        parts = [dask.delayed(_analyze_partition)(part) for part in texts.to_delayed()]
        # Dask would otherwise turn every object column into strings, "entities" (lists of
        # dicts) included.
        with dask.config.set({"dataframe.convert-string": False}):
            return dask.dataframe.from_delayed(parts, meta=_analyze_partition([]))
    check_client(client)
    timeout = check_timeout(timeout)
    texts = _as_list(texts)
    if texts is None:
        raise TypeError("texts must be a sequence of str or a dask.bag.Bag of str")
    for index, item in enumerate(texts):
        if not isinstance(item, str):
            raise TypeError(f"texts[{index}] must be str, got {type(item).__name__}")
    if not isinstance(partition_size, int) or partition_size < 1:
        raise ValueError("partition_size must be a positive int")
    if not texts:
        return _analyze_partition([])

    def plan(workers: int | None) -> list[Task]:
        threads = None if workers is None else 1  # in this process: every core
        return [Task(_analyze_partition, (texts[i:i + partition_size], threads), None)
                for i in range(0, len(texts), partition_size)]

    def assemble(tasks: Sequence[Task], results: dict[int, Any]) -> pd.DataFrame:
        parts = [results[i] for i in sorted(results)]
        return pd.concat(parts, ignore_index=True) if parts else _analyze_partition([])

    return run_tasks(client, plan, "analyze_texts", progress, timeout, assemble)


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


def train_agents(prices, grid: Mapping[str, Sequence], *, episodes: int, runs: int = 1,
                 initial_cash: float = 10000.0, client: Client | str | None = None, progress: bool = False,
                 timeout: float = DEFAULT_TIMEOUT) -> pd.DataFrame:
    """Train one QLearningAgent on a TradingEnv(closes, initial_cash) per symbol, grid point
    and run.

    `prices` is one series of closes or a mapping of symbol to closes, as `sweep_backtests`
    takes them. The grid sweeps "learning_rate", "discount_factor" and "epsilon" (a missing
    one takes 0.1, 0.95 or 1.0). One row per (symbol, point, run, episode): "symbol" (for a
    mapping), the grid's parameters, "run", "episode", "total_reward" (the episode's summed
    rewards) and "final_value" (the portfolio value at its end). The agent's actions go to the
    environment as they are, the README's training loop: 2 sells, and selling while short adds
    to the short. Agents draw their own, unseedable randomness (and explore at least 1 % of the
    time), so runs of the same point differ. Each run is one task (in this process, the runs
    go one after another). `client`, `progress` and `timeout`: see the module's documentation.
    """
    check_client(client)
    timeout = check_timeout(timeout)
    names, points = _check_grid(grid, AGENT_DEFAULTS.__contains__, "QLearningAgent (learning_rate, "
                                "discount_factor, epsilon)")
    for name, value in (("episodes", episodes), ("runs", runs)):
        if not isinstance(value, int) or isinstance(value, bool) or value < 1:
            raise ValueError(f"{name} must be a positive int, got {value!r}")
    closes_of = _price_series(prices)
    cash = float(initial_cash)

    def plan(workers: int | None) -> list[Task]:
        return [Task(_train_run, (closes, {**AGENT_DEFAULTS, **dict(zip(names, point))}, episodes, cash),
                      _row_key(symbol, *point, run))
                for symbol, closes in closes_of.items() for point in points for run in range(runs)]

    def assemble(tasks: Sequence[Task], results: dict[int, Any]) -> pd.DataFrame:
        rows = [(*tasks[i].rows, episode, total_reward, value)
                for i in sorted(results) for episode, (total_reward, value) in enumerate(results[i])]
        return pd.DataFrame(rows, columns=[*_symbol_column(closes_of), *names, "run", "episode", "total_reward",
                                           "final_value"])

    return run_tasks(client, plan, "train_agents", progress, timeout, assemble)
