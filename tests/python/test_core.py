"""Indicators, transforms, risk metrics, Kelly sizing, drawdown tracking and feature scalers."""

import gc
import math
import weakref

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

import tarmelix_ml as tm
from leakcheck import assert_no_leak

NAN = float("nan")
FEW = settings(max_examples=120, deadline=None)

# Multiples of 1/64: a column's range is either exactly 0 or at least 1/64, so no reference
# has to agree with us on what "nearly constant" means.
finite = st.integers(-10**6, 10**6).map(lambda i: i / 64)
small_returns = st.floats(min_value=-0.5, max_value=0.5, allow_nan=False, allow_infinity=False)


def reference(module):
    """A peer library used as a reference; only the tests that need it skip without it."""
    return pytest.importorskip(module)


class Probe:
    """An object whose lifetime a weak reference can observe."""


def same(a, b, rel=1e-9, abs_=1e-9):
    """Element-wise closeness with NaN matching NaN."""
    assert len(a) == len(b)
    for x, y in zip(a, b):
        if math.isnan(y):
            assert math.isnan(x), (a, b)
        else:
            assert x == pytest.approx(y, rel=rel, abs=abs_), (a, b)


def random_walk(seed, n, start=100.0):
    rng = np.random.default_rng(seed)
    return list(start + np.cumsum(rng.normal(0.0, 1.0, n)))


def is_nan_list(values):
    return all(math.isnan(v) for v in values)


# ---------------------------------------------------------------- RSI


def wilder_rsi_reference(prices, period):
    """Textbook Wilder RSI: the same seeding and smoothing, written independently."""
    deltas = np.diff(np.asarray(prices, dtype=float))
    gains = np.where(deltas > 0, deltas, 0.0)
    losses = np.where(deltas < 0, -deltas, 0.0)
    out = [NAN] * len(prices)
    avg_gain, avg_loss = gains[:period].mean(), losses[:period].mean()
    for i in range(period, len(prices)):
        out[i] = 100.0 if avg_loss < 1e-15 else 100.0 - 100.0 / (1.0 + avg_gain / avg_loss)
        if i < len(prices) - 1:
            avg_gain = (avg_gain * (period - 1) + gains[i]) / period
            avg_loss = (avg_loss * (period - 1) + losses[i]) / period
    return out


@pytest.mark.parametrize(
    "prices, period, expected",
    [
        ([1, 2, 3], 2, [NAN, NAN, 100.0]),
        ([3, 2, 1], 2, [NAN, NAN, 0.0]),
        ([5, 5, 5, 5], 2, [NAN, NAN, 100.0, 100.0]),  # no losses and no gains reads 100
        ([1, 2, NAN, 3, 2], 2, [NAN, NAN, 100.0, 100.0, 20.0]),  # a NaN change counts as flat
    ],
)
def test_rsi_examples(prices, period, expected):
    same(tm.py_rsi(prices, period), expected, rel=1e-12)


@pytest.mark.parametrize(
    "prices, period, message",
    [
        ([1, 2], 0, "period must be > 0"),
        ([1, 2], 2, "need at least 3 prices for period 2, got 2"),
        ([1.0] * 10, 14, "need at least 15 prices for period 14, got 10"),
        # The largest count is refused like any other; its successor is written out in full.
        ([1, 2, 3], 2**64 - 1,
         "need at least 18446744073709551616 prices for period 18446744073709551615, got 3"),
    ],
)
def test_rsi_refuses_short_series(prices, period, message):
    with pytest.raises(ValueError) as info:
        tm.py_rsi(prices, period)
    assert str(info.value) == message


@FEW
@given(seed=st.integers(0, 2**32 - 1), n=st.integers(3, 300), period=st.integers(2, 30))
def test_rsi_matches_talib_on_random_walks(seed, n, period):
    if n <= period:
        return
    prices = random_walk(seed, n)
    try:
        import talib

        expected = list(talib.RSI(np.asarray(prices), timeperiod=period))
    except ImportError:
        expected = wilder_rsi_reference(prices, period)
    ours = tm.py_rsi(prices, period)
    assert is_nan_list(ours[:period])
    both = [(a, b) for a, b in zip(ours, expected) if not (math.isnan(a) or math.isnan(b))]
    assert len(both) == n - period
    for a, b in both:
        assert a == pytest.approx(b, abs=1e-8)


