#!/usr/bin/env bash
# Compiles the lock files in scripts/requirements/lock/ from the requirement lists (*.in): exact
# versions with their hashes, for every CPython the package supports (3.10 and newer), so a
# release on PyPI changes nothing here until this is run again (`make lock`) and the result is
# committed.
#
# everything.txt resolves every list together, so all groups agree on each version; each
# bootstrap group then gets its own lock, constrained by it, holding only what it needs.
# build-pins.txt is the build lock without hashes, for pip's isolated builds, which take
# constraints (PIP_CONSTRAINT) but no hashes.
set -euo pipefail
cd "$(dirname "$0")/.."
UV=${UV:-.venv/bin/uv}
LOCK=scripts/requirements/lock
IN=scripts/requirements

declare -A groups=(
    [build]="$IN/build.in"
    [test]="$IN/build.in $IN/test.in $IN/typing.in $IN/packaging.in examples/requirements.in"
    [fuzz]="$IN/build.in $IN/test.in $IN/fuzz.in"
    [demo]="$IN/build.in examples/requirements.in"
    [wheels]="$IN/build.in $IN/packaging.in"
    [bench]="$IN/build.in $IN/test.in examples/requirements.in $(echo bench/requirements/*.in)"
)

compile() {
    local out=$1
    shift
    "$UV" pip compile --quiet --universal --python-version 3.10 --generate-hashes \
        --custom-compile-command "make lock" --output-file "$out" "$@"
}

mkdir -p "$LOCK"
# shellcheck disable=SC2086 # the lists are space-separated file names
compile "$LOCK/everything.txt" $IN/*.in examples/requirements.in bench/requirements/*.in
for group in "${!groups[@]}"; do
    # shellcheck disable=SC2086
    compile "$LOCK/$group.txt" --constraint "$LOCK/everything.txt" ${groups[$group]}
done
{
    echo "# The build lock without hashes, for pip's isolated builds (PIP_CONSTRAINT); make lock"
    sed -e '/^ *--hash=/d' -e '/^ *#/d' -e 's/ \\$//' "$LOCK/build.txt"
} >"$LOCK/build-pins.txt"
echo "lock: wrote $(ls "$LOCK" | tr '\n' ' ')"
