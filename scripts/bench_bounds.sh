#!/usr/bin/env bash
# Prints the split's peak memory, wall time and cancel latency on hostile or broken inputs
# (an attribute list, a name, a comment, a nesting… that takes the whole file; see
# `build-release/bench/gen_hostile --list`) and on an ordinary corpus, to show whether memory
# stays bounded whatever the input. Builds the release tree (build-release/), then runs
# bounds_bench, which generates each input in a temporary folder, measures it and deletes it
# before the next, and ends with one table. Not run by CI.
#   bash scripts/bench_bounds.sh [SIZE_BYTES]     (default 1000000000)
# Environment:
#   BOUNDS_CASES      the cases to run, each NAME or NAME=BYTES (all, at SIZE_BYTES)
#   BOUNDS_ROUNDS     rounds per cancel time (3)
#   BOUNDS_CANCEL_AT  the times after the call of splitter_file at which cancel_split is sent,
#                     in ms (0,1000)
#   BOUNDS_TIMEOUT    seconds after which a run is killed and reported as a timeout (300)
#   BOUNDS_RSS_LIMIT  MB of resident memory at which a run is killed, 0 for none (8000)
set -euo pipefail
cd "$(dirname "$0")/.."

size=${1:-1000000000}

bash scripts/install-deps.sh
cmake --preset release >/dev/null
log=$(mktemp)
if ! cmake --build build-release --target gen_hostile bounds_bench invoke >"$log" 2>&1; then
  cat "$log"
  rm -f "$log"
  exit 1
fi
rm -f "$log"

work=$(mktemp -d "${TMPDIR:-/tmp}/quarrow-bounds.XXXXXX")
trap 'rm -rf "$work"' EXIT

case_args=()
for c in ${BOUNDS_CASES:-}; do
  case_args+=(--case "$c")
done

build-release/bench/bounds_bench --invoke build-release/tools/invoke --work "$work" \
  --size "$size" --rounds "${BOUNDS_ROUNDS:-3}" --cancel-at "${BOUNDS_CANCEL_AT:-0,1000}" \
  --timeout "${BOUNDS_TIMEOUT:-300}" --rss-limit "${BOUNDS_RSS_LIMIT:-8000}" "${case_args[@]}"
