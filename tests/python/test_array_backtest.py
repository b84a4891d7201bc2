"""Many backtests in one call: tarmelix.array.backtest against run_backtest and the rules."""

import math
import pickle
import sys

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import tarmelix_ml as tm
from backtest_reference import DEFAULTS, reference
from tarmelix import array as ta

FIGURES = ("total_return", "sharpe_ratio", "max_drawdown", "win_rate", "total_trades", "final_value")
TRADE_COLUMNS = ["column", "entry_bar", "exit_bar", "entry_price", "exit_price", "quantity", "pnl",
                 "commission"]


def column_figures(results, j):
    return [getattr(results, name)[j] for name in FIGURES]


def listed(prices, signals, capital=100000.0):
    result = tm.run_backtest(list(prices), list(signals), capital)
    return [getattr(result, name) for name in FIGURES]


def same_bits(a, b):
    return np.array_equal(np.asarray(a, dtype=np.float64).view(np.int64),
                          np.asarray(b, dtype=np.float64).view(np.int64))


prices_with_trouble = st.one_of(
    st.floats(0.5, 1000.0), st.floats(0.5, 1000.0), st.floats(0.5, 1000.0),
    st.sampled_from([0.0, float("nan"), 1e12, 1e-9, float("inf")]))
signal_values = st.sampled_from([1.0, -1.0, 0.0, 0.1, -0.1, 0.5, -3.0, float("nan")])


@settings(max_examples=60, deadline=None)
@given(data=st.data(), bars=st.integers(0, 40), columns=st.integers(1, 9),
       capital=st.floats(1.0, 1e7), shared=st.booleans())
def test_every_column_is_run_backtest_bit_for_bit(data, bars, columns, capital, shared):
    prices = data.draw(hnp.arrays(np.float64, (bars,) if shared else (bars, columns),
                                  elements=prices_with_trouble))
    signals = data.draw(hnp.arrays(np.float64, (bars, columns), elements=signal_values))
    results = [ta.backtest(prices, signals, initial_capital=capital, threads=t) for t in (1, 2, 7)]
    for j in range(columns):
        closes = prices if shared else prices[:, j]
        expected = listed(closes, signals[:, j], capital)
        for result in results:
            assert same_bits(column_figures(result, j), expected), j


def test_threads_split_a_wide_table_without_changing_a_bit():
    rng = np.random.default_rng(8)
    prices = 50 * np.exp(np.cumsum(rng.normal(0, 0.03, (400, 150)), axis=0))
    prices[rng.random(prices.shape) < 0.01] = np.nan
    signals = rng.choice([1.0, -1.0, 0.0, 0.5, np.nan], size=(400, 150))
    one = ta.backtest(prices, signals, threads=1, equity=True, trades=True)
    for threads in (2, 7, None):
        other = ta.backtest(prices, signals, threads=threads, equity=True, trades=True)
        for name in FIGURES:
            assert same_bits(getattr(one, name), getattr(other, name)), (threads, name)
        assert same_bits(one.equity, other.equity)
        pd.testing.assert_frame_equal(one.trades, other.trades, check_exact=True)
    for j in (0, 77, 149):
        assert same_bits(column_figures(one, j), listed(prices[:, j], signals[:, j]))


def test_broadcasting_and_layouts_give_the_same_columns():
    rng = np.random.default_rng(3)
    prices = 100 * np.exp(np.cumsum(rng.normal(0, 0.02, (300, 4)), axis=0))
    signals = rng.choice([1.0, -1.0, 0.0], size=(300, 4))
    full = ta.backtest(prices, signals, equity=True)
    for j in range(4):  # one column of each against the whole table
        alone = ta.backtest(prices[:, j], signals[:, j], equity=True)
        assert same_bits(column_figures(alone, 0), column_figures(full, j))
        assert same_bits(alone.equity[:, 0], full.equity[:, j])
    # Strided, Fortran-ordered and integer inputs are read as the same numbers.
    for p, s in ((np.asfortranarray(prices), np.asfortranarray(signals)),
                 (prices[::-1][::-1], signals.astype(np.int8)),
                 (pd.DataFrame(prices), pd.DataFrame(signals))):
        assert same_bits(ta.backtest(p, s).final_value, full.final_value)
    # One series against many signals, many series against one signal.
    shared = ta.backtest(prices[:, 0], signals)
    assert same_bits(shared.final_value, [listed(prices[:, 0], signals[:, j])[5] for j in range(4)])
    one_signal = ta.backtest(prices, signals[:, 1])
    assert same_bits(one_signal.final_value, [listed(prices[:, j], signals[:, 1])[5] for j in range(4)])


