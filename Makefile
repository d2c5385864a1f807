# Two set-up commands: `make demo` and `make test`. Each creates a virtual environment when
# missing, builds the extension into it and then runs the demo or the whole test suite.
# Another interpreter gets its own environment: make test PYTHON=python3.13 VENV=.venv-3.13
PYTHON ?= python3
VENV ?= .venv
PY := $(VENV)/bin/python
JOBS ?= 2
# The C++ checks do not depend on the interpreter: one build for every environment.
CPP_BUILD ?= build/cpp-tests

.PHONY: demo test test-python test-cpp build clean bench

$(VENV)/.ready: pyproject.toml
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install --quiet --upgrade pip
	$(PY) -m pip install --quiet "scikit-build-core>=0.10" cmake ninja pytest hypothesis mypy
	touch $@

build: $(VENV)/.ready
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip install --quiet --no-build-isolation --no-deps .

demo: build
	$(PY) -m varo demo

# The whole suite: the C++ checks of the core, then the pytest suite.
test: test-cpp test-python

test-python: build
	$(PY) -X dev -m pytest -q tests

test-cpp: $(VENV)/.ready
	$(VENV)/bin/cmake -S . -B $(CPP_BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
		-DCMAKE_BUILD_TYPE=Release -DVARO_PYTHON=OFF -DVARO_TESTS=ON >/dev/null
	$(VENV)/bin/cmake --build $(CPP_BUILD) --parallel $(JOBS) --target varo_pgn_check
	$(CPP_BUILD)/varo_pgn_check tests/data/pgn/*.pgn tests/data/perft.txt

bench: build
	$(PY) bench/run_all.py

clean:
	rm -rf build $(VENV)
