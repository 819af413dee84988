#!/bin/bash
# Installs what is missing, builds, and starts Orvi. When no CouchDB server
# answers on 127.0.0.1:5984, the local CouchDB-compatible server is started
# first (tools/localserver.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install.sh"
# The program and its message server only; the tests are the test command's.
"$root/tools/build.sh" orvi orvi-messageserver

"$root/tools/localserver.sh" || echo "Orvi starts without the local database server." >&2

exec "${ORVI_BUILD_DIR:-$root/build}/src/orvi" "$@"
