#!/usr/bin/env bash
# Sets up the machine, builds everything in the test tree (build/: sanitizers and the test
# switches on) and runs every test. The program's release tree is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset test
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
