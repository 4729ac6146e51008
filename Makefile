# The two commands of the README: `make run` and `make test`.
SHELL := /bin/bash
# One job per core and per 2 GB of available memory (a unity batch of the sanitised test tree
# takes up to about 1.5 GB to compile): at least one, at most one per core.
ifeq ($(origin JOBS),undefined)
JOBS := $(shell awk -v cores=$$(nproc) '/^MemAvailable:/ { j = int($$2 / 2097152); \
	if (j > cores) j = cores; if (j < 1) j = 1; print j }' /proc/meminfo)
endif
DEV_BUILD := build/dev
TEST_BUILD := build/test

.PHONY: run test test-build test-run build bench bench-load setup clean

setup:
	@bash scripts/setup.sh

$(DEV_BUILD)/build.ninja:
	cmake -S . -B $(DEV_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The test tree compiles with clang when the set-up script installed it: the sanitised tree takes
# about 60% of GCC's time and memory to compile. The other trees keep the system's compiler, so
# the code builds with both.
TEST_COMPILERS := $(shell command -v clang++-19 >/dev/null && echo CC=clang-19 CXX=clang++-19)

$(TEST_BUILD)/build.ninja:
	$(TEST_COMPILERS) cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLO_SANITIZE=ON -DVORLO_BENCH=OFF

build: setup $(DEV_BUILD)/build.ninja
	cmake --build $(DEV_BUILD) -j $(JOBS) --target vorlo

# Development mode on http://localhost:8080, SQLite and the generated key in ./data.
run: build
	VORLO_DEV=true VORLO_DATA_DIR=./data VORLO_ADDR=:8080 $(DEV_BUILD)/src/cmd/vorlo/vorlo serve

test: test-build
	$(MAKE) test-run

# The two halves of `make test`, timed apart by scripts/time-clean-test.sh.
test-build: setup $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS)

# One entry more than jobs: the browser suite's seed step spends its minutes serving the demo
# until the demo's queued mail has gone out, 50 messages every 5 seconds, and would otherwise
# hold a core that sits idle.
test-run:
	bash scripts/with-test-postgres.sh ctest --test-dir $(TEST_BUILD) --output-on-failure -j $$(( $(JOBS) + 1 ))

# The benchmarks in a release tree of their own (build/bench), each figure of bench/figures.tsv
# beside its yardstick; BENCH_ONLY=<regex> runs the matching lines alone.
bench: setup
	bash scripts/with-test-postgres.sh python3 scripts/bench.py --jobs $(JOBS) $(if $(BENCH_ONLY),--only '$(BENCH_ONLY)')

# The HTTP server under load beside nginx answering the same bytes (bench/http_load.py). nginx
# and wrk are the load bench's own packages: neither the tests nor `make run` need them.
bench-load: setup
	@command -v wrk >/dev/null && { command -v nginx >/dev/null || test -x /usr/sbin/nginx; } || \
	  { apt-get update && apt-get install -y --no-install-recommends nginx-light wrk; }
	@test -f build/bench/build.ninja || cmake -S . -B build/bench -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLO_BENCH=ON -DVORLO_WEB=OFF >/dev/null
	cmake --build build/bench -j $(JOBS) --target vorlo
	python3 bench/http_load.py

clean:
	rm -rf build
