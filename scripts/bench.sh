#!/usr/bin/env bash
# Prints the split's target figures. Builds the release tree (build-release/, the program's
# own: no sanitizers, no test switches) and, unless
# BENCH_BASELINE is "none", the command driver of the baseline revision in a release tree of
# its own; generates UTF-8, GBK, UTF-16 and Big5 corpora in a temporary folder; and runs
# job_bench over them: the whole job through the command driver interleaved with its
# references, round by round, ending with the table of targets (medians of the rounds); then
# job_bench --over-older on a UTF-8 ledger of its own: a split over its own older outputs
# against a fresh one, and the end of each split (the commit), with the targets of those.
# Not run by CI.
#   bash scripts/bench.sh [SIZE_BYTES]     (default 500000000)
# Environment:
#   BENCH_ROUNDS    interleaved rounds per case (3)
#   BENCH_CASES     the encodings to run, out of "utf8 gbk utf16 big5" (all)
#   BENCH_BASELINE  the revision that "baseline" figures come from, or none (see below)
#   BENCH_DETAIL=1  also split_bench per encoding: the engine and its decoding alone, in process
#   BENCH_OVER_OLDER  bytes of the ledger for --over-older (2200000000: 25 parts); 0 to skip
set -euo pipefail
cd "$(dirname "$0")/.."

size=${1:-500000000}
rounds=${BENCH_ROUNDS:-3}
cases=${BENCH_CASES:-utf8 gbk utf16 big5}
# The tree as it stood before the work on the split's speed began.
baseline=${BENCH_BASELINE:-2449f701fa676b2e6a5ba7f4bf53b4e7bccd0ef8}

bash scripts/install-deps.sh
cmake --preset release >/dev/null
# Build output only when a build fails.
quiet() {
  local log
  log=$(mktemp)
  "$@" >"$log" 2>&1 || { cat "$log"; rm -f "$log"; return 1; }
  rm -f "$log"
}
quiet cmake --build build-release --target gen_corpus split_bench job_bench invoke run_reference

baseline_args=()
if [[ $baseline != none ]]; then
  rev=$(git rev-parse --verify "$baseline^{commit}")
  tree=build-bench-baseline
  if [[ $(cat "$tree/REVISION" 2>/dev/null) != "$rev" ]]; then
    rm -rf "$tree"
    mkdir -p "$tree/src"
    git archive "$rev" | tar -x -C "$tree/src"
    echo "$rev" >"$tree/REVISION"
  fi
  cmake -S "$tree/src" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUARROW_SANITIZE=OFF >/dev/null
  quiet cmake --build "$tree/build" --target invoke
  baseline_args=(--baseline "$tree/build/tools/invoke")
  echo "baseline: $rev"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quarrow-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

case_args=()
for encoding in $cases; do
  corpus=$encoding
  bytes=$size
  if [[ $encoding == utf16 ]]; then
    corpus=utf16le
    bytes=$((size / 2 * 2))  # UTF-16 text has an even size
  fi
  input="$work/ledger_$encoding.xml"
  build-release/bench/gen_corpus --encoding "$corpus" --size "$bytes" --out "$input"
  case_args+=(--case "$encoding=$input")
  if [[ ${BENCH_DETAIL:-0} == 1 ]]; then
    mkdir -p "$work/parts"
    echo
    build-release/bench/split_bench --input "$input" --encoding "$encoding" --tmp "$work/parts" \
      --runs "$rounds"
  fi
done

build-release/bench/job_bench --invoke build-release/tools/invoke "${baseline_args[@]}" \
  --rounds "$rounds" "${case_args[@]}"

over_older=${BENCH_OVER_OLDER:-2200000000}
if [[ $over_older != 0 ]]; then
  mkdir -p "$work/over-older"
  ledger="$work/over-older/ledger.xml"
  build-release/bench/gen_corpus --encoding utf8 --size "$over_older" --out "$ledger"
  build-release/bench/job_bench --invoke build-release/tools/invoke "${baseline_args[@]}" \
    --rounds "$rounds" --over-older "$ledger"
fi
