"""The loopback cluster of scripts/cluster.sh (three Galera nodes, three servers, nginx in front)
under mixed traffic through nginx while one server is killed with SIGKILL and one database node
is stopped and started again: no request that reached a surviving server fails, signed-in users
stay signed in, a reload reaches the surviving servers, a translation job finishes with every
item done once, and the database node that was away catches up. A refresh token presented to
two servers on two database nodes at the same moment is exchanged once. And docs/deployment.md
shows the very nginx and Galera files the cluster fills in."""

import concurrent.futures
import itertools
import os
import pathlib
import pwd
import random
import re
import socket
import subprocess
import threading
import time
import uuid
import warnings

import pymysql
import pymysql.cursors
import pytest
import requests

from conftest import BIN, ROOT, wait_until
from openai_standin import OpenAIStandIn, translated
from test_languages import set_text

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

CLUSTER = ROOT / "scripts" / "cluster.sh"
API_KEY = "sk-cluster-e2e-" + uuid.uuid4().hex
PASSWORD = "Cluster1234x"
EN, PL = 1, 2
SHOP = 1
PRODUCT = "/api/v1/restricted/product-description"
JOBS = "/api/v1/restricted/translation-jobs"
LOGIN = "/api/v1/public/auth/login"
REFRESH = "/api/v1/public/auth/refresh"
RELOAD = "/api/v1/translations/reload"
# Every port the cluster takes, as offsets from its base.
PORT_OFFSETS = [0, 1, 2, 3] + [tens + n for tens in (10, 20, 30, 40) for n in (1, 2, 3)]
# Short job leases and polls, so that a killed server's items go to the others within seconds;
# reloads without a rate limit, since every request comes from nginx's one address.
NODE_SETTINGS = {
    "OPENAI_API_KEY": API_KEY,
    "AUTH_APPROVED_DOMAINS": "example.test",
    "AUTH_THROTTLE_ACCOUNT_FAILURES": "0",
    "AUTH_THROTTLE_ADDRESS_FAILURES": "0",
    "TRANSLATIONS_RELOAD_PER_MINUTE": "0",
    "TRANSLATION_JOBS_POLL_MS": "100",
    "TRANSLATION_JOBS_BACKOFF_MS": "50",
    "TRANSLATION_JOBS_LEASE_SECONDS": "3",
    "TRANSLATION_JOBS_REQUEST_TIMEOUT_SECONDS": "20",
    "TRANSLATION_JOBS_CONCURRENCY": "4",
}
# The nginx log line of deploy/nginx/brevando.conf.
LOG_LINE = re.compile(r'"(?P<method>\S+) (?P<target>\S+) [^"]*" (?P<status>\d+) .* '
                      r'upstream=(?P<upstream>.*?) upstream_status=(?P<upstream_status>.*?) '
                      r'request_time=\S+ request_id=(?P<id>\S*)$')
_products = itertools.count(900001)


# --- the cluster ---

def ports_free(base):
    for offset in PORT_OFFSETS:
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", base + offset))
            except OSError:
                return False
    return True


def free_base():
    """A base whose ports are free, below the range the kernel picks the local ports of outgoing
    connections from: the cluster's own connections would take those under its feet."""
    low = int(pathlib.Path("/proc/sys/net/ipv4/ip_local_port_range").read_text().split()[0])
    for _ in range(50):
        base = random.randrange(10000, max(10050, low - 50), 50)
        if ports_free(base):
            return base
    pytest.fail("no free run of ports for the cluster")


def cluster_sh(*args, env=None, timeout=240):
    return subprocess.run([str(CLUSTER), *args], env=env, cwd=ROOT, capture_output=True, text=True,
                          timeout=timeout)


