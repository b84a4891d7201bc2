"""Outputs whose size depends on the data are sized before anything is allocated: what cannot be
had is refused at once with a MemoryError naming the size and what to ask for instead."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

from tarmelix import array as ta

gymnasium = pytest.importorskip("gymnasium")
from tarmelix.gym import TradingVectorEnv  # noqa: E402

BACKTEST_ADVICE = ("more than can be allocated here; ask for the figures only (equity=False, trades=False) "
                   "or backtest fewer columns at a time")
ENV_ADVICE = ("more than can be allocated here; use fewer environments (num_envs), a smaller window or "
              "shorter episodes (episode_length)")


def alternating(bars, columns):
    """Signals that trade every other bar in every column, the memory of one column only."""
    column = np.where(np.arange(bars) % 2 == 0, 1.0, -1.0)
    return np.broadcast_to(column[:, None], (bars, columns))


@pytest.mark.parametrize("make, message", [
    (lambda: ta.backtest(np.ones(2**14), alternating(2**14, 2**30), trades=True),
     "backtest: the trades of 1073741824 columns x 16384 bars would need up to 1.0 PiB, " + BACKTEST_ADVICE),
    (lambda: ta.backtest(np.ones(2**18), alternating(2**18, 2**40), equity=True, trades=True),
     "backtest: the equity curves and trades of 1099511627776 columns x 262144 bars would need up to 18.0 EiB, "
     + BACKTEST_ADVICE),
    (lambda: TradingVectorEnv(np.linspace(100.0, 110.0, 60), 2**64 - 1),
     "18446744073709551615 environments of window 10 over 60 bars would need up to 27392.0 EiB, " + ENV_ADVICE),
])
def test_sizes_beyond_any_address_space_are_refused_before_anything_is_made(make, message):
    with pytest.raises(MemoryError) as refused:
        make()
    assert str(refused.value) == message


# Under a limit on the address space, 1 GiB above what the process holds, every allocation the
# refused calls could attempt would fail (the run's own, with an allocator's text, after minutes of
# work); the refusals must come at once, and nothing be touched meanwhile.
LIMITED = r"""
import json, resource
import numpy as np
import pandas  # the trade table's, loaded before the limit
from tarmelix import array as ta
from tarmelix.gym import TradingVectorEnv

def held():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[0]) * resource.getpagesize()

def alternating(bars, columns):
    column = np.where(np.arange(bars) % 2 == 0, 1.0, -1.0)
    return np.broadcast_to(column[:, None], (bars, columns))

prices, signals = 100.0 + np.arange(10_000) % 7, alternating(10_000, 100_000)
resource.setrlimit(resource.RLIMIT_AS, (held() + 2**30, resource.getrlimit(resource.RLIMIT_AS)[1]))
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
refusals = []
for make in (lambda: ta.backtest(prices, signals, trades=True),
             lambda: ta.backtest(prices, signals, equity=True),
             lambda: TradingVectorEnv(np.linspace(100.0, 110.0, 60), 2_000_000)):
    try:
        make()
        refusals.append(None)
    except MemoryError as refused:
        refusals.append(str(refused))
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024 - before
figures = ta.backtest(prices, signals[:, :2_000])
trades = ta.backtest(prices, signals[:, :100], trades=True).trades
print(json.dumps({"refusals": refusals, "grown": grown, "figures": figures.total_trades.tolist()[:3],
                  "trades": len(trades)}))
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc and limits the address space")
@pytest.mark.skipif(bool(os.environ.get("TARMELIX_SANITIZED")),
                    reason="the sanitizers reserve more address space than the limit leaves")
def test_outputs_that_cannot_fit_are_refused_under_a_memory_limit():
    run = subprocess.run([sys.executable, "-c", LIMITED], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    report = json.loads(run.stdout)
    assert report["refusals"] == [
        "backtest: the trades of 100000 columns x 10000 bars would need up to 59.6 GiB, " + BACKTEST_ADVICE,
        "backtest: the equity curves of 100000 columns x 10000 bars would need up to 7.5 GiB, " + BACKTEST_ADVICE,
        "2000000 environments of window 10 over 60 bars would need up to 3.2 GiB, " + ENV_ADVICE,
    ]
    assert report["grown"] < 64 * 2**20  # nothing was written before the refusals
    # What the refusals advise fits under the same limit.
    assert report["figures"] == [5000.0] * 3 and report["trades"] == 100 * 5000
