#!/usr/bin/env bash
# Builds the fuzz tree (clang with libFuzzer, every library instrumented for coverage) and runs
# each harness for the given number of seconds (default 60), or only the harnesses named.
#
#   scripts/fuzz.sh [seconds] [harness...]
#
# Each harness starts from its seed corpus in the repository (never written to) and its working
# corpus in build/fuzz/corpus/<harness> (kept between runs). Each input is bounded to 2 GiB of
# memory and 10 seconds. A crash, leak, timeout or memory blow-up leaves its input in
# build/fuzz/findings/<harness>/ to replay with `build/fuzz/.../<harness> <file>`; the log of
# each run is build/fuzz/logs/<harness>.log. FUZZ_JOBS harnesses run at a time (default 1),
# FUZZ_BUILD_JOBS compile jobs build the tree (default 3). Not part of `make test`.
set -euo pipefail

cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=build/fuzz
export CCACHE_NOHASHDIR=1

if [[ ! -f $build/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DVORLO_SANITIZE=ON -DVORLO_FUZZ=ON -DVORLO_BENCH=OFF
fi
cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-3}" --target fuzzers

mkdir -p "$build/corpus" "$build/findings" "$build/logs"
run_one() {
  local name=$1 exe=$2 seeds=$3 seconds=$4 build=$5
  local corpus=$build/corpus/$name findings=$build/findings/$name/ log=$build/logs/$name.log
  mkdir -p "$corpus" "$findings"
  local dirs=("$corpus")
  [[ $seeds != - ]] && dirs+=("$seeds")
  LSAN_OPTIONS=suppressions=$PWD/cmake/lsan_openssl.supp \
    "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$findings" "${dirs[@]}" >"$log" 2>&1 || true
  local execs cov found
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
  found=$(find "$findings" -type f | wc -l)
  printf '%-24s %10s execs  %-22s %s finding(s)\n' "$name" "${execs:-0}" "${cov:-cov: ?}" "$found"
}
export -f run_one

# The harnesses named, in the order given, or every harness.
names=("$@")
[[ ${#names[@]} -gt 0 ]] || mapfile -t names < <(cut -d' ' -f1 "$build/fuzzers.txt")
for want in "${names[@]}"; do
  line=$(grep -m1 "^$want " "$build/fuzzers.txt") || { echo "fuzz: no harness $want" >&2; exit 2; }
  read -r name exe seeds <<<"$line"
  printf '%s\0%s\0%s\0' "$name" "$exe" "$seeds"
done |
  xargs -0 -n 3 -P "${FUZZ_JOBS:-1}" bash -c 'run_one "$0" "$1" "$2" '"$seconds $build"

found=$(find "$build/findings" -type f | wc -l)
if [[ $found -gt 0 ]]; then
  echo "fuzz: $found finding(s) under $build/findings" >&2
  exit 1
fi