# Settings against the rules written out: costs that are zero or proportional only, a floor, a
# lag, an hourly calendar with its own rate.
@pytest.mark.parametrize("settings", [
    dict(commission_per_unit=0.0),
    dict(commission_per_unit=0.0, spread_bps=0.0, impact=0.0, commission_rate=0.002),
    dict(commission_minimum=25.0, commission_rate=0.0, commission_per_unit=0.0),
    dict(spread_bps=50.0, impact=0.5, slippage_cap=0.003),
    dict(lag=1),
    dict(lag=3, commission_per_unit=0.0),
    dict(periods_per_year=252 * 24, risk_free=0.02),
    dict(periods_per_year=12.0, risk_free=-0.01),
])
def test_settings_follow_the_rules(settings):
    rng = np.random.default_rng(11)
    prices = 1.07 * np.exp(np.cumsum(rng.normal(0, 0.01, 250)))
    signals = np.column_stack([np.sign(np.sin(np.arange(250) / p)) for p in (3.0, 7.0, 20.0)])
    results = ta.backtest(prices, signals, initial_capital=10_000.0, equity=True, trades=True, **settings)
    assert len(results) == 3
    for j in range(3):
        figures, curve, trades = reference(list(prices), list(signals[:, j]), 10_000.0, **settings)
        assert column_figures(results, j) == pytest.approx([figures[n] for n in FIGURES], rel=1e-9, abs=1e-9)
        assert results.equity[:, j] == pytest.approx(curve, rel=1e-12)
        assert results.equity[-1, j] == results.final_value[j]
        table = results.trades[results.trades["column"] == j]
        assert len(table) == len(trades) == results.total_trades[j]
        for name in TRADE_COLUMNS[1:]:
            assert table[name].tolist() == pytest.approx([t[name] for t in trades], rel=1e-12), name


def test_each_setting_changes_what_it_should():
    prices = np.array([1.07, 1.08, 1.09, 1.10, 1.08])
    signals = np.array([1.0, 0.0, -1.0, 0.0, 0.0])
    free = dict(commission_per_unit=0.0, commission_rate=0.0, spread_bps=0.0, impact=0.0)
    base = ta.backtest(prices, signals, trades=True, **free)
    assert base.final_value[0] == pytest.approx(100000 * 1.09 / 1.07, rel=1e-12)
    # A per-unit commission on a price near 1 costs almost half a percent per side.
    per_unit = ta.backtest(prices, signals, **{**free, "commission_per_unit": 0.005})
    assert per_unit.final_value[0] < base.final_value[0] * (1 - 0.009)
    lagged = ta.backtest(prices, signals, trades=True, lag=1, **free)
    assert lagged.trades[["entry_bar", "exit_bar"]].values.tolist() == [[1, 3]]
    assert lagged.final_value[0] == pytest.approx(100000 * 1.10 / 1.08, rel=1e-12)
    daily = ta.backtest(prices, signals, risk_free=0.0, **free)
    hourly = ta.backtest(prices, signals, periods_per_year=252 * 24, risk_free=0.0, **free)
    assert hourly.sharpe_ratio[0] == pytest.approx(daily.sharpe_ratio[0] * math.sqrt(24), rel=1e-12)


def test_defaults_are_run_backtests_settings():
    import inspect

    parameters = inspect.signature(ta.backtest).parameters
    for name, value in DEFAULTS.items():
        assert parameters[name].default == value, name
    assert parameters["initial_capital"].default == 100000.0
    assert ta.BACKTEST_FIGURES == FIGURES


