#!/bin/bash
# Configures and builds Orvi, its tests and its benchmarks in build/ (or in
# ORVI_BUILD_DIR, with the extra CMake arguments of ORVI_CMAKE_ARGS).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ORVI_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${ORVI_BUILD_TYPE:-RelWithDebInfo}" ${ORVI_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