class Cluster:
    """A running cluster: its cluster.env, the databases over their sockets, its commands."""

    def __init__(self, folder, env):
        self.folder = folder
        self.env = env
        self.reread()

    def reread(self):
        lines = (self.folder / "cluster.env").read_text().splitlines()
        self.values = dict(line.split("=", 1) for line in lines if "=" in line)

    @property
    def url(self):
        return self.values["CLUSTER_URL"]

    def node_url(self, n):
        return self.values[f"NODE{n}_URL"]

    def node_address(self, n):
        return self.node_url(n).removeprefix("http://")

    def node_pid(self, n):
        return int((self.folder / f"node{n}" / "brevando.pid").read_text())

    def node_log(self, n):
        return (self.folder / f"node{n}" / "stderr.log").read_text(errors="replace")

    def db(self, n=1):
        return NodeDatabase(self.values[f"DB{n}_DATADIR"], self.values["DB_NAME"])

    def run(self, command, *args):
        r = cluster_sh(command, str(self.folder), *args, env=self.env)
        assert r.returncode == 0, f"cluster.sh {command} {' '.join(args)}:\n{r.stdout}\n{r.stderr}"
        self.reread()
        return r.stdout

    def access_log(self):
        """nginx's log lines parsed: method, target, status, upstream, upstream_status, id."""
        text = pathlib.Path(self.values["NGINX_ACCESS_LOG"]).read_text(errors="replace")
        return [m.groupdict() for m in map(LOG_LINE.search, text.splitlines()) if m]


class NodeDatabase:
    """The brevando database on one database node, as administrator over its socket."""

    def __init__(self, datadir, name):
        self.socket = os.path.join(datadir, "mariadb.sock")
        self.name = name

    def connect(self):
        return pymysql.connect(unix_socket=self.socket, user=pwd.getpwuid(os.getuid()).pw_name,
                               database=self.name, charset="utf8mb4", autocommit=True,
                               cursorclass=pymysql.cursors.DictCursor)

    def execute(self, sql, params=None):
        with self.connect() as conn, conn.cursor() as cur:
            return cur.execute(sql, params)

    def query(self, sql, params=None):
        with self.connect() as conn, conn.cursor() as cur:
            cur.execute(sql, params)
            return list(cur.fetchall())

    def scalar(self, sql, params=None):
        rows = self.query(sql, params)
        return next(iter(rows[0].values())) if rows else None

    def status(self, name):
        rows = self.query("SHOW GLOBAL STATUS LIKE %s", (name,))
        return rows[0]["Value"] if rows else None


@pytest.fixture(scope="module")
def standin():
    api = OpenAIStandIn(API_KEY).start()
    api.script(lambda key, n, prompt: translated(latency=0.3))
    yield api
    api.stop()


@pytest.fixture(scope="module")
def cluster(tmp_path_factory, standin):
    folder = tmp_path_factory.mktemp("cluster")
    settings = folder / "node-settings.env"
    settings.write_text("".join(f"{k}={v}\n" for k, v in
                                {**NODE_SETTINGS, "OPENAI_BASE_URL": standin.base_url}.items()))
    env = {**os.environ, "CLUSTER_BIN": BIN, "CLUSTER_NODES": "3", "CLUSTER_DB": "galera",
           "CLUSTER_PORT_BASE": str(free_base()), "CLUSTER_NODE_ENV": str(settings)}
    for name in ("CLUSTER_NODE_CPUS", "CLUSTER_DB_CPUS", "CLUSTER_NGINX_CPUS"):
        env.pop(name, None)
    up = cluster_sh("up", str(folder / "c"), env=env)
    if up.returncode != 0 and "Address already in use" in up.stderr:
        # Another program took one of the ports after the look: once more on other ports.
        env["CLUSTER_PORT_BASE"] = str(free_base())
        up = cluster_sh("up", str(folder / "c"), env=env)
    try:
        assert up.returncode == 0, f"cluster.sh up:\n{up.stdout}\n{up.stderr}"
        yield Cluster(folder / "c", env)
    finally:
        down = cluster_sh("down", str(folder / "c"), env=env)
        assert down.returncode == 0, down.stderr
    status = cluster_sh("status", str(folder / "c"), env=env)
    assert " running" not in status.stdout, status.stdout


# --- accounts, products, requests ---

def add_account(db):
    email = f"cluster-{uuid.uuid4().hex[:10]}@example.test"
    hashed = crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 4))
    db.execute("INSERT INTO orvane_customers (email, password, first_name, last_name, is_active, "
               "email_verified) VALUES (%s, %s, 'Ewa', 'Redaktor', 1, 1)", (email, hashed))
    return email


def sign_in(base, email):
    r = requests.post(base + LOGIN, json={"email": email, "password": PASSWORD}, timeout=30)
    assert r.status_code == 200, r.text
    return r.json()["access_token"], r.cookies["refresh_token"]


