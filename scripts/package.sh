#!/usr/bin/env bash
# Builds the Debian package of the program in build/package with Debian's flags alone (build
# type None: -O2, PIE, bind-now, relro, fortified calls, stack protector) and checks it with
# lintian: any error or warning fails. Prints the package's path last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/package"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }

rm -rf "$build"
CFLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" CXXFLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
    LDFLAGS="$(flags LDFLAGS)" \
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DQUIMBRET_WERROR=ON >/dev/null
cmake --build "$build"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quimbret_*.deb)

# The completion it installs needs the bash-completion package to be loaded.
recommends=$(dpkg-deb -f "$deb" Recommends)
if [[ $recommends != *bash-completion* ]]; then
    echo "package.sh: the package does not recommend bash-completion (Recommends: $recommends)" >&2
    exit 1
fi

echo "=== lintian $(basename "$deb")"
lintian --fail-on error,warning --display-info "$deb"
echo "lintian: no error, no warning"
echo "$deb"
