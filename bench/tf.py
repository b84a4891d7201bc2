"""Inference-session overhead: TfSession.run against the NumPy work it stands for.

Two figures:
  * per-call overhead with one (32, 64) float32 input and two outputs, next to a NumPy
    function doing the same work (copy the input, build two zero (32, 1) outputs in a dict);
  * cost per input byte for a large (4096, 1024) float32 input, next to numpy.copy of the same
    array (the session copies each input once; the target is within 1.5x of that copy).

Best of several repeats; run with `python bench/tf.py`.
"""

import tempfile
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


def main():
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
        ("TfSession.run (32, 64) -> 2 outputs, per call", f"{ours_small * 1e6:.2f} us "
         f"({ours_small / numpy_small:.2f}x NumPy equivalent)", "(reported)", True),
        ("TfSession.run (4096, 1024) per byte vs numpy.copy", f"{ours_big / copy_big:.2f}x the copy",
         "<= 1.5x", ours_big / copy_big <= 1.5),
    ]


if __name__ == "__main__":
    main()
