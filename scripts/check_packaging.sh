#!/usr/bin/env bash
# Checks that the package installs the way a user gets it: builds the source distribution,
# builds a wheel from it in a fresh virtualenv with an isolated build (exactly what
# `pip install tarmelix_ml-*.tar.gz` does, keeping the wheel so its contents can be checked),
# installs that wheel, imports the module from outside the source tree and runs a smoke check.
# Both archives are inspected: the sdist must not carry build trees, virtualenvs or caches, and
# the wheel must hold the extension module, its stubs and the metadata, nothing else.
#
# A from-scratch build takes minutes, so a stamp under build/packaging/ records each sdist
# content (plus interpreter and system-library versions) that passed; the same content is not
# checked twice. A fresh clone has no stamp and always runs. PACKAGING_FORCE=1 runs anyway.
#
# usage: scripts/check_packaging.sh        (VENV selects the virtualenv to run from; default .venv)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
VENV=${VENV:-.venv}
PY=$VENV/bin/python
STATE=build/packaging

say() { echo "check_packaging: $*"; }
fail() { echo "check_packaging: FAILED: $*" >&2; exit 1; }

[[ -x $PY ]] || fail "no virtualenv at $VENV (run scripts/bootstrap.sh first)"
if ! "$PY" -c "import build" 2>/dev/null; then
    say "installing scripts/requirements/lock/wheels.txt"
    "$PY" -m pip install -q --require-hashes -r scripts/requirements/lock/wheels.txt
fi
# The isolated builds and the wheel's own dependency take the locked versions.
export PIP_CONSTRAINT=$ROOT/scripts/requirements/lock/build-pins.txt

