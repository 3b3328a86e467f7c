#!/usr/bin/env bash
# Builds the program and starts it on a scratch copy of the bundled demo set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake --preset release -S "$root" >/dev/null
cmake --build --preset release --target quimbret
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quimbret-demo.XXXXXX")
cp -r "$root/examples/." "$scratch/"
echo "Demo data copied to $scratch"
cd "$scratch"
exec "$root/build/release/quimbret" KELVARO.CFG
