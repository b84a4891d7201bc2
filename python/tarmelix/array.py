"""NumPy in, NumPy out: the series and risk functions of `tarmelix_ml` over arrays.

    import numpy as np
    from tarmelix import array as ta
    ta.sma(closes, 20)                  # 1-D: one series
    ta.rolling_std(table, 200)          # 2-D: one series per column (axis=0), all at once
    ta.sharpe_ratio(returns, 0.0)       # figures reduce along the axis: one per column

Every function computes the same numbers as its `tarmelix_ml` counterpart, bit for bit, with
one difference: leading NaNs are skipped. A series is computed from its first number on, the
results stand at the same positions, and NaN before them; so a symbol listed later in a table
(NaN rows first) gets the same indicator as if it were given alone. NaNs after the first number
behave as in the list functions.

Input: any array-like of numbers, 1-D or 2-D (`axis=0`, the default: series are columns;
`axis=1`: series are rows). float64 arrays are read in place (any order or strides, read-only
and memory-mapped included); other number types (either byte order, or an object array of
numbers with None or pd.NA for NaN) are converted once; True/False, strings and complex numbers
are refused (TypeError). Output: new float64 arrays
(or `out=` for the series functions). The interpreter lock is released while the kernels run,
and the columns of a 2-D input are computed in parallel (`threads=None`: every core;
`threads=1`: the calling thread only; at most 256 are started); results do not depend on the
thread count.

`backtest(prices, signals, ...)` runs `run_backtest`'s engine over every column of a signal
table in one call, with settable costs and calendar (see its documentation).

Errors: a refused parameter (window 0, period 0) raises ValueError with the list function's
text. A series the function cannot compute (too few values) raises the same ValueError for a
1-D input; in a 2-D input that column is NaN and one RuntimeWarning names the columns and why.
"""

from __future__ import annotations

import operator
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING, Any, Literal, Protocol, TypeAlias, Union

import numpy as np
import numpy.typing as npt

from tarmelix import _native
from tarmelix._arguments import as_float64 as _as_float64, count as _count, real as _real, thread_count as _threads
from tarmelix._backtest import BACKTEST_FIGURES, BacktestResults, backtest
from tarmelix._caller import warn as _warn

__all__ = [
    "sma",
    "ema",
    "wma",
    "rolling_mean",
    "rolling_std",
    "returns",
    "rsi",
    "bollinger_bands",
    "volatility",
    "max_drawdown",
    "sharpe_ratio",
    "risk_metrics",
    "normalize",
    "softmax",
    "RISK_METRICS",
    "backtest",
    "BacktestResults",
    "BACKTEST_FIGURES",
]

if TYPE_CHECKING:  # names for the annotations only (annotations are not evaluated here)
    _FloatArray: TypeAlias = npt.NDArray[np.float64]
    _Figure: TypeAlias = Union[float, _FloatArray]

# The names of risk_metrics' figures, in the order RiskMetrics.compute gives them.
RISK_METRICS: tuple[str, ...] = tuple(_native.risk_metric_names())

_AxisError: type[Exception] = getattr(getattr(np, "exceptions", np), "AxisError")


class _Table:
    """The input as a (bars, series) matrix, and how results go back to the caller's layout."""

    def __init__(self, values: npt.ArrayLike, axis: int, threads: int | None, name: str) -> None:
        array = _as_float64(values, name)
        if array.ndim not in (1, 2):
            raise ValueError(f"{name} must be 1-D or 2-D, got a {array.ndim}-D array")
        axis = operator.index(axis)
        if not -array.ndim <= axis < array.ndim:
            raise _AxisError(axis, array.ndim)
        self.one_d = array.ndim == 1
        self.transposed = not self.one_d and axis % 2 == 1
        matrix = array[:, None] if self.one_d else array.T if self.transposed else array
        self.matrix = matrix
        self.bars, self.columns = matrix.shape
        # Results keep the input's memory order, so a column read in place is written in place.
        self.order: Literal["C", "F"] = "F" if matrix.strides[0] == matrix.itemsize else "C"
        self.workers = _threads(threads)

    def run(self, function: str, runner: _Runner, outputs: Sequence[_FloatArray], params: tuple[Any, ...]) -> None:
        """Runs the compiled kernel over every series into `outputs` (matrix layout), and reports
        the series it could not compute."""
        _report(function, self, runner(self.matrix, *outputs, *params, self.workers))

    def caller_layout(self, matrix: _FloatArray) -> _FloatArray:
        if self.one_d:
            return matrix[:, 0]
        return matrix.T if self.transposed else matrix

    def matrix_layout(self, array: _FloatArray) -> _FloatArray:
        if self.one_d:
            return array[:, None]
        return array.T if self.transposed else array

    def new_series(self, rows: int) -> _FloatArray:
        return np.empty((rows, self.columns), order=self.order)

    def series_shape(self, rows: int) -> tuple[int, ...]:
        if self.one_d:
            return (rows,)
        return (self.columns, rows) if self.transposed else (rows, self.columns)


