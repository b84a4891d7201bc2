"""Inputs found by the fuzz harnesses in fuzz/ that once broke the module.

Each case runs in a child interpreter, so a crash fails this test instead of killing the run.
"""

import os
import subprocess
import sys
import textwrap

import pytest


def run_child(code, tmp_path, timeout=300):
    """Runs `code` in a child interpreter that imports the same module; None if it hangs."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    try:
        return subprocess.run(
            [sys.executable, "-c", textwrap.dedent(code)],
            cwd=tmp_path,
            env=env,
            capture_output=True,
            text=True,
            timeout=timeout,
        )
    except subprocess.TimeoutExpired:
        return None


@pytest.mark.parametrize(
    "call", ["py_rolling_std(prices, window)", "py_bollinger_bands(prices, window, 2.0)[0]"]
)
@pytest.mark.parametrize("window", [2**61, 2**64 - 1])
def test_window_far_beyond_the_series_gives_all_nan(tmp_path, call, window):
    # A window longer than the input is no error; nothing may be sized by the window itself
    # (2**64 - 1 once wrapped a buffer size to 0 and wrote past it).
    child = run_child(
        f"""
        import math
        from tarmelix_ml import py_bollinger_bands, py_rolling_std
        prices, window = [1.0, 2.0, 3.0], {window}
        result = {call}
        print(len(result), all(math.isnan(v) for v in result))
        """,
        tmp_path,
    )
    assert child is not None and child.returncode == 0, child and child.stderr[-2000:]
    assert child.stdout.strip() == "3 True"


@pytest.mark.parametrize("where", ["hyperparams", "extra member"])
def test_deeply_nested_metadata_does_not_overflow_the_stack(tmp_path, where):
    # A metadata file whose nesting is deep enough to exhaust the C stack when a JSON value is
    # walked or copied recursively (about 2 MB of brackets).
    depth = 1_000_000
    nested = "[" * depth + "]" * depth
    hyperparams = f'{{"x": {nested}}}' if where == "hyperparams" else "{}"
    extra = f', "notes": {nested}' if where == "extra member" else ""
    (tmp_path / "model_metadata.json").write_text(
        '{"name": "deep", "framework": "tf", "version": "1", "inputs": [], "outputs": [],'
        f' "trained_at": "t", "hyperparams": {hyperparams}{extra}}}'
    )
    child = run_child(
        f"""
        import tarmelix_ml as tm
        try:
            bridge = tm.PyTfBridge({str(tmp_path)!r})
            print("built", bridge.metadata()["name"])
        except ValueError as error:
            print("refused", error)
        """,
        tmp_path,
    )
    assert child is not None and child.returncode == 0, child and child.stderr[-2000:]
    assert child.stdout.strip() in ("built deep", "refused Parsing model_metadata.json")


@pytest.mark.parametrize("trailer", ["\x00", "\x00 garbage", " \x00{}"])
def test_metadata_with_bytes_after_a_nul_is_refused(tmp_path, trailer):
    # Nothing but whitespace may follow the JSON value; a NUL byte must not end the input early.
    import tarmelix_ml as tm

    (tmp_path / "model_metadata.json").write_text(
        '{"name": "m", "framework": "tf", "version": "1", "inputs": [], "outputs": [],'
        ' "trained_at": "t", "hyperparams": {}}' + trailer
    )
    with pytest.raises(ValueError, match="^Parsing model_metadata.json$"):
        tm.PyTfBridge(str(tmp_path))


def test_metadata_fifo_is_refused_instead_of_blocking(tmp_path):
    # A FIFO named model_metadata.json exists but is no file to read: waiting for a writer would
    # hang the constructor forever.
    os.mkfifo(tmp_path / "model_metadata.json")
    child = run_child(
        f"""
        import tarmelix_ml as tm
        try:
            tm.PyTfBridge({str(tmp_path)!r})
            print("built")
        except ValueError as error:
            print(error)
        """,
        tmp_path,
        timeout=10,
    )
    assert child is not None, "PyTfBridge blocked on a FIFO"
    assert child.returncode == 0, child.stderr[-2000:]
    assert child.stdout.strip() == f"Reading {tmp_path / 'model_metadata.json'}"


@pytest.mark.parametrize("claimed", [10**12, 2**62])
def test_length_hint_does_not_fail_the_conversion(tmp_path, claimed):
    # The length is used only to reserve space: an absurd one once escaped as the internal
    # failure exception (vector::reserve) or as MemoryError (an abort under ASan) for a sequence
    # of two items.
    child = run_child(
        f"""
        import math
        import tarmelix_ml as tm

        class ClaimsMoreThanItHolds:
            def __init__(self, items):
                self.items = items
            def __len__(self):
                return {claimed}
            def __getitem__(self, index):
                return self.items[index]

        assert tm.py_log_returns(ClaimsMoreThanItHolds([1.0, 2.0])) == [math.log(2.0)]
        scores = tm.FinSentimentAnalyzer().analyze_batch(ClaimsMoreThanItHolds(["strong"]))
        print([score["label"] for score in scores])
        """,
        tmp_path,
    )
    assert child is not None and child.returncode == 0, child and child.stderr[-2000:]
    assert child.stdout.strip() == "['positive']"
