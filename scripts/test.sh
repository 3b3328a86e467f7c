#!/usr/bin/env bash
# Installs what is missing, builds the debug and the sanitizer builds, runs every test in
# both, checks the layout and the static checks of the sources, runs each fuzz target for a
# short fixed time, and builds the Debian package and checks it with lintian. A failure does not
# stop the others: the run ends with one line that counts what passed and what failed in all
# ("N passed, N failed": each test of both builds, each build, the format check, the static
# checks, each fuzz target and the package), and its status is 1 when anything failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/deps.sh" test || exit 1

passed=0
failed=0
summary=()

# Counts one check as passed or failed by the status it ended with.
count() {
    if [ "$2" -eq 0 ]; then
        passed=$((passed + 1))
        summary+=("$1: passed")
    else
        failed=$((failed + 1))
        summary+=("$1: FAILED")
    fi
}

# Runs the tests of a build and counts each test by ctest's closing line.
run_tests() {
    local preset=$1 log status line
    log=$(mktemp)
    ASAN_OPTIONS=detect_leaks=1 ctest --preset "$preset" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    rm -f "$log"
    if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
        local bad=${BASH_REMATCH[1]} all=${BASH_REMATCH[2]}
        passed=$((passed + all - bad))
        failed=$((failed + bad))
        summary+=("$preset tests: $((all - bad)) of $all passed")
    else
        count "$preset tests (no count from ctest, status $status)" 1
    fi
}

for preset in dev asan; do
    echo "=== $preset build"
    cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"
    status=$?
    count "$preset build" "$status"
    [ "$status" -eq 0 ] || continue
    echo "=== $preset tests"
    run_tests "$preset"
done

scripts/style.sh format
count "format" $?
scripts/style.sh tidy
count "static checks" $?

echo "=== fuzzing"
targets=(build/asan/fuzz/*_fuzz)
if [ -x "${targets[0]}" ]; then
    for target in "${targets[@]}"; do
        name=$(basename "$target" _fuzz)
        scripts/fuzz.sh "${FUZZ_SECONDS:-20}" "$name"
        count "fuzz $name" $?
    done
else
    count "fuzzing (no fuzz targets built)" 1
fi

echo "=== Debian package"
scripts/package.sh
count "package" $?

echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
