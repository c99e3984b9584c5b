#!/usr/bin/env bash
# Builds varnok and hc11sim and runs a whole load against the simulated board.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DVARNOK_WERROR=ON -DVARNOK_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target varnok hc11sim
exec bash scripts/run-demo.sh