# ---------------------------------------------------------------- Bollinger bands


def test_bollinger_example_is_a_tuple_of_three_lists():
    bands = tm.py_bollinger_bands([1, 2, 3], 2, 2)
    assert type(bands) is tuple and all(type(b) is list for b in bands)
    upper, middle, lower = bands
    d = 2 * math.sqrt(0.5)
    same(middle, [NAN, 1.5, 2.5], rel=1e-15)
    same(upper, [NAN, 1.5 + d, 2.5 + d], rel=1e-15)
    same(lower, [NAN, 1.5 - d, 2.5 - d], rel=1e-15)


def test_bollinger_window_edges():
    with pytest.raises(ValueError, match=r"^invalid parameter: window must be > 0$"):
        tm.py_bollinger_bands([1, 2, 3], 0, 2.0)
    upper, middle, lower = tm.py_bollinger_bands([1.0, 4.0, 9.0], 1, 2.0)
    same(middle, [1.0, 4.0, 9.0])
    assert is_nan_list(upper) and is_nan_list(lower)
    assert tm.py_bollinger_bands([], 3, 2.0) == ([], [], [])


@FEW
@given(seed=st.integers(0, 2**32 - 1), n=st.integers(0, 120), window=st.integers(1, 25),
       num_std=st.floats(-3, 3))
def test_bollinger_matches_pandas_rolling(seed, n, window, num_std):
    prices = random_walk(seed, n)
    series = reference("pandas").Series(prices, dtype=float)
    mean = series.rolling(window).mean()
    std = series.rolling(window).std()
    upper, middle, lower = tm.py_bollinger_bands(prices, window, num_std)
    same(middle, list(mean))
    same(upper, list(mean + num_std * std))
    same(lower, list(mean - num_std * std))


# ---------------------------------------------------------------- volatility and transforms


@pytest.mark.parametrize(
    "prices, got", [([], 0), ([100], 1), ([100, 110], 1)]
)
def test_volatility_needs_three_prices(prices, got):
    with pytest.raises(ValueError) as info:
        tm.py_volatility(prices)
    assert str(info.value) == f"insufficient data: need at least 2 elements, got {got}"


@FEW
@given(seed=st.integers(0, 2**32 - 1), n=st.integers(3, 80), factor=st.floats(0.5, 400))
def test_volatility_is_scaled_sample_deviation_of_log_returns(seed, n, factor):
    prices = random_walk(seed, n, start=1000.0)
    deviation = np.std(np.diff(np.log(prices)), ddof=1)
    expected = math.sqrt(factor) * deviation
    assert tm.py_volatility(prices, factor) == pytest.approx(expected, rel=1e-9)
    assert tm.py_volatility(prices) == pytest.approx(math.sqrt(252.0) * deviation, rel=1e-9)
    assert tm.py_volatility(prices, annual_factor=1.0) == pytest.approx(deviation, rel=1e-9)


def test_volatility_edges():
    assert tm.py_volatility([100, 110, 121]) == 0.0
    assert math.isnan(tm.py_volatility([100, 110, 120], -1.0))
    with pytest.raises(TypeError, match=r"^argument 'annual_factor': "):
        tm.py_volatility([1, 2, 3], None)


def test_sigmoid_and_softmax():
    assert tm.py_sigmoid(0) == 0.5
    assert tm.py_sigmoid(-1000.0) == 0.0 and tm.py_sigmoid(1000.0) == 1.0
    assert math.isnan(tm.py_sigmoid(NAN))
    assert tm.py_softmax([1, 1]) == [0.5, 0.5]
    assert tm.py_softmax([1000, 1000]) == [0.5, 0.5]
    assert tm.py_softmax([]) == []
    for poisoned in ([1, NAN], [1, math.inf], [-math.inf, -math.inf]):
        assert is_nan_list(tm.py_softmax(poisoned))


@FEW
@given(st.lists(st.floats(-700, 700), min_size=1, max_size=40))
def test_softmax_matches_shifted_exponentials(values):
    x = np.asarray(values)
    e = np.exp(x - x.max())
    same(tm.py_softmax(values), list(e / e.sum()), rel=1e-12, abs_=1e-300)


def test_normalize():
    assert tm.py_normalize([5, 5, 5]) == [0.5, 0.5, 0.5]
    assert tm.py_normalize([0, 5, 10]) == [0.0, 0.5, 1.0]
    assert tm.py_normalize([]) == []
    same(tm.py_normalize([0, NAN, 10]), [0.0, NAN, 1.0])


