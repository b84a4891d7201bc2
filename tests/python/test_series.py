"""Rolling windows, returns and moving averages."""

import math

import numpy as np
import pytest
from hypothesis import given, strategies as st

import tarmelix_ml as t
from leakcheck import assert_no_leak

nan = float("nan")
inf = float("inf")


def same(a, b):
    return len(a) == len(b) and all(
        (math.isnan(x) and math.isnan(y)) or x == y for x, y in zip(a, b)
    )


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: t.py_sma([1, 2, 3, 4], 2), [nan, 1.5, 2.5, 3.5]),
        (lambda: t.py_sma([1, 2, 3, 4], 5), [nan] * 4),
        (lambda: t.py_sma([], 3), []),
        (lambda: t.py_ema([1, 2, 3], 2), [nan, 1.5, 1.5 / 3 + 2.0]),
        (lambda: t.MovingAverage().compute([1, 2, 3], 2, "WMA"), [nan, 5 / 3, 8 / 3]),
        (lambda: t.MovingAverage().compute([], 3, "sma"), []),
        (lambda: t.py_rolling_std([1, 3], 2), [nan, math.sqrt(2)]),
        (lambda: t.py_rolling_std([1, 3, 5], 1), [nan] * 3),
        (lambda: t.py_rolling_mean([1.5, -2.0, 7.25], 1), [1.5, -2.0, 7.25]),
        (lambda: t.py_log_returns([0, 5]), [0.0]),
        (lambda: t.py_log_returns([1, 0]), [-inf]),
        (lambda: t.py_log_returns([1, -1]), [nan]),
        (lambda: t.py_log_returns([100, 110]), [math.log(1.1)]),
    ],
)
def test_values(call, expected):
    got = call()
    assert len(got) == len(expected)
    for g, e in zip(got, expected):
        assert (math.isnan(g) and math.isnan(e)) or g == pytest.approx(e, rel=1e-15)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: t.py_sma([1], 0), "invalid parameter: window must be > 0"),
        (lambda: t.py_ema([], 0), "invalid parameter: window must be > 0"),
        (lambda: t.MovingAverage().compute([], 0, "sma"), "invalid parameter: window must be > 0"),
        (lambda: t.py_rolling_mean([], 0), "computation error: window must be > 0"),
        (lambda: t.py_rolling_std([1], 0), "computation error: window must be > 0"),
        (lambda: t.py_log_returns([1]), "insufficient data: need at least 2 bars, got 1"),
        (lambda: t.py_log_returns([]), "insufficient data: need at least 2 bars, got 0"),
        (lambda: t.MovingAverage().compute([1], 2, "hull"),
         "unknown moving average kind: 'hull'. Expected 'sma', 'ema', or 'wma'"),
        (lambda: t.MovingAverage().compute([1], 2, "HULL"),
         "unknown moving average kind: 'HULL'. Expected 'sma', 'ema', or 'wma'"),
        # The kind is looked at before the window.
        (lambda: t.MovingAverage().compute([1], 0, "hull"),
         "unknown moving average kind: 'hull'. Expected 'sma', 'ema', or 'wma'"),
    ],
)
def test_errors(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert raised.value.args == (message,)


def test_kind_is_lowercased_with_unicode_rules():
    average = t.MovingAverage()
    assert same(average.compute([1, 2, 3], 2, "SmA"), t.py_sma([1, 2, 3], 2))
    # U+212A KELVIN SIGN lower-cases to "k", so no kind matches; the text is echoed as given.
    with pytest.raises(ValueError, match="'\u212a'"):
        average.compute([1], 1, "\u212a")


def test_sma_keeps_its_running_sum():
    prices = [0.1 * i for i in range(1, 50)]
    window = 7
    expected = [nan] * (window - 1)
    running = sum(prices[:window])
    expected.append(running / window)
    for i in range(window, len(prices)):
        running = running + (prices[i] - prices[i - window])
        expected.append(running / window)
    assert same(t.py_sma(prices, window), expected)


def recompute_mean(x, w):
    return [nan if i < w - 1 else sum(x[i - w + 1 : i + 1]) / w for i in range(len(x))]


def recompute_std(x, w):
    out = []
    for i in range(len(x)):
        if i < w - 1 or w < 2:
            out.append(nan)
            continue
        window = x[i - w + 1 : i + 1]
        mean = sum(window) / w
        out.append(math.sqrt(sum((v - mean) ** 2 for v in window) / (w - 1)))
    return out


def recompute_wma(x, w):
    d = w * (w + 1) * 0.5
    out = []
    for i in range(len(x)):
        if i < w - 1:
            out.append(nan)
            continue
        total = 0.0
        for k in range(w):
            total += (k + 1) * x[i - w + 1 + k]
        out.append(total / d)
    return out


values = st.one_of(
    st.floats(-100, 100),
    st.sampled_from([1e16, -1e16, 0.1, nan, inf, -inf]),
)


@given(
    st.lists(values, max_size=80).flatmap(
        lambda x: st.tuples(st.just(x), st.integers(1, max(1, len(x) + 3)))
    )
)
def test_windows_agree_with_recomputation(case):
    x, w = case

    def check(got, want):
        assert len(got) == len(want)
        for i, (g, e) in enumerate(zip(got, want)):
            if math.isnan(e) or math.isinf(e):
                assert same([g], [e]), (i, g, e)
            else:
                magnitude = max(abs(v) for v in x[i - w + 1 : i + 1])
                assert abs(g - e) <= 1e-12 * magnitude, (i, g, e)

    check(t.py_rolling_mean(x, w), recompute_mean(x, w))
    check(t.py_rolling_std(x, w), recompute_std(x, w))
    check(t.MovingAverage().compute(x, w, "wma"), recompute_wma(x, w))


@pytest.mark.parametrize("convert", [list, tuple, np.array, lambda x: np.array(x)[::-1][::-1].copy()])
def test_sequence_kinds_give_identical_results(convert):
    x = [1.0, 2.5, -3.0, 4.0, 8.5]
    assert same(t.py_rolling_std(convert(x), 2), t.py_rolling_std(x, 2))
    assert same(t.py_rolling_mean(range(5), 2), t.py_rolling_mean([0.0, 1.0, 2.0, 3.0, 4.0], 2))


@pytest.mark.parametrize(
    "name, args",
    [
        ("py_sma", ([1.0, 2.0, 3.0], 2)),
        ("py_ema", ([1.0, 2.0, 3.0], 2)),
        ("py_rolling_mean", ([1.0, 2.0, 3.0], 2)),
        ("py_rolling_std", ([1.0, 2.0, 3.0], 2)),
        ("py_log_returns", ([1.0, 2.0, 3.0],)),
        ("py_log_returns", ([1.0],)),
        ("py_sma", ("bad", 2)),
    ],
)
def test_no_leaks(name, args):
    assert_no_leak(getattr(t, name), *args)


def test_method_and_constructor_do_not_leak():
    average = t.MovingAverage()
    assert_no_leak(average.compute, [1.0, 2.0, 3.0], 2, "wma")
    assert_no_leak(average.compute, [1.0], 2, "hull")
    assert_no_leak(t.MovingAverage)