work=$(mktemp -d "${TMPDIR:-/tmp}/tarmelix-packaging.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs a command with its output in a log, shown only when it fails.
logged() {
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        fail "$*"
    fi
}

logged "$work/sdist.log" "$PY" -m build --sdist --outdir "$work/dist" .
sdists=("$work"/dist/*.tar.gz)
((${#sdists[@]} == 1)) || fail "expected one sdist, found: ${sdists[*]}"
sdist=${sdists[0]}

# The stamp key hashes the archive's members (names, modes and contents, not timestamps) and
# what else decides whether the build works: interpreter and system-library versions.
key=$("$PY" - "$sdist" <<'EOF'
import hashlib, subprocess, sys, sysconfig, tarfile

digest = hashlib.sha256()
with tarfile.open(sys.argv[1]) as archive:
    for member in sorted(archive.getmembers(), key=lambda m: m.name):
        digest.update(f"{member.name}\0{member.type!r}\0{member.mode:o}\0".encode())
        if member.isfile():
            digest.update(hashlib.sha256(archive.extractfile(member).read()).digest())
digest.update(f"{sys.version}\0{sysconfig.get_platform()}\0".encode())
versions = subprocess.run(["pkg-config", "--modversion", "icu-uc", "libpcre2-8"],
                          capture_output=True, text=True).stdout
digest.update(versions.encode())
print(digest.hexdigest()[:24])
EOF
)
stamp=$STATE/passed-$key
if [[ -f $stamp && ${PACKAGING_FORCE:-0} != 1 ]]; then
    say "skipped: this source distribution ($key) already passed (PACKAGING_FORCE=1 to rerun)"
    exit 0
fi

say "checking sdist contents ($(basename "$sdist"))"
"$PY" - "$sdist" <<'EOF' || fail "sdist contents"
import sys, tarfile

with tarfile.open(sys.argv[1]) as archive:
    names = [m.name for m in archive.getmembers()]
root = names[0].split("/")[0]
paths = [n[len(root) + 1:] for n in names if n != root]

# Anything produced by building, testing or fuzzing, and every local environment.
forbidden_dirs = {"build", ".venv", "venv", "dist", "__pycache__", ".pytest_cache", ".hypothesis",
                  ".benchmarks", ".mypy_cache", ".ruff_cache", ".git", "_skbuild", "CMakeFiles"}
forbidden_suffixes = (".so", ".o", ".a", ".pyc", ".whl", ".egg-info")
bad = [p for p in paths
       if forbidden_dirs & set(p.split("/")) or p.endswith(forbidden_suffixes)
       or p.split("/")[-1] in {"CMakeCache.txt", "READY"} or p.split("/")[-1].startswith("crash-")]
required = ["pyproject.toml", "CMakeLists.txt", "README.md", "PKG-INFO", "cmake/empty.cpp",
            "src/tarmelix/py/module.cpp", "src/tarmelix_ml.pyi"]
missing = [p for p in required if p not in paths]
if bad or missing:
    for p in bad:
        print(f"  should not be in the sdist: {p}", file=sys.stderr)
    for p in missing:
        print(f"  missing from the sdist: {p}", file=sys.stderr)
    sys.exit(1)
print(f"  {len(paths)} entries, none from build trees or caches")
EOF

say "building a wheel from the sdist in a fresh virtualenv (isolated build)"
"$PY" -m venv "$work/venv"
logged "$work/wheel.log" "$work/venv/bin/python" -m pip wheel --no-deps \
    -w "$work/wheelhouse" "$sdist"
wheels=("$work"/wheelhouse/tarmelix_ml-*.whl)
[[ -f ${wheels[0]} ]] || fail "no wheel was built"
wheel=${wheels[0]}

say "checking wheel contents ($(basename "$wheel"))"
version=$(sed -n 's/^version = "\(.*\)"$/\1/p' pyproject.toml)
"$PY" - "$wheel" "$version" <<'EOF' || fail "wheel contents"
import re, sys, zipfile

version = sys.argv[2]
with zipfile.ZipFile(sys.argv[1]) as archive:
    names = archive.namelist()
    metadata = archive.read(f"tarmelix_ml-{version}.dist-info/METADATA").decode()
# The module, its stubs (beside it and as a stub-only package for mypy), the companion package
# (Python files, its compiled module with stubs, the typing marker) and the metadata.
allowed = [r"tarmelix_ml\.cpython-[^/]+\.so", r"tarmelix_ml\.pyi", r"tarmelix/[a-z_]+\.py",
           r"tarmelix/_native\.cpython-[^/]+\.so", r"tarmelix/_native\.pyi", r"tarmelix/py\.typed",
           r"tarmelix_ml-stubs/(__init__\.pyi|py\.typed)",
           rf"tarmelix_ml-{re.escape(version)}\.dist-info/(METADATA|WHEEL|RECORD|licenses/.+)"]
stray = [n for n in names if not any(re.fullmatch(p, n) for p in allowed)]
modules = [n for n in names if n.endswith(".so")]
problems = [f"unexpected file: {n}" for n in stray]
if sorted(m.split(".")[0] for m in modules) != ["tarmelix/_native", "tarmelix_ml"]:
    problems.append(f"expected tarmelix_ml and tarmelix._native, found {modules}")
if "tarmelix_ml.pyi" not in names:
    problems.append("the stubs tarmelix_ml.pyi are missing")
if "tarmelix/__init__.py" not in names:
    problems.append("the companion package tarmelix is missing")
for line in ("Name: tarmelix-ml", f"Version: {version}", "Requires-Dist: numpy>=1.23"):
    if line not in metadata.splitlines():
        problems.append(f"METADATA lacks '{line}'")
for p in problems:
    print(f"  {p}", file=sys.stderr)
sys.exit(1 if problems else 0)
EOF

say "installing the wheel and importing it"
logged "$work/install.log" "$work/venv/bin/python" -m pip install "$wheel"
mkdir "$work/run"
# -I: neither the working directory nor PYTHONPATH may supply the module, only site-packages.
(cd "$work/run" && "$work/venv/bin/python" -I - "$work/venv") <<'EOF' || fail "smoke check"
import math, pathlib, sys, tempfile

import numpy as np
import tarmelix_ml as tm

venv = pathlib.Path(sys.argv[1]).resolve()
module_file = pathlib.Path(tm.__file__).resolve()
assert venv in module_file.parents, f"imported from {module_file}, not from the virtualenv"
assert module_file.with_name("tarmelix_ml.pyi").is_file(), "stubs not installed next to the module"
assert tm.version == "0.1.0" and len(tm.__all__) == 36 and tm.__all__[0] == "version"
import tarmelix  # the companion package imports without any of its extras
assert venv in pathlib.Path(tarmelix.__file__).resolve().parents and tarmelix.__version__ == tm.version

sma = tm.py_sma([1.0, 2.0, 3.0, 4.0], 2)
assert math.isnan(sma[0]) and sma[1:] == [1.5, 2.5, 3.5], sma
from tarmelix import array as ta  # the companion's compiled module
assert ta.sma(np.array([1.0, 2.0, 3.0, 4.0]), 2)[1:].tolist() == [1.5, 2.5, 3.5]
assert tm.py_sentiment_label(0.5) == "bullish"
assert tm.FinSentimentAnalyzer().analyze("Strong earnings beat")["label"] == "positive"
assert [e["entity_type"] for e in tm.FinancialNER().extract("USD")] == ["CURRENCY"]
top = tm.ZeroShotClassifier(["earnings", "crypto"]).classify("earnings beat")["label"]
assert top == "earnings", top
result = tm.run_backtest([100.0, 101.0, 102.0, 101.5], [1.0, 0.0, -1.0, 0.0])
assert isinstance(result.final_value, float)
assert len(tm.TradingEnv([float(p) for p in range(100, 160)], 10_000.0).reset()["features"]) > 0
assert tm.LstmConfig(4, 8, 1).param_count() > 0
with tempfile.TemporaryDirectory() as model_dir:
    pathlib.Path(model_dir, "saved_model.pb").write_bytes(b"pb")
    assert tm.PyTfBridge(model_dir).is_valid()
    session = tm.TfSession.from_saved_model(model_dir, ["input"], ["output"])
    out = session.run({"input": np.zeros((3, 2), dtype=np.float32)})["output"]
    assert out.dtype == np.float32 and out.shape == (3, 1)
print(f"  imported {module_file.name} from the fresh virtualenv; smoke check passed")
EOF

mkdir -p "$STATE"
touch "$stamp"
say "passed"