def test_portfolio_returns():
    assert tm.py_portfolio_returns([0.5, 0.5], [0.1, 0.2]) == pytest.approx(0.15)
    empty = tm.py_portfolio_returns([], [])
    assert empty == 0.0 and math.copysign(1.0, empty) == -1.0
    with pytest.raises(ValueError) as info:
        tm.py_portfolio_returns([1, 2], [1, 2, 3])
    assert str(info.value) == "weights length (2) != asset_returns length (3)"


# ---------------------------------------------------------------- risk metrics

RISK_KEYS = ["sharpe", "sortino", "max_dd", "annualized_return", "annualized_vol", "var", "cvar",
             "calmar", "skewness", "kurtosis"]


def test_risk_metrics_example():
    result = tm.RiskMetrics().compute([0.01, -0.02, 0.015, -0.005], 0.0)
    assert list(result) == RISK_KEYS
    assert result["max_dd"] == pytest.approx(0.02)
    assert result["var"] == pytest.approx(0.01775)
    assert result["cvar"] == pytest.approx(0.02)
    assert result["annualized_return"] == pytest.approx(0.0, abs=1e-15)


@pytest.mark.parametrize(
    "returns, message",
    [
        ([], "insufficient data: need at least 2 elements, got 0"),
        ([0.1], "insufficient data: need at least 2 elements, got 1"),
        ([0.1, 0.2], "insufficient data: need at least 3 elements, got 2"),
        ([0.1, 0.2, 0.3], "insufficient data: need at least 4 elements, got 3"),
    ],
)
def test_risk_metrics_needs_four_returns(returns, message):
    with pytest.raises(ValueError) as info:
        tm.RiskMetrics().compute(returns, 0.0)
    assert str(info.value) == message


def test_risk_metrics_flat_and_gaining_series():
    flat = tm.RiskMetrics().compute([0.0] * 4, 0.0)
    for key in ("sharpe", "sortino", "max_dd", "calmar"):
        assert flat[key] == 0.0
    for key in ("var", "cvar"):
        assert flat[key] == 0.0 and math.copysign(1.0, flat[key]) == -1.0
    assert math.isnan(flat["skewness"]) and math.isnan(flat["kurtosis"])

    gains = tm.RiskMetrics().compute([0.01, 0.0, 0.02, 0.03], 0.0)
    assert gains["sortino"] == 0.0 and gains["max_dd"] == 0.0 and gains["calmar"] == 0.0


def test_risk_metrics_counts_a_first_period_loss():
    result = tm.RiskMetrics().compute([-0.5, 0.1, 0.0, 0.0], 0.0)
    assert result["max_dd"] == pytest.approx(0.5)
    assert result["calmar"] == pytest.approx(result["annualized_return"] / 0.5)


def drawdown_reference(returns):
    equity = np.concatenate([[1.0], np.cumprod(1.0 + np.asarray(returns))])
    peaks = np.maximum.accumulate(equity)
    return float(np.max((peaks - equity) / peaks))


@FEW
@given(st.lists(small_returns, min_size=4, max_size=60), st.floats(-0.1, 0.1))
def test_risk_metrics_match_numpy_and_scipy(returns, risk_free):
    r = np.asarray(returns)
    result = tm.RiskMetrics().compute(returns, risk_free)
    annual_return = r.mean() * 252
    annual_vol = r.std(ddof=1) * math.sqrt(252)
    assert result["annualized_return"] == pytest.approx(annual_return, rel=1e-9, abs=1e-12)
    assert result["annualized_vol"] == pytest.approx(annual_vol, rel=1e-9, abs=1e-12)
    threshold = np.quantile(r, 0.05, method="linear")
    assert result["var"] == pytest.approx(-threshold, rel=1e-12, abs=1e-15)
    assert result["cvar"] == pytest.approx(-r[r <= threshold].mean(), rel=1e-9, abs=1e-15)
    assert result["max_dd"] == pytest.approx(drawdown_reference(returns), rel=1e-9, abs=1e-15)
    if r.std() > 1e-6:  # scipy answers NaN or noise for (nearly) constant data
        stats = reference("scipy.stats")
        assert result["skewness"] == pytest.approx(stats.skew(r, bias=True), rel=1e-6, abs=1e-9)
        assert result["kurtosis"] == pytest.approx(stats.kurtosis(r, bias=True), rel=1e-6,
                                                   abs=1e-9)
        if annual_vol > 1e-12:
            assert result["sharpe"] == pytest.approx((annual_return - risk_free) / annual_vol,
                                                     rel=1e-9)


