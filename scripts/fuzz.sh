#!/usr/bin/env bash
# Runs each fuzz target of the sanitizer build for a fixed time on its seed corpus, or only the
# targets named. Each target runs with a temporary directory of its own as TMPDIR, removed
# afterwards with whatever the target left there. One line per target: "--- NAME: passed" or
# "--- NAME: FAILED"; the status is 1 when any failed.
#   fuzz.sh [SECONDS [NAME...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
build="$root/build/asan/fuzz"
if [ $# -gt 0 ]; then
    targets=()
    for name in "$@"; do targets+=("$build/${name}_fuzz"); done
else
    targets=("$build"/*_fuzz)
fi
status=0
for target in "${targets[@]}"; do
    name=$(basename "$target" _fuzz)
    if [ ! -x "$target" ]; then
        echo "--- $name: FAILED (no target $target)"
        status=1
        continue
    fi
    seeds="$root/fuzz/corpus/$name"
    work=$(mktemp -d)
    scratch=$(mktemp -d)
    [ -d "$seeds" ] && cp -r "$seeds/." "$work/"
    if TMPDIR="$scratch" "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 "$work" 2>"$work.log"; then
        echo "--- $name: passed (${seconds}s)"
    else
        tail -n 40 "$work.log"
        echo "--- $name: FAILED"
        status=1
    fi
    grep -E '^stat::number_of_executed_units' "$work.log" || true
    rm -rf "$work" "$work.log" "$scratch"
done
exit $status
