"""The Dask functions on clusters that fail: a worker killed in the middle of a call changes
nothing in its result; a stopped worker, the loss of the last one, and a scheduler gone before
or during the call end the call within its timeout, with the finished rows kept. And across
hosts: scheduler, workers and client each in a network namespace of its own on a private
bridge."""

import os
import pickle
import signal
import time
from concurrent.futures import CancelledError
from typing import Any, NamedTuple

import numpy as np
import pandas as pd
import pytest

distributed = pytest.importorskip("distributed")

from dask_cluster import (START_SECONDS, Cluster, namespaces_available, private_hosts, when_busy,  # noqa: E402
                          when_results_held)
from tarmelix.dask import IncompleteError, analyze_texts, sma_crossover, sweep_backtests, train_agents  # noqa: E402


def walk(seed, bars):
    rng = np.random.default_rng(seed)
    return (100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, bars)))).tolist()


PRICES = {"AAA": walk(1, 400), "BBB": walk(2, 300), "CCC": walk(3, 250)}
GRID = {"fast": [3, 5, 8, 13], "slow": [20, 30, 40, 50, 60]}
TEXTS = ["Apple beat earnings, revenue $2.5B up 12% on 2024-01-15", "Bitcoin crashes; fud everywhere",
         "EUR/USD flat", "Strong rally in $TSLA after Fed pause", "Tesla misses; shares plunge 8%"] * 2000


def slow_crossover(delay):
    """sma_crossover taking `delay` seconds a point, so a sweep lasts long enough to be hit."""
    def crossover(closes, fast, slow):
        time.sleep(delay)
        return sma_crossover(closes, fast, slow)

    return crossover


def stalled_on(bars):
    """sma_crossover, stalling for longer than a test lasts on a series of `bars` closes: that
    symbol's tasks are still running when the scheduler goes."""
    def crossover(closes, fast, slow):
        if len(closes) == bars:
            time.sleep(120)
        return sma_crossover(closes, fast, slow)

    return crossover


class Stopped(NamedTuple):
    """What an IncompleteError told, and how long the call took to raise it."""
    message: str
    partial: pd.DataFrame
    finished: int
    total: int
    cause: Any  # the type of the chained cause
    elapsed: float


def stopped_call(call) -> Stopped:
    start = time.monotonic()
    try:
        call()
    except IncompleteError as error:
        return Stopped(str(error), error.partial, error.finished, error.total, type(error.__cause__),
                       time.monotonic() - start)
    raise AssertionError("the call did not stop")


def assert_rows_of(partial, complete, keys):
    """`partial` has `complete`'s columns and some of its rows, each equal to the one with its keys."""
    assert list(partial.columns) == list(complete.columns) and len(partial) < len(complete)
    rows = complete.merge(partial[keys], on=keys)
    pd.testing.assert_frame_equal(partial, rows, check_exact=True, check_dtype=False)  # an empty one is untyped


@pytest.fixture
def cluster(tmp_path):
    with Cluster(2, cwd=tmp_path) as running:
        running.wait_for_workers(2)
        yield running


def kill_first_worker_when_busy(cluster):
    return when_busy(cluster.address, cluster.workers[0].pid, lambda: cluster.signal_worker(0, signal.SIGKILL))


def test_a_worker_killed_mid_sweep_changes_nothing(cluster):
    watcher = kill_first_worker_when_busy(cluster)
    table = sweep_backtests(PRICES, slow_crossover(0.03), GRID, client=cluster.address, timeout=60)
    watcher.join(timeout=60)
    assert cluster.workers[0].poll() is not None  # it was killed during the call
    pd.testing.assert_frame_equal(table, sweep_backtests(PRICES, sma_crossover, GRID), check_exact=True)


def test_a_worker_killed_mid_analysis_changes_nothing(cluster):
    watcher = kill_first_worker_when_busy(cluster)
    table = analyze_texts(TEXTS, client=cluster.address, partition_size=500, timeout=60)
    watcher.join(timeout=60)
    assert cluster.workers[0].poll() is not None
    pd.testing.assert_frame_equal(table, analyze_texts(TEXTS), check_exact=True)


def test_a_worker_killed_while_a_bag_of_texts_is_computed_changes_nothing(cluster):
    import dask.bag

    frame = analyze_texts(dask.bag.from_sequence(TEXTS, npartitions=20))
    watcher = kill_first_worker_when_busy(cluster)
    with distributed.Client(cluster.address, timeout=60) as client:
        table = client.compute(frame).result(timeout=120).reset_index(drop=True)
    watcher.join(timeout=60)
    assert cluster.workers[0].poll() is not None
    pd.testing.assert_frame_equal(table, analyze_texts(TEXTS), check_exact=True, check_dtype=False)


