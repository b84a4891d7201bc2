#!/usr/bin/env bash
# Checks the type stub src/tarmelix_ml.pyi against the built module:
#   1. stubtest: every public name, parameter name, parameter kind and default matches the
#      module as imported by $PYTHON;
#   2. mypy --strict over tests/typing: a typed tour of the API (usage.py, then also run, so the
#      calls it type-checks are known to work) and calls the module refuses, which the stub
#      must refuse too (rejected.py);
#   3. the result types the stub promises match what each callable actually returns
#      (stubtest cannot see results of compiled callables).
#
# usage: [PYTHON=.venv/bin/python] scripts/check_stubs.sh
# $PYTHON must be able to import tarmelix_ml and have mypy installed
# (scripts/requirements/typing.in, locked with the test group).
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-.venv/bin/python}
if ! "$PYTHON" -c "import mypy, typing_extensions" 2>/dev/null; then
    echo "check_stubs: $PYTHON lacks mypy; run scripts/bootstrap.sh test" >&2
    exit 1
fi

# The repository's stub is the one checked (it is what gets installed), found through MYPYPATH
# ahead of any installed copy. The settings (strict, cache under build/) are in tests/typing.
export MYPYPATH=src
config=tests/typing/mypy.ini

echo "check_stubs: stubtest"
"$PYTHON" -m mypy.stubtest tarmelix_ml \
    --allowlist scripts/stubtest-allowlist.txt --mypy-config-file "$config"

# The companion's typed modules. The compiled module's stub is what nanobind's stubgen writes
# from its declarations (stubtest cannot inspect nanobind's functions): it must be current.
echo "check_stubs: python/tarmelix/_native.pyi is stubgen's"
generated=$(mktemp -d)
trap 'rm -rf "$generated"' EXIT
"$PYTHON" -m nanobind.stubgen -q -m tarmelix._native -o "$generated/_native.pyi"
if ! diff -u python/tarmelix/_native.pyi "$generated/_native.pyi"; then
    echo "check_stubs: regenerate it: $PYTHON -m nanobind.stubgen -m tarmelix._native -o python/tarmelix/_native.pyi" >&2
    exit 1
fi
echo "check_stubs: stubtest tarmelix.array tarmelix.pandas tarmelix.text"
MYPYPATH=python "$PYTHON" -m mypy.stubtest tarmelix.array tarmelix.pandas tarmelix.text --mypy-config-file "$config"
echo "check_stubs: mypy --strict python/tarmelix/array.py python/tarmelix/_backtest.py python/tarmelix/_arguments.py python/tarmelix/pandas.py python/tarmelix/text.py"
"$PYTHON" -m mypy --config-file "$config" --strict python/tarmelix/array.py python/tarmelix/_backtest.py python/tarmelix/_arguments.py python/tarmelix/pandas.py python/tarmelix/text.py

echo "check_stubs: mypy --strict tests/typing"
"$PYTHON" -m mypy --config-file "$config" --strict tests/typing

echo "check_stubs: running the typed tour"
"$PYTHON" tests/typing/usage.py

echo "check_stubs: result types"
"$PYTHON" tests/typing/check_results.py src/tarmelix_ml.pyi