def add_products(db, count):
    ids = [next(_products) for _ in range(count)]
    for p in ids:
        db.execute("REPLACE INTO ps_product_lang (id_product, id_shop, id_lang, link_rewrite, name, "
                   "description, meta_title) VALUES (%s, %s, %s, %s, %s, %s, %s)",
                   (p, SHOP, EN, f"p-{p}", f"Mug #{p}", f"<p>A <b>blue</b> mug #{p}</p>", f"Blue mug #{p}"))
    return ids


def product_key(p, lang=EN):
    return {"productID": str(p), "productShopID": str(SHOP), "productLangID": str(lang)}


def greeting(url):
    """The greeting a server serves; None while it has no texts of that scope loaded."""
    r = requests.get(url + "/api/v1/translations", params={"lang_id": "1", "scope": "Storefront"},
                     timeout=10)
    if r.status_code == 400:
        return None
    assert r.status_code == 200, r.text
    return r.json()["items"]["1"]["Storefront"]["nav"].get("greeting")


class Traffic:
    """Editors working through nginx on threads of their own until stopped: guarded reads, saves
    of their own product, machine translations, reloads and sign-ins. Every request carries an
    X-Request-Id and is recorded with its answer (or the exception that took its place)."""

    def __init__(self, cluster, editors, products):
        self.cluster = cluster
        self.editors = editors          # (email, access token)
        self.products = products        # one per editor, saved by that editor only
        self.records = []
        self.saved = {}                 # product -> the name its last answered save wrote
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._pool = concurrent.futures.ThreadPoolExecutor(len(editors))
        self._futures = []

    def start(self):
        self._futures = [self._pool.submit(self._work, i) for i in range(len(self.editors))]
        return self

    def stop(self):
        self._stop.set()
        for f in self._futures:
            f.result(timeout=180)
        self._pool.shutdown()

    def count(self):
        with self._lock:
            return len(self.records)

    def _send(self, session, method, path, **kwargs):
        rid = uuid.uuid4().hex
        began = time.monotonic()
        try:
            r = session.request(method, self.cluster.url + path, headers={"X-Request-Id": rid},
                                timeout=150, **kwargs)
            status, body = r.status_code, r.text
        except requests.RequestException as e:
            r, status, body = None, None, repr(e)
        with self._lock:
            self.records.append({"id": rid, "method": method, "path": path, "status": status,
                                 "body": body[:300], "began": began, "ended": time.monotonic()})
        return r

    def _work(self, i):
        email, token = self.editors[i]
        product = self.products[i]
        rounds = itertools.count()
        with requests.Session() as session:
            session.headers["Authorization"] = f"Bearer {token}"
            while not self._stop.is_set():
                n = next(rounds)
                self._send(session, "GET", f"{PRODUCT}/get-product-description",
                           params=product_key(product))
                name = f"Mug {product} edit {n}"
                r = self._send(session, "POST", f"{PRODUCT}/save-product-description",
                               params=product_key(product), json={"name": name})
                if r is not None and r.status_code == 200:
                    self.saved[product] = name
                if n % 3 == i % 3:
                    self._send(session, "GET", f"{PRODUCT}/translate-product-description",
                               params={"productID": str(product), "productShopID": str(SHOP),
                                       "productFromLangID": str(EN), "productToLangID": str(PL)})
                if n % 5 == i % 5:
                    self._send(session, "GET", RELOAD)
                if n % 4 == i % 4:
                    self._send(session, "POST", LOGIN, json={"email": email, "password": PASSWORD})
                time.sleep(0.02)


def failures(records):
    return [r for r in records if r["status"] is None or r["status"] >= 500 or r["status"] in (401, 403)]


# --- the scenarios ---

