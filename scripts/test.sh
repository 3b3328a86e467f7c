#!/usr/bin/env bash
# Installs what is missing, builds the debug and the sanitizer builds, runs every test
# in both, and runs each fuzz target for a short fixed time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/deps.sh"

for preset in dev asan; do
    echo "=== $preset build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    echo "=== $preset tests"
    ASAN_OPTIONS=detect_leaks=1 ctest --preset "$preset"
done

if [ -x scripts/fuzz.sh ]; then
    echo "=== fuzzing"
    scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
fi
