"""Many backtests in one call: `tarmelix.array.backtest` and the results it returns."""

from __future__ import annotations

import operator
from typing import TYPE_CHECKING, Any, Union, cast

import numpy as np
import numpy.typing as npt

from tarmelix import _native
from tarmelix._arguments import as_float64, ensure_allocatable, pandas_or_none, real, thread_count

if TYPE_CHECKING:
    from typing import TypeAlias

    import pandas as pd

    _FloatArray: TypeAlias = npt.NDArray[np.float64]
    _TradeTable: TypeAlias = Union["pd.DataFrame", dict[str, npt.NDArray[Any]]]

__all__ = ["backtest", "BacktestResults", "BACKTEST_FIGURES"]

# The figures of every backtest, in the order of run_backtest's result.
BACKTEST_FIGURES: tuple[str, ...] = tuple(_native.backtest_figure_names())

# run_backtest's costs and calendar: the engine's own defaults.
_DEFAULTS: dict[str, Any] = _native.backtest_defaults()

_TRADE_INDEX_COLUMNS = ("column", "entry_bar", "exit_bar")
_TRADE_NUMBER_COLUMNS = ("entry_price", "exit_price", "quantity", "pnl", "commission")
_SIGNAL_RULE = "signals must be numbers: > 0.1 buys, < \u22120.1 sells"
# A closed trade is a row of the engine's two arrays (int64 and float64 fields) and a row of the
# table made from them, both held at once when the table is built: 128 bytes, as runs measure.
_TRADE_BYTES = 2 * 8 * (len(_TRADE_INDEX_COLUMNS) + len(_TRADE_NUMBER_COLUMNS))


class BacktestResults:
    """The backtests of every signal column: one value per column for each figure of
    `run_backtest`'s result (`total_return`, `sharpe_ratio`, `max_drawdown`, `win_rate`,
    `total_trades`, `final_value`, float64 arrays), the equity curves (`equity`, bars x columns:
    the value after each bar) when asked for, and the closed trades of every column (`trades`)
    when asked for."""

    __slots__ = (*BACKTEST_FIGURES, "equity", "trades", "_labels")

    total_return: _FloatArray
    sharpe_ratio: _FloatArray
    max_drawdown: _FloatArray
    win_rate: _FloatArray
    total_trades: _FloatArray
    final_value: _FloatArray
    equity: _FloatArray | None
    trades: _TradeTable | None
    _labels: Any

    def __init__(self, figures: _FloatArray, equity: _FloatArray | None, trades: _TradeTable | None,
                 labels: Any = None) -> None:
        for name, row in zip(BACKTEST_FIGURES, figures):
            object.__setattr__(self, name, row)
        object.__setattr__(self, "equity", equity)
        object.__setattr__(self, "trades", trades)
        object.__setattr__(self, "_labels", labels)

    def __setattr__(self, name: str, value: object) -> None:
        raise AttributeError(f"BacktestResults is read-only: cannot set {name!r}")

    def __reduce__(self) -> tuple[Any, ...]:
        # The slots are read-only, so pickle (and Dask) rebuild the object through its constructor.
        figures = np.vstack([getattr(self, name) for name in BACKTEST_FIGURES])
        return (BacktestResults, (figures, self.equity, self.trades, self._labels))

    def __len__(self) -> int:
        return len(self.final_value)

    def __repr__(self) -> str:
        extras = [name for name in ("equity", "trades") if getattr(self, name) is not None]
        shown = f", with {' and '.join(extras)}" if extras else ""
        return f"<BacktestResults: {len(self)} columns{shown}>"

    def to_frame(self) -> pd.DataFrame:
        """The figures as a DataFrame: one row per signal column (labelled by the signal
        DataFrame's columns when one was given), one column per figure."""
        import pandas as pd

        return pd.DataFrame({name: getattr(self, name) for name in BACKTEST_FIGURES}, index=self._labels)


