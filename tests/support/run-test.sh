#!/bin/bash
# Runs one test executable inside its own D-Bus session with an unlocked
# Secret Service, and with a CouchDB-compatible server:
#  - ORVI_TEST_SERVER already set (e.g. http://admin:secret@127.0.0.1:5984):
#    the tests use that server;
#  - otherwise an in-memory server is started on a free loopback port for
#    this executable and stopped afterwards.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ -z "${ORVI_TEST_INNER:-}" ]; then
  export ORVI_TEST_INNER=1
  exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvi-test.XXXXXX")
server_pid=""
keyring_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A keyring of its own, created and unlocked with a throw-away password
# (an empty one creates no login keyring, and every store then fails).
export HOME="$work/home"
export XDG_DATA_HOME="$work/home/.local/share"
export XDG_CONFIG_HOME="$work/home/.config"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
keyring_password=$(head -c 12 /dev/urandom | base64)
printf '%s' "$keyring_password" |
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.log" 2>&1 &
keyring_pid=$!
unset keyring_password
# Wait until it serves the Secret Service; a client asking earlier would
# have the bus start a second daemon without the login keyring. Waits go
# by the clock: a loaded machine starts these slowly.
deadline=$((SECONDS + 60))
while [ $SECONDS -lt $deadline ]; do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q "boolean true" && break
  sleep 0.05
done

if [ -z "${ORVI_TEST_SERVER:-}" ]; then
  node --unhandled-rejections=warn "$root/tools/couchserver/server.js" \
    --in-memory --port 0 --host 127.0.0.1 --port-file "$work/port" >"$work/server.log" 2>&1 &
  server_pid=$!
  deadline=$((SECONDS + 60))
  while [ $SECONDS -lt $deadline ]; do
    [ -s "$work/port" ] && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
      echo "the test server did not start:" >&2
      cat "$work/server.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  if [ ! -s "$work/port" ]; then
    echo "the test server did not start in time" >&2
    exit 1
  fi
  export ORVI_TEST_SERVER="http://127.0.0.1:$(cat "$work/port")"
fi

"$@"
rc=$?
if [ $rc -ne 0 ] && [ -n "$server_pid" ] && [ -s "$work/server.log" ]; then
  echo "--- test server log (last lines) ---" >&2
  tail -n 20 "$work/server.log" >&2
fi
exit $rc
