#!/usr/bin/env bash
# Builds Tessik and runs every example client under examples/, printing what
# a client application of the framework would see.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target examples
for example in build/examples/*; do
    if [[ -f $example && -x $example ]]; then
        echo "== $(basename "$example")"
        "$example"
    fi
done
