#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs each of them; extra arguments go to
# every benchmark program (for example --benchmark_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSIK_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target benchmarks
for program in build-bench/bench/bench_*; do
    echo "== $(basename "$program")"
    "$program" "$@"
done
