# The two commands of the README: `make demo` and `make test`.
PYTHON      := $(shell scripts/python-path 2>/dev/null)
PYTHON_ROOT := $(patsubst %/bin/python3.10,%,$(PYTHON))
JOBS        ?= $(shell nproc)
CMAKE_ARGS  := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_ROOT_DIR=$(PYTHON_ROOT)

.PHONY: deps build test asan bench demo clean

deps:
	scripts/install-deps

build: deps
	cmake -S . -B build $(CMAKE_ARGS)
	cmake --build build -j $(JOBS)

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

asan: deps
	cmake -S . -B build-asan $(CMAKE_ARGS) -DKELPIE_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build $(CMAKE_ARGS) -DKELPIE_BENCH=ON
	cmake --build build -j $(JOBS)
	cmake --build build --target run-benchmarks

demo: build
	$(PYTHON) tools/demo.py build

clean:
	rm -rf build build-asan