_Runner = Callable[..., list[tuple[int, str]]]


def _report(function: str, table: _Table, failures: Sequence[tuple[int, str]]) -> None:
    """A failed series raises for a 1-D input; in a table it is NaN, and one warning says so."""
    if not failures:
        return
    if table.one_d:
        raise ValueError(failures[0][1])
    by_reason: dict[str, list[int]] = {}
    for column, reason in failures:
        by_reason.setdefault(reason, []).append(column)
    kind = "rows" if table.transposed else "columns"
    parts = []
    for reason, columns in by_reason.items():
        shown = ", ".join(map(str, columns[:10])) + (", ..." if len(columns) > 10 else "")
        parts.append(f"{reason} ({kind} {shown})")
    _warn(f"{function}: {len(failures)} of {table.columns} {kind} are NaN: " + "; ".join(parts), RuntimeWarning)


def _outputs_for(
    table: _Table, rows: int, out: _FloatArray | tuple[_FloatArray, ...] | None, count: int
) -> tuple[list[_FloatArray], list[_FloatArray] | None]:
    """The matrices to compute into, and the caller's `out` arrays to copy into afterwards
    (only when one overlaps the input, which the kernels read while they write)."""
    if out is None:
        return [table.new_series(rows) for _ in range(count)], None
    given = list(out) if isinstance(out, tuple) else [out]
    if len(given) != count:
        raise ValueError(f"out must be a tuple of {count} arrays" if count > 1 else "out must be one array")
    expected = table.series_shape(rows)
    for array in given:
        if not isinstance(array, np.ndarray) or array.dtype != np.float64:
            raise TypeError("out must be a float64 NumPy array")
        if array.shape != expected:
            raise ValueError(f"out has shape {array.shape}, expected {expected}")
        if not array.flags.writeable:
            raise ValueError("out is read-only")
    if any(np.may_share_memory(array, table.matrix) for array in given) or (
        count > 1 and any(np.may_share_memory(a, b) for i, a in enumerate(given) for b in given[i + 1 :])
    ):
        return [table.new_series(rows) for _ in range(count)], given
    return [table.matrix_layout(array) for array in given], None


def _series(
    function: str,
    runner: _Runner,
    values: npt.ArrayLike,
    params: tuple[Any, ...],
    axis: int,
    threads: int | None,
    out: _FloatArray | tuple[_FloatArray, ...] | None,
    name: str,
    lag: int = 0,
    count: int = 1,
) -> list[_FloatArray]:
    table = _Table(values, axis, threads, name)
    matrices, copy_back = _outputs_for(table, max(table.bars - lag, 0), out, count)
    table.run(function, runner, matrices, params)
    results = [table.caller_layout(m) for m in matrices]
    if copy_back is not None:
        for target, result in zip(copy_back, results):
            np.copyto(target, result)
        return copy_back
    if out is not None:  # computed in place: the caller's own arrays, as NumPy returns them
        return list(out) if isinstance(out, tuple) else [out]
    return results


def _figures(
    function: str,
    runner: _Runner,
    values: npt.ArrayLike,
    params: tuple[Any, ...],
    axis: int,
    threads: int | None,
    name: str,
    count: int = 1,
) -> tuple[_FloatArray, bool]:
    """Figures per series, as a (count, series) matrix, and whether the input was 1-D."""
    table = _Table(values, axis, threads, name)
    figures = np.empty((count, table.columns))
    table.run(function, runner, [figures], params)
    return figures, table.one_d


def _one_figure(figures: tuple[_FloatArray, bool]) -> _Figure:
    matrix, one_d = figures
    return float(matrix[0, 0]) if one_d else matrix[0]


# ------------------------------------------------------------------------------ series


class _WindowedFunction(Protocol):
    def __call__(
        self, prices: npt.ArrayLike, window: int, *, axis: int = 0, threads: int | None = None,
        out: _FloatArray | None = None,
    ) -> _FloatArray: ...


def _windowed(name: str, doc: str) -> _WindowedFunction:
    """A series function of prices and a window, computed by the compiled kernel of its name."""
    runner = getattr(_native, name)

    def function(
        prices: npt.ArrayLike, window: int, *, axis: int = 0, threads: int | None = None,
        out: _FloatArray | None = None,
    ) -> _FloatArray:
        params = (_count("window", window),)
        return _series(name, runner, prices, params, axis, threads, out, "prices")[0]

    function.__name__ = function.__qualname__ = name
    function.__doc__ = doc
    return function


