"""tarmelix.array against the list functions of tarmelix_ml, bit for bit, and its array rules."""

import math
import threading
import time
import warnings

import numpy as np
import pytest
from hypothesis import given, strategies as st

import tarmelix_ml as tm
from tarmelix import array as ta

nan = float("nan")


def simple_returns(prices):
    # The same IEEE operations as the core, so the reference is exact.
    out = []
    for previous, current in zip(prices, prices[1:]):
        out.append(0.0 if abs(previous) < 1e-15 else (current - previous) / previous)
    if len(prices) < 2:
        raise ValueError(f"insufficient data: need at least 2 bars, got {len(prices)}")
    return out


def risk_metrics_list(returns, risk_free):
    return list(tm.RiskMetrics().compute(returns, risk_free).values())


# name: (array call, list call, parameters drawn per example, results: "series", lag, or "figures")
FUNCTIONS = {
    "sma": (ta.sma, tm.py_sma, "window", "series"),
    "ema": (ta.ema, tm.py_ema, "window", "series"),
    "wma": (ta.wma, lambda p, w: tm.MovingAverage().compute(p, w, "wma"), "window", "series"),
    "rolling_mean": (ta.rolling_mean, tm.py_rolling_mean, "window", "series"),
    "rolling_std": (ta.rolling_std, tm.py_rolling_std, "window", "series"),
    "rsi": (ta.rsi, tm.py_rsi, "window", "series"),
    "bollinger_bands": (ta.bollinger_bands, tm.py_bollinger_bands, "window_std", "series"),
    "log_returns": (lambda p, **k: ta.returns(p, log=True, **k), tm.py_log_returns, "none", "returns"),
    "returns": (ta.returns, simple_returns, "none", "returns"),
    "normalize": (ta.normalize, tm.py_normalize, "none", "series"),
    "softmax": (ta.softmax, tm.py_softmax, "none", "series"),
    "volatility": (ta.volatility, tm.py_volatility, "factor", "figure"),
    "max_drawdown": (ta.max_drawdown, tm.py_max_drawdown, "none", "figure"),
    "sharpe_ratio": (ta.sharpe_ratio, tm.py_sharpe_ratio, "rate", "figure"),
    "risk_metrics": (ta.risk_metrics, risk_metrics_list, "rate", "figures"),
}


def expected(name, series, params):
    """The list function applied from the first number on, placed at the same positions; the
    error text instead when it refuses that series."""
    _, list_call, _, kind = FUNCTIONS[name]
    values = [float(v) for v in series]
    first = next((i for i, v in enumerate(values) if not math.isnan(v)), len(values))
    if name == "max_drawdown" and values and first == len(values):
        return np.array([nan])  # a series with no number has an unknown drawdown, not 0
    try:
        result = list_call(values[first:], *params)
    except ValueError as error:
        return str(error)
    if kind in ("figure", "figures"):
        return np.atleast_1d(np.asarray(result, dtype=float))
    lag = 1 if kind == "returns" else 0
    lead = [nan] * min(first, max(len(values) - lag, 0))
    if isinstance(result, tuple):
        return tuple(np.asarray(lead + list(r)) for r in result)
    return np.asarray(lead + list(result))


def bits(a):
    """Bit patterns, with every NaN alike (NaN payloads are not part of the contract)."""
    a = np.ascontiguousarray(a, dtype=np.float64)
    return np.where(np.isnan(a), 0x7FF8000000000000, a.view(np.uint64))


def assert_same(actual, wanted):
    if isinstance(wanted, tuple):
        assert isinstance(actual, tuple) and len(actual) == len(wanted)
        for a, w in zip(actual, wanted):
            assert_same(a, w)
        return
    if isinstance(actual, dict):
        actual = list(actual.values())
    actual = np.atleast_1d(np.asarray(actual, dtype=float))
    assert actual.shape == wanted.shape
    np.testing.assert_array_equal(bits(actual), bits(wanted))


def column(result, c):
    if isinstance(result, tuple):
        return tuple(r[:, c] for r in result)
    if isinstance(result, dict):
        return np.asarray([v[c] for v in result.values()])
    return np.atleast_1d(result[c]) if result.ndim == 1 else result[:, c]


def call(name, values, params, **options):
    return FUNCTIONS[name][0](values, *params, **options)


number = st.one_of(
    st.floats(90.0, 110.0),
    st.floats(-1e3, 1e3),
    st.sampled_from([nan, math.inf, -math.inf, -0.0, 0.0, 1e300, -1e300, 1e-300, 5e-324]),
)


