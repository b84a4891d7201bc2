#!/usr/bin/env bash
# Bounded fuzz campaigns against the Python surface, run on the AddressSanitizer and
# UndefinedBehaviorSanitizer build of the extension (the build directory scripts/sanitize.sh
# uses; only the extension target is built here). The harnesses live in fuzz/:
#   text       the text-analysis entry points, with result invariants
#   bridge     PyTfBridge on generated model directories and metadata files, against a reference
#   arguments  every registered callable with arbitrary and hostile argument tuples and keywords
# A crash, a sanitizer report, an unexpected exception type or a broken invariant fails the
# campaign; the input is kept under build/fuzz/<campaign>/ and the line to replay it is printed.
#
# The sanitizer runtime is GCC's, which provides the coverage hooks libFuzzer would otherwise
# feed on, so the campaigns get no coverage feedback (atheris warns about it at start-up) and
# the harnesses are not instrumented (it would only cost speed). Each input is instead
# stretched into a long pseudo-random stream that the harnesses read structured values from;
# every execution is an independent sample.
#
# usage: scripts/fuzz.sh [text|bridge|arguments]...        (default: all three, one at a time)
#   FUZZ_SECONDS   length of each campaign in seconds (default 120); e.g. FUZZ_SECONDS=3600
#   FUZZ_TIMEOUT   seconds one input may take before it counts as a hang (default 30)
#   FUZZ_SKIP      arguments campaign: names to leave out, e.g. "py_sma,TradingEnv.step"
#   FUZZ_BRIDGE_MAX_NESTING  bridge campaign: deepest JSON nesting generated (default 30000)
#   FUZZ_BUILD     sanitizer build directory (default build/asan); VENV (default .venv)
# Replaying one input: scripts/fuzz.sh --replay CAMPAIGN FILE
set -euo pipefail
cd "$(dirname "$0")/.."
VENV=${VENV:-.venv}
PY=$VENV/bin/python
BUILD=${FUZZ_BUILD:-build/asan}
SECONDS_EACH=${FUZZ_SECONDS:-120}
OUT=build/fuzz

say() { echo "fuzz: $*"; }

if [[ ! -x $PY ]]; then
    echo "fuzz: no virtualenv at $VENV (run scripts/bootstrap.sh sanitize)" >&2
    exit 1
fi
if ! "$PY" -c "import atheris" 2>/dev/null; then
    say "installing scripts/requirements/fuzz.txt"
    "$PY" -m pip install -q -r scripts/requirements/fuzz.txt
fi

absolute() { if [[ $1 == /* ]]; then echo "$1"; else echo "$PWD/$1"; fi; }

# Same configuration as scripts/sanitize.sh, so both share one incremental build directory.
cmake=$VENV/bin/cmake
[[ -x $cmake ]] || cmake=cmake
ninja_args=()
[[ -x $VENV/bin/ninja ]] && ninja_args=(-DCMAKE_MAKE_PROGRAM="$(absolute "$VENV/bin/ninja")")
"$cmake" -S . -B "$BUILD" -G Ninja "${ninja_args[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARMELIX_SANITIZE=ON -DTARMELIX_BUILD_TESTS=ON \
    -DPython_EXECUTABLE="$(absolute "$PY")" >/dev/null
say "building the sanitized extension in $BUILD"
"$cmake" --build "$BUILD" -j"$(nproc)" --target tarmelix_ml >/dev/null

# The interpreter is not built with ASan: preload the runtime (and libstdc++, so ASan finds the
# real __cxa_throw). Leak checking stays off: the interpreter's own allocations are not ours.
preload="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
sanitized() {
    LD_PRELOAD=$preload \
        ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        PYTHONPATH="$(absolute "$BUILD"):$PWD/fuzz" "$@"
}

if [[ ${1:-} == --replay ]]; then
    (($# == 3)) || { echo "usage: scripts/fuzz.sh --replay CAMPAIGN FILE" >&2; exit 2; }
    sanitized "$PY" "fuzz/fuzz_$2.py" "$3"
    exit
fi

campaigns=("$@")
((${#campaigns[@]})) || campaigns=(text bridge arguments)
failed=()
for campaign in "${campaigns[@]}"; do
    harness=fuzz/fuzz_$campaign.py
    [[ -f $harness ]] || { echo "fuzz: no campaign '$campaign'" >&2; exit 2; }
    dir=$OUT/$campaign
    mkdir -p "$dir"
    log=$dir/last.log
    say "$campaign: running for ${SECONDS_EACH}s (log: $log)"
    status=0
    sanitized "$PY" "$harness" -max_total_time="$SECONDS_EACH" -timeout="${FUZZ_TIMEOUT:-30}" \
        -rss_limit_mb=4096 -detect_leaks=0 -print_final_stats=1 \
        -artifact_prefix="$dir/" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if ((status == 0)); then
        say "$campaign: passed, ${runs:-?} executions"
    else
        failed+=("$campaign")
        say "$campaign: FAILED after ${runs:-?} executions (exit status $status)"
        finding="Uncaught Python exception|ERROR: (AddressSanitizer|libFuzzer)|runtime error:"
        grep -a -E -A 25 "$finding" "$log" | head -n 40 | cut -c1-240 || tail -n 40 "$log"
        artifact=$(sed -n "s/.*Test unit written to //p" "$log" | tail -n 1)
        [[ -n $artifact ]] && say "replay with: scripts/fuzz.sh --replay $campaign $artifact"
    fi
done
if ((${#failed[@]})); then
    say "failed campaigns: ${failed[*]}"
    exit 1
fi
say "all campaigns passed"
