"""The Dask integration against serial runs of the module's own calls: in this process, on an
embedded cluster and on a real one (scheduler and workers as separate processes on 127.0.0.1).
Clusters that lose workers are in test_dask_faults.py."""

import itertools
import threading

import numpy as np
import pandas as pd
import pytest

distributed = pytest.importorskip("distributed")
dask_bag = pytest.importorskip("dask.bag")

import tarmelix_ml as tm  # noqa: E402
from dask_cluster import Cluster  # noqa: E402
from tarmelix import array as ta  # noqa: E402
from tarmelix.dask import (IncompleteError, analyze_texts, local_cluster, sma_crossover, sweep_backtests,  # noqa: E402
                           train_agents)

METRICS = ["total_return", "sharpe_ratio", "max_drawdown", "win_rate", "total_trades", "final_value"]


def walk(seed, bars=300):
    rng = np.random.default_rng(seed)
    return (100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, bars)))).tolist()


PRICES = {"AAA": walk(1), "BBB": walk(2, 250), "CCC": walk(3, 40)}
GRID = {"fast": [3, 5, 8], "slow": [10, 20]}
TEXTS = ["Apple beat earnings, revenue $2.5B up 12% on 2024-01-15", "Bitcoin crashes; fud everywhere",
         "", "EUR/USD flat", "Strong rally in $TSLA after Fed pause", "ΣΑΣ δεν"] * 3


@pytest.fixture(scope="module")
def client():
    with local_cluster(2) as cluster, distributed.Client(cluster, set_as_default=False) as c:
        yield c


def serial_sweep(prices, signal_fn, grid, capital=100000.0):
    rows = []
    for symbol, closes in prices.items():
        for point in itertools.product(*grid.values()):
            result = tm.run_backtest(closes, list(signal_fn(closes, **dict(zip(grid, point)))), capital)
            rows.append((symbol, *point, *(getattr(result, m) for m in METRICS)))
    return pd.DataFrame(rows, columns=["symbol", *grid, *METRICS])


def serial_texts(texts):
    analyzer, extractor = tm.FinSentimentAnalyzer(), tm.FinancialNER()
    return pd.DataFrame([{"text": t, **analyzer.analyze(t), "entities": extractor.extract(t)} for t in texts])


def test_sma_crossover_matches_its_definition():
    closes = [1.0, 2.0, 3.0, 2.0, 1.0, 1.0, 1.0, float("nan"), 2.0, 3.0]
    fast, slow = np.array(tm.py_sma(closes, 2)), np.array(tm.py_sma(closes, 3))
    expected = [0.0 if not (f > s or f < s) else (1.0 if f > s else -1.0) for f, s in zip(fast, slow)]
    assert sma_crossover(closes, 2, 3).tolist() == expected
    assert expected[:3] == [0.0, 0.0, 1.0] and expected[-3:] == [0.0, 0.0, 0.0]
    # A symbol listed later (NaN closes first) gets the signals it would get alone.
    late = sma_crossover([float("nan")] * 4 + closes, 2, 3)
    assert late.tolist() == [0.0] * 4 + expected


def test_sweep_equals_serial_backtests_bit_for_bit(client):
    table = sweep_backtests(PRICES, sma_crossover, GRID, initial_capital=50000.0, client=client)
    expected = serial_sweep(PRICES, sma_crossover, GRID, 50000.0)
    assert list(table.columns) == ["symbol", "fast", "slow", *METRICS]
    pd.testing.assert_frame_equal(table, expected, check_exact=True)


def test_sweep_with_a_custom_signal_function(client):
    def momentum(closes, lookback, threshold=0.0):
        closes = np.asarray(closes)
        change = np.zeros_like(closes)
        change[lookback:] = closes[lookback:] / closes[:-lookback] - 1.0
        return np.where(change > threshold, 1.0, np.where(change < -threshold, -1.0, 0.0))

    grid = {"threshold": np.array([0.0, 0.01]), "lookback": range(1, 6)}  # any iterable of values
    table = sweep_backtests(PRICES, momentum, grid, client=client)
    pd.testing.assert_frame_equal(table, serial_sweep(PRICES, momentum, grid), check_exact=True)


def test_sma_crossover_in_a_signal_function_of_a_sweep_reads_the_series_it_is_given():
    # The sweep shares SMAs between the points of sma_crossover itself; a signal function that
    # calls sma_crossover on other series must get those series' averages.
    def both_trends(closes, fast, slow):
        closes = np.asarray(closes)
        return sma_crossover(closes, fast, slow) * sma_crossover(np.maximum.accumulate(closes)[::-1], fast, slow)

    grid = {"slow": [10, 20], "fast": [3, 5, 3]}  # any order, repeated windows
    pd.testing.assert_frame_equal(sweep_backtests(PRICES, both_trends, grid),
                                  serial_sweep(PRICES, both_trends, grid), check_exact=True)
    pd.testing.assert_frame_equal(sweep_backtests(PRICES, sma_crossover, grid),
                                  serial_sweep(PRICES, sma_crossover, grid), check_exact=True)


