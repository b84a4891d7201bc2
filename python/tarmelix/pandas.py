"""The `.tm` accessor: `tarmelix.array` on pandas Series and DataFrames.

    import tarmelix.pandas  # registers the accessor
    close.tm.sma(20)                 # a Series with close's index and name
    closes.tm.rolling_std(200)       # every column at once, in parallel: a DataFrame
    closes.tm.returns()              # aligned to the index (NaN first), assignable as a column
    closes.tm.sharpe_ratio(0.0)      # one figure per column: a Series

Numbers are those of `tarmelix.array` (and so of `tarmelix_ml`, bit for bit, from each
series' first number on). On a DataFrame every column is a series; a column that is not
numeric is refused by name before anything is computed: numbers are those of integer and float
dtypes (NumPy's or pandas' nullable ones) and object columns of numbers, as `tarmelix.array`
takes them; bool and complex columns are refused too. Missing values (NaN, None, pd.NA) read
as NaN. The accessor is `.tm`, not `.ta`, which other libraries use.
"""

from __future__ import annotations

from collections.abc import Callable
from typing import Any, Generic, TypeVar

import numpy as np
import pandas as pd

from tarmelix import array as _array
from tarmelix._arguments import not_numbers, object_as_float64

__all__ = ["SeriesAccessor", "DataFrameAccessor"]

Frame = TypeVar("Frame", pd.Series, pd.DataFrame)


class _Accessor(Generic[Frame]):
    def __init__(self, obj: Frame) -> None:
        self._obj = obj

    # What a subclass says about its object.
    def _values(self) -> np.ndarray[Any, np.dtype[np.float64]]:
        raise NotImplementedError

    def _like(self, values: np.ndarray[Any, np.dtype[np.float64]]) -> Frame:
        raise NotImplementedError

    def _figure(self, values: Any) -> Any:
        raise NotImplementedError

    def _figures(self, table: dict[str, Any]) -> Any:
        raise NotImplementedError

    def _series(self, function: Callable[..., Any], *args: Any, threads: int | None) -> Frame:
        return self._like(function(self._values(), *args, threads=threads))

    def _aligned_returns(self, log: bool, threads: int | None) -> Frame:
        values = self._values()
        aligned = np.full(values.shape, np.nan)
        if len(values) >= 2:
            _array.returns(values, log=log, threads=threads, out=aligned[1:])
        return self._like(aligned)

    # ---- series, each keeping the index (and name or columns)

    def sma(self, window: int, *, threads: int | None = None) -> Frame:
        """Simple moving average (`tarmelix.array.sma`)."""
        return self._series(_array.sma, window, threads=threads)

    def ema(self, window: int, *, threads: int | None = None) -> Frame:
        """Exponential moving average (`tarmelix.array.ema`)."""
        return self._series(_array.ema, window, threads=threads)

    def wma(self, window: int, *, threads: int | None = None) -> Frame:
        """Linearly weighted moving average (`tarmelix.array.wma`)."""
        return self._series(_array.wma, window, threads=threads)

    def rolling_mean(self, window: int, *, threads: int | None = None) -> Frame:
        """Mean of each window (`tarmelix.array.rolling_mean`)."""
        return self._series(_array.rolling_mean, window, threads=threads)

    def rolling_std(self, window: int, *, threads: int | None = None) -> Frame:
        """Sample standard deviation of each window (`tarmelix.array.rolling_std`)."""
        return self._series(_array.rolling_std, window, threads=threads)

    def rsi(self, period: int, *, threads: int | None = None) -> Frame:
        """Relative Strength Index (`tarmelix.array.rsi`)."""
        return self._series(_array.rsi, period, threads=threads)

    def normalize(self, *, threads: int | None = None) -> Frame:
        """Min-max normalisation to [0, 1] (`tarmelix.array.normalize`)."""
        return self._series(_array.normalize, threads=threads)

    def softmax(self, *, threads: int | None = None) -> Frame:
        """Softmax of each series (`tarmelix.array.softmax`)."""
        return self._series(_array.softmax, threads=threads)

    def bollinger_bands(self, window: int, num_std: float = 2.0, *, threads: int | None = None) -> tuple[Frame, Frame, Frame]:
        """Bollinger bands `(upper, middle, lower)` (`tarmelix.array.bollinger_bands`)."""
        upper, middle, lower = _array.bollinger_bands(self._values(), window, num_std, threads=threads)
        return self._like(upper), self._like(middle), self._like(lower)

    def returns(self, *, threads: int | None = None) -> Frame:
        """Simple returns aligned to the index: NaN at the first row, then each period's return
        at the row of its closing price."""
        return self._aligned_returns(False, threads)

    def log_returns(self, *, threads: int | None = None) -> Frame:
        """Log returns aligned to the index, as `returns`."""
        return self._aligned_returns(True, threads)

    # ---- figures: a float for a Series, a Series (one per column) for a DataFrame

    def volatility(self, annual_factor: float = 252.0, *, threads: int | None = None) -> Any:
        """Annualised realised volatility (`tarmelix.array.volatility`)."""
        return self._figure(_array.volatility(self._values(), annual_factor, threads=threads))

    def max_drawdown(self, *, threads: int | None = None) -> Any:
        """Maximum drawdown of the prices (`tarmelix.array.max_drawdown`)."""
        return self._figure(_array.max_drawdown(self._values(), threads=threads))

    def sharpe_ratio(self, risk_free: float = 0.0, *, threads: int | None = None) -> Any:
        """Per-period Sharpe ratio of the returns (`tarmelix.array.sharpe_ratio`)."""
        return self._figure(_array.sharpe_ratio(self._values(), risk_free, threads=threads))

    def risk_metrics(self, risk_free: float = 0.0, *, threads: int | None = None) -> Any:
        """The ten risk figures of the returns: a Series by metric for a Series, a DataFrame
        (metric x column) for a DataFrame."""
        return self._figures(_array.risk_metrics(self._values(), risk_free, threads=threads))


