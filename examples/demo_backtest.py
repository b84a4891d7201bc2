"""Moving-average crossover backtest of a price path, with its equity curve as a PNG.

    python examples/demo_backtest.py            # a random walk, picture in ./demo_output
"""

import pathlib
import sys

import tarmelix_ml as tm
from optional_packages import pyplot

plt = pyplot()

MAX_CURVE_POINTS = 400


def crossover_signals(prices, fast, slow):
    """+1 while the fast simple average is above the slow one, -1 while below, 0 before both
    averages exist."""
    signals = []
    for i in range(len(prices)):
        if i + 1 < slow:
            signals.append(0.0)
            continue
        fast_mean = sum(prices[i + 1 - fast:i + 1]) / fast
        slow_mean = sum(prices[i + 1 - slow:i + 1]) / slow
        signals.append(1.0 if fast_mean > slow_mean else -1.0 if fast_mean < slow_mean else 0.0)
    return signals


def equity_curve(prices, signals, capital):
    """Portfolio value after each bar. run_backtest reports only the end value, but a bar's
    value depends on nothing after it, so the value after bar k is the end value of the run
    over the first k bars. Sampled to at most MAX_CURVE_POINTS runs."""
    step = max(1, len(prices) // MAX_CURVE_POINTS)
    bars = list(range(0, len(prices) + 1, step))
    if bars[-1] != len(prices):
        bars.append(len(prices))
    return bars, [tm.run_backtest(prices[:k], signals[:k], capital).final_value for k in bars]


def run(prices, out_dir, dates=None):
    """`dates`, one per price, label the x-axis when given; otherwise bars are numbered."""
    prices = [float(p) for p in prices]
    out_dir = pathlib.Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    slow = max(2, min(20, len(prices) // 4))
    fast = max(1, slow // 4)
    capital = 100_000.0

    signals = crossover_signals(prices, fast, slow)
    result = tm.run_backtest(prices, signals, capital)
    print(f"== Backtest: SMA({fast}) / SMA({slow}) crossover over {len(prices)} bars ==")
    print(repr(result))

    bars, values = equity_curve(prices, signals, capital)
    # Point k of the curve is the value after bar k, so bar k (1-based) sits at dates[k - 1].
    x_of_bar = (lambda k: dates[max(k, 1) - 1]) if dates else (lambda k: k)
    figure, (price_axis, equity_axis) = plt.subplots(2, 1, sharex=True, figsize=(8, 5))
    price_axis.plot([x_of_bar(k) for k in range(1, len(prices) + 1)], prices, color="tab:gray", linewidth=1)
    price_axis.set_ylabel("price")
    price_axis.set_title(f"SMA({fast}) / SMA({slow}) crossover, long only")
    equity_axis.plot([x_of_bar(k) for k in bars], values, color="tab:blue", linewidth=1.2)
    equity_axis.axhline(capital, color="tab:red", linewidth=0.8, linestyle="--")
    equity_axis.set_ylabel("portfolio value")
    equity_axis.set_xlabel("date" if dates else "bar")
    figure.autofmt_xdate()
    figure.tight_layout()
    path = out_dir / "backtest_equity.png"
    figure.savefig(path, dpi=100)
    plt.close(figure)
    print(f"equity curve saved to {path}")
    return result


if __name__ == "__main__":
    from quickstart import synthetic_prices

    run(synthetic_prices(bars=500), pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "demo_output"))