def test_sweep_passes_costs_and_calendar_through(client):
    settings = dict(commission_per_unit=0.0, commission_rate=0.002, periods_per_year=252 * 24, lag=1)
    table = sweep_backtests(PRICES, sma_crossover, GRID, client=client, **settings)
    for symbol, closes in PRICES.items():
        points = list(itertools.product(*GRID.values()))
        signals = np.column_stack([sma_crossover(closes, *point) for point in points])
        expected = ta.backtest(closes, signals, **settings).to_frame()
        rows = table[table["symbol"] == symbol].reset_index(drop=True)
        pd.testing.assert_frame_equal(rows[METRICS], expected, check_exact=True)
    assert not table[METRICS].equals(sweep_backtests(PRICES, sma_crossover, GRID, client=client)[METRICS])


@pytest.mark.parametrize("call, error, message", [
    (lambda: sweep_backtests(PRICES, sma_crossover, GRID, comission_rate=0.1), TypeError,
     "unexpected keyword arguments: comission_rate"),
    (lambda: sweep_backtests(PRICES, sma_crossover, GRID, spread_bps=-1.0), ValueError,
     "spread_bps must be a finite number >= 0"),
    (lambda: sweep_backtests(PRICES, sma_crossover, {}), ValueError, "grid must be a non-empty"),
    (lambda: sweep_backtests(PRICES, sma_crossover, {"fast": [2], "slwo": [5]}), ValueError,
     "unknown grid key 'slwo'"),
    (lambda: sweep_backtests(PRICES, sma_crossover, {"fast": [], "slow": [5]}), ValueError,
     r"grid\['fast'\] must be a non-empty"),
    (lambda: sweep_backtests(PRICES, lambda closes, k: [1.0] * k, {"k": [3]}), ValueError,
     "signal_fn returned 3 signals for 300 prices of 'AAA'"),
    (lambda: sweep_backtests({}, sma_crossover, GRID), ValueError,
     "prices must be one series of closes or a non-empty mapping"),
    (lambda: sweep_backtests({"X": []}, sma_crossover, GRID), ValueError,
     r"prices\['X'\] must be a non-empty 1-D sequence of floats"),
    (lambda: sweep_backtests([[1.0, 2.0], [3.0]], sma_crossover, GRID), ValueError,
     "prices must be a non-empty 1-D sequence of floats"),
    (lambda: train_agents(np.ones((50, 2)), {"epsilon": [0.1]}, episodes=1), ValueError,
     "prices must be a non-empty 1-D sequence of floats"),
    (lambda: train_agents({"A": "abc"}, {"epsilon": [0.1]}, episodes=1), ValueError,
     r"prices\['A'\] must be a non-empty 1-D sequence of floats"),
    (lambda: analyze_texts(["ok"], timeout=0), ValueError, "timeout must be a finite number of seconds > 0, got 0"),
    (lambda: sweep_backtests(PRICES, sma_crossover, GRID, timeout=float("inf")), ValueError,
     "timeout must be a finite number of seconds > 0, got inf"),
    (lambda: train_agents(PRICES["AAA"], {"epsilon": [0.1]}, episodes=1, timeout=float("nan")), ValueError,
     "timeout must be a finite number of seconds > 0, got nan"),
    (lambda: analyze_texts(["ok", 5]), TypeError, r"texts\[1\] must be str, got int"),
    (lambda: analyze_texts("one text"), TypeError, "texts must be a sequence of str"),
    (lambda: train_agents(PRICES["AAA"], {"gamma": [0.9]}, episodes=1), ValueError, "unknown grid key 'gamma'"),
    (lambda: train_agents(PRICES["AAA"], {"epsilon": [0.1]}, episodes=0), ValueError,
     "episodes must be a positive int"),
    (lambda: sweep_backtests(PRICES, sma_crossover, GRID, client=42), TypeError, "client must be"),
])
def test_bad_input_is_refused_before_anything_is_submitted(call, error, message, monkeypatch):
    # No cluster may start: a refused call must fail before reaching one.
    import tarmelix._dask_runner as runner

    monkeypatch.setattr(runner, "client_for", None)
    with pytest.raises(error, match=message):
        call()


def test_analyze_texts_equals_serial_analysis(client):
    table = analyze_texts(pd.Series(TEXTS), client=client, partition_size=4)  # any iterable of str
    assert list(table.columns) == ["text", "positive", "negative", "neutral", "compound", "confidence",
                                   "label", "entities"]
    pd.testing.assert_frame_equal(table, serial_texts(TEXTS), check_exact=True)


