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


def price_rows(count):
    return [f"2024-{1 + i // 28:02d}-{1 + i % 28:02d},{100 + (i % 7) - 0.1 * i}" for i in range(count)]


@pytest.mark.parametrize("header", ["date,close", "Date,Close", "DATE,Adj Close", "timestamp,CLOSE", "x,close"])
def test_quickstart_reads_the_close_column_of_real_files(tmp_path, header):
    csv_file = tmp_path / "prices.csv"
    csv_file.write_text("\n".join([header, *price_rows(300), "2024-12-01,null", "2024-12-02,NaN"]) + "\n")
    out = run([str(EXAMPLES / "quickstart.py"), "--prices", str(csv_file), "--out", str(tmp_path)], tmp_path)
    assert "300 bars" in out
    assert (tmp_path / "backtest_equity.png").stat().st_size > 0


def test_quickstart_names_the_columns_it_found(tmp_path):
    csv_file = tmp_path / "prices.csv"
    csv_file.write_text("Date,Open,High\n2024-01-01,1,2\n")
    completed = subprocess.run([sys.executable, str(EXAMPLES / "quickstart.py"), "--prices", str(csv_file)],
                               cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert completed.returncode == 1
    assert "columns found: Date, Open, High" in completed.stderr


@pytest.mark.parametrize("blocked", ["matplotlib", "tqdm"])
def test_a_missing_optional_package_is_named(tmp_path, blocked):
    script = (f"import sys, runpy; sys.modules[{blocked!r}] = None; "
              f"sys.argv = ['quickstart.py', '--fast', '--out', {str(tmp_path)!r}]; "
              f"runpy.run_path({str(EXAMPLES / 'quickstart.py')!r}, run_name='__main__')")
    completed = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True,
                               text=True, timeout=300)
    assert completed.returncode == 1
    assert completed.stderr.strip().endswith(
        f"needs the package '{blocked}', which is not installed: "
        f"`make demo` installs it (or: pip install {blocked})")
    assert "Traceback" not in completed.stderr


@pytest.mark.parametrize("name", sorted(p.stem for p in EXAMPLES.glob("demo_*.py")))
def test_focused_example_runs_alone(name, tmp_path):
    run([str(EXAMPLES / f"{name}.py"), str(tmp_path)], tmp_path)


def test_vector_training_learns_and_draws_its_curve(tmp_path):
    pytest.importorskip("gymnasium")
    out = run([str(EXAMPLES / "vector_training.py"), "--fast", "--out", str(tmp_path)], tmp_path)
    assert "20 updates, 163,840 environment steps" in out
    assert (tmp_path / "vector_training.png").stat().st_size > 0


def test_scale_out_example_runs_its_three_workloads(tmp_path):
    pytest.importorskip("distributed")
    out = run([str(EXAMPLES / "scale_out.py"), "--fast"], tmp_path)
    for heading in ("== Sweep: 100 backtests", "== Corpus: 2000 headlines", "== Training: 8 runs"):
        assert heading in out
