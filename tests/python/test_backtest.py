"""Signal backtester: run_backtest and the BacktestResult record it returns."""

import math

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tarmelix_ml as tm
import backtest_reference
from leakcheck import assert_no_leak

FIELDS = ("total_return", "sharpe_ratio", "max_drawdown", "win_rate", "total_trades",
          "final_value")


def reference(prices, signals, capital=100000.0):
    return backtest_reference.reference(prices, signals, capital)[0]


def values(result):
    return {name: getattr(result, name) for name in FIELDS}


# The worked examples, each checked against the longhand rules above and pinned to a few
# digits computed on paper.
@pytest.mark.parametrize(
    "prices, signals, pinned",
    [
        ([100.0, 110.0], [1.0, -1.0],
         dict(total_return=0.096482, max_drawdown=0.00115, win_rate=1.0, total_trades=1.0,
              final_value=109648.157, sharpe_ratio=15.4416)),
        # The price fell while long: a loss, even though the exit beats the previous bar.
        ([100.0, 90.0, 95.0], [1.0, 0.0, -1.0],
         dict(total_return=-0.0532, win_rate=0.0, total_trades=1.0)),
        ([100.0, 110.0, 121.0], [1.0, 0.0, 0.0],
         dict(total_trades=0.0, win_rate=0.0, final_value=120882.90)),
        ([100.0, 200.0, 50.0], [0.1, -0.1, 0.1], dict(total_trades=0.0, final_value=100000.0)),
        ([100.0, 200.0, 50.0], [float("nan"), 1.0, float("nan")], dict(total_trades=0.0)),
        ([100.0, 200.0], [1.0, -1.0, 1.0, 1.0], dict(total_trades=1.0)),
        ([100.0, 200.0, 400.0], [1.0], dict(total_trades=0.0)),
        ([], [], dict(total_return=0.0, sharpe_ratio=0.0, max_drawdown=0.0, win_rate=0.0,
                      total_trades=0.0, final_value=100000.0)),
    ],
)
def test_worked_examples(prices, signals, pinned):
    result = values(tm.run_backtest(prices, signals))
    assert result == pytest.approx(reference(prices, signals), rel=1e-9, abs=1e-9)
    for name, expected in pinned.items():
        assert result[name] == pytest.approx(expected, rel=1e-5, abs=1e-4), name


def test_zero_capital_has_no_defined_return():
    result = tm.run_backtest([100.0, 110.0], [1.0, -1.0], 0.0)
    assert math.isnan(result.total_return)
    assert result.final_value == 0.0
    assert repr(result).startswith("BacktestResult(total_return=NaN, sharpe_ratio=NaN,")


@pytest.mark.parametrize(
    "prices, signals",
    [
        ([100.0, 101.0, math.nan, 103.0, 102.0], [1.0, 0.0, 0.0, 0.0, -1.0]),  # held through a gap
        ([100.0, math.nan, 103.0, 102.0], [0.0, 1.0, 0.0, 0.0]),  # a buy on a NaN price
    ],
)
def test_a_nan_price_gives_an_unknown_sharpe_ratio_not_a_flat_one(prices, signals):
    result = tm.run_backtest(prices, signals)
    assert math.isnan(result.sharpe_ratio)


@settings(max_examples=150, deadline=None)
@given(
    prices=st.lists(st.floats(0.5, 1000.0), max_size=40),
    signals=st.lists(st.sampled_from([1.0, -1.0, 0.0, 0.1, -0.1, 0.5, float("nan")]),
                     max_size=45),
    capital=st.floats(1.0, 1e7),
)
def test_matches_the_rules_written_out(prices, signals, capital):
    result = values(tm.run_backtest(prices, signals, capital))
    expected = reference(prices, signals, capital)
    for name in FIELDS:
        assert result[name] == pytest.approx(expected[name], rel=1e-7, abs=1e-7), name


@pytest.mark.parametrize(
    "args, text",
    [
        (([], []), "BacktestResult(total_return=0.0000, sharpe_ratio=0.0000, max_drawdown=0.0000, "
                   "win_rate=0.0000, total_trades=0, final_value=100000.00)"),
        (([100.0, 110.0], [1.0, -1.0]),
         "BacktestResult(total_return=0.0965, sharpe_ratio=15.4416, max_drawdown=0.0011, "
         "win_rate=1.0000, total_trades=1, final_value=109648.16)"),
    ],
)
def test_repr(args, text):
    assert repr(tm.run_backtest(*args)) == text


def test_result_is_a_read_only_record():
    result = tm.run_backtest([100.0, 110.0], [1.0, -1.0])
    for name in FIELDS:
        assert type(getattr(result, name)) is float
        assert getattr(tm.BacktestResult, name).__doc__ is None
        with pytest.raises(AttributeError):
            setattr(result, name, 1.0)
    with pytest.raises(AttributeError):
        result.extra = 1
    with pytest.raises(TypeError, match="^No constructor defined for BacktestResult$"):
        tm.BacktestResult()
    assert tm.BacktestResult.__doc__.startswith("Summary of a backtest run exposed to Python.")
    assert "run_backtest" in tm.BacktestResult.__doc__
    assert tm.BacktestResult.__module__ == "builtins"
    assert tm.BacktestResult.__text_signature__ is None


def test_entry_point_signature_and_arguments():
    assert tm.run_backtest.__text_signature__ == "(prices, signals, initial_capital=100000.0)"
    doc = tm.run_backtest.__doc__
    assert doc.startswith("Run a signal-based backtest on historical price data.")
    for text in ("Historical close prices.",
                 "Trading signals per bar.  Positive (>0.1) \u2192 buy, negative (<-0.1) "
                 "\u2192 sell, else hold.",
                 "Starting cash balance (default 100 000).",
                 "Summary of the backtest performance."):
        assert text in doc
    by_keyword = tm.run_backtest(signals=(1.0, -1.0), prices=range(100, 102),
                                 initial_capital=500.0)
    assert values(by_keyword) == values(tm.run_backtest([100.0, 101.0], [1.0, -1.0], 500))
    assert tm.run_backtest(np.array([100.0, 110.0]), [1.0]).total_trades == 0.0


@pytest.mark.parametrize(
    "args, error, message",
    [
        (("100", []), TypeError, "argument 'prices': Can't extract `str` to `Vec`"),
        (([], "1"), TypeError, "argument 'signals': Can't extract `str` to `Vec`"),
        (({1: 2}, []), TypeError, "argument 'prices': 'dict' object cannot be converted to "
                                  "'Sequence'"),
        (([], [], None), TypeError, "argument 'initial_capital': "),
        (([],), TypeError, "run_backtest() missing 1 required positional argument: 'signals'"),
    ],
)
def test_argument_errors(args, error, message):
    with pytest.raises(error) as caught:
        tm.run_backtest(*args)
    assert str(caught.value).startswith(message)


def test_no_leaks():
    prices = [100.0 + (i % 7) for i in range(50)]
    signals = [1.0 if i % 5 == 0 else -1.0 for i in range(50)]
    result = tm.run_backtest(prices, signals)
    assert_no_leak(tm.run_backtest, prices, signals)
    assert_no_leak(tm.run_backtest, prices, "bad")
    assert_no_leak(repr, result)
    for name in FIELDS:
        assert_no_leak(getattr, result, name)
