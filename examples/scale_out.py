"""The three workloads that outgrow one process, on a Dask cluster: a backtest sweep over a
universe of symbols, sentiment and entities over a corpus of headlines, and many Q-learning
runs. Without --scheduler an embedded cluster starts on this machine for each call.

    python examples/scale_out.py [--scheduler tcp://HOST:8786] [--fast]

Needs `pip install "tarmelix-ml[dask]"`.
"""

import argparse
import contextlib
import random
import sys
import time

from optional_packages import require

require("distributed", "dask[distributed]")
from distributed import Client  # noqa: E402
from tarmelix.dask import analyze_texts, local_cluster, sma_crossover, sweep_backtests, train_agents  # noqa: E402

from quickstart import synthetic_prices  # noqa: E402

HEADLINES = ["{co} beats earnings estimates, revenue up {pct}% to ${amt}B",
             "{co} shares plunge after weak guidance; analysts cut targets",
             "Fed holds rates; {co} rallies {pct}% on 2024-06-12",
             "{co} announces $ {amt} million buyback, bullish outlook",
             "Crypto selloff deepens as {co} reports losses in EUR"]
COMPANIES = ["Apple", "Tesla", "Nvidia", "JPMorgan", "Shell", "Siemens", "Toyota", "Roche"]


def headlines(count, seed=7):
    rng = random.Random(seed)
    return [rng.choice(HEADLINES).format(co=rng.choice(COMPANIES), pct=rng.randint(1, 30),
                                         amt=round(rng.uniform(0.5, 90), 1)) for _ in range(count)]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: embedded cluster)")
    parser.add_argument("--fast", action="store_true", help="smaller workloads (used by the tests)")
    args = parser.parse_args(argv)
    symbols, bars, texts, episodes = (4, 500, 2_000, 2) if args.fast else (20, 4_000, 200_000, 20)

    # One cluster for the three workloads; each function would otherwise start its own.
    with contextlib.ExitStack() as stack:
        cluster = None if args.scheduler else stack.enter_context(local_cluster())
        client = stack.enter_context(Client(args.scheduler or cluster))
        universe = {f"SYM{i:02d}": synthetic_prices(bars=bars, seed=i) for i in range(symbols)}
        grid = {"fast": list(range(5, 30, 5)), "slow": list(range(30, 130, 20))}
        start = time.perf_counter()
        table = sweep_backtests(universe, sma_crossover, grid, client=client)
        print(f"== Sweep: {len(table)} backtests ({symbols} symbols x {len(table) // symbols} points) "
              f"in {time.perf_counter() - start:.2f} s ==")
        best = table.loc[table.groupby("symbol")["sharpe_ratio"].idxmax()]
        print(best[["symbol", "fast", "slow", "total_return", "sharpe_ratio", "max_drawdown"]]
              .to_string(index=False, float_format="%.4f"))

        start = time.perf_counter()
        corpus = analyze_texts(headlines(texts), client=client)
        print(f"\n== Corpus: {len(corpus)} headlines in {time.perf_counter() - start:.2f} s ==")
        print(corpus["label"].value_counts().to_string())
        print(f"entities found: {corpus['entities'].map(len).sum()}")

        start = time.perf_counter()
        runs = train_agents(universe["SYM00"], {"learning_rate": [0.05, 0.2], "epsilon": [1.0, 0.3]},
                            episodes=episodes, runs=2, client=client)
        print(f"\n== Training: {runs.groupby(['learning_rate', 'epsilon', 'run']).ngroups} runs x "
              f"{episodes} episodes in {time.perf_counter() - start:.2f} s (runs differ: agents draw "
              "their own randomness) ==")
        last = runs[runs["episode"] == episodes - 1]
        print(last.groupby(["learning_rate", "epsilon"])["final_value"].mean().to_string(float_format="%.2f"))


if __name__ == "__main__":
    sys.exit(main())
