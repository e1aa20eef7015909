# The two commands of the README: `make demo` and `make test`.
PYTHON      := $(shell scripts/python-path 2>/dev/null)
PYTHON_ROOT := $(patsubst %/bin/python3.10,%,$(PYTHON))
JOBS        ?= $(shell nproc)
CMAKE_ARGS  := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_ROOT_DIR=$(PYTHON_ROOT)

.PHONY: deps build test include-check sanitize-configure asan bench demo-build demo clean \
        fuzz-build fuzz fuzz-regress

deps:
	scripts/install-deps

build: deps
	cmake -S . -B build $(CMAKE_ARGS)
	cmake --build build -j $(JOBS)

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

# Every source and header of the project compiles on its own, with the build's flags but outside
# the build's groups and precompiled headers (scripts/include-check; results are cached).
include-check: build
	$(PYTHON) scripts/include-check --jobs $(JOBS)

# One clang build, build-asan/, serves the sanitizers and the fuzzers: every object carries
# AddressSanitizer and UBSan, and all but the test programs' libFuzzer's coverage feedback. A
# build-asan/ that another compiler configured is made again.
SANITIZE_CMAKE_ARGS := -DKELPIE_SANITIZE=ON -DKELPIE_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

sanitize-configure: deps
	@if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' build-asan/CMakeCache.txt; then \
		rm -rf build-asan; fi
	cmake -S . -B build-asan $(CMAKE_ARGS) $(SANITIZE_CMAKE_ARGS)

asan: sanitize-configure
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build $(CMAKE_ARGS) -DKELPIE_BENCH=ON
	cmake --build build -j $(JOBS)
	cmake --build build --target run-benchmarks

# The libFuzzer targets (fuzz/), built in build-asan/. `make fuzz` runs each for FUZZ_SECONDS,
# FUZZ_JOBS at a time; `make fuzz-regress` runs each once over its seeds and kept findings, JOBS
# at a time.
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 1

fuzz-build: sanitize-configure
	cmake --build build-asan -j $(JOBS) --target fuzz-targets

fuzz: fuzz-build
	$(PYTHON) fuzz/run_fuzzers.py --build-dir build-asan/fuzz --seconds $(FUZZ_SECONDS) --jobs $(FUZZ_JOBS)

fuzz-regress: fuzz-build
	$(PYTHON) fuzz/run_fuzzers.py --build-dir build-asan/fuzz --regress --jobs $(JOBS)

# The demo builds what it runs only, the module and the segmenter's builders (make test builds
# the rest); the builds from public word lists run side by side and share JOBS processes.
DEMO_TARGETS := kelpie ws_dict ws_dfa ws_crf

demo-build: deps
	cmake -S . -B build $(CMAKE_ARGS)
	cmake --build build -j $(JOBS) --target $(DEMO_TARGETS)

demo: demo-build
	$(PYTHON) tools/demo.py build --jobs $(JOBS)

clean:
	rm -rf build build-asan build-fuzz
