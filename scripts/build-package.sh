#!/usr/bin/env bash
# Builds the Debian package from the release build (build/release, which
# "./scripts/setup.sh run" uses as well) and prints the path of the .deb on
# stdout; the build's own output goes to stderr. Builds only what the package
# holds. Two runs on one tree take turns.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"

mkdir -p build
exec 9>build/.release-package.lock
flock 9

# A new release build gets what "run" configures; an existing one keeps its
# choices (tests and benchmarks on or off).
if [ -f build/release/CMakeCache.txt ]; then
  cmake --preset release >&2
else
  cmake --preset release -DLUMIVESTA_TESTS=OFF -DLUMIVESTA_BENCH=OFF >&2
fi
cmake --build --preset release --target package_files >&2

cd build/release
rm -f tavelorn-multi-lumivesta_*.deb
cpack -G DEB >&2
deb=$(ls tavelorn-multi-lumivesta_*.deb)
echo "$PWD/$deb"
