# Entry points. Each target bootstraps what it needs on a fresh machine (see scripts/).
VENV := .venv
PY := $(VENV)/bin/python

.PHONY: demo test bench sanitize fuzz wheels check-wheels lock format format-check clean

demo:
	scripts/bootstrap.sh demo
	$(PY) examples/quickstart.py
	$(PY) examples/vector_training.py

test:
	scripts/bootstrap.sh test
	$(VENV)/bin/ctest --test-dir build/wheel --output-on-failure
	$(PY) -m pytest -q tests/python
	PYTHON=$(PY) scripts/check_stubs.sh
	scripts/check_packaging.sh

bench:
	scripts/bootstrap.sh bench
	$(PY) bench/run_all.py

sanitize:
	scripts/bootstrap.sh sanitize
	scripts/sanitize.sh

# Bounded fuzz campaigns: the libFuzzer targets on the C++ cores and the atheris campaigns on the
# Python surface (scripts/fuzz.sh). FUZZ_SECONDS sets each campaign's length; FUZZ_CAMPAIGNS
# picks some (names, or "cpp" / "python").
fuzz:
	scripts/bootstrap.sh fuzz
	scripts/fuzz.sh $(FUZZ_CAMPAIGNS)

# Portable manylinux wheels for every CPython 3.10-3.13 found, and the sdist, in dist/.
wheels:
	scripts/bootstrap.sh wheels
	scripts/build_wheels.sh

# The wheels, each installed in a fresh virtualenv and put through the whole Python suite.
check-wheels: wheels
	scripts/check_wheels.sh

# Recompiles the lock files of every Python dependency from the *.in lists (scripts/lock.sh).
lock:
	scripts/bootstrap.sh wheels
	scripts/lock.sh

CXX_SOURCES = $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'fuzz/*.cpp' 'fuzz/*.hpp')

format:
	clang-format -i $(CXX_SOURCES)

format-check:
	clang-format --dry-run --Werror $(CXX_SOURCES)

clean:
	rm -rf build
