#!/usr/bin/env bash
# Builds the program alone and starts it on a scratch copy of the demo set in examples/.
# The copy is removed when the program ends, unless --keep is given or QUIMBRET_DEMO_KEEP=1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
keep=${QUIMBRET_DEMO_KEEP:-0}
for arg in "$@"; do
    case "$arg" in
    --keep) keep=1 ;;
    *)
        echo "usage: $0 [--keep]" >&2
        exit 2
        ;;
    esac
done

"$root/scripts/deps.sh" program
cmake --preset release -S "$root" >/dev/null
cmake --build --preset release

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quimbret-demo.XXXXXX")
# Says where the copy is, and clears it away unless it is to be kept.
finish() {
    if [ "$keep" = 1 ]; then
        echo "The demo copy is kept in $scratch"
    else
        rm -rf "$scratch"
        echo "Removed the demo copy $scratch (run with --keep to keep it)"
    fi
}
trap finish EXIT
cp -r "$root/examples/." "$scratch/"
rm -f "$scratch/README.md"
echo "Demo set copied to $scratch; starting: quimbret KELVARO.CFG"
cd "$scratch"
status=0
"$root/build/release/quimbret" KELVARO.CFG || status=$?
exit "$status"
