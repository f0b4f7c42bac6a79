#!/usr/bin/env bash
# Builds the benchmarks in the release tree (build-release/, the program's own: no sanitizers,
# no test switches), generates a UTF-8 and a GBK corpus in a temporary folder and runs the
# benchmarks on each: the engine's split against its references (split_bench), then the whole
# job through the command driver and the cancel latency (job_bench). Prints the figures; not
# run by CI.
#   bash scripts/bench.sh [SIZE_BYTES]     (default 500000000; BENCH_RUNS sets the runs, 3)
set -euo pipefail
cd "$(dirname "$0")/.."

size=${1:-500000000}
runs=${BENCH_RUNS:-3}
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build build-release --target gen_corpus split_bench job_bench invoke

work=$(mktemp -d "${TMPDIR:-/tmp}/quarrow-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

for encoding in utf8 gbk; do
  input="$work/ledger_$encoding.xml"
  build-release/bench/gen_corpus --encoding "$encoding" --size "$size" --out "$input"
  mkdir -p "$work/parts"
  echo
  build-release/bench/split_bench --input "$input" --encoding "$encoding" --tmp "$work/parts" \
    --runs "$runs"
  echo
  build-release/bench/job_bench --invoke build-release/tools/invoke --input "$input" --runs "$runs"
  rm -f "$input"
done
