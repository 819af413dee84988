#!/bin/bash
# Starts the local CouchDB-compatible server of the run command on
# 127.0.0.1:PORT (default 5984) unless it runs there already.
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
#
# This command sends the password to no port: the server reads it on its
# standard input. What listens on the port is the user's own server when
# every socket listening there is the user's and open in the process of the
# user that server.pid names: the proof that Orvi makes too
# (LOCAL_SERVER::isOwnServer(), src/database/localserver.cpp), Orvi again
# on each connection that carries the password. When another process holds
# the port, this command names it, starts nothing, sends nothing and ends
# with 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-5984}
url="http://127.0.0.1:$port/"
admin=admin
data="${XDG_DATA_HOME:-$HOME/.local/share}/orvi/couchdb"

# The sockets that take connections to 127.0.0.1:PORT, a line "UID INODE"
# each: those listening on that address or on any address, IPv4 or IPv6, as
# /proc/net/tcp and tcp6 list them (addresses in the byte order of x86-64
# and arm64 machines). A socket on "::" that takes IPv6 alone (IPV6_V6ONLY)
# takes no connection to 127.0.0.1: ss tells which those are; without ss
# every socket on "::" counts.
listeners() {
  local ipv6_only
  ipv6_only=$(ss -Hltne "sport = :$port" 2>/dev/null |
    awk '/ v6only:1/ { for (i = 1; i <= NF; ++i) if ($i ~ /^ino:/) printf " %s", substr($i, 5) }' || true)
  awk -v port="$(printf '%04X' "$port")" -v ipv6_only="$ipv6_only " '
    FNR > 1 && $4 == "0A" {
      split($2, local, ":")
      if (local[2] != port) next
      a = local[1]
      if (a == "00000000000000000000000000000000" && index(ipv6_only, " " $10 " ")) next
      if (a == "0100007F" || a == "00000000" || a == "00000000000000000000000000000000" ||
          a == "0000000000000000FFFF00000100007F" || a == "0000000000000000FFFF000000000000")
        print $8, $10
    }' /proc/net/tcp /proc/net/tcp6 2>/dev/null || true
}

# True when something listens there and every such socket is this account's
# and open in the process of this account that server.pid names. Otherwise
# "stranger" is the first socket that is not ("UID INODE"), empty when
# nothing listens.
stranger=""
own_server() {
  local lines pid sockets uid inode me
  me=$(id -u)
  lines=$(listeners)
  stranger=""
  [ -n "$lines" ] || return 1
  stranger=${lines%%$'\n'*}
  pid=$(head -c 32 "$data/server.pid" 2>/dev/null || true)
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  [ "$(stat -c %u "/proc/$pid" 2>/dev/null)" = "$me" ] || return 1
  sockets=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 -printf '%l\n' 2>/dev/null || true)
  while read -r uid inode; do
    stranger="$uid $inode"
    [ "$uid" = "$me" ] || return 1
    grep -qxF "socket:[$inode]" <<<"$sockets" || return 1
  done <<<"$lines"
  stranger=""
}

# Who holds the socket "UID INODE": its process where this account may see
# it, else the account alone.
holder() {
  local uid inode account link pid
  read -r uid inode <<<"$1"
  account=$(getent passwd "$uid" | cut -d: -f1 || true)
  account=${account:-$uid}
  link=$(find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -lname "socket:\\[$inode\\]" 2>/dev/null |
    head -n 1 || true)
  if [ -n "$link" ]; then
    pid=${link#/proc/}
    pid=${pid%%/*}
    # The name is the other process's to choose: no control characters
    # reach the terminal.
    echo "process $pid ($(head -c 64 "/proc/$pid/comm" 2>/dev/null | tr -cd '[:graph:] ' || true))" \
      "of the account $account"
  else
    echo "a process of the account $account"
  fi
}

answer_code() {
  curl -s -o /dev/null -w '%{http_code}' -m 2 "$@" "$url" || true
}

if own_server; then
  # It answers 401 to a request without a login.
  if [ "$(answer_code)" = "200" ]; then
    echo "Warning: the database server on $url answers requests without a login: every" \
      "account and every web page of this computer can read and change its databases." \
      "If it is the local server of an earlier version, stop it and start again." >&2
  fi
  exit 0
fi
if [ -n "$stranger" ]; then
  echo "Port $port of 127.0.0.1 is held by $(holder "$stranger"), not by the local database" \
    "server of this command (data in $data). No server was started, and its password was not" \
    "sent. Stop that program and run the command again." >&2
  exit 1
fi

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
# The password goes on the standard input: a command line is public. The
# server writes the port file once it listens, its administrator in place.
rm -f "$data/server.port"
printf '%s\n' "$password" |
  nohup node --unhandled-rejections=warn "$root/tools/couchserver/server.js" \
    --dir "$data" --port "$port" --host 127.0.0.1 --admin "$admin" \
    --port-file "$data/server.port" >"$data/server.out" 2>&1 &
pid=$!
echo "$pid" >"$data/server.pid"

# Ready once it listens, the port is this server's and it refuses a request
# without a login. The password is not sent to see whether it is taken: a
# process that took the port between the proof and the request would get
# it.
deadline=$((SECONDS + 60))
while [ $SECONDS -lt $deadline ]; do
  if [ -s "$data/server.port" ] && own_server && [ "$(answer_code)" = "401" ]; then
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