@st.composite
def series(draw, max_size=40):
    lead = draw(st.integers(0, 4))
    body = draw(st.lists(number, max_size=max_size))
    return [nan] * lead + body


def draw_params(draw, name, length):
    kind = FUNCTIONS[name][2]
    if kind == "window":
        return (draw(st.integers(1, length + 2)),)
    if kind == "window_std":
        return (draw(st.integers(1, length + 2)), draw(st.sampled_from([2.0, 0.0, -1.5, nan])))
    if kind == "factor":
        return (draw(st.sampled_from([252.0, 1.0, -1.0])),)
    if kind == "rate":
        return (draw(st.sampled_from([0.0, 0.01, -0.5])),)
    return ()


@pytest.mark.parametrize("name", FUNCTIONS)
@given(data=st.data())
def test_one_series_matches_the_list_function(name, data):
    values = data.draw(series())
    params = draw_params(data.draw, name, len(values))
    wanted = expected(name, values, params)
    if isinstance(wanted, str):
        with pytest.raises(ValueError) as raised:
            call(name, np.asarray(values), params)
        assert str(raised.value) == wanted
    else:
        assert_same(call(name, np.asarray(values), params), wanted)


LAYOUTS = {
    "C": lambda m: np.ascontiguousarray(m),
    "F": lambda m: np.asfortranarray(m),
    "strided": lambda m: np.repeat(np.repeat(m, 2, axis=0), 3, axis=1)[::2, ::3],
    "reversed": lambda m: np.ascontiguousarray(m[::-1, ::-1])[::-1, ::-1],
    "read-only": lambda m: np.lib.stride_tricks.as_strided(m, writeable=False),
}


@pytest.mark.parametrize("name", FUNCTIONS)
@given(data=st.data())
def test_every_column_matches_its_own_series(name, data):
    width = data.draw(st.integers(1, 5))
    length = data.draw(st.integers(0, 30))
    columns = [data.draw(series(max_size=length)) for _ in range(width)]
    size = max(map(len, columns))
    table = np.array([c + [1.0] * (size - len(c)) for c in columns]).T
    params = draw_params(data.draw, name, size)
    layout = data.draw(st.sampled_from(sorted(LAYOUTS)))
    axis = data.draw(st.sampled_from([0, 1, -1]))
    threads = data.draw(st.sampled_from([None, 1, 2, 7]))
    given_table = LAYOUTS[layout](table if axis == 0 else table.T.copy())
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call(name, given_table, params, axis=axis, threads=threads)
    failed = 0
    for c in range(width):
        wanted = expected(name, table[:, c], params)
        got = column(result, c) if axis == 0 else column(_transpose(result), c)
        if isinstance(wanted, str):
            failed += 1
            parts = got if isinstance(got, tuple) else (got,)
            assert all(np.isnan(part).all() for part in parts)
        else:
            assert_same(got, wanted)
    warned = [w for w in caught if issubclass(w.category, RuntimeWarning)]
    assert len(warned) == (1 if failed else 0)
    if failed:
        assert f"{failed} of {width}" in str(warned[0].message)


def _transpose(result):
    if isinstance(result, tuple):
        return tuple(r.T for r in result)
    if isinstance(result, dict) or result.ndim == 1:
        return result
    return result.T


@pytest.mark.parametrize("call", [
    lambda t: ta.rsi(t, 5),
    lambda t: ta.volatility(t),
    lambda t: ta.risk_metrics(t, 0.0),
], ids=["series", "figure", "figures"])
def test_a_column_warning_points_at_the_callers_line(call):
    table = np.column_stack([np.linspace(100.0, 110.0, 20), np.r_[np.full(19, np.nan), 1.0]])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        call(table)
    assert [(w.category, w.filename) for w in caught] == [(RuntimeWarning, __file__)]


@pytest.mark.parametrize("dtype", [np.float32, np.int64, np.uint8, ">f8", ">i4", ">u2"])
def test_other_number_types_are_converted_once(dtype):
    table = (np.arange(60).reshape(20, 3) % 7).astype(dtype)
    as_float = table.astype(np.float64)
    for name in ("sma", "rolling_std", "rsi", "returns", "max_drawdown"):
        params = (5,) if FUNCTIONS[name][2] == "window" else ()
        assert_same(call(name, table, params), call(name, as_float, params))


