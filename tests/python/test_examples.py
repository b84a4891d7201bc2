"""The examples run end to end, so they never rot."""

import os
import pathlib
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def run(args, tmp_path):
    completed = subprocess.run(
        [sys.executable, *args], cwd=tmp_path, capture_output=True, text=True, timeout=300,
        env={**os.environ, "MPLBACKEND": "Agg"},
    )
    assert completed.returncode == 0, completed.stderr
    return completed.stdout


def test_quickstart_runs_every_section(tmp_path):
    out = run([str(EXAMPLES / "quickstart.py"), "--fast", "--out", str(tmp_path)], tmp_path)
    for heading in ("== Series ==", "Backtest", "Q-learning", "text analysis", "Model bridge"):
        assert heading in out
    assert (tmp_path / "rl_training.png").stat().st_size > 0
    assert (tmp_path / "backtest_equity.png").stat().st_size > 0


def test_quickstart_reads_a_csv_of_close_prices(tmp_path):
    csv_file = tmp_path / "prices.csv"
    csv_file.write_text("date,close\n" + "".join(f"d{i},{100 + (i % 7) - 0.1 * i}\n" for i in range(300)))
    out = run([str(EXAMPLES / "quickstart.py"), "--prices", str(csv_file), "--out", str(tmp_path)], tmp_path)
    assert "300 bars" in out


@pytest.mark.parametrize("name", sorted(p.stem for p in EXAMPLES.glob("demo_*.py")))
def test_focused_example_runs_alone(name, tmp_path):
    run([str(EXAMPLES / f"{name}.py"), str(tmp_path)], tmp_path)
