# The two entry points: `make check` builds and runs every test, `make demo` shows Quern on
# a virtual serial line. Both install the Debian packages they need first. The project's own
# builds (check, check-sanitize, the fuzzers) treat warnings as errors; a plain configure
# does not.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build check demo clean format

all: build

deps:
	@tools/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DQUERN_WERROR=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD)

check: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz-build
	@tests/fuzz/run_fuzzers $(FUZZ_BUILD) $(FUZZ_CHECK_SECONDS)

# Only what the demo runs, in a build of its own without the tests, so that a newcomer
# sees data soon.
DEMO_BUILD ?= build-demo

demo:
	@tools/install-deps program
	@cmake -S . -B $(DEMO_BUILD) -G Ninja -DQUERN_TESTS=OFF -DQUERN_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(DEMO_BUILD) --target quern quern-line
	@tools/demo $(DEMO_BUILD)

# Lays out every C++ file as .clang-format says; check fails on any that is not.
format:
	@git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
	  'bench/*.cpp' 'bench/*.h' 'tools/*.cpp' 'tools/*.h' | xargs clang-format-14 -i

clean:
	rm -rf $(BUILD) $(DEMO_BUILD) $(FUZZ_BUILD) $(SANITIZE_BUILD) $(BENCH_BUILD) $(SOAK_BUILD) \
	  $(PROFILE_BUILD) $(PACKAGE_BUILD)

# Benchmarks, on demand and never part of check: the per-byte micro-benchmarks, then Quern
# in each of its views against its peers through ptys, and many lines at once (256 and 1000,
# fed and read by the C++ rig), all in one table (some forty minutes; installs the peers);
# then the history's memory and two lines' order.
# BENCH_ARGS go to the comparison, e.g. BENCH_ARGS="--reps 5" or
# BENCH_ARGS="--many '256:quern-text,picocom' --many-reps 3".
BENCH_BUILD ?= build-bench
BENCH_ARGS ?=

# The profile of the profile-guided builds (bench, package): an instrumented program in a
# build of its own, trained afresh each time, so that the profile is of the sources as they are.
PROFILE_BUILD ?= build-profile
PROFILE_DIR = $(abspath $(PROFILE_BUILD))/profile
PROFILE_USE = -DQUERN_PROFILE=use -DQUERN_PROFILE_DIR=$(PROFILE_DIR)

.PHONY: profile
profile: deps
	@cmake -S . -B $(PROFILE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUERN_TESTS=OFF \
	  -DQUERN_BENCH=OFF -DQUERN_PROFILE=generate -DQUERN_PROFILE_DIR=$(PROFILE_DIR) \
	  $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(PROFILE_BUILD) --target quern
	@rm -rf $(PROFILE_DIR)
	@bench/profile_training.py --quern $(PROFILE_BUILD)/src/quern

.PHONY: bench
bench: profile
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUERN_BENCH=ON \
	  -DQUERN_TESTS=OFF $(PROFILE_USE) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_BUILD) --target quern quern_loop_bench quern_line_rig quern_latency_probe
	@$(BENCH_BUILD)/bench/quern_loop_bench
	@bench/compare_peers.py --quern $(BENCH_BUILD)/src/quern \
	  --rig $(BENCH_BUILD)/bench/quern_line_rig --probe $(BENCH_BUILD)/bench/quern_latency_probe \
	  $(BENCH_ARGS)
	@bench/history_memory.py --quern $(BENCH_BUILD)/src/quern
	@bench/line_order.py --quern $(BENCH_BUILD)/src/quern

# The Debian package, built as the benchmarks build the program: profile-guided.
PACKAGE_BUILD ?= build-package

.PHONY: package
package: profile
	@cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUERN_TESTS=OFF \
	  -DQUERN_BENCH=OFF $(PROFILE_USE) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(PACKAGE_BUILD)
	@cd $(PACKAGE_BUILD) && cpack -G DEB

# Soak, on demand: a gibibyte through a pty line into Quern with display and storing on;
# prints the bytes lost and the resident memory's range. SOAK_ARGS go to the script, e.g.
# SOAK_ARGS="--bytes 100000000".
SOAK_BUILD ?= build-soak
SOAK_ARGS ?=

.PHONY: soak
soak: deps
	@cmake -S . -B $(SOAK_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUERN_BENCH=OFF \
	  -DQUERN_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SOAK_BUILD) --target quern
	@bench/soak.py --quern $(SOAK_BUILD)/src/quern $(SOAK_ARGS)

# Fuzzing: the libFuzzer targets in a clang build of their own, with AddressSanitizer and
# UndefinedBehaviorSanitizer. `make fuzz` runs each for FUZZ_SECONDS (0: until Ctrl-C); check
# runs each for FUZZ_CHECK_SECONDS and fails on any finding.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_CHECK_SECONDS ?= 15

.PHONY: fuzz fuzz-build
fuzz-build: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUERN_WERROR=ON -DQUERN_FUZZ=ON -DQUERN_TESTS=OFF -DQUERN_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) --target quern_fuzzers

fuzz: fuzz-build
	@tests/fuzz/run_fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The unit and end-to-end suites once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (CI runs this after check).
SANITIZE_BUILD ?= build-sanitize

.PHONY: check-sanitize
check-sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DQUERN_WERROR=ON -DQUERN_SANITIZE=ON -DQUERN_BENCH=OFF \
	  $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SANITIZE_BUILD)
	@ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)