def test_results_do_not_depend_on_the_thread_count():
    table = np.random.default_rng(3).normal(100, 5, size=(3000, 41))
    table[:50, 7] = nan
    for name in ("sma", "rolling_std", "wma", "rsi", "risk_metrics"):
        params = (30,) if FUNCTIONS[name][2] == "window" else (0.0,) if name == "risk_metrics" else ()
        runs = [call(name, table, params, threads=t) for t in (None, 1, 2, 7)]
        for run in runs[1:]:
            if isinstance(run, dict):
                for key in run:
                    assert_same(run[key], runs[0][key])
            else:
                assert_same(run, runs[0])


def test_leading_nans_are_skipped_where_the_list_functions_give_nan_to_the_end():
    values = [nan] * 3 + [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0]
    assert all(math.isnan(v) for v in tm.py_sma(values, 2))
    np.testing.assert_array_equal(ta.sma(values, 2), [nan] * 4 + [1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5])
    assert ta.returns([nan, 1.0, 2.0]).tolist()[1:] == [1.0]
    assert math.isnan(ta.returns([nan, 1.0, 2.0])[0])


def test_empty_inputs_behave_as_empty_lists():
    assert ta.sma([], 3).shape == (0,)
    assert ta.normalize([]).shape == (0,)
    assert ta.max_drawdown([]) == 0.0
    for name, text in [("returns", "insufficient data: need at least 2 bars, got 0"),
                       ("sharpe_ratio", "need at least 2 returns"),
                       ("volatility", "insufficient data: need at least 2 elements, got 0")]:
        params = (0.0,) if name == "sharpe_ratio" else ()
        with pytest.raises(ValueError, match=text):
            call(name, [], params)
    assert ta.sma(np.empty((5, 0)), 3).shape == (5, 0)
    assert ta.sharpe_ratio(np.empty((5, 0)), 0.0).shape == (0,)


@pytest.mark.parametrize(
    "run, error, text",
    [
        (lambda: ta.sma([1.0], 0), ValueError, "invalid parameter: window must be > 0"),
        (lambda: ta.rolling_std(np.ones((3, 2)), 0), ValueError, "computation error: window must be > 0"),
        (lambda: ta.rsi(np.ones((30, 2)), 0), ValueError, "period must be > 0"),
        (lambda: ta.bollinger_bands([1.0], 0, 2.0), ValueError, "invalid parameter: window must be > 0"),
        (lambda: ta.sma([1.0], -1), OverflowError, "can't convert negative int to unsigned"),
        (lambda: ta.sma([1.0], 2.5), TypeError, "argument 'window': 'float' object cannot be interpreted as an integer"),
        (lambda: ta.volatility([1.0, 2.0, 3.0], "x"), TypeError, "argument 'annual_factor': must be real number, not str"),
        (lambda: ta.sma(np.ones((2, 2, 2)), 2), ValueError, "prices must be 1-D or 2-D, got a 3-D array"),
        (lambda: ta.sma(np.ones((4, 2)), 2, axis=2), np.exceptions.AxisError if hasattr(np, "exceptions") else np.AxisError, "axis 2"),
        (lambda: ta.sma(np.ones(4), 2, axis=1), IndexError, "axis 1"),
        (lambda: ta.sma(np.array(["a", "b"]), 1), TypeError, "prices must hold numbers, got an array of dtype <U1"),
        (lambda: ta.sma(np.array([1.0, "b"], dtype=object), 1), TypeError, "prices must hold numbers"),
        (lambda: ta.sma([1.0 + 1j], 1), TypeError, "dtype complex128"),
        (lambda: ta.sma([True, False], 1), TypeError, "^prices must hold numbers, got an array of dtype bool$"),
        (lambda: ta.sma(np.array([1.0, True], dtype=object), 1), TypeError,
         "^prices must hold numbers, got an object array holding bool$"),
        (lambda: ta.sma(np.array([1.0, np.bool_(True)], dtype=object), 1), TypeError, "holding bool$"),
        (lambda: ta.sma(np.array(["1.5", 2.0, None], dtype=object), 1), TypeError,
         "^prices must hold numbers, got an object array holding str$"),
        (lambda: ta.rsi(np.array([1.0, 2j, b"3", "4"], dtype=object), 1), TypeError,
         "^prices must hold numbers, got an object array holding bytes, complex, str$"),
        (lambda: ta.returns(np.array([1.0, 1 + 0j], dtype=object)), TypeError, "holding complex$"),
        (lambda: ta.normalize(np.array([1, 10**400], dtype=object)), OverflowError,
         "^data holds an integer too large for a float64$"),
        (lambda: ta.sharpe_ratio(np.array(["2024-01-01"], dtype="datetime64[D]"), 0.0), TypeError,
         r"^returns must hold numbers, got an array of dtype datetime64\[D\]$"),
        (lambda: ta.sma([1.0, 2.0], 1, threads=0), ValueError, "threads must be a positive integer or None"),
        (lambda: ta.sma([1.0, 2.0], 1, threads=2**64), ValueError,
         r"^threads must be at most 2\*\*64 - 1, got 18446744073709551616$"),
        (lambda: ta.sma([1.0, 2.0], 2**64), OverflowError, "^int too big to convert$"),
        (lambda: ta.bollinger_bands([1.0, 2.0], 1, 10**400), OverflowError,
         "^argument 'num_std': int too large to convert to float$"),
        (lambda: ta.sma([1.0, 2.0], 1, out=np.empty(3)), ValueError, r"out has shape \(3,\), expected \(2,\)"),
        (lambda: ta.sma([1.0, 2.0], 1, out=np.empty(2, np.float32)), TypeError, "out must be a float64 NumPy array"),
    ],
)
def test_refusals(run, error, text):
    with pytest.raises(error, match=text):
        run()