def test_results_object():
    prices = np.linspace(100, 120, 50)
    signals = pd.DataFrame({"fast": np.where(np.arange(50) % 10 < 5, 1.0, -1.0),
                            "never": np.zeros(50)})
    results = ta.backtest(prices, signals, trades=True)
    frame = results.to_frame()
    assert list(frame.columns) == list(FIGURES)
    assert list(frame.index) == ["fast", "never"]
    assert frame.loc["never", "final_value"] == 100000.0
    assert results.equity is None
    assert list(results.trades.columns) == TRADE_COLUMNS
    assert results.trades["column"].dtype == np.int64
    assert results.trades["entry_bar"].dtype == np.int64
    assert set(results.trades["column"]) == {0}
    assert repr(results) == "<BacktestResults: 2 columns, with trades>"
    with pytest.raises(AttributeError, match="read-only"):
        results.final_value = np.zeros(2)
    numbered = ta.backtest(prices, signals.to_numpy()).to_frame()
    assert list(numbered.index) == [0, 1]
    broadcast = ta.backtest(np.column_stack([prices, prices, prices]), signals[["fast"]]).to_frame()
    assert list(broadcast.index) == [0, 1, 2]  # one label cannot name three columns
    restored = pickle.loads(pickle.dumps(results))
    assert same_bits(restored.final_value, results.final_value)
    pd.testing.assert_frame_equal(restored.trades, results.trades)
    assert list(restored.to_frame().index) == ["fast", "never"]


def test_trade_table_without_pandas(monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)  # import pandas now fails
    results = ta.backtest([100.0, 110.0, 100.0], [1.0, -1.0, 0.0], trades=True)
    assert isinstance(results.trades, dict)
    assert list(results.trades) == TRADE_COLUMNS
    assert results.trades["exit_bar"].tolist() == [1]
    assert results.trades["column"].flags.c_contiguous


def test_empty_inputs():
    no_bars = ta.backtest(np.empty(0), np.empty((0, 3)), equity=True, trades=True)
    assert no_bars.final_value.tolist() == [100000.0] * 3
    assert no_bars.total_trades.tolist() == [0.0] * 3
    assert no_bars.equity.shape == (0, 3)
    assert len(no_bars.trades) == 0
    no_columns = ta.backtest(np.ones(5), np.empty((5, 0)), equity=True)
    assert len(no_columns) == 0 and no_columns.equity.shape == (5, 0)
    assert list(no_columns.to_frame().columns) == list(FIGURES)


