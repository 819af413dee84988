#!/bin/bash
# Installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install.sh"
"$root/tools/build.sh"
cd "${ORVI_BUILD_DIR:-$root/build}"
# A test program spends most of its time waiting for its server and its
# timers, not computing: two programs run per core.
ctest --output-on-failure -j "$(( $(nproc) * 2 ))" "$@"