def test_object_arrays_of_numbers_and_missing_values_equal_float_arrays():
    import decimal

    import pandas as pd

    floats = np.array([[nan, 1.0], [2.0, nan], [3.5, 4.0], [nan, 6.0], [7.0, 8.0], [9.0, 1.0]])
    # Decimal is what many database drivers give for numeric columns
    missing = np.array([[None, 1], [np.float32(2.0), pd.NA], [decimal.Decimal("3.5"), np.int16(4)], [nan, 6],
                        [7, 8.0], [9, 1]], dtype=object)
    for name in ("sma", "rolling_std", "returns", "max_drawdown", "risk_metrics"):
        params = (2,) if FUNCTIONS[name][2] == "window" else (0.0,) if name == "risk_metrics" else ()
        for axis in (0, 1):
            got = call(name, missing if axis == 0 else missing.T.copy(), params, axis=axis)
            wanted = call(name, floats if axis == 0 else floats.T.copy(), params, axis=axis)
            if isinstance(got, dict):
                got, wanted = list(got.values()), list(wanted.values())
            assert_same(np.asarray(got), np.asarray(wanted))


def test_all_nan_series_have_a_nan_drawdown():
    assert math.isnan(ta.max_drawdown([nan] * 5))
    wave = 100 + np.sin(np.arange(20.0))
    table = np.column_stack([wave, np.full(20, nan), wave[::-1]])
    for axis, given_table in ((0, table), (1, table.T.copy())):
        drawdowns = ta.max_drawdown(given_table, axis=axis)
        assert math.isnan(drawdowns[1])
        assert drawdowns[0] == ta.max_drawdown(table[:, 0]) == tm.py_max_drawdown(table[:, 0].tolist())
        assert drawdowns[2] == ta.max_drawdown(table[:, 2])


def test_out_is_filled_and_returned_even_when_it_is_the_input():
    prices = np.random.default_rng(1).normal(100, 1, size=500)
    wanted = ta.sma(prices, 20)
    out = np.empty(500)
    assert ta.sma(prices, 20, out=out) is out
    assert_same(out, wanted)
    in_place = prices.copy()
    assert ta.sma(in_place, 20, out=in_place) is in_place
    assert_same(in_place, wanted)
    table = np.random.default_rng(2).normal(size=(50, 4))
    bands = tuple(np.empty((4, 50)).T for _ in range(3))
    result = ta.bollinger_bands(table, 5, 2.0, out=bands)
    assert all(r is b for r, b in zip(result, bands))
    assert_same(bands, ta.bollinger_bands(table, 5, 2.0))


def test_a_memory_mapped_file_is_read_in_place(tmp_path):
    path = tmp_path / "prices.f64"
    np.arange(1.0, 101.0).tofile(path)
    mapped = np.memmap(path, dtype=np.float64, mode="r")
    assert_same(ta.rolling_std(mapped, 10), np.asarray(tm.py_rolling_std(list(mapped), 10)))


def test_the_lock_is_released_while_a_table_is_computed():
    table = np.random.default_rng(0).normal(size=(1_000_000, 8))
    worker = threading.Thread(target=lambda: [ta.rolling_std(table, 200, threads=1) for _ in range(3)])
    wakeups = 0
    worker.start()
    while worker.is_alive():
        time.sleep(0.001)  # wakes up only when it can take the lock back
        wakeups += 1
    worker.join()
    # Calls holding the lock would let this loop wake about once per call (between calls);
    # each call takes tens of milliseconds, so a released lock gives dozens of wake-ups.
    assert wakeups >= 20
