#!/usr/bin/env bash
# Installs the Debian packages that are missing for one use of the tree:
#   deps.sh program   what building and running the program needs (the demo)
#   deps.sh test      that, and what the tests, the sanitizer and fuzz builds and the package check need
set -euo pipefail
program=(cmake ninja-build g++ pkg-config libncurses-dev libxxhash-dev)
tests=(clang libclang-rt-14-dev libvterm-dev libgtest-dev ncurses-term dpkg-dev file lintian man-db
    bindfs clang-format clang-tidy)
case "${1:-}" in
program) packages=("${program[@]}") ;;
test) packages=("${program[@]}" "${tests[@]}") ;;
*)
    echo "usage: $0 program|test" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
        "${missing[@]}"
fi
