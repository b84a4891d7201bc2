#!/usr/bin/env bash
# Brings a fresh machine to the point where the package builds and its tests run, and reuses
# everything on later runs: system packages are installed only when missing, the virtualenv
# and its Python packages only when their requirement lists change, and the extension is
# rebuilt incrementally in a persistent build directory.
#
# usage: scripts/bootstrap.sh [test|demo|bench|sanitize|fuzz|wheels]...   (extra dependency groups)
set -euo pipefail
cd "$(dirname "$0")/.."

SYSTEM_PACKAGES=(libpcre2-dev libicu-dev nlohmann-json3-dev libgtest-dev pkg-config g++ make clang-format patch)
VENV=.venv
PYTHON=${PYTHON:-python3}

# What each group adds: its Python lock file (exact versions, hashes required; scripts/lock.sh
# writes them) and, for fuzz, clang with the runtime that carries libFuzzer. The build tools'
# lock comes always.
lock_files=(scripts/requirements/lock/build.txt)
for group in "$@"; do
    case $group in
        test|sanitize) lock_files+=(scripts/requirements/lock/test.txt)
                       SYSTEM_PACKAGES+=(iproute2) ;;  # the cluster tests' network namespaces
        fuzz) lock_files+=(scripts/requirements/lock/fuzz.txt)
              SYSTEM_PACKAGES+=(clang-19 libclang-rt-19-dev) ;;
        demo|wheels|bench) lock_files+=("scripts/requirements/lock/$group.txt") ;;
        *) echo "bootstrap: unknown group '$group'" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${SYSTEM_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    if [[ $(id -u) -eq 0 ]]; then
        echo "bootstrap: installing system packages: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq "${missing[@]}" >/dev/null
    else
        echo "bootstrap: missing system packages; run:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
fi

if [[ ! -x $VENV/bin/python ]]; then
    echo "bootstrap: creating $VENV"
    "$PYTHON" -m venv "$VENV"
fi

# A stamp holding the hash of the lock files skips pip entirely when nothing changed.
stamp=$VENV/.requirements-$(cat "${lock_files[@]}" | sha256sum | cut -c1-16)
if [[ ! -f $stamp ]]; then
    echo "bootstrap: installing Python packages from ${lock_files[*]}"
    args=()
    for file in "${lock_files[@]}"; do args+=(-r "$file"); done
    "$VENV/bin/python" -m pip install -q --require-hashes "${args[@]}"
    touch "$stamp"
fi

# The extension and the C++ tests share one persistent CMake build directory, so a second run
# only recompiles what changed.
echo "bootstrap: building and installing tarmelix_ml"
"$VENV/bin/python" -m pip install -q --no-build-isolation --no-deps \
    -C build-dir=build/wheel \
    -C cmake.define.TARMELIX_BUILD_TESTS=ON \
    -C cmake.define.TARMELIX_WERROR=ON \
    -C cmake.build-type=Release \
    .
