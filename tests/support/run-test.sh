#!/bin/bash
# Runs one test executable inside its own D-Bus session with an unlocked
# Secret Service, and with a CouchDB server of its own:
#  - ORVI_TEST_SERVER already set (e.g. http://admin:secret@127.0.0.1:5984):
#    the tests use that server;
#  - else Apache CouchDB, the server users run, when couchdb-instance is at
#    hand (ORVI_COUCHDB_INSTANCE, else ../shared/couchdb/ beside the project)
#    and ORVI_TEST_BACKEND is not "pouchdb": under CTest one instance of the
#    run's pool (ORVI_TEST_POOL), held by this program alone and given back
#    clean; run by hand, an instance started for this program;
#  - with ORVI_TEST_BACKEND=cluster, a cluster of CouchDB nodes
#    (couchdb-cluster beside couchdb-instance, or ORVI_COUCHDB_CLUSTER):
#    under CTest one cluster for the whole run, used by its programs at
#    once; each program marks what it makes there with ORVI_TEST_MARK, and
#    what carries its mark is removed when it ends. Run by hand, a cluster
#    started for this program;
#  - else an in-memory CouchDB-compatible server started for this program,
#    which keeps and runs every design document as CouchDB does (the run
#    command's server keeps only the program's own).
# With ORVI_TEST_SCREEN (e.g. 1280x800) the program shows its windows on an X
# server of that size with a window manager (openbox), as users see them;
# without it on Qt's offscreen platform.
#
#   run-test.sh --stop-pool     stops the instances and the cluster of
#                               ORVI_TEST_POOL
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
pool_tool="$here/couchdb-pool.py"

couchdb_instance() {
  local script="${ORVI_COUCHDB_INSTANCE:-$root/../shared/couchdb/couchdb-instance}"
  [ "${ORVI_TEST_BACKEND:-}" = "pouchdb" ] && return 1
  [ -x "$script" ] || return 1
  command -v python3 >/dev/null 2>&1 || return 1
  echo "$script"
}

couchdb_cluster() {
  local script="${ORVI_COUCHDB_CLUSTER:-$root/../shared/couchdb/couchdb-cluster}"
  [ -x "$script" ] || return 1
  command -v python3 >/dev/null 2>&1 || return 1
  echo "$script"
}

if [ "${1:-}" = "--stop-pool" ]; then
  [ -n "${ORVI_TEST_POOL:-}" ] && [ -d "$ORVI_TEST_POOL" ] || exit 0
  if [ -d "$ORVI_TEST_POOL/cluster" ] && cluster_script=$(couchdb_cluster); then
    python3 "$pool_tool" cluster-stop "$ORVI_TEST_POOL" "$cluster_script" &
  fi
  script=$(couchdb_instance) || { wait; exit 0; }
  for slot in "$ORVI_TEST_POOL"/slot-*; do
    [ -d "$slot" ] && python3 "$pool_tool" stop "$slot" "$script" &
  done
  wait
  exit 0
fi

if [ -z "${ORVI_TEST_INNER:-}" ]; then
  export ORVI_TEST_INNER=1
  exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvi-test.XXXXXX")