def test_mixed_traffic_survives_a_killed_server_and_a_restarted_database_node(cluster, standin):
    db1 = cluster.db(1)
    editors = []
    for _ in range(6):
        email = add_account(db1)
        editors.append((email, sign_in(cluster.url, email)[0]))
    edited = add_products(db1, len(editors))
    job_products = add_products(db1, 36)
    job_keys = {("pl", p) for p in job_products}
    standin.script(lambda key, n, prompt: translated(latency=1.0 if key in job_keys else 0.3))
    set_text(db1, 1, "nav.greeting", "Hello", scope="Storefront")
    assert requests.get(cluster.url + RELOAD, timeout=30).status_code == 200
    for n in (1, 2, 3):
        wait_until(lambda: greeting(cluster.node_url(n)) == "Hello", 15, f"node {n} loaded the texts")

    headers = {"Authorization": f"Bearer {editors[0][1]}"}
    traffic = Traffic(cluster, editors, edited).start()
    try:
        wait_until(lambda: traffic.count() > 60, 120, "traffic running")
        r = requests.post(cluster.url + JOBS, headers=headers, timeout=60,
                          json={"shop_id": SHOP, "source_lang_id": EN, "target_lang_ids": [PL],
                                "product_ids": job_products, "fields": ["name", "meta_title"],
                                "mode": "overwrite"})
        assert r.status_code == 201, r.text
        job = r.json()["job"]

        # Server 3 dies while it holds items of the job and requests of the editors. Its claims
        # are read on its own database node: the others apply them a moment later.
        victim = cluster.node_pid(3)
        owner = f"%:{victim}:%"

        def held():
            return {row["id"] for row in cluster.db(3).query(
                "SELECT id FROM orvane_translation_job_items WHERE job_id = %s AND lease_owner LIKE %s",
                (job["id"], owner))}

        wait_until(lambda: len(held()) >= 2, 60, "server 3 holds items of the job")
        killed_at = time.monotonic()
        cluster.run("stop-node", "3", "KILL")
        taken = held()
        count_after_kill = traffic.count()
        wait_until(lambda: traffic.count() > count_after_kill + 60, 60, "traffic after the kill")

        # A reload through nginx reaches both surviving servers.
        set_text(db1, 1, "nav.greeting", "Good day", scope="Storefront")
        assert requests.get(cluster.url + RELOAD, timeout=30).status_code == 200
        for n in (1, 2):
            wait_until(lambda: greeting(cluster.node_url(n)) == "Good day", 15, f"the reload reached node {n}")

        # Database node 3 goes away and comes back while the others take the writes.
        cluster.run("stop-db", "3")
        count_at_db_stop = traffic.count()
        wait_until(lambda: traffic.count() > count_at_db_stop + 60, 60, "traffic without database node 3")
        assert cluster.db(1).status("wsrep_cluster_size") == "2"
        cluster.run("start-db", "3")
        wait_until(lambda: cluster.db(3).status("wsrep_local_state_comment") == "Synced", 60,
                   "database node 3 synced")
        assert cluster.db(1).status("wsrep_cluster_size") == "3"

        # Server 3 comes back on its database node and takes requests again.
        cluster.run("start-node", "3")
        restarted_at = time.monotonic()
        assert greeting(cluster.node_url(3)) == "Good day"
        wait_until(lambda: any(line["upstream"] == cluster.node_address(3) and line["status"] == "200"
                               for line in cluster.access_log()[-200:]), 30, "nginx sends to node 3 again")

        done = wait_for_job(cluster.url, headers, job["id"])
    finally:
        traffic.stop()

    # Every failed request reached the killed server only, was a POST in flight when it died,
    # and nginx tried no other server for it (it never repeats a POST that was sent).
    log = {line["id"]: line for line in cluster.access_log() if line["id"] != "-"}
    killed = cluster.node_address(3)
    failed = failures(traffic.records)
    for record in failed:
        line = log.get(record["id"])
        assert line is not None, record
        assert record["method"] == "POST" and line["upstream"] == killed, (record, line)
        assert record["began"] < killed_at + 1 < restarted_at, record
    assert len(failed) <= len(editors), failed
    # Requests that reached a surviving server never met a server failure there.
    for line in log.values():
        for address, status in zip(line["upstream"].split(", "), line["upstream_status"].split(", ")):
            if address != killed:
                assert status.isdigit() and int(status) < 500, line
    assert sum(1 for r in traffic.records if r["status"] == 200) > 300

    # The job: every item done once; only the items server 3 held when it died were asked again,
    # by the server that took them over.
    assert done["state"] == "done" and done["counts"]["done"] == len(job_products), done
    item_rows = db1.query("SELECT id, product_id, state FROM orvane_translation_job_items "
                          "WHERE job_id = %s", (job["id"],))
    assert {row["state"] for row in item_rows} == {"done"}
    again = {row["product_id"] for row in item_rows if row["id"] in taken}
    assert len(taken) <= int(NODE_SETTINGS["TRANSLATION_JOBS_CONCURRENCY"])
    for p in job_products:
        # A held item whose request server 3 had not sent yet was asked once.
        allowed = {1, 2} if p in again else {1}
        assert standin.counts[("pl", p)] in allowed, (p, standin.counts[("pl", p)])
    proposals = db1.query("SELECT item_id, field FROM orvane_translation_proposals WHERE job_id = %s",
                          (job["id"],))
    assert len(proposals) == 2 * len(job_products)
    assert len({(row["item_id"], row["field"]) for row in proposals}) == len(proposals)

    # The database node that was away holds what the others wrote meanwhile.
    def texts(db):
        return db.query("SELECT id_product, name FROM ps_product_lang WHERE id_product IN %s AND "
                        "id_lang = %s ORDER BY id_product", (edited, EN))
    for p, name in traffic.saved.items():
        assert {row["id_product"]: row["name"] for row in texts(db1)}[p] == name
    wait_until(lambda: texts(cluster.db(3)) == texts(db1), 30, "database node 3 caught up")
    assert (cluster.db(3).scalar("SELECT COUNT(*) FROM orvane_translation_proposals WHERE job_id = %s",
                                 (job["id"],)) == len(proposals))
    # Conflicts between the servers' writes were run again, never reported.
    for n in (1, 2, 3):
        assert "write conflict" not in cluster.node_log(n), cluster.node_log(n)[-3000:]


