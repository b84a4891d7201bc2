"""Runs every comparison in bench/ and ends with one summary table of all the ratios.

Each benchmark module's main() prints its own detailed table and returns summary rows
(comparison, measured, target, met).
"""

import importlib
import pathlib
import platform
import os
import sys
import traceback

HERE = pathlib.Path(__file__).resolve().parent
ORDER = ["series", "arrays", "core", "rl", "gym", "backtest", "scale", "nlp", "tf"]


def machine():
    model = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} cores, Python {platform.python_version()}"


def main():
    sys.path.insert(0, str(HERE))
    summary, failed = [], []
    for name in ORDER:
        print(f"\n=== bench/{name}.py ===", flush=True)
        try:
            summary += [(name, *row) for row in importlib.import_module(name).main() or []]
        except Exception:
            traceback.print_exc()
            failed.append(name)

    print(f"\n=== Summary ({machine()}) ===")
    print(f"| bench | comparison | measured | target | met |")
    print(f"|---|---|---|---|---|")
    for bench, comparison, measured, target, met in summary:
        print(f"| {bench} | {comparison} | {measured} | {target} | {'yes' if met else 'no'} |")
    if failed:
        sys.exit(f"benchmarks failed: {', '.join(failed)}")


if __name__ == "__main__":
    main()