@pytest.mark.parametrize("order", ["random", "ascending", "descending"])
def test_risk_metrics_long_series_matches_numpy(order):
    r = np.random.default_rng(5).standard_t(3, 50_000) * 0.01
    if order != "random":
        r = np.sort(r) if order == "ascending" else np.sort(r)[::-1]
    result = tm.RiskMetrics().compute(r.tolist(), 0.0)
    threshold = np.quantile(r, 0.05, method="linear")
    assert result["var"] == pytest.approx(-threshold, rel=1e-12)
    assert result["cvar"] == pytest.approx(-r[r <= threshold].mean(), rel=1e-9)
    stats = reference("scipy.stats")
    assert result["skewness"] == pytest.approx(stats.skew(r, bias=True), rel=1e-7)
    assert result["kurtosis"] == pytest.approx(stats.kurtosis(r, bias=True), rel=1e-7)
    assert result["max_dd"] == pytest.approx(drawdown_reference(r), rel=1e-9)


def test_risk_metrics_var_with_nan_does_not_fail():
    # NaN orders after every number, so the low quantile still sees the real losses.
    result = tm.RiskMetrics().compute([0.01, NAN, -0.02, 0.03, -0.01], 0.0)
    assert math.isfinite(result["var"])
    assert math.isnan(result["annualized_return"])


@pytest.mark.parametrize(
    "returns",
    [
        [NAN, 0.2, -0.5, 0.1, 0.05],  # pct_change() always starts with NaN
        [0.2, -0.1, NAN, -0.5, 0.05],
        [0.2, -0.5, 0.1, 0.05, NAN],
    ],
)
def test_a_nan_return_makes_the_drawdown_unknown(returns):
    result = tm.RiskMetrics().compute(returns, 0.0)
    assert math.isnan(result["max_dd"]) and math.isnan(result["calmar"])
    prices = [100.0]
    for r in returns:
        prices.append(prices[-1] * (1 + r))
    assert math.isnan(tm.py_max_drawdown(prices))
    # Dropping the NaN first gives the figure of the remaining returns.
    clean = [r for r in returns if not math.isnan(r)]
    assert tm.RiskMetrics().compute(clean, 0.0)["max_dd"] == pytest.approx(drawdown_reference(clean))


def test_sharpe_ratio():
    assert tm.py_sharpe_ratio([0.01, 0.03], 0.0) == pytest.approx(0.02 / math.sqrt(0.0002))
    assert tm.py_sharpe_ratio([0.01, 0.01, 0.01], 0.0) == 0.0
    with pytest.raises(ValueError, match=r"^need at least 2 returns$"):
        tm.py_sharpe_ratio([0.01], 0.0)


@pytest.mark.parametrize(
    "prices, expected",
    [
        ([100, 120, 90, 110], 0.25),
        ([100, 50], 0.5),  # a fall in the first period counts
        ([100, 50, 60], 0.5),
        ([100], 0.0),
        ([], 0.0),
        ([100, 110, 120], 0.0),
    ],
)
def test_max_drawdown_of_prices(prices, expected):
    assert tm.py_max_drawdown(prices) == pytest.approx(expected)


@FEW
@given(st.lists(st.floats(1.0, 1000.0), min_size=2, max_size=60))
def test_max_drawdown_matches_running_peak_of_prices(prices):
    p = np.asarray(prices)
    peaks = np.maximum.accumulate(p)
    expected = float(np.max((peaks - p) / peaks))
    assert tm.py_max_drawdown(prices) == pytest.approx(expected, rel=1e-9, abs=1e-12)


# ---------------------------------------------------------------- Kelly sizing


def test_kelly_fraction():
    assert tm.py_kelly_fraction(0.6, 1.0) == pytest.approx(0.2)
    assert tm.py_kelly_fraction(0.4, 1.0) == 0.0
    assert tm.py_kelly_fraction(1.0, 0.3) == 1.0


