#!/usr/bin/env bash
# Checks that the sources built on Windows compile there: MinGW-w64's g++
# compiles each for syntax only, with the Windows headers it ships and this
# machine's Qt 6 headers (the same API as Qt for Windows). It catches a POSIX
# call or a Linux header in a portable file and keeps the Windows-only files
# (the platform layer, the UDP port holders) compiling. It links nothing: no Qt
# for Windows is installed here. The simulator and the recvmmsg receive path
# are Linux-only and left out, as CMake leaves them out on Windows. The broker
# client and its loader need libmosquitto's headers, which MinGW-w64 does not ship here.
#   scripts/windows-syntax-check.sh [COMPILER]   (default x86_64-w64-mingw32-g++-posix)
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=${1:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$cxx" >/dev/null; then
    # As the other checks of this machine's tools do: skipped, or with CI=true failed.
    [ "${CI:-}" = true ] && { echo "FAILED: no $cxx (package g++-mingw-w64-x86-64-posix; required because CI=true)" >&2; exit 1; }
    echo "SKIPPED: no $cxx (package g++-mingw-w64-x86-64-posix)"
    exit 77
fi
qt=$(pkg-config --variable=includedir Qt6Core)
includes=(-I. -I"$qt")
for module in QtCore QtGui QtWidgets QtNetwork QtConcurrent QtDBus; do includes+=(-I"$qt/$module"); done

sources=()
for file in core/*.cpp protocols/*.cpp table/*.cpp scan/*.cpp events/*.cpp sites/*.cpp ui/*.cpp tools/cli/*.cpp tools/sim/SimConfig.cpp; do
    case $file in
        scan/UdpReceiver_linux.cpp | ui/PlatformPosix.cpp | sites/MosquittoClient.cpp | sites/MosquittoLibrary.cpp) ;;
        *) sources+=("$file") ;;
    esac
done

# The Qt headers the sources include are parsed once, into a precompiled
# header that every file's check starts from: most of each check's time was
# Qt's headers. Only Qt's headers go in, so a POSIX or Linux header in a
# portable file is still the file's own include and still fails.
flags=(-std=c++20 -Wall -Wno-attributes -DLUMIVESTA_VERSION='"0"' "${includes[@]}")
pch_dir=$(mktemp -d)
trap 'rm -rf "$pch_dir"' EXIT
grep -h '^#include <Q' "${sources[@]}" $(ls "${sources[@]/%.cpp/.h}" 2>/dev/null) | sort -u > "$pch_dir/qt.h"
# Qt's Linux headers say its exports are not dllimport here: not ours to fix.
"$cxx" "${flags[@]}" -w -x c++-header "$pch_dir/qt.h" -o "$pch_dir/qt.h.gch"

check() {
    "$cxx" "${flags[@]}" -fsyntax-only -include "$pch_dir/qt.h" "$1" || { echo "does not compile for Windows: $1" >&2; return 1; }
}
# The files one per core, at most four at a time.
jobs=$(nproc 2>/dev/null || echo 1)
[ "$jobs" -le 4 ] || jobs=4
failed=0 running=0
for file in "${sources[@]}"; do
    check "$file" &
    if [ $((++running)) -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
echo "${#sources[@]} files checked for Windows"
exit "$failed"
