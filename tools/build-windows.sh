#!/usr/bin/env bash
# Cross-builds the Windows plugin QorEmberlattix.dll (and the Windows test program) with
# mingw-w64 on Debian:
#   tools/build-windows.sh [build-folder]        (default: build-windows)
# Needs tools/install-windows-deps.sh to have run once (cross compilers, GLEW source, wine).
# The DLL is written to <build-folder>/QorEmberlattix.dll; `ctest` in that folder runs the
# Windows tests under wine.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build-windows}"
jobs="${QOR_JOBS:-2}"

cmake -S "$here" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$build" -j "$jobs"
echo "build-windows: $(cd "$build" && pwd)/QorEmberlattix.dll"
