#!/bin/bash
# Installs what is missing, builds, and starts Orvi. When no CouchDB server
# answers on 127.0.0.1:5984, a local CouchDB-compatible server is started
# first, keeping its data under the user's data folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install.sh"
# The program and its message server only; the tests are the test command's.
"$root/tools/build.sh" orvi orvi-messageserver

if ! curl -s -m 2 http://127.0.0.1:5984/ | grep -q '"couchdb"'; then
  data="${XDG_DATA_HOME:-$HOME/.local/share}/orvi/couchdb"
  mkdir -p "$data"
  echo "Starting a local database server (data in $data)"
  nohup node --unhandled-rejections=warn "$root/tools/couchserver/server.js" \
    --dir "$data" --port 5984 --host 127.0.0.1 >"$data/server.out" 2>&1 &
  for _ in $(seq 1 100); do
    curl -s -m 1 http://127.0.0.1:5984/ | grep -q '"couchdb"' && break
    sleep 0.1
  done
fi

exec "${ORVI_BUILD_DIR:-$root/build}/src/orvi" "$@"
