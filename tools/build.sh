#!/bin/bash
# Configures and builds Orvi in build/ (or in ORVI_BUILD_DIR, with the extra
# CMake arguments of ORVI_CMAKE_ARGS): everything, or only the targets named
# as arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ORVI_BUILD_DIR:-$root/build}"
# A configured tree is configured again only when asked for: the build
# itself reruns CMake when a CMakeLists.txt changed.
if [ ! -f "$build/CMakeCache.txt" ] || [ -n "${ORVI_CMAKE_ARGS:-}" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${ORVI_BUILD_TYPE:-RelWithDebInfo}" ${ORVI_CMAKE_ARGS:-} >/dev/null
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
