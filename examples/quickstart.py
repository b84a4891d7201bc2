"""Quickstart: the toolkit's main job on one price path.

Builds a seeded synthetic price path (geometric Brownian motion, 2,000 bars) or reads the
closing prices of a CSV file given with --prices (its "close", "Close" or "Adj Close" column,
and its date column for the plots when it has one), then walks through each subsystem.

    python examples/quickstart.py [--prices FILE.csv] [--fast] [--out DIR]
"""

import argparse
import csv
import datetime
import importlib
import inspect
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


# Column names that real price files use, in order of preference (compared case-insensitively).
CLOSE_COLUMNS = ("close", "adj close")
DATE_COLUMNS = ("date", "datetime", "timestamp", "time")


def find_column(fieldnames, candidates):
    by_lower = {name.strip().lower(): name for name in reversed(fieldnames)}
    return next((by_lower[c] for c in candidates if c in by_lower), None)


def parse_date(text):
    try:
        return datetime.date.fromisoformat(text.strip()[:10])
    except ValueError:
        return None


def read_close_prices(path):
    """Closing prices of a CSV file and, when it has a date column, their dates (else None).
    Rows without a finite number in the price column (blank, "null", "NaN") are skipped."""
    with open(path, newline="") as handle:
        reader = csv.DictReader(handle)
        fieldnames = reader.fieldnames or []
        close = find_column(fieldnames, CLOSE_COLUMNS)
        if close is None:
            sys.exit(f"{path}: no closing-price column (looked for close, Close or Adj Close, "
                     f"any case); columns found: {', '.join(fieldnames) or 'none'}")
        date = find_column(fieldnames, DATE_COLUMNS)
        prices, dates = [], []
        for row in reader:
            try:
                price = float(row[close])
            except (TypeError, ValueError):
                continue
            if not math.isfinite(price):  # "NaN" and "inf" are gaps too
                continue
            prices.append(price)
            dates.append(parse_date(row[date] or "") if date else None)
    if not prices:
        sys.exit(f"{path}: no prices in column '{close}'")
    return prices, (dates if date and None not in dates else None)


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
    parser.add_argument("--prices", help="CSV file with a close, Close or Adj Close column")
    parser.add_argument("--fast", action="store_true", help="smaller workloads (used by the tests)")
    parser.add_argument("--out", default=str(HERE / "output"), help="folder for figures")
    args = parser.parse_args(argv)

    prices, dates = read_close_prices(args.prices) if args.prices else (synthetic_prices(), None)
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
        takes_dates = "dates" in inspect.signature(module.run).parameters
        module.run(prices, out_dir, **({"dates": dates} if takes_dates else {}))


if __name__ == "__main__":
    main()
