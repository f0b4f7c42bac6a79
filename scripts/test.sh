#!/usr/bin/env bash
# Sets up the machine, builds everything with the sanitizers on and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DQUARROW_SANITIZE=ON
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
