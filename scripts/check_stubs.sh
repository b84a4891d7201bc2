#!/usr/bin/env bash
# Checks the type stub src/tarmelix_ml.pyi against the built module:
#   1. stubtest: every public name, parameter name, parameter kind and default matches the
#      module as imported by $PYTHON;
#   2. mypy --strict over a typed tour of the API (tests/typing/usage.py), which is then also
#      run, so the calls it type-checks are known to work;
#   3. the result types the stub promises match what each callable actually returns
#      (stubtest cannot see results of compiled callables).
#
# usage: [PYTHON=.venv/bin/python] scripts/check_stubs.sh
# $PYTHON must be able to import tarmelix_ml and have mypy installed
# (scripts/requirements/typing.txt).
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-.venv/bin/python}

# The repository's stub is the one checked (it is what gets installed), found through MYPYPATH
# ahead of any installed copy. The cache stays under build/ to keep the tree clean.
export MYPYPATH=src
cache=build/mypy-cache

echo "check_stubs: stubtest"
"$PYTHON" -m mypy.stubtest tarmelix_ml \
    --allowlist scripts/stubtest-allowlist.txt

echo "check_stubs: mypy --strict tests/typing"
"$PYTHON" -m mypy --strict --cache-dir "$cache" tests/typing

echo "check_stubs: running the typed tour"
"$PYTHON" tests/typing/usage.py

echo "check_stubs: result types"
"$PYTHON" tests/typing/check_results.py src/tarmelix_ml.pyi
