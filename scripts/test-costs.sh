#!/usr/bin/env bash
# Writes cmake/test-costs.txt from the cost data of the last ctest run in a build tree (default
# build/test): each entry's average seconds, longest first. CMake gives every entry its figure as
# its COST, so a run without cost data of its own starts the longest entries first. Run it after
# a full test run when entries were added or their times changed much.
#
#   scripts/test-costs.sh [build dir]
set -euo pipefail

root=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
build=${1:-$root/build/test}
data=$build/Testing/Temporary/CTestCostData.txt
if [ ! -s "$data" ]; then
  echo "$0: no cost data in $data: run the tests first" >&2
  exit 1
fi
out=$root/cmake/test-costs.txt
{
  echo "# Seconds per ctest entry in a recent full run, longest first (scripts/test-costs.sh)."
  # Lines "<entry> <runs> <average seconds>" up to the "---" before the failed entries.
  awk '$0 == "---" { exit } NF == 3 { printf "%s %.1f\n", $1, $3 }' "$data" | sort -k2,2 -g -r
} >"$out.tmp"
mv "$out.tmp" "$out"
echo "wrote $out ($(grep -vc '^#' "$out") entries)"