def test_analyze_texts_of_a_bag_gives_a_dask_dataframe(client):
    bag = dask_bag.from_sequence(TEXTS, npartitions=3)
    frame = analyze_texts(bag)
    computed = frame.compute().reset_index(drop=True)
    pd.testing.assert_frame_equal(computed, serial_texts(TEXTS), check_exact=True, check_dtype=False)


def test_train_agents_runs_every_point_run_and_episode(client):
    # Agents draw from an unseedable generator and never explore less than epsilon 0.01, so no
    # two runs are comparable bit for bit; each row must still be a consistent episode.
    prices, cash = PRICES["BBB"], 5000.0
    grid = {"epsilon": [1.0, 0.2], "learning_rate": [0.1, 0.5], "discount_factor": [0.9]}
    table = train_agents(prices, grid, episodes=3, runs=2, initial_cash=cash, client=client)
    assert list(table.columns) == ["epsilon", "learning_rate", "discount_factor", "run", "episode",
                                   "total_reward", "final_value"]
    expected_keys = [(e, lr, 0.9, run, episode) for e, lr in itertools.product([1.0, 0.2], [0.1, 0.5])
                     for run in range(2) for episode in range(3)]
    assert list(table.iloc[:, :5].itertuples(index=False, name=None)) == expected_keys
    # The reward is the step's change in portfolio value, so an episode's rewards add up to it.
    assert np.allclose(table["final_value"], cash + table["total_reward"], rtol=1e-9, atol=1e-6)


def test_a_real_cluster_by_its_address(tmp_path):
    with Cluster(2, cwd=tmp_path) as cluster:
        cluster.wait_for_workers(2)
        table = sweep_backtests(PRICES, sma_crossover, GRID, client=cluster.address)
        pd.testing.assert_frame_equal(table, serial_sweep(PRICES, sma_crossover, GRID), check_exact=True)
        pd.testing.assert_frame_equal(analyze_texts(TEXTS, client=cluster.address), serial_texts(TEXTS),
                                      check_exact=True)


def test_without_a_client_everything_runs_in_this_process(monkeypatch, capsys):
    import tarmelix._dask_runner as runner

    def no_cluster(*args, **kwargs):
        raise AssertionError("no cluster may start")

    monkeypatch.setattr(runner, "local_cluster", no_cluster)
    monkeypatch.setattr(distributed, "Client", no_cluster)
    assert distributed.client._get_global_client() is None
    table = sweep_backtests(PRICES, sma_crossover, GRID, progress=True)
    pd.testing.assert_frame_equal(table, serial_sweep(PRICES, sma_crossover, GRID), check_exact=True)
    assert capsys.readouterr().err.endswith("sweep_backtests: 3/3 tasks\n")
    pd.testing.assert_frame_equal(analyze_texts(TEXTS, partition_size=4), serial_texts(TEXTS), check_exact=True)
    runs = train_agents(PRICES["CCC"], {"epsilon": [0.5]}, episodes=2, runs=2)
    assert runs[["run", "episode"]].values.tolist() == [[0, 0], [0, 1], [1, 0], [1, 1]]


def test_one_series_or_a_mapping_of_them():
    one = sweep_backtests(PRICES["AAA"], sma_crossover, GRID)
    assert list(one.columns) == ["fast", "slow", *METRICS]
    mapped = sweep_backtests({"AAA": PRICES["AAA"]}, sma_crossover, GRID)
    pd.testing.assert_frame_equal(one, mapped.drop(columns="symbol"), check_exact=True)
    runs = train_agents({"AAA": PRICES["AAA"], "CCC": PRICES["CCC"]}, {"epsilon": [0.5]}, episodes=1)
    assert list(runs.columns) == ["symbol", "epsilon", "run", "episode", "total_reward", "final_value"]
    assert runs["symbol"].tolist() == ["AAA", "CCC"]


def test_an_embedded_cluster_when_asked():
    table = sweep_backtests({"AAA": PRICES["AAA"]}, sma_crossover, {"fast": [3], "slow": [10]}, client="local")
    pd.testing.assert_frame_equal(table, serial_sweep({"AAA": PRICES["AAA"]}, sma_crossover,
                                                      {"fast": [3], "slow": [10]}), check_exact=True)
    assert distributed.client._get_global_client() is None  # the embedded cluster is gone again


def test_a_signal_function_the_cluster_cannot_receive_is_refused_as_it_is(client):
    # Not a lost cluster: the function cannot be sent, and the caller sees why.
    lock = threading.Lock()

    def guarded_crossover(closes, fast, slow):
        with lock:
            return sma_crossover(closes, fast, slow)

    with pytest.raises(TypeError, match="Could not serialize") as refused:
        sweep_backtests(PRICES, guarded_crossover, GRID, client=client, timeout=30)
    assert not isinstance(refused.value, IncompleteError)


def test_closes_follow_the_number_rule():
    with pytest.raises(TypeError, match="closes must hold numbers, got an array of dtype <U1"):
        sma_crossover(["1", "2", "3", "4"], 1, 2)
