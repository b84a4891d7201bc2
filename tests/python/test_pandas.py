"""The .tm accessor: tarmelix.array's numbers with pandas' index, names and alignment."""

import warnings

import numpy as np
import pandas as pd
import pytest

import tarmelix_ml as tm
import tarmelix.pandas  # noqa: F401  (registers the accessor)
from tarmelix import array as ta

INDEX = pd.date_range("2024-01-01", periods=60, freq="B", name="date")


@pytest.fixture
def closes():
    rng = np.random.default_rng(5)
    frame = pd.DataFrame(
        100 * np.exp(np.cumsum(rng.normal(0, 0.01, size=(60, 3)), axis=0)),
        index=INDEX,
        columns=["AAA", "BBB", "CCC"],
    )
    frame.iloc[:10, 1] = np.nan  # listed later
    return frame


SERIES_CALLS = [
    ("sma", (5,)), ("ema", (5,)), ("wma", (5,)), ("rolling_mean", (5,)), ("rolling_std", (5,)),
    ("rsi", (14,)), ("normalize", ()), ("softmax", ()),
]


@pytest.mark.parametrize("name, args", SERIES_CALLS)
def test_series_keep_index_name_and_the_array_numbers(closes, name, args):
    close = closes["BBB"]
    result = getattr(close.tm, name)(*args)
    assert result.index.equals(close.index) and result.name == "BBB"
    np.testing.assert_array_equal(result.to_numpy(), getattr(ta, name)(close.to_numpy(), *args))
    frame = getattr(closes.tm, name)(*args)
    assert frame.index.equals(closes.index) and list(frame.columns) == list(closes.columns)
    for label in closes:
        np.testing.assert_array_equal(frame[label].to_numpy(), getattr(closes[label].tm, name)(*args).to_numpy())


def test_returns_are_aligned_to_the_index_and_assignable(closes):
    close = closes["AAA"]
    aligned = close.tm.log_returns()
    assert np.isnan(aligned.iloc[0])
    np.testing.assert_array_equal(aligned.iloc[1:].to_numpy(), tm.py_log_returns(close.to_numpy()))
    # pandas divides first ((b / a) - 1), so the last bits may differ from (b - a) / a.
    np.testing.assert_allclose(close.tm.returns().to_numpy(), close.pct_change().to_numpy(), rtol=1e-12)
    frame = closes.assign(ret=close.tm.returns())
    assert frame["ret"].index.equals(closes.index)
    assert closes.tm.returns().shape == closes.shape
    assert pd.Series([5.0]).tm.returns().isna().all()  # one price: no return, no error


def test_bands_and_figures(closes):
    upper, middle, lower = closes.tm.bollinger_bands(20, 2.0)
    assert all(b.shape == closes.shape for b in (upper, middle, lower))
    returns = closes.tm.returns()
    sharpe = returns.tm.sharpe_ratio(0.0)
    assert list(sharpe.index) == list(closes.columns)
    assert sharpe["AAA"] == tm.py_sharpe_ratio(returns["AAA"].dropna().tolist(), 0.0)
    assert closes["AAA"].tm.max_drawdown() == tm.py_max_drawdown(closes["AAA"].tolist())
    table = returns.tm.risk_metrics(0.0)
    assert list(table.index) == list(ta.RISK_METRICS) and list(table.columns) == list(closes.columns)
    assert table["AAA"].tolist() == list(tm.RiskMetrics().compute(returns["AAA"].dropna().tolist(), 0.0).values())
    one = returns["AAA"].tm.risk_metrics(0.0)
    assert one.name == "AAA" and one.tolist() == table["AAA"].tolist()


def test_missing_values_of_any_kind_read_as_nan():
    nullable = pd.Series([None, 1.0, 2.0, 3.0], dtype="Float64")
    assert nullable.tm.sma(2).tolist()[2:] == [1.5, 2.5]
    ints = pd.Series([1, 2, 3, 4], dtype="Int64")
    assert ints.tm.sma(2).tolist()[1:] == [1.5, 2.5, 3.5]
    floats = pd.DataFrame({"a": [np.nan, 1.0, 2.0, np.nan, 4.0, 5.0], "b": [1.0, np.nan, 3.0, 4.0, 5.0, np.nan]})
    objects = pd.DataFrame({"a": [None, 1, np.float32(2.0), pd.NA, 4, 5.0],
                            "b": pd.Series([1, np.nan, np.int8(3), 4.0, 5, None], dtype=object)}, dtype=object)
    pd.testing.assert_frame_equal(objects.tm.rolling_mean(2), floats.tm.rolling_mean(2))
    pd.testing.assert_series_equal(objects["a"].tm.ema(2), floats["a"].tm.ema(2))
    pd.testing.assert_series_equal(objects.tm.max_drawdown(), floats.tm.max_drawdown())


@pytest.mark.parametrize("values, found", [
    # pandas 3 holds text as its str dtype; older pandas as objects, which are looked into
    (["tech"] * 60, r"\((dtype str|an object array holding str)\)"),
    (pd.Categorical(["tech"] * 60), r"\(dtype category\)"),
    ([True, False] * 30, r"\(dtype bool\)"),
    (pd.array([True, None] * 30, dtype="boolean"), r"\(dtype boolean\)"),
    (np.arange(60) + 1j, r"\(dtype complex128\)"),
    (pd.date_range("2024-01-01", periods=60), r"\(dtype datetime64\[.s\]\)"),
    (pd.Series([1.0, "2.5"] * 30, dtype=object).to_numpy(), r"\(an object array holding str\)"),
    (pd.Series([1.0, True] * 30, dtype=object).to_numpy(), r"\(an object array holding bool\)"),
    (pd.Series([1.0, 2j] * 30, dtype=object).to_numpy(), r"\(an object array holding complex\)"),
])
def test_a_non_numeric_column_is_refused_by_name(closes, values, found):
    mixed = closes.assign(sector=values)
    for refused in (lambda: mixed.tm.sma(5), lambda: mixed["sector"].tm.sma(5), lambda: mixed.tm.sharpe_ratio()):
        with pytest.raises(TypeError, match=f"^column 'sector' is not numeric {found}$"):
            refused()


@pytest.mark.parametrize("call", [lambda f: f.tm.rsi(5), lambda f: f.tm.volatility()], ids=["series", "figure"])
def test_a_column_warning_points_at_the_callers_line(call):
    frame = pd.DataFrame({"full": np.linspace(100.0, 110.0, 20), "late": [np.nan] * 19 + [1.0]})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        call(frame)
    assert [(w.category, w.filename) for w in caught] == [(RuntimeWarning, __file__)]
