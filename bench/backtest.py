"""Signal backtests: tarmelix_ml.run_backtest against vectorbt and backtesting.py, and a grid
of strategies in one call (tarmelix.array.backtest) against vectorbt and sweep_backtests.

One backtest: every contender starts from the same Python lists (random-walk closes and a
moving-average crossover signal) and ends with the same headline numbers (total return, Sharpe
ratio, max drawdown, win rate, trade count, final value).

A grid: one series of 4,000 bars and 10,000 SMA-crossover signal columns (fast 2..101 x slow
105..303), figures only. tarmelix.array.backtest against vectorbt's Portfolio.from_signals on
the same columns with the fees both can express (0.1 % of the notional, 1 bp of slippage, no
per-unit commission or impact), against sweep_backtests on an embedded cluster of 2 workers
(the same grid, signals computed in the tasks) and from 1 to 2 threads.

Times are the best of several runs; vectorbt is warmed up first so its JIT compilation is not
counted.

    python bench/backtest.py
"""

import os
import time
import warnings

import numpy as np
import pandas as pd

import tarmelix_ml as tm
from tarmelix import array as ta

os.environ.setdefault("TQDM_DISABLE", "1")  # backtesting.py's progress bar

BARS = 1_000_000
SMALL_BARS = 100_000  # backtesting.py runs bar by bar in Python
FAST, SLOW = 20, 100
CAPITAL = 100_000.0


def market(bars, seed=7):
    rng = np.random.default_rng(seed)
    closes = 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, bars)))
    fast = pd.Series(closes).rolling(FAST).mean().to_numpy()
    slow = pd.Series(closes).rolling(SLOW).mean().to_numpy()
    signals = np.where(fast > slow, 1.0, np.where(fast < slow, -1.0, 0.0))
    return closes.tolist(), signals.tolist()


def best_of(runs, fn):
    best, value = float("inf"), None
    for _ in range(runs):
        start = time.perf_counter()
        value = fn()
        best = min(best, time.perf_counter() - start)
    return best, value


def ours(prices, signals):
    r = tm.run_backtest(prices, signals, CAPITAL)
    return dict(total_return=r.total_return, sharpe=r.sharpe_ratio, max_drawdown=r.max_drawdown,
                win_rate=r.win_rate, trades=r.total_trades, final_value=r.final_value)


def vectorbt_portfolio(prices, signals):
    import vectorbt as vbt

    close = np.asarray(prices, dtype=np.float64)
    signal = np.asarray(signals, dtype=np.float64)
    return vbt.Portfolio.from_signals(close, entries=signal > 0.1, exits=signal < -0.1,
                                      init_cash=CAPITAL, fees=0.001, slippage=0.0001, freq="1D")


def with_vectorbt(prices, signals):
    pf = vectorbt_portfolio(prices, signals)
    return dict(total_return=float(pf.total_return()), sharpe=float(pf.sharpe_ratio()),
                max_drawdown=-float(pf.max_drawdown()), win_rate=float(pf.trades.win_rate()),
                trades=float(pf.trades.count()), final_value=float(pf.final_value()))


def with_backtesting_py(prices, signals):
    from backtesting import Backtest, Strategy

    class FollowSignal(Strategy):
        def init(self):
            pass

        def next(self):
            signal = self.data.Signal[-1]
            if not self.position and signal > 0.1:
                self.buy()
            elif self.position and signal < -0.1:
                self.position.close()

    close = np.asarray(prices, dtype=np.float64)
    frame = pd.DataFrame(
        {"Open": close, "High": close, "Low": close, "Close": close,
         "Signal": np.asarray(signals, dtype=np.float64)},
        index=pd.date_range("2000-01-01", periods=len(close), freq="D"))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        stats = Backtest(frame, FollowSignal, cash=CAPITAL, commission=0.001,
                         trade_on_close=True, finalize_trades=False).run()
    return dict(total_return=stats["Return [%]"] / 100, sharpe=stats["Sharpe Ratio"],
                max_drawdown=-stats["Max. Drawdown [%]"] / 100,
                win_rate=stats["Win Rate [%]"] / 100, trades=float(stats["# Trades"]),
                final_value=stats["Equity Final [$]"])


GRID_BARS = 4_000
FAST_WINDOWS = range(2, 102)
SLOW_WINDOWS = range(105, 305, 2)
MATCHED_FEES = dict(commission_per_unit=0.0, commission_rate=0.001, spread_bps=1.0, impact=0.0)


def grid_market():
    rng = np.random.default_rng(7)
    closes = 100.0 * np.exp(np.cumsum(rng.normal(0.0002, 0.012, GRID_BARS)))
    averages = {w: ta.sma(closes, w) for w in (*FAST_WINDOWS, *SLOW_WINDOWS)}
    # Filled column by column, so laid out column by column (Fortran order): each column is
    # written, and read by the backtests, in one piece.
    signals = np.empty((GRID_BARS, len(FAST_WINDOWS) * len(SLOW_WINDOWS)), order="F")
    column = 0
    for fast in FAST_WINDOWS:  # the crossover of sma_crossover, column by column
        for slow in SLOW_WINDOWS:
            f, s = averages[fast], averages[slow]
            signals[:, column] = np.where(f > s, 1.0, np.where(f < s, -1.0, 0.0))
            column += 1
    return closes, signals


def vectorbt_grid(close, signals):
    """`close`: the prices repeated for every column (vectorbt wants one shape for all)."""
    import vectorbt as vbt

    pf = vbt.Portfolio.from_signals(close, entries=signals > 0.1, exits=signals < -0.1, init_cash=CAPITAL,
                                    fees=0.001, slippage=0.0001, freq="1D")
    return (pf.total_return().to_numpy(), pf.sharpe_ratio().to_numpy(), pf.max_drawdown().to_numpy(),
            pf.trades.win_rate().to_numpy(), pf.trades.count().to_numpy(), pf.final_value().to_numpy())


