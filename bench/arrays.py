"""tarmelix.array against TA-Lib, bottleneck and polars: arrays in, arrays out.

1-D: 1,000,000 float64 values, window 200. 2-D: 10,000 bars x 500 columns. Times are the best
of several runs in this one process; a ratio > 1 means we are faster. The accuracy table runs
each rolling standard deviation on 1e9 + noise of 1e-3 and reports its largest relative error
against a long-double two-pass computation of every window.
"""

import os

import numpy as np

from tarmelix import array as ta
from core import best_time

try:
    import talib
except ImportError:
    talib = None
try:
    import bottleneck as bn
except ImportError:
    bn = None
try:
    import polars as pl
except ImportError:
    pl = None

N = 1_000_000
WINDOW = 200
REPEAT = 7


def faster_of(peers):
    peers = [(name, seconds) for name, seconds in peers if seconds is not None]
    return min(peers, key=lambda p: p[1]) if peers else None


def one_dimensional(x):
    ours = {
        "sma": best_time(lambda: ta.sma(x, WINDOW), REPEAT),
        "rolling_mean": best_time(lambda: ta.rolling_mean(x, WINDOW), REPEAT),
        "ema": best_time(lambda: ta.ema(x, WINDOW), REPEAT),
        "rolling_std": best_time(lambda: ta.rolling_std(x, WINDOW), REPEAT),
        "rsi": best_time(lambda: ta.rsi(x, 14), REPEAT),
        "bollinger_bands": best_time(lambda: ta.bollinger_bands(x, 20, 2.0), REPEAT),
    }
    copy = best_time(lambda: x.copy(), REPEAT)
    peer = {
        "talib_sma": talib and best_time(lambda: talib.SMA(x, WINDOW), REPEAT),
        "talib_ema": talib and best_time(lambda: talib.EMA(x, WINDOW), REPEAT),
        "talib_stddev": talib and best_time(lambda: talib.STDDEV(x, WINDOW), REPEAT),
        "talib_rsi": talib and best_time(lambda: talib.RSI(x, 14), REPEAT),
        "talib_bbands": talib and best_time(lambda: talib.BBANDS(x, 20, 2.0, 2.0), REPEAT),
        "bn_mean": bn and best_time(lambda: bn.move_mean(x, WINDOW), REPEAT),
        "bn_std": bn and best_time(lambda: bn.move_std(x, WINDOW, ddof=1), REPEAT),
    }
    print(f"1-D, {N:,} values, window {WINDOW} (rsi 14, bands 20), best of {REPEAT}; x.copy() {copy * 1e3:.2f} ms")
    for name, seconds in {**ours, **{k: v for k, v in peer.items() if v}}.items():
        print(f"  {name:18} {seconds * 1e3:8.2f} ms")
    rows = []
    for name, peers in [
        ("sma", [("TA-Lib SMA", peer["talib_sma"]), ("bottleneck move_mean", peer["bn_mean"])]),
        ("rolling_mean", [("TA-Lib SMA", peer["talib_sma"]), ("bottleneck move_mean", peer["bn_mean"])]),
        ("ema", [("TA-Lib EMA", peer["talib_ema"])]),
        ("rolling_std", [("bottleneck move_std", peer["bn_std"])]),
        ("rsi", [("TA-Lib RSI", peer["talib_rsi"])]),
        ("bollinger_bands", [("TA-Lib BBANDS", peer["talib_bbands"])]),
    ]:
        best = faster_of(peers)
        if best:
            rows.append((f"{name} vs {best[0]}", best[1] / ours[name], ">", 1.0))
    for name in ("sma", "rolling_mean", "ema"):
        rows.append((f"{name} / x.copy()", ours[name] / copy, "<", 2.0))
    if peer["talib_stddev"]:
        rows.append(("rolling_std / TA-Lib STDDEV", ours["rolling_std"] / peer["talib_stddev"], "<", 2.0))
    return rows


def two_dimensional(table):
    bars, columns = table.shape
    print(f"2-D, {bars:,} bars x {columns} columns, window {WINDOW}, {os.cpu_count()} cores")
    rows = []
    for name, ours, peer_bn, peer_pl in [
        ("rolling_std", ta.rolling_std, lambda t: bn.move_std(t, WINDOW, ddof=1, axis=0),
         lambda f: f.select(pl.all().rolling_std(WINDOW))),
        ("sma", ta.sma, lambda t: bn.move_mean(t, WINDOW, axis=0),
         lambda f: f.select(pl.all().rolling_mean(WINDOW))),
    ]:
        mine = best_time(lambda: ours(table, WINDOW), 5)
        mine_1 = best_time(lambda: ours(table, WINDOW, threads=1), 5)
        print(f"  {name:12} ours {mine * 1e3:7.1f} ms (threads=1: {mine_1 * 1e3:.1f} ms)", end="")
        if bn:
            theirs = best_time(lambda: peer_bn(table), 5)
            print(f"   bottleneck {theirs * 1e3:7.1f} ms", end="")
            rows.append((f"2-D {name} vs bottleneck", theirs / mine, ">", 1.5))
        if pl:
            frame = pl.DataFrame(table, schema=[f"c{i}" for i in range(columns)])
            theirs = best_time(lambda: peer_pl(frame), 5)
            print(f"   polars {theirs * 1e3:7.1f} ms", end="")
            rows.append((f"2-D {name} vs polars", theirs / mine, ">", 1.0))
        print()
    return rows


def accuracy():
    rng = np.random.default_rng(7)
    x = 1e9 + rng.normal(0.0, 1e-3, size=20_000)
    windows = np.lib.stride_tricks.sliding_window_view(x.astype(np.longdouble), WINDOW)
    reference = windows.std(axis=1, ddof=1)  # two passes, in long double
    contenders = {"tarmelix": lambda: ta.rolling_std(x, WINDOW)}
    if bn:
        contenders["bottleneck"] = lambda: bn.move_std(x, WINDOW, ddof=1)
    if talib:
        contenders["TA-Lib (population)"] = lambda: talib.STDDEV(x, WINDOW) * np.sqrt(WINDOW / (WINDOW - 1))
    if pl:
        contenders["polars"] = lambda: pl.Series(x).rolling_std(WINDOW).to_numpy()
    errors = {}
    print("rolling std of 1e9 + noise 1e-3, largest relative error against long double:")
    for name, run in contenders.items():
        got = np.asarray(run(), dtype=np.longdouble)[WINDOW - 1:]
        errors[name] = float(np.max(np.abs(got - reference) / reference))
        print(f"  {name:22} {errors[name]:.2e}")
    rows = []
    if "bottleneck" in errors:
        rows.append(("rolling_std error, bottleneck / ours", errors["bottleneck"] / errors["tarmelix"], ">", 10.0))
    return rows


def main():
    rng = np.random.default_rng(1)
    x = 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, size=N)))
    table = 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, size=(10_000, 500)), axis=0))
    rows = one_dimensional(x) + two_dimensional(table) + accuracy()
    print(f"{'comparison':44} {'ratio':>8}  target")
    summary = []
    for label, ratio, sense, bound in rows:
        met = ratio > bound if sense == ">" else ratio < bound
        shown = f"{ratio:.2f}" if ratio < 1000 else f"{ratio:.1e}"
        print(f"{label:44} {shown:>8}  {sense} {bound:g}")
        summary.append((label, f"{shown}x", f"{sense} {bound:g}x", met))
    for name, module in (("TA-Lib", talib), ("bottleneck", bn), ("polars", pl)):
        if module is None:
            print(f"{name} is not installed: its rows are missing")
    return summary


if __name__ == "__main__":
    main()
