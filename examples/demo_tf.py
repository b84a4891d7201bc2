"""Model bridge and inference session: inspect an exported model directory, generate its C++
wrapper, and run a session on features built from a price path.

Run on its own with `python examples/demo_tf.py [out_dir]`; the quickstart calls
`run(prices, out_dir)`.
"""

from __future__ import annotations

import json
import math
import pathlib
import sys
import tempfile

import numpy as np

import tarmelix_ml as tm

WINDOW = 16
WRAPPER_PREVIEW_LINES = 12


def _features(prices: list[float]) -> np.ndarray:
    """One row per bar that has a full window: the window's log returns, as float32."""
    logs = np.log(np.asarray(prices, dtype=np.float64))
    returns = np.diff(logs)
    rows = len(returns) - WINDOW + 1
    if rows <= 0:
        return np.zeros((0, WINDOW), np.float32)
    windows = np.lib.stride_tricks.sliding_window_view(returns, WINDOW)
    return windows.astype(np.float32)  # a C-ordered copy


def _export_model(directory: pathlib.Path) -> None:
    """The layout a training script would leave behind: metadata, graph file, variables."""
    metadata = {
        "name": "fx-signal v1",
        "framework": "tensorflow",
        "version": "1.0.0",
        "inputs": [{"name": "returns", "dtype": "float32", "shape": [0, WINDOW]}],
        "outputs": [{"name": "signal", "dtype": "float32", "shape": [0, 1]}],
        "trained_at": "2026-01-15T09:30:00+00:00",
        "hyperparams": {"window": WINDOW, "learning_rate": 0.001},
    }
    (directory / "model_metadata.json").write_text(json.dumps(metadata, indent=2))
    (directory / "saved_model.pb").write_bytes(b"")
    (directory / "variables").mkdir()


def run(prices: list[float], out_dir: pathlib.Path) -> None:
    prices = [float(p) for p in prices]
    out_dir = pathlib.Path(out_dir)
    print("== Model bridge and inference session ==")
    with tempfile.TemporaryDirectory() as tmp:
        model_dir = pathlib.Path(tmp) / "fx_signal"
        model_dir.mkdir()
        _export_model(model_dir)

        bridge = tm.PyTfBridge(str(model_dir))
        print(f"  {bridge!r}")
        meta = bridge.metadata()
        print(f"  metadata: version {meta['version']}, inputs {meta['input_ops']}, "
              f"outputs {meta['output_ops']}, {meta['model_size']} bytes on disk")
        report = bridge.validate()
        print(f"  valid: {report['is_valid']}, issues {report['issues']}, "
              f"warnings {report['warnings']}")
        bare = tm.PyTfBridge(str(pathlib.Path(tmp) / "not_exported"))
        print(f"  a directory never exported: {bare.validate()['issues']}")

        wrapper = bridge.generate_wrapper()
        out_dir.mkdir(parents=True, exist_ok=True)
        wrapper_path = out_dir / "fx_signal_wrapper.hpp"
        wrapper_path.write_text(wrapper)
        print(f"  generated wrapper ({len(wrapper.splitlines())} lines, written to {wrapper_path}):")
        for line in wrapper.splitlines()[:WRAPPER_PREVIEW_LINES]:
            print(f"    | {line}")

        features = _features(prices)
        session = tm.TfSession.from_saved_model(str(model_dir), meta["input_ops"],
                                                meta["output_ops"])
        outputs = session.run({"returns": features})
        for name, values in outputs.items():
            print(f"  session output '{name}': shape {values.shape}, dtype {values.dtype}")
        for _ in range(9):
            session.run({"returns": features})
        print(f"  stats after 10 runs on {features.shape[0]} windows of {WINDOW} returns: "
              f"{session.stats()}")
        session.close()
        print(f"  {session!r}")


if __name__ == "__main__":
    demo_prices = [100.0 * math.exp(0.002 * k + 0.02 * math.sin(k / 5)) for k in range(120)]
    run(demo_prices, pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "demo_out"))