server_pid=""
keyring_pid=""
xserver_pid=""
wm_pid=""
cluster=""
# Everything the clean-up reads is set before its trap: under "set -u" an
# unset name would end the clean-up half-way and leave the folder behind.
slot=""
slot_lock=""
script=""
cluster_script=""
cleanup() {
  if [ -n "$cluster" ]; then
    # Under CTest the cluster stays for the next programs, without what
    # this one made; one of this runner alone stops.
    if [ -n "${ORVI_TEST_POOL:-}" ]; then
      python3 "$pool_tool" cluster-clean "$cluster" "$ORVI_TEST_MARK" ||
        echo "some of what this test made on the cluster could not be removed" >&2
    else
      python3 "$pool_tool" cluster-stop "$cluster" "$cluster_script"
    fi
  fi
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xserver_pid" ] && kill "$xserver_pid" 2>/dev/null
  [ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null
  if [ -n "$slot" ]; then
    # The slot goes back as new; one that cannot be cleaned is stopped and
    # starts afresh for the next program. A slot of this runner alone stops.
    if [ -z "${ORVI_TEST_POOL:-}" ] || ! python3 "$pool_tool" clean "$slot" {slot_lock}>&-; then
      python3 "$pool_tool" stop "$slot" "$script"
    fi
  fi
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

# The X server names the free display it took on the descriptor given; the
# window manager frames whatever maps, also windows mapped before it ran.
if [ -n "${ORVI_TEST_SCREEN:-}" ]; then
  for tool in Xvfb openbox; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$tool is not installed (tools/install.sh installs it)" >&2
      exit 1
    fi
  done
  Xvfb -displayfd 3 -screen 0 "${ORVI_TEST_SCREEN}x24" -nolisten tcp 3>"$work/display" \
    >"$work/xserver.log" 2>&1 &
  xserver_pid=$!
  deadline=$((SECONDS + 30))
  while [ $SECONDS -lt $deadline ] && ! grep -q '[0-9]' "$work/display" 2>/dev/null; do
    kill -0 "$xserver_pid" 2>/dev/null || break
    sleep 0.05
  done
  if ! grep -q '[0-9]' "$work/display" 2>/dev/null; then
    echo "the X server did not start:" >&2
    cat "$work/xserver.log" >&2
    exit 1
  fi
  export DISPLAY=":$(tr -dc 0-9 <"$work/display")" QT_QPA_PLATFORM=xcb
  openbox --sm-disable >"$work/wm.log" 2>&1 &
  wm_pid=$!
fi

# Unpacks the release once for every slot of a pool (under its lock).
unpack_release() {
  local pool=$1 script=$2
  (
    flock 9
    if [ ! -x "$pool/release/bin/couchdb" ]; then
      rm -rf "$pool/release" && mkdir -p "$pool/release" &&
        tar -xJf "$(dirname "$script")"/apache-couchdb-*.tar.xz -C "$pool/release" --strip-components=1 &&
        # Many servers share the machine with the tests: none of their
        # schedulers spins while it waits for work.
        printf '+sbwt none\n+sbwtdcpu none\n+sbwtdio none\n' >>"$pool/release/etc/vm.args"
    fi
  ) 9>"$pool/release.lock"
}

if [ -z "${ORVI_TEST_SERVER:-}" ] && [ "${ORVI_TEST_BACKEND:-}" = "cluster" ]; then
  if ! cluster_script=$(couchdb_cluster) || ! script=$(couchdb_instance); then
    echo "ORVI_TEST_BACKEND=cluster needs couchdb-cluster and couchdb-instance (../shared/couchdb/) and python3" >&2
    exit 1
  fi
  pool="${ORVI_TEST_POOL:-$work/pool}"
  mkdir -p "$pool"
  unpack_release "$pool" "$script"
  # What this program makes on the shared cluster carries this mark
  # (database and login names end with "-<mark>").
  export ORVI_TEST_MARK="m$(head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  cluster="$pool"
  url=$(python3 "$pool_tool" cluster-ensure "$pool" "$cluster_script")
  if [ -z "$url" ]; then
    echo "the CouchDB cluster did not start for this test (see $pool/cluster/node-*/log/)" >&2
    exit 1
  fi
  export ORVI_TEST_SERVER="$url"
  # A second server, for what needs two, is a single node of its own.
  export ORVI_COUCHDB_INSTANCE="$script" ORVI_COUCHDB_POOL="$pool"
elif [ -z "${ORVI_TEST_SERVER:-}" ] && script=$(couchdb_instance); then
  pool="${ORVI_TEST_POOL:-$work/pool}"
  mkdir -p "$pool"
  unpack_release "$pool" "$script"
  # The first free slot; a slot is held by the lock on its folder for as
  # long as this runner lives (no child inherits the lock).
  for i in $(seq 0 255); do
    mkdir -p "$pool/slot-$i"
    exec {slot_lock}>"$pool/slot-$i/lock"
    if flock -n "$slot_lock"; then
      slot="$pool/slot-$i"
      break
    fi
    exec {slot_lock}>&-
    slot_lock=""
  done
  if [ -z "$slot" ]; then
    echo "no free slot in the test server pool $pool" >&2
    exit 1
  fi
  url=$(python3 "$pool_tool" ensure "$slot" "$script" {slot_lock}>&-)
  if [ -z "$url" ]; then
    echo "CouchDB did not start for this test (see $slot/instance/log/)" >&2
    exit 1
  fi
  export ORVI_TEST_SERVER="$url"
  # A second server, for what needs two, is started by the test itself.
  export ORVI_COUCHDB_INSTANCE="$script" ORVI_COUCHDB_POOL="$pool"
elif [ -z "${ORVI_TEST_SERVER:-}" ]; then
  # It stands in for CouchDB, which keeps and runs every design document:
  # tests put validation functions and views of their own there.
  node --unhandled-rejections=warn "$root/tools/couchserver/server.js" --all-designs \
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

if [ -n "$slot_lock" ]; then "$@" {slot_lock}>&-; else "$@"; fi
rc=$?
if [ $rc -ne 0 ] && [ -n "$server_pid" ] && [ -s "$work/server.log" ]; then
  echo "--- test server log (last lines) ---" >&2
  tail -n 20 "$work/server.log" >&2
fi
exit $rc
