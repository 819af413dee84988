#!/bin/bash
# Starts the local CouchDB-compatible server of the run command on
# 127.0.0.1:PORT (default 5984) unless something answers there already.
#
#   tools/localserver.sh [PORT]
#
# Its data stay under the user's data folder, readable by the user alone.
# It has one server administrator, "admin", whose password is made at its
# first start and kept in the Secret Service, where Orvi reads it (the key
# of a database entry without a database: "127.0.0.1:PORT//srvadmpassword");
# it answers no request without a valid login. A data folder of an earlier
# version, which had no administrator, keeps its databases and gets one.
# The server's process id is written to server.pid in the data folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-5984}
url="http://127.0.0.1:$port/"
admin=admin

# Any HTTP answer means a server is there (this one answers 401 to a
# request without a login).
answer_code() {
  curl -s -o /dev/null -w '%{http_code}' -m 2 "$@" "$url" || true
}
code=$(answer_code)
if [ "$code" != "000" ]; then
  if [ "$code" = "200" ]; then
    echo "Warning: the database server on $url answers requests without a login: every" \
      "account and every web page of this computer can read and change its databases." \
      "If it is the local server of an earlier version, stop it and start again." >&2
  fi
  exit 0
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/orvi/couchdb"
umask 077
mkdir -p "$data"
# An earlier version made the folder readable by everyone.
chmod 700 "$data"

# The attributes under which QtKeychain keeps Orvi's passwords.
key=(xdg:schema org.qt.keychain server orvi user "127.0.0.1:$port//srvadmpassword")
password=$(secret-tool lookup "${key[@]}" 2>/dev/null || true)
if [ -z "$password" ]; then
  password=$(head -c 24 /dev/urandom | base64 | tr '+/' '-_')
  if ! printf '%s' "$password" |
    secret-tool store --label="Orvi: administrator of the local database server $url" \
      "${key[@]}" type plaintext; then
    echo "The local database server was not started: its administrator's password could not be" \
      "kept in the Secret Service (is a keyring unlocked in this session?)." >&2
    exit 1
  fi
fi

echo "Starting a local database server (data in $data)"
# The password goes on the standard input: a command line is public.
printf '%s\n' "$password" |
  nohup node --unhandled-rejections=warn "$root/tools/couchserver/server.js" \
    --dir "$data" --port "$port" --host 127.0.0.1 --admin "$admin" >"$data/server.out" 2>&1 &
pid=$!
echo "$pid" >"$data/server.pid"

# Ready once the administrator's login is taken; the login reaches curl on
# its standard input, as a line of its configuration.
quoted=${password//\\/\\\\}
quoted=${quoted//\"/\\\"}
deadline=$((SECONDS + 60))
while [ $SECONDS -lt $deadline ]; do
  if [ "$(printf 'user = "%s:%s"\n' "$admin" "$quoted" | answer_code -K -)" = "200" ]; then
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "The local database server did not start:" >&2
    tail -n 20 "$data/server.out" >&2
    exit 1
  fi
  sleep 0.2
done
echo "The local database server did not answer in time (see $data/server.out)." >&2
exit 1
