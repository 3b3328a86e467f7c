#!/usr/bin/env bash
# Checks the sources the project owns: every file of src, tests, tools, bench and fuzz laid out
# as .clang-format says, and the static checks of .clang-tidy over src (with the dev build's
# compile commands; configured here when missing). Fails on the first kind of finding.
#   style.sh [format|tidy]   one of the two checks only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
what=${1:-all}

if [ "$what" = all ] || [ "$what" = format ]; then
    echo "=== format"
    mapfile -t owned < <(find src tests tools bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
    clang-format --dry-run --Werror "${owned[@]}"
fi

if [ "$what" = all ] || [ "$what" = tidy ]; then
    echo "=== tidy"
    [ -f build/dev/compile_commands.json ] || cmake --preset dev >/dev/null
    # The dev build compiles with g++: its warning options that clang does not know are let be.
    # clang-tidy's "N warnings generated." counts the warnings of the compiler it filtered out,
    # not findings: those lines are not shown.
    run-clang-tidy -p build/dev -quiet -extra-arg=-Wno-unknown-warning-option "$root/src/" 2>&1 |
        sed -E '/^[0-9]+ warnings? generated\.$/d'
fi
