#!/usr/bin/env bash
# Tests every wheel in dist/ the way a user gets it: for each, a fresh virtualenv of that wheel's
# CPython outside the source tree, the test dependencies (the extras' packages among them) from
# the lock file, `pip install` of the wheel, then the whole Python suite and the stub checks against the installed module.
# The suite runs in a private mount namespace where the system's ICU and PCRE2 shared libraries
# are replaced by empty files, so a wheel that still needed them would fail to import.
#
# usage: scripts/check_wheels.sh        (after scripts/build_wheels.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
source scripts/find_python.sh

say() { echo "check_wheels: $*"; }
fail() { echo "check_wheels: FAILED: $*" >&2; exit 1; }

wheels=(dist/tarmelix_ml-*.whl)
[[ -f ${wheels[0]} ]] || fail "no wheels in dist/ (run scripts/build_wheels.sh)"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarmelix-wheels.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Every shared object of the system's ICU and PCRE2 (the files; the links point at them), to be
# hidden during the runs. mount itself needs libpcre2-8, so that one is hidden last.
hidden=$(find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f \( -name 'libicu*.so*' -o -name 'libpcre2*.so*' \) |
         sort | awk '/libpcre2-8/ { last = last $0 "\n"; next } { print } END { printf "%s", last }')
can_hide=0
if unshare -m true 2>/dev/null; then can_hide=1; else say "no mount namespaces here: libraries stay visible"; fi

for wheel in "${wheels[@]}"; do
    name=$(basename "$wheel")
    [[ $name =~ -cp3([0-9]+)-cp3 ]] || fail "cannot tell the Python of $name"
    version=3.${BASH_REMATCH[1]}
    python=$(find_python "$version") || fail "no CPython $version for $name"
    venv=$work/venv$version
    say "$name: fresh virtualenv of $("$python" --version)"
    "$python" -m venv "$venv"
    # What the suite needs comes from the lock (the extras' packages with it); the wheel itself
    # adds nothing.
    { "$venv/bin/python" -m pip install -q --require-hashes -r scripts/requirements/lock/test.txt &&
        "$venv/bin/python" -m pip install -q --no-deps "$wheel"; } >"$work/pip$version.log" 2>&1 ||
        { tail -n 30 "$work/pip$version.log" >&2; fail "installing $name"; }

    module=$(cd "$work" && "$venv/bin/python" -I -c "import tarmelix_ml; print(tarmelix_ml.__file__)")
    [[ $module == "$venv"/* ]] || fail "tarmelix_ml imported from $module, not from the virtualenv"
    say "ldd $(basename "$module"):"
    ldd "$module" | sed 's/^/    /'
    if ldd "$module" | grep -qiE 'icu|pcre|stdc\+\+'; then fail "$name links a system library it should carry"; fi

    suite=("$venv/bin/python" -m pytest -q -p no:cacheprovider "$ROOT/tests/python")
    if ((can_hide)); then
        # Inside the namespace only the suite runs: system tools there may need those libraries.
        (cd "$work" && unshare -m bash -c '
            set -e
            for library in $1; do mount --bind /dev/null "$library"; done
            shift; exec "$@"' hide "$hidden" "${suite[@]}") || fail "test suite on $name"
    else
        (cd "$work" && "${suite[@]}") || fail "test suite on $name"
    fi
    PYTHON=$venv/bin/python scripts/check_stubs.sh || fail "stub checks on $name"
done
say "passed: ${#wheels[@]} wheel(s)"