@pytest.mark.parametrize(
    "win_rate, payoff, message",
    [
        (1.5, 1.0, "win_rate must be in [0, 1], got 1.5"),
        (2, 1.0, "win_rate must be in [0, 1], got 2"),
        (NAN, 1.0, "win_rate must be in [0, 1], got NaN"),
        (0.5, 0.0, "payoff_ratio must be > 0"),
        (0.5, -1.0, "payoff_ratio must be > 0"),
    ],
)
def test_kelly_fraction_refusals(win_rate, payoff, message):
    with pytest.raises(ValueError) as info:
        tm.py_kelly_fraction(win_rate, payoff)
    assert str(info.value) == message


def test_kelly_position():
    position = tm.py_kelly_position(10000, 50, 0.6, 2, 1, 0.5)
    assert list(position) == ["shares", "dollar_amount", "fraction", "risk_amount", "method"]
    assert position["shares"] == pytest.approx(40.0)
    assert position["dollar_amount"] == pytest.approx(2000.0)
    assert position["fraction"] == pytest.approx(0.2)
    assert position["risk_amount"] == pytest.approx(800.0)
    assert position["method"] == "kelly_criterion"
    assert tm.py_kelly_position(10000, 0, 0.6, 2, 1, 0.5)["shares"] == 0.0
    assert tm.py_kelly_position(capital=1.0, price=1.0, win_rate=0.5, avg_win=1.0,
                                avg_loss=1.0, fraction=1.0)["fraction"] == 0.0


@pytest.mark.parametrize(
    "args, message",
    [
        ((10000, 50, 1.5, 2, 1, 0.5), "invalid parameter: win_rate must be in [0, 1], got 1.5"),
        ((10000, 50, 0.6, -1, 1, 0.5), "negative value where positive required: avg_win"),
        ((10000, 50, 0.6, 2, 0, 0.5), "invalid parameter: avg_loss must be > 0"),
        ((10000, 50, 0.6, 2, 1, 0), "invalid parameter: fraction must be in (0, 1], got 0"),
        ((10000, 50, 0.6, 2, 1, 1.5), "invalid parameter: fraction must be in (0, 1], got 1.5"),
    ],
)
def test_kelly_position_refusals(args, message):
    with pytest.raises(ValueError) as info:
        tm.py_kelly_position(*args)
    assert str(info.value) == message


def test_kelly_position_lists_all_missing_arguments():
    with pytest.raises(TypeError) as info:
        tm.py_kelly_position()
    assert str(info.value) == (
        "py_kelly_position() missing 6 required positional arguments: 'capital', 'price', "
        "'win_rate', 'avg_win', 'avg_loss', and 'fraction'")


# ---------------------------------------------------------------- drawdown tracker


def test_drawdown_tracker_reports_once_per_episode():
    tracker = tm.DrawdownTracker(100, 0.2)
    assert tracker.update(90) is None
    assert tracker.current_drawdown == pytest.approx(0.1)
    with pytest.raises(ValueError) as info:
        tracker.update(75)
    assert str(info.value) == "drawdown limit breached: 0.2500 > 0.2000"
    # The fall is recorded although the call raised.
    assert tracker.max_drawdown == 0.25 and tracker.current_drawdown == 0.25
    assert tracker.update(70) is None  # already reported
    assert tracker.max_drawdown == pytest.approx(0.3)
    assert tracker.update(110) is None
    assert tracker.current_drawdown == 0.0
    with pytest.raises(ValueError, match=r"^drawdown limit breached: 0\.2727 > 0\.2000$"):
        tracker.update(80)


def test_drawdown_tracker_recovery_and_edges():
    tracker = tm.DrawdownTracker(100, 0.5)
    tracker.update(80)
    assert tracker.recovery_needed() == pytest.approx(0.25)
    tracker.update(100)  # equal to the peak: drawdown 0, peak unchanged
    assert tracker.current_drawdown == 0.0 and tracker.recovery_needed() == 0.0
    with pytest.raises(ValueError, match=r"^drawdown limit breached: 0\.0000 > -0\.1000$"):
        tm.DrawdownTracker(100, -0.1).update(100)
    with pytest.raises(TypeError):
        tracker.recovery_needed(1)


def test_drawdown_tracker_properties_are_read_only():
    tracker = tm.DrawdownTracker(100, 0.2)
    for name in ("max_drawdown", "current_drawdown"):
        with pytest.raises(AttributeError):
            setattr(tracker, name, 0.5)
    with pytest.raises(TypeError) as info:
        tm.DrawdownTracker(100)
    assert str(info.value) == (
        "DrawdownTracker.__new__() missing 1 required positional argument: 'limit'")


