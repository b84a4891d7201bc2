"""Numerics core: indicators, a risk report, Kelly sizing and a drawdown watch over one path.

Run on its own with `python examples/demo_core.py [out_dir]`; the quickstart calls
`run(prices, out_dir)`.
"""

from __future__ import annotations

import csv
import json
import math
import pathlib
import sys

import tarmelix_ml as tm

RSI_PERIOD = 14
BAND_WINDOW = 20
BAND_WIDTH = 2.0
DRAWDOWN_LIMIT = 0.20
CAPITAL = 100_000.0


def _daily_returns(prices: list[float]) -> list[float]:
    return [b / a - 1.0 for a, b in zip(prices, prices[1:])]


def _last_defined(values: list[float]) -> float:
    defined = [v for v in values if not math.isnan(v)]
    return defined[-1] if defined else math.nan


def _first_breach(prices: list[float]) -> tuple[int, str] | None:
    """Feeds the path to a tracker; returns the bar and message of the first limit breach."""
    tracker = tm.DrawdownTracker(prices[0], DRAWDOWN_LIMIT)
    for bar, value in enumerate(prices[1:], start=1):
        try:
            tracker.update(value)
        except ValueError as breach:
            return bar, str(breach)
    return None


def run(prices: list[float], out_dir: pathlib.Path) -> None:
    print(f"== Numerics core ({len(prices)} prices) ==")
    if not prices:
        print("  no prices: nothing to report")
        return

    # Indicators need a few bars more than their window; shorter paths skip them.
    rsi = tm.py_rsi(prices, RSI_PERIOD) if len(prices) > RSI_PERIOD else [math.nan] * len(prices)
    upper, middle, lower = tm.py_bollinger_bands(prices, BAND_WINDOW, BAND_WIDTH)
    print(f"  RSI({RSI_PERIOD}) last: {_last_defined(rsi):.2f}")
    print(f"  Bollinger({BAND_WINDOW}, {BAND_WIDTH:g}) last: lower {_last_defined(lower):.2f}"
          f" / middle {_last_defined(middle):.2f} / upper {_last_defined(upper):.2f}")

    returns = _daily_returns(prices)
    report = None
    try:
        report = tm.RiskMetrics().compute(returns, 0.0)
    except ValueError as err:
        print(f"  risk report unavailable: {err}")
    if report is not None:
        print("  risk report of the daily returns:")
        for key, value in report.items():
            print(f"    {key:18} {value: .4f}")

    wins = [r for r in returns if r > 0]
    losses = [-r for r in returns if r < 0]
    if wins and losses:
        win_rate = len(wins) / len(returns)
        avg_win, avg_loss = sum(wins) / len(wins), sum(losses) / len(losses)
        full = tm.py_kelly_fraction(win_rate, avg_win / avg_loss)
        sizing = tm.py_kelly_position(CAPITAL, prices[-1], win_rate, avg_win, avg_loss, 0.5)
        print(f"  Kelly: win rate {win_rate:.1%}, payoff {avg_win / avg_loss:.2f}, "
              f"full fraction {full:.3f}; half Kelly on {CAPITAL:,.0f} buys "
              f"{sizing['shares']:.1f} shares ({sizing['dollar_amount']:,.0f})")
    else:
        print("  Kelly: needs both winning and losing days")

    breach = _first_breach(prices)
    if breach is None:
        print(f"  drawdown watch ({DRAWDOWN_LIMIT:.0%} limit): never breached; "
              f"max drawdown {tm.py_max_drawdown(prices):.2%}")
    else:
        bar, message = breach
        print(f"  drawdown watch ({DRAWDOWN_LIMIT:.0%} limit): first breach at bar {bar}: "
              f"{message}")

    out_dir.mkdir(parents=True, exist_ok=True)
    path = out_dir / "core_indicators.csv"
    with path.open("w", newline="") as handle:
        writer = csv.writer(handle)
        writer.writerow(["bar", "price", "rsi", "band_lower", "band_middle", "band_upper"])
        for row in zip(range(len(prices)), prices, rsi, lower, middle, upper):
            writer.writerow(["" if isinstance(v, float) and math.isnan(v) else v for v in row])
    summary = {"risk": report, "first_breach": breach and {"bar": breach[0], "message": breach[1]}}
    (out_dir / "core_risk.json").write_text(json.dumps(summary, indent=2) + "\n")
    print(f"  wrote {path} and {out_dir / 'core_risk.json'}")


if __name__ == "__main__":
    # A rally, a crash deep enough to cross the limit, and a partial recovery.
    demo_prices = [100.0 * math.exp(0.004 * k) for k in range(60)]
    demo_prices += [demo_prices[-1] * math.exp(-0.012 * k) for k in range(1, 31)]
    bottom = demo_prices[-1]
    demo_prices += [bottom * math.exp(0.006 * k + 0.01 * math.sin(k)) for k in range(1, 41)]
    run(demo_prices, pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "demo_out"))
