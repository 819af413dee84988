#!/usr/bin/env python3
"""Private Apache CouchDB instances for the test runner.

A pool is a folder of slots; a test program holds one slot (the runner locks
it) for as long as it runs, so no two programs share a server at once. A slot
keeps its instance running between programs: the runner gives it back clean
(every database but the system ones deleted, every login and replication
removed, the configuration as it was when the instance started), which is
what a fresh instance would hold, for a fraction of its start time.

    couchdb-pool.py ensure SLOT INSTANCE-SCRIPT   prints the slot's server URL,
                                                  starting the instance if needed
    couchdb-pool.py clean SLOT                    gives the slot back as new;
                                                  exit 1: stop and wipe it
    couchdb-pool.py stop SLOT INSTANCE-SCRIPT     stops the slot's instance
"""

import base64
import json
import os
import secrets
import shutil
import socket
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request

SYSTEM_DATABASES = {"_users", "_replicator", "_global_changes"}
TIMEOUT = 60


class Server:
    def __init__(self, url):
        parts = urllib.parse.urlsplit(url)
        self.base = "%s://%s:%d" % (parts.scheme, parts.hostname, parts.port)
        user = urllib.parse.unquote(parts.username or "")
        password = urllib.parse.unquote(parts.password or "")
        self.auth = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method)
        request.add_header("Authorization", self.auth)
        request.add_header("Accept", "application/json")
        if data is not None:
            request.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(request, timeout=TIMEOUT) as answer:
                text = answer.read()
                return answer.status, json.loads(text) if text else None
        except urllib.error.HTTPError as error:
            text = error.read()
            try:
                return error.code, json.loads(text) if text else None
            except ValueError:
                return error.code, None


def quote(name):
    return urllib.parse.quote(name, safe="")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def slot_url(slot):
    try:
        with open(os.path.join(slot, "url")) as f:
            return f.read().strip()
    except OSError:
        return ""


def healthy(url):
    try:
        status, _ = Server(url).call("GET", "/_up")
        if status != 200:
            return False
        status, session = Server(url).call("GET", "/_session")
        return status == 200 and "_admin" in (session or {}).get("userCtx", {}).get("roles", [])
    except OSError:
        return False


def start(slot, script):
    instance = os.path.join(slot, "instance")
    shutil.rmtree(instance, ignore_errors=True)
    os.makedirs(instance)
    # Every slot of a pool runs the one release unpacked beside the slots.
    release = os.path.join(os.path.dirname(slot), "release")
    if os.path.isfile(os.path.join(release, "bin", "couchdb")):
        os.symlink(release, os.path.join(instance, "release"))
    password = secrets.token_hex(12)
    for _ in range(3):
        run = subprocess.run([script, "start", instance, str(free_port()), password],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if run.returncode == 0:
            url = run.stdout.strip().splitlines()[-1]
            break
        sys.stderr.write(run.stderr)
    else:
        return ""
    server = Server(url)
    status, config = server.call("GET", "/_node/_local/_config")
    if status != 200:
        return ""
    descriptor = os.open(os.path.join(slot, "config.json"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w") as f:
        json.dump(config, f)
    descriptor = os.open(os.path.join(slot, "url"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w") as f:
        f.write(url + "\n")
    return url


def ensure(slot, script):
    """The slot's server, clean; marked in use until clean() gives it back."""
    url = slot_url(slot)
    dirty = os.path.join(slot, "dirty")
    # A program that was killed left its slot in use: clean it now.
    if url and not (healthy(url) and (not os.path.exists(dirty) or clean(slot))):
        url = ""
    if not url:
        stop(slot, script)
        url = start(slot, script)
    if url:
        open(dirty, "w").close()
    return url


def stop(slot, script):
    instance = os.path.join(slot, "instance")
    if os.path.isdir(instance):
        subprocess.run([script, "stop", instance], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for name in ("url", "config.json", "dirty"):
        try:
            os.remove(os.path.join(slot, name))
        except OSError:
            pass
    shutil.rmtree(instance, ignore_errors=True)


def remove_documents(server, database):
    status, rows = server.call("GET", "/%s/_all_docs" % quote(database))
    if status != 200:
        return False
    gone = [{"_id": row["id"], "_rev": row["value"]["rev"], "_deleted": True}
            for row in rows.get("rows", []) if not row["id"].startswith("_design/")]
    if gone:
        status, _ = server.call("POST", "/%s/_bulk_docs" % quote(database), {"docs": gone})
        return status in (200, 201)
    return True


def clean(slot):
    url = slot_url(slot)
    if not url or not healthy(url):
        return False
    server = Server(url)
    # Replications first: one still running would write into what follows.
    status, jobs = server.call("GET", "/_scheduler/jobs")
    if status != 200:
        return False
    for job in jobs.get("jobs", []):
        if not job.get("doc_id"):
            server.call("POST", "/_replicate", {"replication_id": job["id"], "cancel": True})
    for database in ("_replicator", "_users"):
        if not remove_documents(server, database):
            return False
    status, databases = server.call("GET", "/_all_dbs")
    if status != 200:
        return False
    for database in databases:
        if database not in SYSTEM_DATABASES:
            status, _ = server.call("DELETE", "/" + quote(database))
            if status not in (200, 202, 404):
                return False
    # The configuration as it was at the start: added keys removed, changed
    # keys put back. The administrator's own entry is left alone (its hash
    # is written once at the start; a changed password fails healthy()).
    try:
        with open(os.path.join(slot, "config.json")) as f:
            before = json.load(f)
    except (OSError, ValueError):
        return False
    status, now = server.call("GET", "/_node/_local/_config")
    if status != 200:
        return False
    for section, keys in now.items():
        for key, value in keys.items():
            if section == "admins" and key == "admin":
                continue
            path = "/_node/_local/_config/%s/%s" % (quote(section), quote(key))
            if key not in before.get(section, {}):
                status, _ = server.call("DELETE", path)
            elif before[section][key] != value:
                status, _ = server.call("PUT", path, before[section][key])
            else:
                continue
            if status != 200:
                return False
    for section, keys in before.items():
        for key, value in keys.items():
            if key not in now.get(section, {}):
                server.call("PUT", "/_node/_local/_config/%s/%s" % (quote(section), quote(key)), value)
    if not healthy(url):
        return False
    try:
        os.remove(os.path.join(slot, "dirty"))
    except OSError:
        pass
    return True


def main(argv):
    if len(argv) >= 3 and argv[1] == "ensure":
        url = ensure(argv[2], argv[3])
        if not url:
            return 1
        print(url)
        return 0
    if len(argv) == 3 and argv[1] == "clean":
        return 0 if clean(argv[2]) else 1
    if len(argv) == 4 and argv[1] == "stop":
        stop(argv[2], argv[3])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