def test_drawdown_tracker_properties_are_documented():
    cls = tm.DrawdownTracker
    assert cls.max_drawdown.__doc__ == "Maximum observed drawdown as a positive fraction."
    assert cls.current_drawdown.__doc__ == (
        "Current drawdown as a positive fraction (e.g. 0.15 = 15%).")


def test_drawdown_tracker_refuses_reentrant_use():
    tracker = tm.DrawdownTracker(100, 0.2)

    class Updates:
        def __float__(self):
            tracker.update(95)
            return 90.0

    class Reads:
        def __float__(self):
            return tracker.max_drawdown

    with pytest.raises(RuntimeError, match=r"^Already borrowed$"):
        tracker.update(Updates())
    with pytest.raises(RuntimeError, match=r"^Already mutably borrowed$"):
        tracker.update(Reads())
    # Neither call got to change the tracker, and it is usable again afterwards.
    assert tracker.current_drawdown == 0.0
    tracker.update(90)
    assert tracker.current_drawdown == pytest.approx(0.1)


# ---------------------------------------------------------------- scalers

SCALERS = [tm.MinMaxScaler, tm.StandardScaler]


@pytest.mark.parametrize("cls", SCALERS)
@pytest.mark.parametrize(
    "data, message",
    [
        ([], "empty data"),
        ([[]], "empty rows"),
        ([[1, 2], [3]], "row 0 has 2 columns but row 1 has 1 columns"),
        ([[1, 2], []], "row 0 has 2 columns but row 1 has 0 columns"),
        ([[1, 2], [3, 4], [5, 6, 7], [8]], "row 0 has 2 columns but row 2 has 3 columns"),
    ],
)
def test_scalers_refuse_malformed_rows(cls, data, message):
    scaler = cls()
    for method in (scaler.fit, scaler.fit_transform):
        with pytest.raises(ValueError) as info:
            method(data)
        assert str(info.value) == message
    scaler.fit([[1.0]])
    with pytest.raises(ValueError) as info:
        scaler.transform(data)
    assert str(info.value) == message


@pytest.mark.parametrize("cls", SCALERS)
def test_scalers_state_errors_and_refit(cls):
    scaler = cls()
    with pytest.raises(ValueError, match=r"^not fitted: call fit\(\) before transform\(\)$"):
        scaler.transform([[1.0, 2.0]])
    assert scaler.fit([[1, 2], [3, 5]]) is None
    with pytest.raises(ValueError, match=r"^dimension mismatch: expected 2, got 3$"):
        scaler.transform([[1, 2, 3]])
    scaler.fit([[1, 2, 3], [2, 4, 9]])  # refit to another column count
    assert len(scaler.transform([[1, 2, 3]])[0]) == 3
    with pytest.raises(ValueError, match=r"^dimension mismatch: expected 3, got 2$"):
        scaler.transform([[1, 2]])
    # Rows are converted in full before their shape is checked.
    with pytest.raises(TypeError, match=r"^argument 'data': Can't extract `str` to `Vec`$"):
        scaler.fit([[1, 2], [3], "ab"])


def test_min_max_scaler_examples():
    scaler = tm.MinMaxScaler()
    assert scaler.fit_transform([[1, 10], [2, 20], [3, 30]]) == [[0.0, 0.0], [0.5, 0.5],
                                                                  [1.0, 1.0]]
    assert scaler.fit_transform([[7, 1], [7, 2]]) == [[0.5, 0.0], [0.5, 1.0]]
    scaler.fit([[0], [10]])
    assert scaler.transform([[20]]) == [[2.0]]  # no clipping


@pytest.mark.parametrize("cls", SCALERS)
def test_scaler_results_are_ordinary_collectable_lists(cls):
    rows = cls().fit_transform([[float(i), 1.0] for i in range(2000)])
    assert gc.is_tracked(rows) and all(gc.is_tracked(row) for row in rows)
    rows[0].append(rows)  # a cycle through the result is still reclaimed
    held = Probe()
    probe = weakref.ref(held)
    rows[1].append(held)
    del rows, held
    assert probe() is not None  # kept alive by the cycle alone
    gc.collect()
    assert probe() is None


