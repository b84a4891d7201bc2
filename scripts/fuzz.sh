#!/usr/bin/env bash
# Bounded fuzz campaigns, every campaign for FUZZ_SECONDS, as many at once as there are cores.
#
# libFuzzer targets (fuzz/cpp/fuzz_NAME.cpp), coverage-guided, on the C++ functions that read
# untrusted input, built with clang, ASan and UBSan in build/fuzz-cpp; each checks the results'
# invariants and starts from its seeds in fuzz/corpus/NAME/ (what a campaign adds is kept in
# build/fuzz/NAME/corpus/ for the next run):
#   metadata  entities  sentiment  zero_shot  unicode  number_text
# atheris campaigns (fuzz/fuzz_NAME.py) against the Python surface, on the GCC sanitizer build
# of the extension (the build directory scripts/sanitize.sh uses):
#   text       the text-analysis entry points, with result invariants
#   bridge     PyTfBridge on generated model directories and metadata files, against a reference
#   arguments  every registered callable with arbitrary and hostile argument tuples and keywords
# The GCC runtime provides no coverage hooks, so the atheris campaigns get no coverage feedback
# (atheris warns about it at start-up) and the harnesses are not instrumented (it would only
# cost speed). Each input is instead stretched into a long pseudo-random stream that the
# harnesses read structured values from; every execution is an independent sample.
#
# A crash, a sanitizer report, an unexpected exception type or a broken invariant fails the
# campaign; the input is kept under build/fuzz/NAME/ and the line to replay it is printed.
# Each campaign reports its executions, executions per second and, for the libFuzzer targets,
# the edges covered at the end.
#
# usage: scripts/fuzz.sh [NAME|cpp|python]...        (default: every campaign)
#   FUZZ_SECONDS   length of each campaign in seconds (default 120); e.g. FUZZ_SECONDS=3600
#   FUZZ_JOBS      campaigns run at once (default: the number of cores)
#   FUZZ_TIMEOUT   seconds one input may take before it counts as a hang (default 30)
#   FUZZ_SKIP      arguments campaign: names to leave out, e.g. "py_sma,TradingEnv.step"
#   FUZZ_BRIDGE_MAX_NESTING  bridge campaign: deepest JSON nesting generated (default 30000)
#   FUZZ_BUILD     sanitizer build directory (default build/asan); VENV (default .venv)
#   FUZZ_CXX       clang for the libFuzzer targets (default clang++-19)
# Replaying one input: scripts/fuzz.sh --replay NAME FILE
set -euo pipefail
cd "$(dirname "$0")/.."
VENV=${VENV:-.venv}
PY=$VENV/bin/python
BUILD=${FUZZ_BUILD:-build/asan}
CPP_BUILD=build/fuzz-cpp
SECONDS_EACH=${FUZZ_SECONDS:-120}
OUT=build/fuzz

