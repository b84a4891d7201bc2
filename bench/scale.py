"""A parameter sweep of SMA-crossover backtests: one process, a Dask cluster, backtesting.py.

The same sweep (20 symbols x 4,000 bars x 500 grid points = 10,000 backtests) run
  (a) as a plain serial loop of py_sma + run_backtest calls in one process,
  (b) through tarmelix.dask.sweep_backtests in this process (no client: one array backtest per
      symbol on every core) and on an embedded cluster of 1 and of 2 workers,
  (c) with backtesting.py's Backtest.optimize over the same grid (its own multiprocessing),
      on one symbol and a slice of the grid, compared per backtest.
On a 2-core machine the scheduler and the client share the cores with the workers.

Run: python bench/scale.py
"""

import itertools
import os
import time
import warnings

import numpy as np
import pandas as pd
from distributed import Client

import tarmelix_ml as tm
from tarmelix.dask import local_cluster, sma_crossover, sweep_backtests

SYMBOLS, BARS = 20, 4_000
GRID = {"fast": list(range(5, 55, 5)), "slow": list(range(60, 310, 5))}  # 10 x 50 = 500 points
PEER_POINTS = 40  # backtesting.py is timed on this many grid points of one symbol
RUNS = 3
CAPITAL = 100_000.0


def universe():
    prices = {}
    for i in range(SYMBOLS):
        rng = np.random.default_rng(100 + i)
        prices[f"S{i:02d}"] = (100.0 * np.exp(np.cumsum(rng.normal(0.0002, 0.012, BARS)))).tolist()
    return prices


def serial_loop(prices):
    """What a user writes today: every point recomputes both SMAs (sma_crossover called outside
    a sweep task shares nothing between calls) and runs one backtest."""
    results = []
    for closes in prices.values():
        for fast, slow in itertools.product(*GRID.values()):
            signals = sma_crossover(closes, fast, slow)
            results.append(tm.run_backtest(closes, signals, CAPITAL).final_value)
    return results


def best(call):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def on_cluster(prices, workers):
    start = time.perf_counter()
    with local_cluster(workers) as cluster, Client(cluster, set_as_default=False) as client:
        client.wait_for_workers(workers)
        started = time.perf_counter() - start
        sweep_backtests(prices, sma_crossover, GRID, client=client)  # warm-up: imports, first tasks
        elapsed = best(lambda: sweep_backtests(prices, sma_crossover, GRID, client=client))
        stop_from = time.perf_counter()
    return elapsed, started + (time.perf_counter() - stop_from)


def rolling_mean(values, n):
    return pd.Series(values).rolling(n).mean()


def sma_cross_strategy():
    """backtesting.py's own SMA-crossover example; module level, so its processes can pickle it."""
    global SmaCross
    from backtesting import Strategy
    from backtesting.lib import crossover

    class SmaCross(Strategy):
        fast = 10
        slow = 60

        def init(self):
            self.sma_fast = self.I(rolling_mean, self.data.Close, self.fast)
            self.sma_slow = self.I(rolling_mean, self.data.Close, self.slow)

        def next(self):
            if crossover(self.sma_fast, self.sma_slow):
                self.buy()
            elif crossover(self.sma_slow, self.sma_fast) and self.position:
                self.position.close()

    SmaCross.__qualname__ = "SmaCross"
    return SmaCross


def backtesting_py(closes):
    os.environ["TQDM_DISABLE"] = "1"  # its progress bars would flood the report
    from backtesting import Backtest

    index = pd.date_range("2000-01-03", periods=len(closes), freq="B")
    data = pd.DataFrame({"Open": closes, "High": closes, "Low": closes, "Close": closes,
                         "Volume": 1.0}, index=index)
    points = list(itertools.product(*GRID.values()))[:PEER_POINTS]
    fasts = sorted({f for f, _ in points})
    slows = sorted({s for _, s in points})
    count = len(fasts) * len(slows)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        bt = Backtest(data, sma_cross_strategy(), cash=CAPITAL, commission=0.001)
        start = time.perf_counter()
        bt.optimize(fast=fasts, slow=slows, maximize="Sharpe Ratio")
        elapsed = time.perf_counter() - start
    return elapsed / count


def main():
    prices = universe()
    backtests = SYMBOLS * len(GRID["fast"]) * len(GRID["slow"])
    serial_loop({k: prices[k] for k in list(prices)[:1]})  # warm-up
    serial = best(lambda: serial_loop(prices))
    sweep_backtests(prices, sma_crossover, GRID)  # warm-up
    here = best(lambda: sweep_backtests(prices, sma_crossover, GRID))
    one, fixed_one = on_cluster(prices, 1)
    two, fixed_two = on_cluster(prices, 2)
    try:
        peer = backtesting_py(prices["S00"])
    except ImportError as missing:
        print(f"backtesting.py not available ({missing}); skipped")
        peer = None

    print(f"{backtests:,} SMA-crossover backtests ({SYMBOLS} symbols x {BARS:,} bars x "
          f"{backtests // SYMBOLS} points), best of {RUNS}")
    print(f"{'contender':<34} {'seconds':>9} {'backtests/s':>12}")
    rows = [("serial loop (py_sma + run_backtest)", serial), ("sweep_backtests, in this process", here),
            ("sweep_backtests, 1 worker", one),
            ("sweep_backtests, 2 workers", two)]
    if peer is not None:
        rows.append((f"backtesting.py optimize ({PEER_POINTS} pts, scaled)", peer * backtests))
    for name, seconds in rows:
        print(f"{name:<34} {seconds:>9.2f} {backtests / seconds:>12,.0f}")
    print(f"embedded cluster start + stop: {fixed_one:.2f} s (1 worker), {fixed_two:.2f} s (2 workers)")

    summary = [
        ("sweep 10,000 backtests, 2 workers vs 1 worker", f"{one / two:.2f}x faster", ">= 1.5x", one / two >= 1.5),
        ("sweep 10,000 backtests, 2 workers vs serial loop", f"{serial / two:.2f}x faster", ">= 1.2x",
         serial / two >= 1.2),
        ("sweep 10,000 backtests in this process vs serial loop", f"{serial / here:.2f}x faster", "(reported)",
         True),
        ("embedded cluster start + stop (2 workers)", f"{fixed_two:.2f} s", "(reported)", True),
    ]
    if peer is not None:
        ratio = peer * backtests / two
        summary.append(("sweep, 2 workers vs backtesting.py optimize (per backtest)", f"{ratio:.0f}x faster",
                        ">= 20x", ratio >= 20))
    return summary


if __name__ == "__main__":
    for row in main():
        print(row)
