# Two set-up commands: `make demo` and `make test`. Each creates .venv when missing,
# builds the extension into it and then runs the demo or the whole test suite.
PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
JOBS ?= 2

.PHONY: demo test build clean bench

$(VENV)/.ready: pyproject.toml
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install --quiet --upgrade pip
	$(PY) -m pip install --quiet "scikit-build-core>=0.10" cmake ninja pytest hypothesis mypy
	touch $@

build: $(VENV)/.ready
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip install --quiet --no-build-isolation --no-deps .

demo: build
	$(PY) -m varo demo

test: build
	$(PY) -X dev -m pytest -q tests

bench: build
	$(PY) bench/run_all.py

clean:
	rm -rf build $(VENV)