say() { echo "fuzz: $*"; }
absolute() { if [[ $1 == /* ]]; then echo "$1"; else echo "$PWD/$1"; fi; }

cpp_targets=()
for source in fuzz/cpp/fuzz_*.cpp; do
    name=${source#fuzz/cpp/fuzz_}
    cpp_targets+=("${name%.cpp}")
done
python_campaigns=(text bridge arguments)
is_cpp() { [[ -f fuzz/cpp/fuzz_$1.cpp ]]; }

campaigns=()
if [[ ${1:-} == --replay ]]; then
    (($# == 3)) || { echo "usage: scripts/fuzz.sh --replay NAME FILE" >&2; exit 2; }
    campaigns=("$2")
else
    (($#)) || set -- cpp python
    for name in "$@"; do
        case $name in
            cpp) campaigns+=("${cpp_targets[@]}") ;;
            python) campaigns+=("${python_campaigns[@]}") ;;
            *) is_cpp "$name" || [[ -f fuzz/fuzz_$name.py ]] ||
                { echo "fuzz: no campaign '$name'" >&2; exit 2; }
               campaigns+=("$name") ;;
        esac
    done
fi
want_cpp=0 want_python=0
for name in "${campaigns[@]}"; do
    if is_cpp "$name"; then want_cpp=1; else want_python=1; fi
done

if [[ ! -x $PY ]]; then
    echo "fuzz: no virtualenv at $VENV (run scripts/bootstrap.sh fuzz)" >&2
    exit 1
fi
cmake=$VENV/bin/cmake
[[ -x $cmake ]] || cmake=cmake
ninja_args=()
[[ -x $VENV/bin/ninja ]] && ninja_args=(-DCMAKE_MAKE_PROGRAM="$(absolute "$VENV/bin/ninja")")

if ((want_cpp)); then
    say "building the libFuzzer targets in $CPP_BUILD"
    "$cmake" -S . -B "$CPP_BUILD" -G Ninja "${ninja_args[@]}" \
        -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++-19}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTARMELIX_FUZZ=ON -DTARMELIX_BUILD_PYTHON=OFF >/dev/null
    "$cmake" --build "$CPP_BUILD" -j"$(nproc)" >/dev/null
fi
if ((want_python)); then
    # Same configuration as scripts/sanitize.sh, so both share one incremental build directory.
    "$cmake" -S . -B "$BUILD" -G Ninja "${ninja_args[@]}" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARMELIX_SANITIZE=ON -DTARMELIX_BUILD_TESTS=ON \
        -DPython_EXECUTABLE="$(absolute "$PY")" >/dev/null
    say "building the sanitized extension in $BUILD"
    "$cmake" --build "$BUILD" -j"$(nproc)" --target tarmelix_ml >/dev/null
fi

# The interpreter is not built with ASan: preload the runtime (and libstdc++, so ASan finds the
# real __cxa_throw). Leak checking stays off: the interpreter's own allocations are not ours.
sanitized_python() {
    LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)" \
        ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        PYTHONPATH="$(absolute "$BUILD"):$PWD/fuzz" "$PY" "fuzz/fuzz_$1.py" "${@:2}"
}
# The targets are fully instrumented, leaks included.
libfuzzer_target() {
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$CPP_BUILD/fuzz_$1" "${@:2}"
}
dictionary_of() {
    case $1 in
        metadata) echo fuzz/dict/json.dict ;;
        entities|sentiment|zero_shot) echo fuzz/dict/finance.dict ;;
    esac
}

if [[ ${1:-} == --replay ]]; then
    if is_cpp "$2"; then libfuzzer_target "$2" "$3"; else sanitized_python "$2" "$3"; fi
    exit
fi

# Runs one campaign, its output in build/fuzz/NAME/last.log and a summary line in .../summary.
run_campaign() {
    local name=$1 dir=$OUT/$1 status=0
    local log=$dir/last.log common=(-max_total_time="$SECONDS_EACH" -timeout="${FUZZ_TIMEOUT:-30}"
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$dir/")
    mkdir -p "$dir"
    if is_cpp "$name"; then
        mkdir -p "$dir/corpus"
        local dictionary
        dictionary=$(dictionary_of "$name")
        # New inputs go to the first directory; the committed seeds are only read.
        libfuzzer_target "$name" "$dir/corpus" "fuzz/corpus/$name" "${common[@]}" \
            ${dictionary:+-dict="$dictionary"} >"$log" 2>&1 || status=$?
    else
        sanitized_python "$name" "${common[@]}" -detect_leaks=0 >"$log" 2>&1 || status=$?
    fi
    local runs speed edges
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    # Uninstrumented campaigns report no coverage at all.
    edges=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' "$log" | tail -n 1)
    local figures="${runs:-?} executions, ${speed:-?}/s, ${edges:+$edges edges}"
    [[ -n $edges ]] || figures+="no coverage feedback"
    if ((status == 0)); then
        echo "$name: passed in ${SECONDS_EACH}s, $figures" >"$dir/summary"
    else
        {
            echo "$name: FAILED (exit status $status), $figures"
            finding="Uncaught Python exception|invariant broken|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:"
            grep -a -E -A 25 "$finding" "$log" | head -n 40 | cut -c1-240 || tail -n 40 "$log"
            local artifact
            artifact=$(sed -n "s/.*Test unit written to //p" "$log" | tail -n 1)
            [[ -n $artifact ]] && echo "replay with: scripts/fuzz.sh --replay $name $artifact"
        } >"$dir/summary"
    fi
    return "$status"
}

jobs_at_once=${FUZZ_JOBS:-$(nproc)}
say "${#campaigns[@]} campaigns of ${SECONDS_EACH}s, $jobs_at_once at once (logs: $OUT/NAME/last.log)"
for name in "${campaigns[@]}"; do
    rm -f "$OUT/$name/summary"
    while (($(jobs -rp | wc -l) >= jobs_at_once)); do wait -n || true; done
    say "$name: started"
    run_campaign "$name" &
done
wait || true

failed=()
for name in "${campaigns[@]}"; do
    summary=$OUT/$name/summary
    if [[ -f $summary ]] && head -n 1 "$summary" | grep -q ': passed'; then
        say "$(cat "$summary")"
    else
        failed+=("$name")
        [[ -f $summary ]] && sed 's/^/fuzz: /' "$summary" || say "$name: ended without a summary"
    fi
done
if ((${#failed[@]})); then
    say "failed campaigns: ${failed[*]}"
    exit 1
fi
say "all campaigns passed"
