#!/usr/bin/env bash
# Installs what is missing, builds the debug and the sanitizer builds, runs every test in
# both, checks the layout and the static checks of the sources, runs each fuzz target for a
# short fixed time, and builds the Debian package and checks it with lintian.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/deps.sh" test

for preset in dev asan; do
    echo "=== $preset build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    echo "=== $preset tests"
    ASAN_OPTIONS=detect_leaks=1 ctest --preset "$preset"
done

scripts/style.sh

echo "=== fuzzing"
scripts/fuzz.sh "${FUZZ_SECONDS:-20}"

echo "=== Debian package"
scripts/package.sh