def test_standard_scaler_examples():
    scaler = tm.StandardScaler()
    assert scaler.fit_transform([[1], [2], [3]]) == [[-1.0], [0.0], [1.0]]
    assert scaler.fit_transform([[5], [5]]) == [[0.0], [0.0]]
    assert math.isnan(scaler.fit_transform([[5]])[0][0])


matrices = st.integers(1, 6).flatmap(
    lambda cols: st.lists(st.lists(finite, min_size=cols, max_size=cols), min_size=1,
                          max_size=30))


@FEW
@given(matrices, matrices)
def test_min_max_scaler_matches_sklearn(fit_rows, other_rows):
    fitted = reference("sklearn.preprocessing").MinMaxScaler().fit(np.asarray(fit_rows))
    scaler = tm.MinMaxScaler()
    ours = scaler.fit_transform(fit_rows)
    x = np.asarray(fit_rows)
    constant = (x.max(axis=0) - x.min(axis=0)) < 1e-15
    expected = fitted.transform(x)
    expected[:, constant] = 0.5  # a constant column maps to the middle, not to 0
    for got, want in zip(ours, expected.tolist()):
        same(got, want, rel=1e-9, abs_=1e-9)
    if len(other_rows[0]) == len(fit_rows[0]):
        expected = fitted.transform(np.asarray(other_rows))
        expected[:, constant] = 0.5
        for got, want in zip(scaler.transform(other_rows), expected.tolist()):
            same(got, want, rel=1e-9, abs_=1e-6)


@FEW
@given(matrices)
def test_standard_scaler_uses_sample_deviation(rows):
    x = np.asarray(rows)
    if len(rows) < 2:
        return
    sd = x.std(axis=0, ddof=1)
    sd = np.where(sd < 1e-15, 1.0, sd)
    expected = (x - x.mean(axis=0)) / sd
    for got, want in zip(tm.StandardScaler().fit_transform(rows), expected.tolist()):
        same(got, want, rel=1e-7, abs_=1e-7)


# ---------------------------------------------------------------- surface


@pytest.mark.parametrize(
    "func, signature, summary",
    [
        (tm.py_rsi, "(prices, period)", "Relative Strength Index (Wilder's smoothing)."),
        (tm.py_bollinger_bands, "(prices, window, num_std)",
         "Bollinger Bands \u2014 returns `(upper, middle, lower)`."),
        (tm.py_volatility, "(prices, annual_factor=252.0)",
         "Annualized realized volatility from close prices."),
        (tm.py_sigmoid, "(x)", "Logistic sigmoid function."),
        (tm.py_softmax, "(values)", "Numerically stable softmax."),
        (tm.py_normalize, "(data)", "Min-max normalize a 1-D array to [0, 1]."),
        (tm.py_portfolio_returns, "(weights, asset_returns)",
         "Weighted portfolio return: `sum(weights * asset_returns)`."),
        (tm.py_sharpe_ratio, "(returns, risk_free)",
         "Sharpe ratio: `(mean(returns) - risk_free) / std(returns)`."),
        (tm.py_max_drawdown, "(prices)", "Maximum drawdown from a price series."),
        (tm.py_kelly_fraction, "(win_rate, payoff_ratio)",
         "Kelly criterion optimal fraction.\n\nGiven `win_rate` and `payoff_ratio` (win/loss "
         "ratio *b*), computes:\n`f* = p - (1-p) / b` (full Kelly)."),
        (tm.py_kelly_position, "(capital, price, win_rate, avg_win, avg_loss, fraction)",
         "Kelly criterion position sizing \u2014 returns a dict with position details."),
    ],
)
def test_function_docs(func, signature, summary):
    assert func.__text_signature__ == signature
    assert func.__doc__ == summary
    assert func.__module__ == "tarmelix_ml"