def _numbers(values: pd.Series, label: object) -> None:
    """Refuses, by name, a column that does not keep tarmelix.array's number rule."""
    dtype = values.dtype
    if dtype.kind in "iuf":  # NumPy's, nullable and sparse number dtypes alike
        return
    if isinstance(dtype, np.dtype) and dtype.kind == "O":
        broken = not_numbers(values.to_numpy())
        if broken is None:
            return
        raise TypeError(f"column {label!r} is not numeric ({broken[0]})")
    raise TypeError(f"column {label!r} is not numeric (dtype {dtype})")


def _float64(obj: pd.Series | pd.DataFrame, dtypes: Any) -> np.ndarray[Any, np.dtype[np.float64]]:
    """The checked columns as float64: pandas converts number dtypes (their missing values
    too), object columns take tarmelix.array's own conversion (pd.NA among their numbers),
    without checking their values again."""
    if any(isinstance(dtype, np.dtype) and dtype.kind == "O" for dtype in dtypes):
        return object_as_float64(obj.to_numpy(), "values")
    values: np.ndarray[Any, np.dtype[np.float64]] = obj.to_numpy(dtype=np.float64, na_value=np.nan)
    return values


@pd.api.extensions.register_series_accessor("tm")
class SeriesAccessor(_Accessor["pd.Series[float]"]):
    """`series.tm`: the series functions with the Series' index and name."""

    def _values(self) -> np.ndarray[Any, np.dtype[np.float64]]:
        _numbers(self._obj, self._obj.name)
        return _float64(self._obj, [self._obj.dtype])

    def _like(self, values: np.ndarray[Any, np.dtype[np.float64]]) -> pd.Series[float]:
        return pd.Series(values, index=self._obj.index, name=self._obj.name)

    def _figure(self, values: Any) -> float:
        return float(values)

    def _figures(self, table: dict[str, Any]) -> pd.Series[float]:
        return pd.Series(table, name=self._obj.name, dtype=np.float64)


@pd.api.extensions.register_dataframe_accessor("tm")
class DataFrameAccessor(_Accessor[pd.DataFrame]):
    """`frame.tm`: every column a series, computed in one parallel call."""

    def _values(self) -> np.ndarray[Any, np.dtype[np.float64]]:
        for label, column in self._obj.items():
            _numbers(column, label)
        return _float64(self._obj, self._obj.dtypes)

    def _like(self, values: np.ndarray[Any, np.dtype[np.float64]]) -> pd.DataFrame:
        return pd.DataFrame(values, index=self._obj.index, columns=self._obj.columns)

    def _figure(self, values: Any) -> pd.Series[float]:
        return pd.Series(values, index=self._obj.columns, dtype=np.float64)

    def _figures(self, table: dict[str, Any]) -> pd.DataFrame:
        return pd.DataFrame(table, index=self._obj.columns).T