@pytest.mark.parametrize("args, kwargs, error, message", [
    (([1.0, 2.0], [True, False]), {}, ValueError, "signals must be numbers: > 0.1 buys, < \u22120.1 sells"),
    (([1.0, 2.0], np.array([1.0, False], dtype=object)), {}, ValueError,
     "signals must be numbers: > 0.1 buys, < \u22120.1 sells, got an object array holding bool"),
    (([1.0, 2.0], pd.DataFrame({"up": [1.0, -1.0], "flag": [True, False]})), {}, ValueError,
     "signals must be numbers: > 0.1 buys, < \u22120.1 sells, got an object array holding bool"),
    (([1.0, 2.0], ["buy", "sell"]), {}, TypeError, "signals must hold numbers"),
    (([1.0, 2.0], np.array(["1", "-1"], dtype=object)), {}, TypeError,
     "signals must hold numbers, got an object array holding str"),
    (([1.0, 2.0], [1.0 + 0j, -1.0]), {}, TypeError, "signals must hold numbers, got an array of dtype complex128"),
    (([True, True], [1.0, -1.0]), {}, TypeError, "prices must hold numbers, got an array of dtype bool"),
    ((np.array([1.0, pd.Timestamp(0)], dtype=object), [1.0, -1.0]), {}, TypeError,
     "prices must hold numbers, got an object array holding Timestamp"),
    ((np.ones((2, 2, 2)), [1.0, 2.0]), {}, ValueError, "prices must be 1-D or 2-D, got a 3-D array"),
    (([1.0, 2.0, 3.0], [1.0, -1.0]), {}, ValueError, "prices have 3 bars and signals 2"),
    ((np.ones((3, 2)), np.ones((3, 3))), {}, ValueError, "prices have 2 columns and signals 3"),
    (([1.0], [1.0]), dict(commission_rate=-0.001), ValueError,
     "commission_rate must be a finite number >= 0, got -0.001"),
    (([1.0], [1.0]), dict(spread_bps=float("nan")), ValueError, "spread_bps must be a finite number >= 0, got NaN"),
    (([1.0], [1.0]), dict(initial_capital=0.0), ValueError, "initial_capital must be a finite number > 0, got 0"),
    (([1.0], [1.0]), dict(periods_per_year=float("inf")), ValueError,
     "periods_per_year must be a finite number > 0, got inf"),
    (([1.0], [1.0]), dict(risk_free=float("nan")), ValueError, "risk_free must be a finite number, got NaN"),
    (([1.0], [1.0]), dict(impact="1"), TypeError, "argument 'impact': must be real number, not str"),
    (([1.0], [1.0]), dict(lag=-1), ValueError, "lag must be >= 0, got -1"),
    (([1.0], [1.0]), dict(lag=1.0), TypeError, "lag must be an integer, got float"),
    (([1.0], [1.0]), dict(lag=2**64), ValueError, "lag must be at most 2**64 - 1, got 18446744073709551616"),
    (([1.0], [1.0]), dict(threads=0), ValueError, "threads must be a positive integer or None"),
    (([1.0], [1.0]), dict(threads=2**64), ValueError, "threads must be at most 2**64 - 1, got 18446744073709551616"),
    (([1.0], [1.0]), dict(initial_capital=10**400), OverflowError,
     "argument 'initial_capital': int too large to convert to float"),
])
def test_refused_before_anything_runs(args, kwargs, error, message):
    with pytest.raises(error) as caught:
        ta.backtest(*args, **kwargs)
    assert str(caught.value).startswith(message)


def test_other_byte_orders_and_object_arrays_read_as_the_same_numbers():
    rng = np.random.default_rng(4)
    prices = 100 * np.exp(np.cumsum(rng.normal(0, 0.02, (60, 3)), axis=0))
    rounded = np.round(prices)
    signals = rng.choice([1.0, -1.0, 0.0, np.nan], size=(60, 3))
    as_objects = signals.astype(object)  # every kind of missing value where signals are NaN
    holes = np.flatnonzero(np.isnan(signals))
    as_objects.flat[holes] = np.resize(np.array([None, pd.NA, np.nan, np.float32("nan")], dtype=object), len(holes))
    for (p, s), (p_float, s_float) in (
        ((prices.astype(">f8"), signals.astype(">f8")), (prices, signals)),
        ((prices, as_objects), (prices, signals)),
        ((prices.astype(object), pd.DataFrame(as_objects)), (prices, signals)),
        ((rounded.astype(">i8"), signals), (rounded, signals)),
    ):
        got, wanted = ta.backtest(p, s, trades=True), ta.backtest(p_float, s_float, trades=True)
        assert same_bits(got.final_value, wanted.final_value)
        pd.testing.assert_frame_equal(got.trades, wanted.trades, check_exact=True)


def test_native_call_refuses_arrays_of_other_shapes():
    from tarmelix import _native

    prices = np.ones((4, 2))
    settings = dict(initial_capital=1.0, **{k: float(v) for k, v in DEFAULTS.items() if k != "lag"})
    for signals, figures, equity, message in (
        (np.ones((3, 2)), np.empty((6, 2)), None, r"signals has shape \(3, 2\), expected \(4, 2\)"),
        (np.ones((4, 2)), np.empty((6, 3)), None, r"figures has shape \(6, 3\), expected \(6, 2\)"),
        (np.ones((4, 2)), np.empty((6, 2)), np.empty((5, 2)), r"equity has shape \(5, 2\), expected \(4, 2\)"),
    ):
        with pytest.raises(ValueError, match=message):
            _native.backtest(prices, signals, figures, equity, False, lag=0, threads=1, **settings)
