"""Inference-session overhead: TfSession.run against the NumPy work it stands for.

Three figures:
  * PyTfBridge reading a model_metadata.json whose hyperparameters hold n empty objects, for
    n = 50,000, 200,000 and 1,000,000: the time per byte must not grow with n (within 1.5x;
    a quadratic reader once took 10.9 s for n = 200,000), beside Python's json.loads;
  * per-call overhead with one (32, 64) float32 input and two outputs, next to a NumPy
    function doing the same work (copy the input, build two zero (32, 1) outputs in a dict);
  * cost per input byte for a large (4096, 1024) float32 input, next to numpy.copy of the same
    array (the session copies each input once; the target is within 1.5x of that copy).

Best of several repeats; run with `python bench/tf.py`.
"""

import json
import pathlib
import tempfile
import time
import timeit

import numpy as np

import tarmelix_ml as tm


def best_per_call(stmt, number, repeat=7):
    return min(timeit.repeat(stmt, number=number, repeat=repeat)) / number


def numpy_equivalent(inputs, outputs=("y", "z")):
    copies = {name: np.array(value, dtype=np.float32, order="C", copy=True)
              for name, value in inputs.items()}
    batch = next(iter(copies.values())).shape[0] if copies else 1
    return {name: np.zeros((batch, 1), np.float32) for name in outputs}


METADATA = {"name": "m", "framework": "tf", "version": "1", "inputs": [], "outputs": [],
            "trained_at": "2024-01-01T00:00:00Z"}


def metadata_reading():
    """Seconds per byte of PyTfBridge and of json.loads for each n."""
    rows = []
    for n in (50_000, 200_000, 1_000_000):
        text = json.dumps({**METADATA, "hyperparams": {"x": [{}] * n}}, separators=(",", ":"))
        with tempfile.TemporaryDirectory() as model_dir:
            pathlib.Path(model_dir, "model_metadata.json").write_text(text)
            ours = min(timeit.repeat(lambda: tm.PyTfBridge(model_dir), number=1, repeat=3))
        theirs = min(timeit.repeat(lambda: json.loads(text), number=1, repeat=3))
        rows.append((n, len(text), ours, theirs))
    return rows


def main():
    reading = metadata_reading()
    print(f"{'metadata, n empty objects':30} {'bytes':>10} {'tarmelix':>10} {'json.loads':>10} {'ns/byte':>8}")
    for n, size, ours, theirs in reading:
        print(f"{n:30,} {size:10,} {ours * 1e3:8.1f}ms {theirs * 1e3:8.1f}ms {ours / size * 1e9:8.2f}")
    per_byte = [ours / size for _, size, ours, _ in reading]
    growth = max(per_byte) / min(per_byte)
    speedup_200k = 10.9 / reading[1][2]

    with tempfile.TemporaryDirectory() as model_dir:
        session = tm.TfSession.from_saved_model(model_dir, ["x"], ["y", "z"])

        small = {"x": np.random.default_rng(0).random((32, 64), dtype=np.float32)}
        ours_small = best_per_call(lambda: session.run(small), number=20000)
        numpy_small = best_per_call(lambda: numpy_equivalent(small), number=20000)

        big_array = np.random.default_rng(1).random((4096, 1024), dtype=np.float32)
        big = {"x": big_array}
        ours_big = best_per_call(lambda: session.run(big), number=20, repeat=9)
        copy_big = best_per_call(lambda: np.copy(big_array), number=20, repeat=9)
        session.close()

    nbytes = big_array.nbytes
    rows = [
        ("run (32, 64) -> 2 outputs", f"{ours_small * 1e6:8.2f} us", f"{numpy_small * 1e6:8.2f} us",
         ours_small / numpy_small, "NumPy equivalent"),
        ("run (4096, 1024), per byte", f"{ours_big / nbytes * 1e12:8.2f} ps",
         f"{copy_big / nbytes * 1e12:8.2f} ps", ours_big / copy_big, "numpy.copy (target <= 1.5)"),
    ]
    print(f"{'case':30} {'tarmelix':>12} {'peer':>12} {'ratio':>7}  peer")
    for case, ours, peer, ratio, name in rows:
        print(f"{case:30} {ours:>12} {peer:>12} {ratio:7.2f}  {name}")
    return [
        ("metadata reading, time per byte across n = 50k..1M", f"{growth:.2f}x", "<= 1.5x", growth <= 1.5),
        ("metadata reading, n = 200k vs the quadratic reader's 10.9 s", f"{speedup_200k:.0f}x faster",
         ">= 100x", speedup_200k >= 100),
        ("TfSession.run (32, 64) -> 2 outputs, per call", f"{ours_small * 1e6:.2f} us "
         f"({ours_small / numpy_small:.2f}x NumPy equivalent)", "(reported)", True),
        ("TfSession.run (4096, 1024) per byte vs numpy.copy", f"{ours_big / copy_big:.2f}x the copy",
         "<= 1.5x", ours_big / copy_big <= 1.5),
    ]


if __name__ == "__main__":
    main()
