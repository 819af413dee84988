#!/bin/bash
# Installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install.sh"
"$root/tools/build.sh"
cd "${ORVI_BUILD_DIR:-$root/build}"
ctest --output-on-failure -j "$(nproc)" "$@"