def backtest(
    prices: npt.ArrayLike,
    signals: npt.ArrayLike,
    *,
    initial_capital: float = _DEFAULTS["initial_capital"],
    commission_per_unit: float = _DEFAULTS["commission_per_unit"],
    commission_rate: float = _DEFAULTS["commission_rate"],
    commission_minimum: float = _DEFAULTS["commission_minimum"],
    spread_bps: float = _DEFAULTS["spread_bps"],
    impact: float = _DEFAULTS["impact"],
    slippage_cap: float = _DEFAULTS["slippage_cap"],
    periods_per_year: float = _DEFAULTS["periods_per_year"],
    risk_free: float = _DEFAULTS["risk_free"],
    lag: int = _DEFAULTS["lag"],
    equity: bool = False,
    trades: bool = False,
    threads: int | None = None,
) -> BacktestResults:
    """Backtests every column of `signals` against `prices` in one call, with `run_backtest`'s
    rules: long only, all in when a signal is above 0.1, all out when below -0.1.

    `prices`: one series (1-D, shared by every signal column) or bars x columns. `signals`:
    1-D (one strategy) or bars x columns, numbers. Columns broadcast as NumPy's do; both must
    have the same number of bars. With the defaults every column's figures are bit for bit
    those of `run_backtest(prices_column, signals_column, initial_capital)`.

    Costs: per unit traded, a share of the notional and a floor per fill (`commission_*`);
    slippage of `spread_bps` basis points of the price plus `impact` (a fraction of the price
    per thousand units sold, at most one), capped at `slippage_cap` of the price. Calendar:
    `periods_per_year` bars a year and the annual `risk_free` rate, for the Sharpe ratio.
    `lag=1` fills each signal at the next bar's price. `equity=True` keeps the equity curves,
    `trades=True` the closed trades (a DataFrame with pandas installed, else a dict of arrays).

    The interpreter lock is released and the columns run on `threads` threads (None: every
    core); the results do not depend on the thread count. The equity curves and the trades (at
    most one per two bars of a column) are sized before anything runs: what cannot be allocated
    is refused at once with a MemoryError.
    """
    workers = thread_count(threads)
    settings = {name: real(name, value) for name, value in (
        ("initial_capital", initial_capital), ("commission_per_unit", commission_per_unit),
        ("commission_rate", commission_rate), ("commission_minimum", commission_minimum),
        ("spread_bps", spread_bps), ("impact", impact), ("slippage_cap", slippage_cap),
        ("periods_per_year", periods_per_year), ("risk_free", risk_free))}
    bar_lag = _lag(lag)
    price_table, signal_table = _tables(prices, signals)
    bars, columns = signal_table.shape
    labels = getattr(signals, "columns", None)  # a DataFrame's, when they name every column
    if labels is not None and len(labels) != columns:
        labels = None

    _ensure_room(bars, columns, bool(equity), bool(trades))
    figures = np.empty((len(BACKTEST_FIGURES), columns))
    curves = np.empty((bars, columns), order="F") if equity else None
    trade_arrays = _native.backtest(price_table, signal_table, figures, curves, bool(trades), **settings,
                                    lag=bar_lag, threads=workers)
    table = _trade_table(cast("tuple[npt.NDArray[np.int64], _FloatArray]", trade_arrays)) if trades else None
    return BacktestResults(figures, curves, table, labels)


def _lag(lag: object) -> int:
    if isinstance(lag, bool) or not hasattr(type(lag), "__index__"):
        raise TypeError(f"lag must be an integer, got {type(lag).__name__}")
    bars = operator.index(lag)  # type: ignore[arg-type]
    if bars < 0:
        raise ValueError(f"lag must be >= 0, got {bars}")
    if bars >= 2**64:
        raise ValueError(f"lag must be at most 2**64 - 1, got {bars}")
    return bars


def _ensure_room(bars: int, columns: int, equity: bool, trades: bool) -> None:
    """Refuses, before anything runs, outputs that cannot be had: the equity curves, and the
    trades of the busiest columns possible (a trade takes two bars: one in, one out)."""
    if not (equity or trades):
        return  # the figures alone: six numbers a column
    size = 8 * columns * (len(BACKTEST_FIGURES) + (bars if equity else 0))
    size += _TRADE_BYTES * columns * (bars // 2) if trades else 0
    kept = " and ".join(name for name, wanted in (("equity curves", equity), ("trades", trades)) if wanted)
    ensure_allocatable(size, f"backtest: the {kept} of {columns} columns x {bars} bars",
                       "ask for the figures only (equity=False, trades=False) or backtest fewer columns at a time")


def _tables(prices: npt.ArrayLike, signals: npt.ArrayLike) -> tuple[_FloatArray, _FloatArray]:
    """Prices and signals as (bars, columns) float64 views of one shape."""
    price_array = as_float64(prices, "prices")
    signal_array = as_float64(signals, "signals", flags_rule=_SIGNAL_RULE)  # True/False: buy, never sell
    for name, array in (("prices", price_array), ("signals", signal_array)):
        if array.ndim not in (1, 2):
            raise ValueError(f"{name} must be 1-D or 2-D, got a {array.ndim}-D array")
    if price_array.shape[0] != signal_array.shape[0]:
        raise ValueError(f"prices have {price_array.shape[0]} bars and signals {signal_array.shape[0]}: "
                         "each signal belongs to one bar")
    if price_array.ndim == 1:  # one series read by every column: contiguous, read in place
        price_array = np.ascontiguousarray(price_array)[:, None]
    if signal_array.ndim == 1:
        signal_array = signal_array[:, None]
    try:
        shape = np.broadcast_shapes(price_array.shape, signal_array.shape)
    except ValueError:
        raise ValueError(f"prices have {price_array.shape[1]} columns and signals {signal_array.shape[1]}: "
                         "they must be equal, or one of them 1") from None
    return np.broadcast_to(price_array, shape), np.broadcast_to(signal_array, shape)


def _trade_table(arrays: tuple[npt.NDArray[np.int64], _FloatArray]) -> _TradeTable:
    indices, numbers = arrays
    columns: dict[str, npt.NDArray[Any]] = {name: indices[:, k] for k, name in enumerate(_TRADE_INDEX_COLUMNS)}
    columns.update({name: numbers[:, k] for k, name in enumerate(_TRADE_NUMBER_COLUMNS)})
    pd = pandas_or_none()
    if pd is None:
        return {name: np.ascontiguousarray(values) for name, values in columns.items()}
    return pd.DataFrame(columns)