def wait_for_job(url, headers, job_id):
    seen = {}

    def finished():
        r = requests.get(url + JOBS + "/job", params={"id": job_id}, headers=headers, timeout=30)
        assert r.status_code == 200, r.text
        seen["job"] = r.json()["job"]
        return seen["job"]["state"] in ("done", "failed", "cancelled")

    wait_until(finished, 120, f"job {job_id} finished")
    return seen["job"]


def test_a_refresh_token_presented_to_two_servers_at_once_is_exchanged_once(cluster):
    db = cluster.db(1)
    email = add_account(db)
    for _ in range(5):
        _, refresh_token = sign_in(cluster.url, email)
        barrier = threading.Barrier(2)

        def present(n):
            with requests.Session() as session:
                session.get(cluster.node_url(n) + "/health", timeout=30)
                barrier.wait(timeout=30)
                return session.post(cluster.node_url(n) + REFRESH, timeout=30,
                                    headers={"Cookie": f"refresh_token={refresh_token}"})

        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            answers = list(pool.map(present, (1, 2)))
        assert sorted(r.status_code for r in answers) == [200, 401], [(r.status_code, r.text) for r in answers]
        [won] = [r for r in answers if r.status_code == 200]
        # The new token works on the third server; the old one nowhere.
        r = requests.post(cluster.node_url(3) + REFRESH, timeout=30,
                          headers={"Cookie": f"refresh_token={won.cookies['refresh_token']}"})
        assert r.status_code == 200, r.text
        for n in (1, 2, 3):
            r = requests.post(cluster.node_url(n) + REFRESH, timeout=30,
                              headers={"Cookie": f"refresh_token={refresh_token}"})
            assert r.status_code == 401, r.text


@pytest.mark.parametrize("path", ["deploy/nginx/brevando.conf", "deploy/nginx/tls.conf",
                                  "deploy/galera/brevando.cnf"])
def test_the_deployment_document_shows_the_files_the_cluster_uses(path):
    document = (ROOT / "docs" / "deployment.md").read_text()
    shown = re.search(rf"<!-- {re.escape(path)} -->\n```\w*\n(.*?)\n```", document, re.S)
    assert shown is not None, f"docs/deployment.md does not show {path}"
    assert shown.group(1) == (ROOT / path).read_text().rstrip("\n")
    # Every name the file leaves open is filled in by scripts/cluster.sh.
    script = CLUSTER.read_text()
    for name in set(re.findall(r"^[^#\n]*(@[A-Z_]+@)", (ROOT / path).read_text(), re.M)):
        assert name in script, name
