"""Calls the module refuses at run time, which the stub must refuse too.

Type-checked only, never run. Each line carries the `type: ignore[code]` of the error mypy must
report; under --strict an ignore that no longer matches an error is itself an error, so a stub
that became too loose (or reported a different error) fails the check.
"""

from __future__ import annotations

import numpy as np

import tarmelix_ml as tm


def refused_arguments() -> None:
    tm.py_sma("100 101 102", 2)  # type: ignore[arg-type]
    tm.py_sma({0: 1.0, 1: 2.0}, 2)  # type: ignore[arg-type]
    tm.py_sma({1.0, 2.0}, 2)  # type: ignore[arg-type]
    texts = np.asarray(["1", "2"], dtype=np.str_)
    tm.py_sma(texts, 2)  # type: ignore[arg-type]
    tm.py_sma([1.0, 2.0], 1.5)  # type: ignore[arg-type]
    tm.py_sma([1.0, 2.0], span=2)  # type: ignore[call-arg]
    tm.py_sma([1.0, 2.0])  # type: ignore[call-arg]
    tm.py_volatility([1.0, 2.0], None)  # type: ignore[arg-type]
    tm.MinMaxScaler().fit([1.0, 2.0])  # type: ignore[list-item]
    tm.ZeroShotClassifier([1, 2])  # type: ignore[list-item]
    tm.AutoencoderConfig(8).encoder_dims([4.0, 2.0])  # type: ignore[list-item]
    tm.TrainingConfig().batch_size(32.0)  # type: ignore[arg-type]
    tm.FinancialNER().extract(b"AAPL")  # type: ignore[arg-type]
    tm.MovingAverage(3)  # type: ignore[call-arg]


def refused_inputs_to_a_session(session: tm.TfSession) -> None:
    from collections import OrderedDict
    from types import MappingProxyType

    arrays = {"x": np.zeros(3, dtype=np.float32)}
    session.run(MappingProxyType(arrays))  # type: ignore[arg-type]
    doubles = np.zeros(3, dtype=np.float64)
    session.run({"x": doubles})  # type: ignore[dict-item]
    session.run(OrderedDict(arrays))  # a dict subclass is fine


def refused_use_of_results() -> None:
    report = tm.RiskMetrics().compute([0.01, 0.02], 0.0)
    report["sharp"]  # type: ignore[typeddict-item]
    tracker = tm.DrawdownTracker(100.0, 0.2)
    tracker.max_drawdown = 0.0  # type: ignore[misc]
    label: str = tm.py_sentiment_label(0.3)
    position: int = tm.TradingEnv([1.0, 2.0, 3.0], 100.0).position()  # type: ignore[assignment]
    del label, position


class Derived(tm.DrawdownTracker):  # type: ignore[misc]
    pass
