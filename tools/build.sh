#!/bin/bash
# Configures and builds Orvi, its tests and its benchmarks in build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE="${ORVI_BUILD_TYPE:-RelWithDebInfo}" ${ORVI_CMAKE_ARGS:-} >/dev/null
cmake --build "$root/build" -j "$(nproc)"
