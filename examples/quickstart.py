"""Quickstart: the toolkit's main job on one price path.

Builds a seeded synthetic price path (geometric Brownian motion, 2,000 bars) or reads the
`close` column of a CSV file given with --prices, then walks through each subsystem.

    python examples/quickstart.py [--prices FILE.csv] [--fast] [--out DIR]
"""

import argparse
import csv
import importlib
import math
import pathlib
import random
import sys

import tarmelix_ml as tm

HERE = pathlib.Path(__file__).resolve().parent
# Sections contributed by each subsystem's focused example, in the order they are shown.
SECTIONS = ["demo_core", "demo_backtest", "demo_rl", "demo_nlp", "demo_tf", "demo_dl"]


def synthetic_prices(bars=2000, start=100.0, drift=0.05, volatility=0.2, seed=42):
    """Geometric Brownian motion with daily steps (252 per year)."""
    rng = random.Random(seed)
    dt = 1.0 / 252.0
    prices = [start]
    for _ in range(bars - 1):
        shock = rng.gauss(0.0, 1.0)
        prices.append(prices[-1] * math.exp((drift - 0.5 * volatility**2) * dt + volatility * math.sqrt(dt) * shock))
    return prices


def read_close_prices(path):
    with open(path, newline="") as handle:
        reader = csv.DictReader(handle)
        if reader.fieldnames is None or "close" not in reader.fieldnames:
            sys.exit(f"{path}: no 'close' column")
        return [float(row["close"]) for row in reader if row["close"].strip()]


def last_defined(values):
    return next((v for v in reversed(values) if not math.isnan(v)), float("nan"))


def series_section(prices):
    print(f"tarmelix_ml {tm.version}: {len(prices)} bars, first {prices[0]:.2f}, last {prices[-1]:.2f}")
    print("\n== Series ==")
    for window in (20, 50):
        print(f"SMA({window}) {last_defined(tm.py_sma(prices, window)):10.4f}   "
              f"EMA({window}) {last_defined(tm.py_ema(prices, window)):10.4f}   "
              f"WMA({window}) {last_defined(tm.MovingAverage().compute(prices, window, 'wma')):10.4f}")
    print(f"rolling mean(20) {last_defined(tm.py_rolling_mean(prices, 20)):.4f}, "
          f"rolling std(20) {last_defined(tm.py_rolling_std(prices, 20)):.4f}")
    log_returns = tm.py_log_returns(prices)
    mean = sum(log_returns) / len(log_returns)
    print(f"log returns: {len(log_returns)} values, mean {mean:.6f}, "
          f"last five {[round(r, 5) for r in log_returns[-5:]]}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prices", help="CSV file with a 'close' column")
    parser.add_argument("--fast", action="store_true", help="smaller workloads (used by the tests)")
    parser.add_argument("--out", default=str(HERE / "output"), help="folder for figures")
    args = parser.parse_args(argv)

    prices = read_close_prices(args.prices) if args.prices else synthetic_prices()
    out_dir = pathlib.Path(args.out)
    out_dir.mkdir(parents=True, exist_ok=True)

    series_section(prices)
    sys.path.insert(0, str(HERE))
    for name in SECTIONS:
        if not (HERE / f"{name}.py").exists():
            continue
        module = importlib.import_module(name)
        print()
        if args.fast and hasattr(module, "FAST"):
            module.FAST = True
        module.run(prices, out_dir)


if __name__ == "__main__":
    main()