sma = _windowed("sma", "Simple moving average (a running sum), as `tarmelix_ml.py_sma`.")
ema = _windowed("ema", "Exponential moving average seeded with the first window's mean, as `py_ema`.")
wma = _windowed("wma", 'Linearly weighted moving average, as `MovingAverage().compute(prices, window, "wma")`.')
rolling_mean = _windowed(
    "rolling_mean", "Mean of each window (NaN affects only the windows holding it), as `py_rolling_mean`."
)
rolling_std = _windowed("rolling_std", "Sample standard deviation (ddof 1) of each window, as `py_rolling_std`.")


def returns(
    prices: npt.ArrayLike, *, log: bool = False, axis: int = 0, threads: int | None = None,
    out: _FloatArray | None = None,
) -> _FloatArray:
    """Period returns, simple or (`log=True`) logarithmic: n - 1 values along the axis, the
    first belonging to the second price, as `py_log_returns`."""
    return _series("returns", _native.returns, prices, (bool(log),), axis, threads, out, "prices", lag=1)[0]


def rsi(
    prices: npt.ArrayLike, period: int, *, axis: int = 0, threads: int | None = None,
    out: _FloatArray | None = None,
) -> _FloatArray:
    """Relative Strength Index with Wilder's smoothing, as `py_rsi`."""
    params = (_count("period", period),)
    return _series("rsi", _native.rsi, prices, params, axis, threads, out, "prices")[0]


def bollinger_bands(
    prices: npt.ArrayLike, window: int, num_std: float, *, axis: int = 0,
    threads: int | None = None, out: tuple[_FloatArray, _FloatArray, _FloatArray] | None = None,
) -> tuple[_FloatArray, _FloatArray, _FloatArray]:
    """Bollinger bands `(upper, middle, lower)`, as `py_bollinger_bands`."""
    params = (_count("window", window), _real("num_std", num_std))
    upper, middle, lower = _series(
        "bollinger_bands", _native.bollinger_bands, prices, params, axis, threads, out, "prices", count=3
    )
    return upper, middle, lower


def normalize(
    data: npt.ArrayLike, *, axis: int = 0, threads: int | None = None, out: _FloatArray | None = None
) -> _FloatArray:
    """Min-max normalisation of each series to [0, 1], as `py_normalize`."""
    return _series("normalize", _native.normalize, data, (), axis, threads, out, "data")[0]


def softmax(
    values: npt.ArrayLike, *, axis: int = 0, threads: int | None = None, out: _FloatArray | None = None
) -> _FloatArray:
    """Softmax of each series, shifted by its largest value, as `py_softmax`."""
    return _series("softmax", _native.softmax, values, (), axis, threads, out, "values")[0]


# ------------------------------------------------------------------------------ figures


def volatility(
    prices: npt.ArrayLike, annual_factor: float = 252.0, *, axis: int = 0, threads: int | None = None
) -> _Figure:
    """Annualised realised volatility of each series, as `py_volatility`."""
    params = (_real("annual_factor", annual_factor),)
    figures = _figures("volatility", _native.volatility, prices, params, axis, threads, "prices")
    return _one_figure(figures)


def max_drawdown(prices: npt.ArrayLike, *, axis: int = 0, threads: int | None = None) -> _Figure:
    """Maximum drawdown of each price series, as `py_max_drawdown`."""
    figures = _figures("max_drawdown", _native.max_drawdown, prices, (), axis, threads, "prices")
    return _one_figure(figures)


def sharpe_ratio(
    returns: npt.ArrayLike, risk_free: float, *, axis: int = 0, threads: int | None = None
) -> _Figure:
    """Per-period Sharpe ratio of each return series, as `py_sharpe_ratio`."""
    params = (_real("risk_free", risk_free),)
    figures = _figures("sharpe_ratio", _native.sharpe_ratio, returns, params, axis, threads, "returns")
    return _one_figure(figures)


def risk_metrics(
    returns: npt.ArrayLike, risk_free: float, *, axis: int = 0, threads: int | None = None
) -> dict[str, _Figure]:
    """The ten figures of `RiskMetrics().compute(returns, risk_free)` for each return series,
    keyed by the same names in the same order: floats for a 1-D input, arrays (one value per
    series) for a 2-D one."""
    params = (_real("risk_free", risk_free),)
    figures, one_d = _figures(
        "risk_metrics", _native.risk_metrics, returns, params, axis, threads, "returns", count=len(RISK_METRICS)
    )
    return {name: float(row[0]) if one_d else row for name, row in zip(RISK_METRICS, figures)}
