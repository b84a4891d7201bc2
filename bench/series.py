"""Rolling windows on a 1,000,000-element Python list, against pandas and TA-Lib.

Every contender starts from the same Python list and ends with a Python list, so conversion
costs count for everyone. Times are the best of several runs; ratios > 1 mean we are faster.
"""

import array
import random
import time

import numpy as np
import pandas as pd

import tarmelix_ml as tm

try:
    import talib
except ImportError:  # the table says so instead of failing
    talib = None

N = 1_000_000
REPEAT = 5


def best_time(call):
    best = float("inf")
    for _ in range(REPEAT):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    rng = random.Random(1)
    prices = [100.0]
    for _ in range(N - 1):
        prices.append(prices[-1] * (1.0 + rng.gauss(0.0, 0.01)))
    as_array = np.asarray(prices)

    floor = best_time(lambda: array.array("d", prices)) + best_time(lambda: as_array.tolist())
    rows = []
    timings = {}
    for window in (20, 200):
        ours = {
            "sma": best_time(lambda: tm.py_sma(prices, window)),
            "ema": best_time(lambda: tm.py_ema(prices, window)),
            "rolling_mean": best_time(lambda: tm.py_rolling_mean(prices, window)),
            "rolling_std": best_time(lambda: tm.py_rolling_std(prices, window)),
        }
        timings[window] = ours
        pandas_mean = best_time(lambda: pd.Series(prices).rolling(window).mean().tolist())
        pandas_std = best_time(lambda: pd.Series(prices).rolling(window).std().tolist())
        peers = {
            "sma": [("pandas rolling mean", pandas_mean)],
            "ema": [],
            "rolling_mean": [("pandas rolling mean", pandas_mean)],
            "rolling_std": [("pandas rolling std", pandas_std)],
        }
        if talib is not None:
            peers["sma"].append(("TA-Lib SMA", best_time(lambda: talib.SMA(np.asarray(prices), window).tolist())))
            peers["ema"].append(("TA-Lib EMA", best_time(lambda: talib.EMA(np.asarray(prices), window).tolist())))
            peers["rolling_std"].append(
                ("TA-Lib STDDEV*", best_time(lambda: talib.STDDEV(np.asarray(prices), window).tolist())))
        for name, seconds in ours.items():
            for peer, peer_seconds in peers[name]:
                rows.append((f"py_{name} w={window} vs {peer}", peer_seconds / seconds, "> 1"))
            rows.append((f"py_{name} w={window} / conversion floor", seconds / floor, "< 1.5"))

    rows.append(("py_rolling_std w=200 / w=20", timings[200]["rolling_std"] / timings[20]["rolling_std"], "< 1.3"))
    print(f"series: 1,000,000-element list, best of {REPEAT}; conversion floor {floor * 1e3:.1f} ms")
    print(f"{'comparison':58} {'ratio':>8}  target")
    for label, ratio, target in rows:
        print(f"{label:58} {ratio:8.2f}  {target}")
    summary = []
    for label, ratio, target in rows:
        bound = float(target.split()[1])
        if target.startswith(">"):
            summary.append((label, f"{ratio:.2f}x faster", f"> {bound:g}x", ratio > bound))
        else:
            summary.append((label, f"{ratio:.2f}x", f"< {bound:g}x", ratio < bound))
    if talib is None:
        print("TA-Lib is not installed: its rows are missing")
    print("* TA-Lib STDDEV is the population deviation; shown for cost only")
    return summary


if __name__ == "__main__":
    main()
