#!/usr/bin/env bash
# Times a clean `make test` the way CI runs it on a small machine: a fresh clone of HEAD, pinned
# to two CPUs (taskset), two build jobs, no ccache. Prints the build and the test time.
#
#   scripts/time-clean-test.sh [--cpus 0,1] [--keep]
#
# --cpus picks the CPUs to pin to (default 0,1); --keep leaves the clone (its path is printed).
# Only committed work is timed. A full run takes several minutes; nothing else should be
# building on those CPUs meanwhile.
set -euo pipefail

cpus=0,1
keep=false
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) cpus=$2; shift 2 ;;
    --keep) keep=true; shift ;;
    *) echo "usage: $0 [--cpus 0,1] [--keep]" >&2; exit 2 ;;
  esac
done
jobs=$(awk -F, '{print NF}' <<<"$cpus")
if [[ "$cpus" == *-* ]]; then
  jobs=2
fi

root=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
dir=$(mktemp -d /tmp/vorlo-timing.XXXXXX)
chmod 755 "$dir"
cleanup() {
  if [ "$keep" = true ]; then
    echo "clone kept in $dir"
  else
    rm -rf "$dir"
  fi
}
trap cleanup EXIT

git clone --quiet --no-hardlinks "$root" "$dir/vorlo"
git -C "$dir/vorlo" checkout --quiet "$(git -C "$root" rev-parse HEAD)"
cd "$dir/vorlo"

export CCACHE_DISABLE=1
pin=(taskset -c "$cpus")

seconds() { date +%s.%N; }

# The set-up script may install packages; that is not part of the time.
make setup >/dev/null

t0=$(seconds)
"${pin[@]}" make test-build JOBS="$jobs" >"$dir/build.log" 2>&1 || {
  tail -n 40 "$dir/build.log"; keep=true; exit 1; }
t1=$(seconds)
"${pin[@]}" make test-run JOBS="$jobs" >"$dir/test.log" 2>&1 || {
  tail -n 40 "$dir/test.log"; keep=true; exit 1; }
t2=$(seconds)

build=$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.0f", b-a}')
tests=$(awk -v a="$t1" -v b="$t2" 'BEGIN{printf "%.0f", b-a}')
echo "commit $(git rev-parse --short HEAD), CPUs $cpus, $jobs jobs, no ccache"
echo "build: ${build} s"
echo "tests: ${tests} s ($(grep -o '[0-9]* tests passed\|[0-9]*% tests passed.*' "$dir/test.log" | tail -n 1))"
echo "total: $((build + tests)) s"
