#!/usr/bin/env bash
# Builds the release app and its Debian package; prints the package's path.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" package > /dev/null
build="$root/build/package"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} > /dev/null
cmake --build "$build" -j "$(nproc)" > /dev/null
(cd "$build" && cpack -G DEB > /dev/null)
ls "$build"/quorvale-desktop_*.deb
