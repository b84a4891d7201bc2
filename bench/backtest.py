"""Signal backtest: tarmelix_ml.run_backtest against vectorbt and backtesting.py.

Every contender starts from the same Python lists (random-walk closes and a moving-average
crossover signal) and ends with the same headline numbers (total return, Sharpe ratio, max
drawdown, win rate, trade count, final value). Times are the best of several runs; vectorbt
is warmed up first so its JIT compilation is not counted.

    python bench/backtest.py
"""

import os
import time
import warnings

import numpy as np
import pandas as pd

import tarmelix_ml as tm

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
    return [(f"run_backtest, {bars:,} bars vs {peer.split(',')[0]}", f"{theirs / mine:.1f}x faster",
             "faster" if peer.startswith("vectorbt") else "(reported)", theirs > mine)
            for peer, bars, mine, theirs in rows]


if __name__ == "__main__":
    main()
