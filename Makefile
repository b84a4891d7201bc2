# Entry points. Each target bootstraps what it needs on a fresh machine (see scripts/).
VENV := .venv
PY := $(VENV)/bin/python

.PHONY: demo test test-cpp test-python bench sanitize format clean

demo:
	scripts/bootstrap.sh demo
	$(PY) examples/quickstart.py

test:
	scripts/bootstrap.sh test
	$(VENV)/bin/ctest --test-dir build/wheel --output-on-failure
	$(PY) -m pytest -q tests/python

bench:
	scripts/bootstrap.sh bench
	$(PY) bench/run_all.py

sanitize:
	scripts/bootstrap.sh sanitize
	scripts/sanitize.sh

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp')

clean:
	rm -rf build
