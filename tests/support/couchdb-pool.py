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

A cluster (couchdb-cluster) is one server that every program of a run uses
at once: each program names what it makes on the server with a mark of its
own (ORVI_TEST_MARK, which the runner chooses), and when it ends everything
that carries its mark is taken away, whatever the others are doing.

    couchdb-pool.py cluster-ensure DIR CLUSTER-SCRIPT  prints the URL of the
                                                       cluster in DIR, starting
                                                       it if needed
    couchdb-pool.py cluster-clean DIR MARK             removes what carries MARK
    couchdb-pool.py cluster-stop DIR CLUSTER-SCRIPT    stops the cluster
"""

import base64
import fcntl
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


def launch(folder, release, script, first_port):
    """Starts the servers of script (couchdb-instance or couchdb-cluster) in
    folder, made afresh, on the release unpacked at release when there is
    one, on the port first_port() gives (another one at each of three
    tries); their URL, or "" when they did not start."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    if os.path.isfile(os.path.join(release, "bin", "couchdb")):
        os.symlink(release, os.path.join(folder, "release"))
    password = secrets.token_hex(12)
    for _ in range(3):
        run = subprocess.run([script, "start", folder, str(first_port()), password],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if run.returncode == 0:
            return run.stdout.strip().splitlines()[-1]
        sys.stderr.write(run.stderr)
    return ""


def write_private(path, text):
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w") as f:
        f.write(text)


def start(slot, script):
    # Every slot of a pool runs the one release unpacked beside the slots.
    url = launch(os.path.join(slot, "instance"), os.path.join(os.path.dirname(slot), "release"), script, free_port)
    if not url:
        return ""
    server = Server(url)
    status, config = server.call("GET", "/_node/_local/_config")
    if status != 200:
        return ""
    write_private(os.path.join(slot, "config.json"), json.dumps(config))
    write_private(os.path.join(slot, "url"), url + "\n")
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


def cluster_nodes(server):
    status, membership = server.call("GET", "/_membership")
    if status != 200:
        return []
    return membership.get("cluster_nodes", [])


def free_ports(count):
    """A first port of count free ports in a row, or 0."""
    for _ in range(50):
        first = 20000 + secrets.randbelow(30000)
        sockets = []
        try:
            for port in range(first, first + count):
                s = socket.socket()
                sockets.append(s)
                s.bind(("127.0.0.1", port))
            return first
        except OSError:
            continue
        finally:
            for s in sockets:
                s.close()
    return 0


def cluster_start(folder, script):
    url = launch(os.path.join(folder, "cluster"), os.path.join(folder, "release"), script, lambda: free_ports(3))
    if url:
        write_private(os.path.join(folder, "cluster-url"), url + "\n")
    return url


def cluster_ensure(folder, script):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "cluster.lock"), "w") as lock:
        # The first program of a run starts the cluster; the others wait
        # for it here.
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with open(os.path.join(folder, "cluster-url")) as f:
                url = f.read().strip()
        except OSError:
            url = ""
        if url and healthy(url) and len(cluster_nodes(Server(url))) > 1:
            return url
        cluster_stop(folder, script)
        return cluster_start(folder, script)


def cluster_stop(folder, script):
    cluster = os.path.join(folder, "cluster")
    if os.path.isdir(cluster):
        subprocess.run([script, "stop", cluster], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        os.remove(os.path.join(folder, "cluster-url"))
    except OSError:
        pass
    shutil.rmtree(cluster, ignore_errors=True)


def marked(name, mark):
    """Whether a database or login name carries mark (as a part between
    dashes, or at the end after one)."""
    return ("-%s-" % mark) in name or name.endswith("-" + mark)


def cluster_clean(folder, mark):
    """Removes the databases, logins, replications and server
    administrators that carry mark; true when all of them went."""
    try:
        with open(os.path.join(folder, "cluster-url")) as f:
            url = f.read().strip()
    except OSError:
        return True
    if not url or not healthy(url):
        return True
    server = Server(url)
    done = True
    status, jobs = server.call("GET", "/_scheduler/jobs")
    for job in (jobs or {}).get("jobs", []) if status == 200 else []:
        if not job.get("doc_id") and (marked(job.get("source", ""), mark) or marked(job.get("target", ""), mark)):
            server.call("POST", "/_replicate", {"replication_id": job["id"], "cancel": True})
    status, rows = server.call("GET", "/_replicator/_all_docs?include_docs=true")
    gone = [{"_id": row["id"], "_rev": row["value"]["rev"], "_deleted": True}
            for row in (rows or {}).get("rows", []) if status == 200 and not row["id"].startswith("_design/")
            and marked(json.dumps(row.get("doc", {})), mark)]
    if gone:
        done &= server.call("POST", "/_replicator/_bulk_docs", {"docs": gone})[0] in (200, 201)
    status, rows = server.call("GET", "/_users/_all_docs")
    prefix = "org.couchdb.user:"
    gone = [{"_id": row["id"], "_rev": row["value"]["rev"], "_deleted": True}
            for row in (rows or {}).get("rows", []) if status == 200 and row["id"].startswith(prefix)
            and marked(row["id"][len(prefix):], mark)]
    if gone:
        done &= server.call("POST", "/_users/_bulk_docs", {"docs": gone})[0] in (200, 201)
    status, databases = server.call("GET", "/_all_dbs")
    for database in databases if status == 200 else []:
        if marked(database, mark):
            done &= server.call("DELETE", "/" + quote(database))[0] in (200, 202, 404)
    # Administrators are kept by each node apart.
    for node in cluster_nodes(server):
        status, admins = server.call("GET", "/_node/%s/_config/admins" % quote(node))
        for name in admins if status == 200 else {}:
            if marked(name, mark):
                done &= server.call("DELETE", "/_node/%s/_config/admins/%s" % (quote(node), quote(name)))[0] == 200
    return done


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
    if len(argv) == 4 and argv[1] == "cluster-ensure":
        url = cluster_ensure(argv[2], argv[3])
        if not url:
            return 1
        print(url)
        return 0
    if len(argv) == 4 and argv[1] == "cluster-clean":
        return 0 if cluster_clean(argv[2], argv[3]) else 1
    if len(argv) == 4 and argv[1] == "cluster-stop":
        cluster_stop(argv[2], argv[3])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
