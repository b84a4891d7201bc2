"""Numerics benchmark: risk metrics, scalers, RSI and Bollinger bands against NumPy/SciPy,
scikit-learn and TA-Lib, each fed the same Python lists and returning Python objects.

Run: python bench/core.py   (prints best-of-N times and the speed-up of tarmelix_ml)
"""

import math
import time

import numpy as np
import scipy.stats

import tarmelix_ml as tm

try:
    import sklearn.preprocessing as skp
except ImportError:  # peer missing: its rows are skipped
    skp = None
try:
    import talib
except ImportError:
    talib = None


def best_time(func, repeat):
    best = math.inf
    for _ in range(repeat):
        start = time.perf_counter()
        func()
        best = min(best, time.perf_counter() - start)
    return best


def numpy_risk_metrics(returns, risk_free=0.0, periods=252.0, confidence=0.95):
    r = np.asarray(returns, dtype=float)
    mean = r.mean()
    annual_return = mean * periods
    annual_vol = r.std(ddof=1) * math.sqrt(periods)
    downside = math.sqrt(periods) * math.sqrt(np.square(r[r < 0]).sum() / r.size)
    equity = np.concatenate(([1.0], np.cumprod(1.0 + r)))
    peaks = np.maximum.accumulate(equity)
    max_dd = float(((peaks - equity) / peaks).max())
    threshold = np.quantile(r, 1.0 - confidence, method="linear")
    tail = r[r <= threshold]
    excess = annual_return - risk_free
    return {
        "sharpe": excess / annual_vol if abs(annual_vol) >= 1e-15 else 0.0,
        "sortino": excess / downside if abs(downside) >= 1e-15 else 0.0,
        "max_dd": max_dd,
        "annualized_return": annual_return,
        "annualized_vol": annual_vol,
        "var": -threshold,
        "cvar": -tail.mean() if tail.size else -threshold,
        "calmar": annual_return / max_dd if abs(max_dd) >= 1e-15 else 0.0,
        "skewness": float(scipy.stats.skew(r, bias=True)),
        "kurtosis": float(scipy.stats.kurtosis(r, bias=True)),
    }


def main():
    rng = np.random.default_rng(42)
    returns = rng.normal(0.0004, 0.01, 1_000_000).tolist()
    prices = (100.0 * np.cumprod(1.0 + rng.normal(0.0, 0.01, 1_000_000))).tolist()
    rows = rng.normal(5.0, 2.0, (100_000, 16)).tolist()

    ours = tm.RiskMetrics().compute(returns, 0.0)
    peer = numpy_risk_metrics(returns)
    for key, value in peer.items():  # same answers before comparing speed
        assert math.isclose(ours[key], value, rel_tol=1e-6, abs_tol=1e-12), (key, ours[key], value)

    cases = [
        ("RiskMetrics.compute, 1e6 returns", "NumPy/SciPy", 5.0,
         lambda: tm.RiskMetrics().compute(returns, 0.0),
         lambda: numpy_risk_metrics(returns), 5),
    ]
    if skp is not None:
        cases += [
            ("MinMaxScaler.fit_transform, 1e5 x 16", "scikit-learn", 1.5,
             lambda: tm.MinMaxScaler().fit_transform(rows),
             lambda: skp.MinMaxScaler().fit_transform(np.asarray(rows)).tolist(), 3),
            ("StandardScaler.fit_transform, 1e5 x 16", "scikit-learn", 1.5,
             lambda: tm.StandardScaler().fit_transform(rows),
             lambda: skp.StandardScaler().fit_transform(np.asarray(rows)).tolist(), 3),
        ]
    if talib is not None:
        cases += [
            ("py_rsi(14), 1e6 prices", "TA-Lib RSI", 1.0,
             lambda: tm.py_rsi(prices, 14),
             lambda: talib.RSI(np.asarray(prices), timeperiod=14).tolist(), 5),
            ("py_bollinger_bands(20, 2), 1e6 prices", "TA-Lib BBANDS", 1.0,
             lambda: tm.py_bollinger_bands(prices, 20, 2.0),
             lambda: tuple(band.tolist() for band in talib.BBANDS(
                 np.asarray(prices), timeperiod=20, nbdevup=2.0, nbdevdn=2.0)), 5),
        ]

    summary = []
    print(f"{'case':42} {'peer':14} {'ours ms':>9} {'peer ms':>9} {'speed-up':>9} {'target':>7}")
    for name, peer_name, target, ours_call, peer_call, repeat in cases:
        ours_time = best_time(ours_call, repeat)
        peer_time = best_time(peer_call, repeat)
        ratio = peer_time / ours_time
        flag = "ok" if ratio >= target else "MISS"
        print(f"{name:42} {peer_name:14} {ours_time * 1e3:9.1f} {peer_time * 1e3:9.1f} "
              f"{ratio:8.2f}x {'>=' + format(target, 'g') + 'x':>7} {flag}")
        summary.append((f"{name} vs {peer_name}", f"{ratio:.2f}x faster",
                        f">= {target:g}x" if target > 1 else "faster", ratio >= target))
    if skp is None:
        print("scikit-learn not installed: scaler rows skipped")
    if talib is None:
        print("TA-Lib not installed: RSI and Bollinger rows skipped")
    return summary


if __name__ == "__main__":
    main()
