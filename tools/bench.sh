#!/usr/bin/env bash
# Builds the release library and the benchmark programs and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh libmuparser-dev
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOCMO_TESTS=OFF -DOCMO_BENCH=ON
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