@pytest.mark.parametrize(
    "method, signature, doc",
    [
        (tm.RiskMetrics.compute, "($self, returns, risk_free)",
         "Compute portfolio risk metrics from periodic returns.\n\nReturns a dict with: "
         "`sharpe`, `sortino`, `max_dd`, `annualized_return`,\n`annualized_vol`, `var`, `cvar`, "
         "`calmar`, `skewness`, `kurtosis`."),
        (tm.DrawdownTracker.update, "($self, value)",
         "Update the tracker with a new portfolio value.\n\n"
         "Raises `ValueError` if the drawdown limit is breached."),
        (tm.DrawdownTracker.recovery_needed, "($self)",
         "Recovery percentage needed to get back to the high-water mark."),
        (tm.MinMaxScaler.fit, "($self, data)", "Fit the scaler to 2-D data (list of rows)."),
        (tm.StandardScaler.transform, "($self, data)", "Transform data using the fitted scaler."),
        (tm.StandardScaler.fit_transform, "($self, data)", "Fit and transform in one step."),
    ],
)
def test_method_docs(method, signature, doc):
    assert method.__text_signature__ == signature
    assert method.__doc__ == doc


@pytest.mark.parametrize(
    "cls, signature",
    [(tm.RiskMetrics, "()"), (tm.DrawdownTracker, "(initial_value, limit)"),
     (tm.MinMaxScaler, "()"), (tm.StandardScaler, "()")],
)
def test_class_surface(cls, signature):
    assert cls.__text_signature__ == signature
    assert cls.__doc__ == ""
    assert cls.__module__ == "builtins"


def test_call_shape_messages():
    with pytest.raises(TypeError) as info:
        tm.py_volatility([1, 2, 3], 1.0, 2.0)
    assert str(info.value) == (
        "py_volatility() takes from 1 to 2 positional arguments but 3 were given")
    with pytest.raises(TypeError) as info:
        tm.RiskMetrics().compute([0.1] * 4)
    assert str(info.value) == (
        "RiskMetrics.compute() missing 1 required positional argument: 'risk_free'")
    with pytest.raises(TypeError, match=r"^argument 'period': "):
        tm.py_rsi([1, 2, 3], 1.5)
    with pytest.raises(OverflowError):
        tm.py_rsi([1, 2, 3], -1)


# ---------------------------------------------------------------- leaks


def _tracker_cycle():
    tracker = tm.DrawdownTracker(100, 0.2)
    tracker.update(90)
    try:
        tracker.update(70)
    except ValueError:
        pass
    return tracker.max_drawdown, tracker.current_drawdown, tracker.recovery_needed()


def _scaler_cycle(cls):
    scaler = cls()
    scaler.fit([[1.0, 2.0], [3.0, 5.0]])
    scaler.transform([[2.0, 3.0]])
    scaler.fit_transform([[1.0], [4.0]])
    for bad in ([], [[1, 2], [3]]):
        try:
            scaler.fit(bad)
        except ValueError:
            pass
    try:
        scaler.transform([[1.0, 2.0]])
    except ValueError:
        pass


PRICES = random_walk(3, 64)


@pytest.mark.parametrize(
    "call",
    [
        lambda: tm.py_rsi(PRICES, 14),
        lambda: tm.py_rsi([1.0, 2.0], 5),
        lambda: tm.py_bollinger_bands(PRICES, 20, 2.0),
        lambda: tm.py_bollinger_bands(PRICES, 0, 2.0),
        lambda: tm.py_volatility(PRICES),
        lambda: tm.py_volatility([1.0]),
        lambda: tm.py_sigmoid(0.3),
        lambda: tm.py_softmax([1.0, 2.0, 3.0]),
        lambda: tm.py_normalize(PRICES),
        lambda: tm.py_portfolio_returns([0.5, 0.5], [0.1, 0.2]),
        lambda: tm.py_portfolio_returns([0.5], [0.1, 0.2]),
        lambda: tm.RiskMetrics().compute([0.01, -0.02, 0.015, -0.005], 0.0),
        lambda: tm.RiskMetrics().compute([0.01], 0.0),
        lambda: tm.py_sharpe_ratio([0.01, 0.03], 0.0),
        lambda: tm.py_sharpe_ratio([0.01], 0.0),
        lambda: tm.py_max_drawdown(PRICES),
        lambda: tm.py_kelly_fraction(0.6, 1.0),
        lambda: tm.py_kelly_fraction(1.5, 1.0),
        lambda: tm.py_kelly_position(10000, 50, 0.6, 2, 1, 0.5),
        lambda: tm.py_kelly_position(10000, 50, 0.6, 2, 1, 0),
        lambda: tm.py_rsi("abc", 2),
        _tracker_cycle,
        lambda: _scaler_cycle(tm.MinMaxScaler),
        lambda: _scaler_cycle(tm.StandardScaler),
    ],
)
def test_no_leaks(call):
    assert_no_leak(call)
