# The two commands a newcomer needs: `make run` and `make test`. Each installs what is
# missing first, so both work on a fresh Debian 12 machine.

BUILD      ?= build
BUILD_TSAN ?= build-tsan
BUILD_ASAN ?= build-asan
JOBS       ?= $(shell nproc)
BUILD_FUZZ ?= build-fuzz-clang
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=
# Each step of `make test` prints how long it took.
TIMED = bash $(CURDIR)/tools/timed.sh
# Each pass of `make test` keeps its results (with the whole output of every test) in
# Testing/junit-PASS.xml of its build folder, where tools/skipped_tests.py finds the tests
# that skipped.
CTEST_REPORT = --output-junit Testing/junit-$(1).xml --test-output-size-passed 100000000

.PHONY: all deps configure build run test test-asan test-tsan fuzz clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Starts halcyra in a demo working directory (or in DIR=...); on a machine without a
# display it starts its own virtual two-monitor X server first.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target halcyra
	@bash tools/run.sh $(BUILD) $(DIR)

# The whole suite, then the concurrency tests again under ThreadSanitizer, then the suite
# again under AddressSanitizer and UBSan. The test services (virtual display, audio server)
# start and stop as CTest fixtures. Each sanitizer pass builds in its own folder, and only
# what it runs. The end-to-end cases run one at a time and take twice as long under ASan, so
# this pass leaves them (and the program) to `make test-asan`, which runs them all. The
# end-to-end cases follow the rest: they check how soon the player answers, which says
# nothing while the other tests take every core. The closing lines list every test that
# skipped, and why; under CI=true a skip for a reason the project controls (not one that
# says "machine lacks: ...") fails the run.
test: configure
	@$(TIMED) "build" cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && $(TIMED) "tests" ctest --output-on-failure -j $(JOBS) --timeout 600 -LE e2e \
		$(call CTEST_REPORT,tests)
	@cd $(BUILD) && $(TIMED) "end-to-end tests" ctest --output-on-failure -j $(JOBS) --timeout 600 -L e2e \
		$(call CTEST_REPORT,e2e)
	@$(MAKE) --no-print-directory test-tsan
	@$(MAKE) --no-print-directory test-asan ASAN_CTEST_FLAGS="-LE e2e" ASAN_TARGETS=tests_but_e2e
	@python3 -B tools/skipped_tests.py "tests=$(BUILD)/Testing/junit-tests.xml" \
		"end-to-end tests=$(BUILD)/Testing/junit-e2e.xml" \
		"ThreadSanitizer tests=$(BUILD_TSAN)/Testing/junit-tsan.xml" \
		"AddressSanitizer tests=$(BUILD_ASAN)/Testing/junit-asan.xml"

ASAN_CTEST_FLAGS ?=
ASAN_TARGETS ?= all
test-asan: deps
	@cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALCYRA_SANITIZE=address > /dev/null
	@$(TIMED) "AddressSanitizer build" cmake --build $(BUILD_ASAN) -j $(JOBS) --target $(ASAN_TARGETS)
	@cd $(BUILD_ASAN) && $(TIMED) "AddressSanitizer tests" \
		ctest --output-on-failure -j $(JOBS) --timeout 900 $(ASAN_CTEST_FLAGS) $(call CTEST_REPORT,asan)

test-tsan: deps
	@cmake -S . -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALCYRA_SANITIZE=thread > /dev/null
	@$(TIMED) "ThreadSanitizer build" cmake --build $(BUILD_TSAN) -j $(JOBS) --target tsan_tests
	@cd $(BUILD_TSAN) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
		$(TIMED) "ThreadSanitizer tests" ctest --output-on-failure -j $(JOBS) -L tsan --timeout 900 \
		$(call CTEST_REPORT,tsan)

# Every fuzz target (tests/fuzz) built with clang's libFuzzer, ASan and UBSan, each run for
# FUZZ_SECONDS (FUZZ_TARGETS="KyrJsonFuzz ..." for some only). New crashes land in
# tests/fuzz/crashes/, which `make test` replays.
fuzz: deps
	@cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALCYRA_SANITIZE=address \
		-DHALCYRA_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link > /dev/null
	@cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz_targets
	@bash tools/fuzz.sh $(BUILD_FUZZ) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The benchmarks (bench/), built with optimisation and debug symbols (for perf) in their own
# folder and run one after another. Each frame benchmark reports CPU milliseconds per frame
# over all threads beside wall time, and the ratio to ffmpeg doing the same job in the same run.
BUILD_BENCH ?= build-bench
BENCHES = $(basename $(notdir $(wildcard bench/*.cc)))
.PHONY: bench
bench: deps
	@cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) > /dev/null
	@cmake --build $(BUILD_BENCH) -j $(JOBS) --target $(BENCHES)
	@cd $(BUILD_BENCH)/bench && failed=; for b in $(BENCHES); do echo "== $$b"; ./$$b || failed="$$failed $$b"; done; \
		test -z "$$failed" || { echo "Failed:$$failed"; exit 1; }

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN) $(BUILD_FUZZ)