def sweep_on_two_workers(closes):
    from distributed import Client

    from tarmelix.dask import local_cluster, sma_crossover, sweep_backtests

    grid = {"fast": list(FAST_WINDOWS), "slow": list(SLOW_WINDOWS)}
    with local_cluster(2) as cluster, Client(cluster, set_as_default=False) as client:
        sweep_backtests({"X": closes}, sma_crossover, {"fast": [5], "slow": [50]}, client=client)  # warm
        return best_of(3, lambda: sweep_backtests({"X": closes}, sma_crossover, grid, client=client))


def grid_rows():
    closes, signals = grid_market()
    columns = signals.shape[1]
    print(f"\n{GRID_BARS:,} bars x {columns:,} SMA-crossover columns, figures only")
    one_thread, _ = best_of(5, lambda: ta.backtest(closes, signals, threads=1))
    two_threads, ours = best_of(5, lambda: ta.backtest(closes, signals, threads=2))
    matched, _ = best_of(5, lambda: ta.backtest(closes, signals, threads=2, **MATCHED_FEES))
    row_major = np.ascontiguousarray(signals)
    row_major_time, _ = best_of(5, lambda: ta.backtest(closes, row_major, threads=2))
    del row_major
    build, _ = best_of(3, grid_market)
    print(f"  tarmelix.array.backtest   1 thread {one_thread * 1e3:8.1f} ms   2 threads {two_threads * 1e3:8.1f} ms"
          f"   (a row-major table: {row_major_time * 1e3:.1f} ms; building the table: {build * 1e3:.0f} ms)")
    rows = [("array backtest, 1 -> 2 threads", f"{one_thread / two_threads:.2f}x", ">= 1.7x",
             one_thread / two_threads >= 1.7)]
    try:
        close = np.repeat(closes[:, None], columns, axis=1)  # contiguous: faster than a broadcast view
        # JIT compilation happens here, on a small table of the same memory layouts.
        vectorbt_grid(np.ascontiguousarray(close[:300, :50]), np.asfortranarray(signals[:300, :50]))
        vbt_time, _ = best_of(3, lambda: vectorbt_grid(close, signals))
        del close
        print(f"  vectorbt from_signals + figures, same fees   {vbt_time * 1e3:8.1f} ms")
        rows.append(("array backtest vs vectorbt from_signals, 10,000 columns", f"{vbt_time / matched:.1f}x faster",
                     ">= 20x", vbt_time / matched >= 20))
    except ImportError as error:
        print(f"  vectorbt unavailable: {error}")
    sweep_time, table = sweep_on_two_workers(closes)
    assert np.array_equal(table["final_value"].to_numpy(), ours.final_value)
    print(f"  sweep_backtests, 2 local workers              {sweep_time * 1e3:8.1f} ms")
    rows.append(("array backtest vs sweep_backtests on 2 workers", f"{sweep_time / two_threads:.1f}x faster",
                 ">= 5x", sweep_time / two_threads >= 5))
    rows.append(("  the same, signals in a row-major table", f"{sweep_time / row_major_time:.1f}x faster",
                 "(reported)", True))
    rows.append(("array backtest + signal table vs sweep_backtests", f"{sweep_time / (two_threads + build):.1f}x faster",
                 "(reported)", True))
    return rows


def show(label, numbers):
    print(f"  {label:<16}" + "  ".join(f"{k}={v:.4g}" for k, v in numbers.items()))


def main():
    rows = []
    prices, signals = market(BARS)
    ours(prices, signals)
    ours_time, ours_numbers = best_of(5, lambda: ours(prices, signals))
    print(f"{BARS:,} bars, SMA({FAST}) / SMA({SLOW}) crossover")
    show("tarmelix_ml", ours_numbers)
    try:
        with_vectorbt(prices, signals)  # JIT compilation happens here
        vbt_time, vbt_numbers = best_of(3, lambda: with_vectorbt(prices, signals))
        show("vectorbt", vbt_numbers)
        rows.append(("vectorbt, same numbers", BARS, ours_time, vbt_time))
    except ImportError as error:
        print(f"  vectorbt unavailable: {error}")

    small_prices, small_signals = prices[:SMALL_BARS], signals[:SMALL_BARS]
    small_time, small_numbers = best_of(5, lambda: ours(small_prices, small_signals))
    print(f"{SMALL_BARS:,} bars")
    show("tarmelix_ml", small_numbers)
    try:
        bt_time, bt_numbers = best_of(2, lambda: with_backtesting_py(small_prices, small_signals))
        show("backtesting.py", bt_numbers)
        rows.append(("backtesting.py", SMALL_BARS, small_time, bt_time))
    except ImportError as error:
        print(f"  backtesting.py unavailable: {error}")

    print()
    print(f"{'peer':<28}{'bars':>10}{'ours [ms]':>12}{'peer [ms]':>12}{'speed-up':>10}")
    for peer, bars, mine, theirs in rows:
        print(f"{peer:<28}{bars:>10,}{mine * 1e3:>12.2f}{theirs * 1e3:>12.2f}"
              f"{theirs / mine:>9.1f}x")
    summary = [(f"run_backtest, {bars:,} bars vs {peer.split(',')[0]}", f"{theirs / mine:.1f}x faster",
                "faster" if peer.startswith("vectorbt") else "(reported)", theirs > mine)
               for peer, bars, mine, theirs in rows]
    summary += grid_rows()
    for row in summary[len(rows):]:
        print(f"  {row[0]:<56}{row[1]:>14}  target {row[2]}")
    return summary


if __name__ == "__main__":
    main()