def test_a_worker_killed_mid_training_loses_no_run(cluster):
    grid = {"epsilon": [1.0, 0.3], "learning_rate": [0.1, 0.5]}
    prices = {"AAA": walk(4, 1500), "BBB": walk(5, 1200)}
    watcher = kill_first_worker_when_busy(cluster)
    table = train_agents(prices, grid, episodes=4, runs=2, client=cluster.address, timeout=60)
    watcher.join(timeout=60)
    assert cluster.workers[0].poll() is not None
    # Agents explore with unseedable randomness: every row is there and each is a whole episode.
    expected = train_agents(prices, grid, episodes=4, runs=2)
    key_columns = ["symbol", "epsilon", "learning_rate", "run", "episode"]
    pd.testing.assert_frame_equal(table[key_columns], expected[key_columns])
    assert np.allclose(table["final_value"], 10000.0 + table["total_reward"], rtol=1e-9, atol=1e-6)


def test_a_stopped_worker_and_the_last_one_killed_end_the_call_in_time(cluster):
    def stop_one_kill_the_other():
        cluster.signal_worker(0, signal.SIGSTOP)
        cluster.signal_worker(1, signal.SIGKILL)

    watcher = when_busy(cluster.address, cluster.workers[0].pid, stop_one_kill_the_other)
    start = time.monotonic()
    with pytest.raises(IncompleteError) as stopped:
        sweep_backtests(PRICES, slow_crossover(0.03), GRID, client=cluster.address, timeout=3)
    elapsed = time.monotonic() - start
    watcher.join(timeout=60)
    assert elapsed < 3 + 20
    error = stopped.value
    assert str(error).startswith("sweep_backtests stopped: no task finished in the last 3 s")
    assert f"{error.finished} of {error.total} tasks had finished" in str(error)
    # The rows that did finish are kept, equal to the same rows of a run without faults.
    assert_rows_of(error.partial, sweep_backtests(PRICES, sma_crossover, GRID), ["symbol", "fast", "slow"])


# Each function's call on a cluster, by its name: (client, timeout) -> table.
CALLS = {
    "sweep_backtests": lambda client, timeout: sweep_backtests(PRICES, sma_crossover, GRID, client=client,
                                                               timeout=timeout),
    "analyze_texts": lambda client, timeout: analyze_texts(TEXTS[:100], client=client, partition_size=10,
                                                           timeout=timeout),
    "train_agents": lambda client, timeout: train_agents(PRICES, {"epsilon": [1.0, 0.3]}, episodes=1, client=client,
                                                         timeout=timeout),
}


@pytest.mark.parametrize("what, by_client, reason", [
    ("sweep_backtests", False, "could not connect to the scheduler: OSError('Timed out trying to connect"),
    ("analyze_texts", False, "could not connect to the scheduler: "),
    ("train_agents", False, "could not connect to the scheduler: "),
    # A client of the caller's own, still trying to reconnect to its scheduler.
    ("sweep_backtests", True, "lost the cluster: "),
], ids=["sweep", "texts", "training", "sweep-on-its-own-client"])
def test_a_scheduler_gone_before_the_call_ends_it_in_time(tmp_path, what, by_client, reason):
    timeout = 5
    with Cluster(0, cwd=tmp_path) as cluster:
        own = distributed.Client(cluster.address, timeout=START_SECONDS, set_as_default=False)  # the scheduler is up
        try:
            cluster.scheduler.kill()
            cluster.scheduler.wait(timeout=30)
            stopped = stopped_call(lambda: CALLS[what](own if by_client else cluster.address, timeout))
        finally:
            own.close(timeout=30)
    assert stopped.elapsed < timeout + 15
    assert stopped.message.startswith(f"{what} stopped: {reason}")
    assert stopped.cause.__name__ in stopped.message
    assert stopped.finished == 0 and stopped.total > 0
    assert stopped.partial.empty and list(stopped.partial.columns) == list(CALLS[what](None, 60).columns)


