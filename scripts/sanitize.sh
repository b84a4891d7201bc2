#!/usr/bin/env bash
# Builds the extension and the C++ tests with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs both suites under them. Any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
VENV=.venv
BUILD=build/asan

"$VENV/bin/cmake" -S . -B "$BUILD" -G Ninja -DCMAKE_MAKE_PROGRAM="$PWD/$VENV/bin/ninja" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARMELIX_SANITIZE=ON -DTARMELIX_BUILD_TESTS=ON -DTARMELIX_WERROR=ON \
    -DPython_EXECUTABLE="$PWD/$VENV/bin/python" >/dev/null
"$VENV/bin/cmake" --build "$BUILD" -j"$(nproc)"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 "$VENV/bin/ctest" --test-dir "$BUILD" --output-on-failure

# The interpreter itself is not built with ASan, so the runtime is preloaded; its own
# allocations are not ours to judge, hence no leak detection there. libstdc++ is preloaded too:
# ASan intercepts C++ throws and must find the real __cxa_throw when it starts.
preload="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
    PYTHONPATH="$PWD/$BUILD" TARMELIX_SANITIZED=1 \
    "$VENV/bin/python" -m pytest -q -p no:cacheprovider tests/python