@pytest.mark.parametrize("signum, reason, detail", [
    (signal.SIGKILL, "lost the cluster: ", "scheduler-connection-lost"),
    (signal.SIGSTOP, "no task finished in the last 10 s", "the scheduler did not answer"),
], ids=["killed", "stopped"])
def test_a_scheduler_lost_mid_sweep_ends_it_in_time_with_the_finished_rows(cluster, signum, reason, detail):
    watcher = when_results_held(cluster.address, lambda: os.kill(cluster.scheduler.pid, signum))
    stopped = stopped_call(lambda: sweep_backtests(PRICES, stalled_on(len(PRICES["CCC"])), GRID,
                                                   client=cluster.address, timeout=10))
    watcher.join(timeout=60)
    assert stopped.elapsed < 10 + 15
    assert stopped.message.startswith(f"sweep_backtests stopped: {reason}") and detail in stopped.message
    assert signum != signal.SIGKILL or issubclass(stopped.cause, CancelledError)
    assert f"{stopped.finished} of {stopped.total} tasks had finished" in stopped.message
    assert stopped.finished >= 1
    assert_rows_of(stopped.partial, sweep_backtests(PRICES, sma_crossover, GRID), ["symbol", "fast", "slow"])


ACROSS_HOSTS_CLIENT = """
import os, pickle, signal, sys
sys.path.insert(0, {tests!r})
from dask_cluster import when_busy
from tarmelix.dask import analyze_texts, sma_crossover, sweep_backtests
from test_dask_faults import GRID, PRICES, TEXTS, slow_crossover

watcher = when_busy({address!r}, {victim}, lambda: os.kill({victim}, signal.SIGKILL))
sweep = sweep_backtests(PRICES, slow_crossover(0.03), GRID, client={address!r}, timeout=60)
watcher.join(timeout=60)
texts = analyze_texts(TEXTS, client={address!r}, partition_size=500, timeout=60)
with open({out!r}, "wb") as out:
    pickle.dump((sweep, texts), out)
"""


def run_client_across_hosts(tmp_path, client_code, victim_of):
    """Runs `client_code` on a host of its own, beside a scheduler and two workers on hosts of
    their own; the client kills `victim_of(cluster)`, which must be gone after. Returns what the
    client pickled."""
    out = tmp_path / "results.pickle"
    with private_hosts(4) as hosts, Cluster(2, hosts, cwd=tmp_path) as cluster:
        cluster.wait_for_workers(2)
        victim = victim_of(cluster)
        code = client_code.format(tests=os.path.dirname(__file__), address=cluster.address, victim=victim.pid,
                                  out=str(out))
        done = cluster.run_on(3, code, timeout=300)
        assert done.returncode == 0, done.stderr
        assert victim.poll() is not None
    with open(out, "rb") as results:
        return pickle.load(results)


@pytest.mark.skipif(namespaces_available() is not None, reason=f"{namespaces_available()}")
def test_across_hosts_with_a_worker_lost(tmp_path):
    sweep, texts = run_client_across_hosts(tmp_path, ACROSS_HOSTS_CLIENT, lambda cluster: cluster.workers[0])
    pd.testing.assert_frame_equal(sweep, sweep_backtests(PRICES, sma_crossover, GRID), check_exact=True)
    pd.testing.assert_frame_equal(texts, analyze_texts(TEXTS), check_exact=True)


SCHEDULER_LOST_ACROSS_HOSTS_CLIENT = """
import os, pickle, signal, sys
sys.path.insert(0, {tests!r})
from dask_cluster import when_results_held
from tarmelix.dask import sma_crossover, sweep_backtests
from test_dask_faults import GRID, PRICES, stalled_on, stopped_call

watcher = when_results_held({address!r}, lambda: os.kill({victim}, signal.SIGKILL))
lost = stopped_call(lambda: sweep_backtests(PRICES, stalled_on(len(PRICES["CCC"])), GRID, client={address!r},
                                            timeout=10))
watcher.join(timeout=60)
gone = stopped_call(lambda: sweep_backtests(PRICES, sma_crossover, GRID, client={address!r}, timeout=10))
with open({out!r}, "wb") as out:
    pickle.dump((lost, gone), out)
"""


@pytest.mark.skipif(namespaces_available() is not None, reason=f"{namespaces_available()}")
def test_across_hosts_with_the_scheduler_lost_mid_sweep_and_then_gone(tmp_path):
    lost, gone = run_client_across_hosts(tmp_path, SCHEDULER_LOST_ACROSS_HOSTS_CLIENT,
                                         lambda cluster: cluster.scheduler)
    assert lost.elapsed < 10 + 15 and gone.elapsed < 10 + 15
    assert lost.message.startswith("sweep_backtests stopped: lost the cluster: ")
    assert issubclass(lost.cause, CancelledError) and lost.finished >= 1
    assert_rows_of(lost.partial, sweep_backtests(PRICES, sma_crossover, GRID), ["symbol", "fast", "slow"])
    assert gone.message.startswith("sweep_backtests stopped: could not connect to the scheduler: ")
    assert issubclass(gone.cause, OSError) and gone.finished == 0 and gone.partial.empty
