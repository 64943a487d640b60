"""`make bench`: Brevando side by side with the limits it is measured against, in one run.

Run through bench/run.sh (which installs wrk and nginx and builds the release binary first).
Everything runs on loopback, every load is bounded in time, and every process started here is
stopped by its pid however the run ends (also on Ctrl-C). Settings, all from the environment:

  BENCH_CORES        cores the server (and, in its turn, nginx and the Node.js peer) may use;
                     default: all. The server sizes its I/O threads by its CPU affinity.
  BENCH_PIN=1        pin: server on cores 0..N-1, the database on the next BENCH_DB_CORES (2),
                     wrk and the database reference client on the rest.
  BENCH_DURATION     seconds of each measured load (default 10; "10s" works too)
  BENCH_RUNS         runs per figure, the median is reported (default 3)
  BENCH_CONNECTIONS  connection counts (default 64,256)
  BENCH_SCENARIOS    a comma-separated subset of: startup, health, node, slow-body, health-db,
                     translations, product, login, login-health, slow-openai, big-bodies,
                     memory, job, cluster (default: all)
  BENCH_NODE=0       skip the Node.js peer (it needs node and npm; fastify is installed with npm
                     into .data/bench-node on first use)
  BENCH_KEEP=1       keep the work folder (logs, configuration) instead of removing it
  BENCH_SLOW_BODIES  connections holding an unfinished 4 MiB body in slow-body (default 200)
  BENCH_BIG_SIGNINS  sign-ins with a 3.9 MiB JSON body sent at once in big-bodies (default 32)
  BENCH_JOB_PRODUCTS products of the translation job, each into two languages (default 600)
  BENCH_JOB_RPM      the stand-in's and the server's requests per minute (default 1200)
  BENCH_JOB_LATENCY  seconds the stand-in takes for each translation (default 0.2)
  BENCH_CLUSTER_DB   the databases of the cluster scenario: single (one MariaDB), galera (three
                     Galera nodes) or both, comma-separated (default single,galera). That
                     scenario pins its own processes (2 cores for each node, 6 for the
                     database, the rest for nginx and wrk) whatever BENCH_CORES and BENCH_PIN say.
"""

import datetime
import os
import platform
import re
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import warnings
from pathlib import Path

import harness as h

ROOT = h.ROOT
SERVER_BIN = ROOT / "build" / "release" / "brevando"
PYTHON = "/usr/bin/python3"
ROWS = 10000
MAX_IDLE_CONNS = 100  # the server's MaxIdleConns in the database scenarios (= MaxOpenConns)
EXTRA_KEYS = 10000
PASSWORD = "BenchPass123"
EMAIL = "bench@brevando.test"

# The statements the server makes, as it sends them (app/langs/langs_repo.cpp,
# app/service/authService/store.cpp, app/service/productDescriptionService).
SQL_DEFAULT_LANGUAGE = (
    "SELECT id, created_at, updated_at, deleted_at, name, iso_code, lang_code, date_format, "
    "date_format_short, rtl, is_default, active, flag FROM orvane_language "
    "WHERE is_default = ? AND deleted_at IS NULL ORDER BY id LIMIT 1")
SQL_ACCOUNT_BY_ID = (
    "SELECT id, email, password, first_name, last_name, role, provider, provider_id, avatar_url, "
    "is_active, email_verified, email_verification_token, email_verification_expires, "
    "password_reset_token, password_reset_expires, last_password_reset_request, last_login_at, "
    "lang, created_at, updated_at, deleted_at FROM orvane_customers "
    "WHERE id = ? AND deleted_at IS NULL ORDER BY id LIMIT 1")
SQL_PRODUCT_ROW = (
    "SELECT `id_product`, `id_shop`, `id_lang`, `description`, `description_short`, "
    "`link_rewrite`, `meta_description`, `meta_keywords`, `meta_title`, `name`, "
    "`available_now`, `available_later`, `delivery_in_stock`, `delivery_out_stock`, `usage` "
    "FROM ps_product_lang WHERE id_product = ? AND id_shop = ? AND id_lang = ? LIMIT 1")

# The scenarios on the run's private database; `cluster` starts databases of its own.
DB_SCENARIOS = ["health-db", "translations", "product", "login", "login-health", "slow-openai",
                "big-bodies", "memory", "job"]
ALL_SCENARIOS = ["startup", "health", "node", "slow-body"] + DB_SCENARIOS + ["cluster"]
BODY_LIMIT = 4 * 1024 * 1024
# The cluster scenario: each Brevando node on NODE_CORES cores of its own, the database on the
# next CLUSTER_DB_CORES (one MariaDB on all of them, or an equal share for each of three Galera
# nodes), nginx and wrk on the rest. A process on FULL of its cores' time is taken as saturated.
NODE_CORES = 2
CLUSTER_DB_CORES = 6
FULL = 0.85
# Cores' worth of CPU time that others' work on the machine took during a cluster load, from
# which on it is named beside the limits: it ran on the cores the cluster was pinned to.
OTHER_WORK = 1.0
# What the server keeps in memory of an unfinished body and its connection: the read buffer and
# up to 16 KiB of body (platform/http/limits.hpp), the coroutine's stack pages, the request and
# response records. The ceiling of the slow-body load is the idle figure plus this much for each
# connection.
CONNECTION_CEILING_KB = 96
# The body memory limit (SERVER_BODY_MEMORY_MIB's default), in MB. Complete bodies beyond it wait;
# the handlers' copies of what they parse come on top, so the big-bodies ceiling is three times it.
BODY_MEMORY_MB = 32 * 1.048576


def env_int(name, default):
    value = os.environ.get(name, "").strip()
    return int(value) if value else default


def env_seconds(name, default):
    value = os.environ.get(name, "").strip().rstrip("s")
    return float(value) if value else default


class Settings:
    def __init__(self):
        available = sorted(os.sched_getaffinity(0))
        self.cores = env_int("BENCH_CORES", len(available))
        self.pin = os.environ.get("BENCH_PIN", "") in ("1", "true", "yes")
        self.db_cores_n = env_int("BENCH_DB_CORES", 2)
        self.duration = env_seconds("BENCH_DURATION", 10)
        self.runs = env_int("BENCH_RUNS", 3)
        self.connections = [int(c) for c in
                            os.environ.get("BENCH_CONNECTIONS", "64,256").split(",") if c]
        wanted = os.environ.get("BENCH_SCENARIOS", "").strip()
        self.scenarios = [s.strip() for s in wanted.split(",") if s.strip()] or ALL_SCENARIOS
        unknown = set(self.scenarios) - set(ALL_SCENARIOS)
        if unknown:
            sys.exit("bench: unknown scenarios: %s (known: %s)"
                     % (", ".join(sorted(unknown)), ", ".join(ALL_SCENARIOS)))
        self.node = os.environ.get("BENCH_NODE", "1") != "0"
        self.keep = os.environ.get("BENCH_KEEP", "") == "1"
        self.rounds = env_int("BENCH_ROUNDS", 10)
        self.round_seconds = env_seconds("BENCH_ROUND_DURATION", 2)
        self.slow_requests = env_int("BENCH_SLOW_REQUESTS", 200)
        self.slow_seconds = env_seconds("BENCH_SLOW_SECONDS", 5)
        self.slow_bodies = env_int("BENCH_SLOW_BODIES", 200)
        self.big_signins = env_int("BENCH_BIG_SIGNINS", 32)
        self.job_products = env_int("BENCH_JOB_PRODUCTS", 600)
        self.job_rpm = env_int("BENCH_JOB_RPM", 1200)
        self.job_latency = float(os.environ.get("BENCH_JOB_LATENCY", "0.2"))
        self.cluster_dbs = [d.strip() for d in
                            os.environ.get("BENCH_CLUSTER_DB", "single,galera").split(",")
                            if d.strip()]
        if set(self.cluster_dbs) - {"single", "galera"}:
            sys.exit("bench: BENCH_CLUSTER_DB takes single, galera or both")
        if not 1 <= self.cores <= len(available):
            sys.exit("bench: BENCH_CORES must be between 1 and %d" % len(available))
        self.server_cores = available[:self.cores]
        if self.pin:
            self.db_cores = available[self.cores:self.cores + self.db_cores_n]
            self.load_cores = available[self.cores + self.db_cores_n:]
            if not self.load_cores or len(self.db_cores) < self.db_cores_n:
                sys.exit("bench: BENCH_PIN=1 needs more than BENCH_CORES + %d cores (have %d)"
                         % (self.db_cores_n, len(available)))
            self.wrk_threads = min(len(self.load_cores), 16)
        else:
            # Without pinning only the server is held to its cores (when they are fewer than
            # all); everything else goes where the kernel puts it.
            if self.cores == len(available):
                self.server_cores = None
            self.db_cores = None
            self.load_cores = None
            self.wrk_threads = max(2, min(16, len(available) // 3))

    def describe(self):
        def cores(c):
            return "%d-%d" % (c[0], c[-1]) if c else "any"
        return ("server cores: %s (%d), database cores: %s, load-generator cores: %s, pinned: %s, "
                "%g s per load, median of %d run(s), wrk threads: %d"
                % (cores(self.server_cores), self.cores, cores(self.db_cores),
                   cores(self.load_cores), "yes" if self.pin else "no", self.duration, self.runs,
                   self.wrk_threads))


class Tables:
    """The benchmark's data, written and read over one connection as the app user."""

    conn = None

    def connect(self, port, env):
        import pymysql
        self.conn = pymysql.connect(host="127.0.0.1", port=port, user=env["DB_USER"],
                                    password=env["DB_PASSWORD"], database=env["DB_NAME"],
                                    autocommit=True, charset="utf8mb4")

    def execute(self, sql, params=None):
        with self.conn.cursor() as cur:
            cur.execute(sql, params)
            return cur.fetchall()

    def executemany(self, sql, rows):
        with self.conn.cursor() as cur:
            cur.executemany(sql, rows)

    def load_products(self, iso_code="en"):
        """ROWS products in the language of `iso_code` (rows there already are kept); its id."""
        lang = self.execute("SELECT id FROM orvane_language WHERE iso_code = %s ORDER BY id "
                            "LIMIT 1", (iso_code,))[0][0]
        rows = []
        for i in range(1, ROWS + 1):
            rows.append((
                i, lang,
                "<p>Product %d of the benchmark: a <strong>stoneware mug</strong> thrown by hand "
                "and glazed in forest green. Each piece differs slightly &#8211; that is the "
                "charm of handmade pottery.</p><ul><li>Capacity: 350 ml</li><li>Height: 9.5 cm"
                "</li><li>Lead-free glaze, safe for food &amp; drink</li></ul>" % i,
                "<p>Hand-thrown stoneware mug number %d.</p>" % i,
                "bench-product-%d" % i,
                "Hand-thrown stoneware mug %d in forest green, 350 ml." % i,
                "mug, stoneware, handmade", "Stoneware mug %d" % i, "Stoneware mug %d" % i,
                "In stock", "Back soon", "Ships in 1-2 days", "Ships in 2-3 weeks",
                "<ol><li>Rinse before first use.</li><li>Dishwasher safe.</li></ol>"))
        for start in range(0, len(rows), 1000):
            self.executemany(
                "INSERT IGNORE INTO ps_product_lang (id_product, id_shop, id_lang, description, "
                "description_short, link_rewrite, meta_description, meta_keywords, meta_title, "
                "name, available_now, available_later, delivery_in_stock, delivery_out_stock, "
                "`usage`) VALUES (%s, 1, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s)",
                rows[start:start + 1000])
        return lang

    def load_extra_keys(self, lang_id):
        scope = self.execute("SELECT id FROM orvane_scopes WHERE name = 'Backend'")[0][0]
        self.execute("INSERT IGNORE INTO orvane_components (name) VALUES ('bench')")
        component = self.execute("SELECT id FROM orvane_components WHERE name = 'bench'")[0][0]
        rows = [(lang_id, scope, component, "bench_key_%05d" % i,
                 "Text number %d of the benchmark's user interface" % i)
                for i in range(1, EXTRA_KEYS + 1)]
        for start in range(0, len(rows), 1000):
            self.executemany("INSERT IGNORE INTO orvane_translations (lang_id, scope_id, "
                             "component_id, `key`, data) VALUES (%s, %s, %s, %s, %s)",
                             rows[start:start + 1000])


class Database(Tables):
    """The private MariaDB instance of the run (scripts/db.sh), with the benchmark's data."""

    def __init__(self, work):
        self.dir = Path(work) / "db"
        self.port = h.free_port()

    def start(self, cores):
        db_sh = str(ROOT / "scripts" / "db.sh")
        subprocess.run(h.taskset(cores) + [db_sh, "start", str(self.dir), str(self.port)],
                       check=True, stdout=subprocess.DEVNULL, start_new_session=True)
        env = subprocess.run([db_sh, "env", str(self.dir), str(self.port)], check=True,
                             capture_output=True, text=True).stdout
        self.env = dict(line.split("=", 1) for line in env.splitlines() if "=" in line)
        self.user = self.env["DB_USER"]
        self.name = self.env["DB_NAME"]
        self.password_file = self.dir / "brevando.password"
        # The reference client opens up to 256 connections of its own.
        subprocess.run([db_sh, "client", str(self.dir), "-e",
                        "SET GLOBAL max_connections = 2000"], check=True)
        self.pid = int((self.dir / "mariadb.pid").read_text().strip())
        self.connect(self.port, self.env)

    def stop(self):
        if self.conn:
            self.conn.close()
        # Also after an interrupted start: the pid file names the server if it got that far.
        subprocess.run([str(ROOT / "scripts" / "db.sh"), "stop", str(self.dir)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A start interrupted before the server wrote its pid file leaves a server that only its
        # command line (naming this run's own option file) identifies.
        mine = ("--defaults-file=%s/mariadb.cnf" % self.dir).encode()
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    args = f.read().split(b"\0")
            except OSError:
                continue
            if entry.isdigit() and mine in args:
                os.kill(int(entry), signal.SIGTERM)
                deadline = time.monotonic() + 30
                while os.path.exists("/proc/" + entry) and time.monotonic() < deadline:
                    time.sleep(0.1)


class Cluster:
    """One loopback cluster of scripts/cluster.sh with three Brevando nodes on a database of
    `kind` (single or galera), its processes pinned as `layout` says (None: not pinned)."""

    SCRIPT = ROOT / "scripts" / "cluster.sh"

    def __init__(self, work, kind, layout, node_env):
        self.dir = Path(work) / ("cluster-" + kind)
        self.kind = kind
        self.layout = layout
        self.node_env = node_env
        self.env = {}
        self.started = False

    def db_nodes(self):
        return 3 if self.kind == "galera" else 1

    def db_cores(self):
        """Each database node's cores."""
        if not self.layout:
            return [None] * self.db_nodes()
        share = len(self.layout["db"]) // self.db_nodes()
        return [self.layout["db"][i * share:(i + 1) * share] for i in range(self.db_nodes())]

    def settings(self):
        env = dict(os.environ, CLUSTER_NODES="3", CLUSTER_DB=self.kind,
                   CLUSTER_PORT_BASE=str(h.free_port_block(50)), CLUSTER_BIN=str(SERVER_BIN),
                   CLUSTER_NODE_ENV=str(self.node_env), CLUSTER_NGINX_WORKERS="1")
        if self.layout:
            env["CLUSTER_NODE_CPUS"] = " ".join(cpu_list(c) for c in self.layout["nodes"])
            env["CLUSTER_DB_CPUS"] = " ".join(cpu_list(c) for c in self.db_cores())
            # The script's own nginx stays idle beside the bench's; it shares their cores.
            env["CLUSTER_NGINX_CPUS"] = cpu_list(self.layout["nginx"])
        return env

    def up(self):
        log = self.dir.parent / ("cluster-%s.log" % self.kind)
        # From here on a start cut short leaves processes that `down` stops.
        self.started = True
        try:
            with open(log, "ab") as out:
                done = subprocess.run([str(self.SCRIPT), "up", str(self.dir)],
                                      env=self.settings(), stdout=out, stderr=out, timeout=600,
                                      start_new_session=True)
        except OSError:
            self.started = False  # the script did not run
            raise
        if done.returncode != 0:
            tail = log.read_text(errors="replace").splitlines()[-15:]
            raise RuntimeError("cluster.sh up (%s) failed:\n%s" % (self.kind, "\n".join(tail)))
        text = (self.dir / "cluster.env").read_text()
        self.env = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)

    def port(self, key):
        return int(self.env[key].rsplit(":", 1)[1].rstrip("/"))

    def node_pids(self):
        return [int(self.env["NODE%d_PID" % n]) for n in range(1, 4)]

    def db_pids(self):
        return [int((Path(self.env["DB%d_DATADIR" % n]) / "mariadb.pid").read_text().strip())
                for n in range(1, self.db_nodes() + 1)]

    def request_logs(self):
        return [Path(self.env["NODE%d_DIR" % n]) / "stdout.log" for n in range(1, 4)]

    def db_client(self, n, sql):
        subprocess.run([str(ROOT / "scripts" / "db.sh"), "client", self.env["DB%d_DATADIR" % n],
                        "-e", sql], check=True, stdout=subprocess.DEVNULL)

    def wait_replicated(self, table, rows, timeout=120):
        """Waits until every database node holds at least `rows` rows of `table`."""
        for n in range(2, self.db_nodes() + 1):
            tables = Tables()
            tables.connect(int(self.env["DB%d_PORT" % n]), self.env)
            try:
                deadline = time.monotonic() + timeout
                while tables.execute("SELECT COUNT(*) FROM " + table)[0][0] < rows:
                    if time.monotonic() > deadline:
                        raise RuntimeError("database node %d lacks rows of %s after %d s"
                                           % (n, table, timeout))
                    time.sleep(0.2)
            finally:
                tables.conn.close()

    def down(self):
        if self.started:
            subprocess.run([str(self.SCRIPT), "down", str(self.dir)], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
            self.started = False


def cluster_layout(available):
    """The cores of the cluster scenario out of `available`, or None when they are too few to
    give every process its own."""
    db_start = 3 * NODE_CORES
    rest = available[db_start + CLUSTER_DB_CORES:]
    if len(rest) < 2:
        return None
    half = (len(rest) + 1) // 2
    return {"nodes": [available[i * NODE_CORES:(i + 1) * NODE_CORES] for i in range(3)],
            "db": available[db_start:db_start + CLUSTER_DB_CORES],
            "nginx": rest[:half], "load": rest[half:]}


def cpu_list(cores):
    return ",".join(map(str, cores))


class Bench:
    def __init__(self, settings):
        self.s = settings
        self.work = Path(tempfile.mkdtemp(prefix="brevando-bench-"))
        self.procs = h.Processes()
        self.db = None
        self.rows = []      # the main table
        self.extras = []    # per-request costs, memory, start-up
        self.notes = []
        self.rss_after_256 = []  # (scenario, MB at the end of its 256-connection runs)
        self.cluster_rows = []
        self.cluster_notes = []
        self.clusters = []
        self.wrk = h.Wrk(self.work, self.s.load_cores, self.s.wrk_threads)
        # The server's working folder: the files it serves and nothing else, so that no .env of
        # the checkout reaches it.
        self.cwd = self.work / "cwd"
        (self.cwd / "app" / "api" / "swagger").mkdir(parents=True)
        (self.cwd / "assets").symlink_to(ROOT / "assets")
        (self.cwd / "app" / "api" / "swagger" / "assets").symlink_to(
            ROOT / "app" / "api" / "swagger" / "assets")

    def wants(self, *names):
        return any(n in self.s.scenarios for n in names)

    def log(self, text):
        print("bench: " + text, flush=True)

    # ---- processes ----

    def server_env(self, port, database):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.work),
               "NO_COLOR": "1", "SERVER_HOST": "127.0.0.1", "SERVER_PORT": str(port),
               "APP_ENVIRONMENT": "production", "AUTH_JWT_SECRET": "bench-secret-" + "x" * 40,
               "AUTH_JWT_EXPIRATION": "3600", "AUTH_REFRESH_EXPIRATION": "3600"}
        if database:
            env.update(self.db.env)
            # Sized for the load, as a deployment serving this many concurrent requests would be:
            # with the default of 10 idle connections, every connection beyond the tenth is
            # closed when handed back and opened again by the next request.
            env["MaxIdleConns"] = str(MAX_IDLE_CONNS)
            env["OPENAI_API_KEY"] = "bench-key"
            env["OPENAI_BASE_URL"] = "http://127.0.0.1:%d/v1" % self.openai_port
            # The slow translations all come from the bench's one account.
            env["OPENAI_MAX_TRANSLATIONS_PER_ACCOUNT"] = "100000"
            env.update(getattr(self, "job_env", {}))
        return env

    def start_server(self, name, database):
        port = h.free_port()
        log = self.work / ("%s-requests.log" % name)
        with open(log, "ab") as out, open(self.work / ("%s-server.log" % name), "ab") as err:
            proc = self.procs.start([str(SERVER_BIN)], self.s.server_cores, cwd=self.cwd,
                                    env=self.server_env(port, database), stdout=out, stderr=err)
        h.wait_for_health(port, proc)
        proc.port, proc.request_log, proc.name = port, log, name
        return proc

    def truncate_log(self, proc):
        # The log is opened for appending, so cutting it keeps the disk free without holes.
        os.truncate(proc.request_log, 0)

    def start_nginx(self, workers, static_file=None, template="nginx.conf.in", values=None,
                    cores=None, port=None):
        port = port or h.free_port()
        conf = (h.BENCH / template).read_text()
        values = dict(values or {}, USER_LINE="user root;" if os.geteuid() == 0 else "",
                      WORKERS=str(workers), PREFIX=str(self.work), PORT=str(port),
                      HEALTH_BODY=self.health_body.decode(),
                      STATIC_FILE=str(static_file or self.work / "missing.json"))
        for key, value in values.items():
            conf = conf.replace("@%s@" % key, value)
        path = self.work / ("nginx-%d.conf" % port)
        path.write_text(conf)
        with open(self.work / "nginx-error.log", "ab") as err:
            proc = self.procs.start(["nginx", "-p", str(self.work), "-e",
                                     str(self.work / "nginx-error.log"), "-c", str(path)],
                                    cores or self.s.server_cores, stdout=subprocess.DEVNULL,
                                    stderr=err)
        h.wait_for_health(port, proc)
        proc.port = port
        return proc

    # ---- measuring ----

    def url(self, proc, path):
        return "http://127.0.0.1:%d%s" % (proc.port, path)

    def measure_wrk(self, proc, path, conns, lua=None, env=None, db=False, seconds=None,
                    settle=True):
        script = self.wrk.script(lua or "plain", lua)
        if settle:
            self.settle(proc)
        probe = h.Probe([proc.pid], self.db.pid if db else None, self.db.conn if db else None)
        with probe:
            r = self.wrk.run(self.url(proc, path), conns, seconds or self.s.duration, script,
                             env=env)
        probe.add_to(r)
        if hasattr(proc, "request_log"):
            self.truncate_log(proc)
        return r

    def settle(self, proc, limit=60, pids=None):
        """Waits until `proc` (or all of `pids`) is idle: work a previous load left behind
        (sign-ins wrk gave up on, for example) must not be billed to the next measurement."""
        pids = pids or h.process_tree(proc.pid)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            before = h.cpu_seconds(pids)
            time.sleep(0.2)
            if h.cpu_seconds(pids) - before <= 0.02:
                return
        self.notes.append("a process was still busy %d s after a load ended" % limit)

    def note_rss(self, label, proc, conns):
        if conns == 256:
            self.rss_after_256.append((label, h.rss_mb([proc.pid])))

    def measure_db(self, name, statements, conns):
        return self.point_select.run(name, statements, conns, self.s.duration)

    def interleaved(self, measures):
        """Runs each measure once per round, alternating, BENCH_RUNS rounds; the median of each."""
        results = {name: [] for name in measures}
        for _ in range(self.s.runs):
            for name, fn in measures.items():
                results[name].append(fn())
        return {name: h.median_result(rs) for name, rs in results.items()}

    def check_errors(self, label, conns, r):
        if r and (r.get("non2xx") or r.get("errors")):
            self.notes.append("%s at %d connections: %.0f non-2xx answers and %.0f socket errors "
                              "or timeouts per run (median)" % (label, conns, r["non2xx"],
                                                                r["errors"]))

    def add_row(self, scenario, conns, ours, ref_name, ref, goal, min_ratio, extra_ok=None):
        ratio = ours["rps"] / ref["rps"] if ours and ref and ref.get("rps") else None
        ok = None
        if ratio is not None and min_ratio is not None:
            ok = ratio >= min_ratio and (extra_ok is None or extra_ok)
        self.rows.append([scenario, conns, h.fmt_rps(ours), h.fmt_ms(ours, "p50"),
                          h.fmt_ms(ours, "p99"), h.fmt_ms(ours, "max"), ref_name,
                          h.fmt_rps(ref), h.fmt_ms(ref, "p50"), h.fmt_ms(ref, "p99"),
                          h.fmt_ms(ref, "max"), h.fmt_ratio(ratio), goal, h.met(ok)])

    def add_extra(self, figure, ours, ref, ratio, goal, ok):
        self.extras.append([figure, ours, ref, h.fmt_ratio(ratio), goal, h.met(ok)])

    def round_trips(self, r):
        return ("%.2f exec, %.2f prepare, %.2f close, %.2f ping/admin, %.2f SET, %.3f connect"
                % (r["db_Com_stmt_execute"], r["db_Com_stmt_prepare"], r["db_Com_stmt_close"],
                   r["db_Com_admin_commands"], r["db_Com_set_option"], r["db_Connections"]))

    # ---- scenarios ----

    def scenario_startup(self):
        """Process start to the first /health answer, no database."""
        times = []
        for _ in range(max(5, self.s.runs)):
            port = h.free_port()
            started = time.perf_counter()
            proc = self.procs.start([str(SERVER_BIN)], self.s.server_cores, cwd=self.cwd,
                                    env=self.server_env(port, False), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            while True:
                try:
                    with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                        s.sendall(b"GET /health HTTP/1.1\r\nHost: bench\r\n\r\n")
                        if s.recv(16).startswith(b"HTTP/1.1 200"):
                            break
                except ConnectionRefusedError:
                    time.sleep(0.0005)
                if time.perf_counter() - started > 10:
                    raise RuntimeError("the server did not answer /health within 10 s")
            times.append((time.perf_counter() - started) * 1000)
            self.procs.stop(proc)
        ms = statistics.median(times)
        self.add_extra("start-up: process start to the first /health answer, no database",
                       "%.1f ms" % ms, "—", None, "≤ 50 ms", ms <= 50)

    def scenario_health(self, server):
        """GET /health without a database: against nginx `return 200` and the Node.js peer."""
        workers = len(self.s.server_cores or os.sched_getaffinity(0))
        nginx = self.start_nginx(workers)
        node = self.start_node(workers) if self.wants("node") else None
        try:
            for conns in self.s.connections:
                measures = {}
                if self.wants("health"):
                    measures["ours"] = lambda: self.measure_wrk(server, "/health", conns)
                    measures["nginx"] = lambda: self.measure_wrk(nginx, "/health", conns)
                if node:
                    measures["ours"] = lambda: self.measure_wrk(server, "/health", conns)
                    measures["node"] = lambda: self.measure_wrk(node, "/health", conns)
                m = self.interleaved(measures)
                self.note_rss("GET /health, no database", server, conns)
                ours = m["ours"]
                self.check_errors("GET /health (no database)", conns, ours)
                if "nginx" in m:
                    ref = m["nginx"]
                    p99_ok = ours["p99"] <= 2 * ref["p99"] and ours["max"] <= 100
                    self.add_row("GET /health, no database", conns, ours, "nginx return 200", ref,
                                 "≥ 0.85; p99 ≤ 2× nginx; max ≤ 100 ms", 0.85, p99_ok)
                    ratio = ours["cpu_us"] / ref["cpu_us"] if ref["cpu_us"] else None
                    self.add_extra("server CPU per request, GET /health, no database, %d conns"
                                   % conns, "%.1f µs" % ours["cpu_us"],
                                   "%.1f µs (nginx)" % ref["cpu_us"], ratio, "≤ 1.3×",
                                   None if ratio is None else ratio <= 1.3)
                if "node" in m:
                    self.add_row("GET /health, no database", conns, ours,
                                 "Node.js fastify cluster", m["node"], "(peer, no goal)", None)
        finally:
            self.procs.stop(nginx)
            if node:
                self.procs.stop(node)

    def start_node(self, workers):
        if not self.s.node or not shutil.which("node") or not shutil.which("npm"):
            self.notes.append("Node.js peer skipped: BENCH_NODE=0, or node/npm missing")
            return None
        prefix = ROOT / ".data" / "bench-node"
        if not (prefix / "node_modules" / "fastify").is_dir():
            self.log("installing fastify with npm into .data/bench-node")
            prefix.mkdir(parents=True, exist_ok=True)
            out = subprocess.run(["npm", "install", "--prefix", str(prefix), "--no-audit",
                                  "--no-fund", "--loglevel=error", "fastify@5"],
                                 capture_output=True, text=True)
            if out.returncode != 0:
                self.notes.append("Node.js peer skipped: npm install fastify failed: "
                                  + out.stderr.strip()[-300:])
                return None
        port = h.free_port()
        env = dict(os.environ, NODE_PATH=str(prefix / "node_modules"),
                   BENCH_WORKERS=str(workers), BENCH_PORT=str(port), NODE_ENV="production")
        with open(self.work / "node.log", "ab") as err:
            proc = self.procs.start(["node", str(h.BENCH / "fastify_health.js")],
                                    self.s.server_cores, env=env, stdout=subprocess.DEVNULL,
                                    stderr=err)
        h.wait_for_health(port, proc)
        proc.port = port
        version = subprocess.run(["node", "-e", "console.log(process.version + ' fastify ' + "
                                  "require('fastify/package.json').version)"],
                                 capture_output=True, text=True, env=env).stdout.strip()
        self.notes.append("Node.js peer: %s, %d workers" % (version, workers))
        return proc

    def scenario_health_db(self, server):
        """GET /health with the database: one default-language query per request."""
        for conns in self.s.connections:
            m = self.interleaved({
                "ours": lambda: self.measure_wrk(server, "/health", conns, db=True),
                "ref": lambda: self.measure_db("health", [("b1", SQL_DEFAULT_LANGUAGE)], conns)})
            self.note_rss("GET /health, with database", server, conns)
            self.check_errors("GET /health (database)", conns, m["ours"])
            self.add_row("GET /health, with database", conns, m["ours"],
                         "database: the default-language select", m["ref"], "≥ 0.8", 0.8)
            self.add_db_costs("GET /health, with database", conns, m["ours"], m["ref"], None)

    def add_db_costs(self, label, conns, ours, ref, max_ratio):
        ratio = ours["db_cpu_us"] / ref["db_cpu_us"] if ref["db_cpu_us"] else None
        ok = None if max_ratio is None or ratio is None else ratio <= max_ratio
        self.add_extra("database CPU per request, %s, %d conns" % (label, conns),
                       "%.1f µs" % ours["db_cpu_us"], "%.1f µs (reference client)"
                       % ref["db_cpu_us"], ratio,
                       "≤ %.1f×" % max_ratio if max_ratio else "(shown)", ok)
        self.add_extra("database commands per request, %s, %d conns" % (label, conns),
                       self.round_trips(ours), self.round_trips(ref), None,
                       "no extra round trips", None)

    def scenario_translations(self, server):
        """GET /api/v1/translations?lang_id=1 with 10,000 extra keys against nginx's static file."""
        path = "/api/v1/translations?lang_id=1"
        status, headers, body = h.http_request(server.port, "GET", path)
        if status != 200:
            raise RuntimeError("GET %s answered %d" % (path, status))
        static = self.work / "translations.json"
        static.write_bytes(body)
        self.notes.append("translations response: %s bytes, content type %s"
                          % ("{:,}".format(len(body)), dict(headers).get("Content-Type")))
        nginx = self.start_nginx(len(self.s.server_cores or os.sched_getaffinity(0)), static)
        try:
            check = h.http_request(nginx.port, "GET", path)[2]
            if check != body:
                raise RuntimeError("nginx does not serve the same bytes as the server")
            for conns in self.s.connections:
                m = self.interleaved({
                    "ours": lambda: self.measure_wrk(server, path, conns),
                    "nginx": lambda: self.measure_wrk(nginx, path, conns)})
                self.note_rss("GET translations, 10,000 extra keys", server, conns)
                self.check_errors("GET translations", conns, m["ours"])
                self.add_row("GET /api/v1/translations?lang_id=1, 10,000 extra keys", conns,
                             m["ours"], "nginx: the same bytes as a static file", m["nginx"],
                             "≥ 0.5", 0.5)
        finally:
            self.procs.stop(nginx)

    def product_available(self, server):
        status, headers, _ = h.http_request(
            server.port, "GET", "/api/v1/restricted/product-description/get-product-description"
            "?productID=1&productShopID=1&productLangID=1",
            headers={"Authorization": "Bearer " + self.token})
        content_type = dict((k.lower(), v) for k, v in headers).get("content-type", "")
        return status == 200 and content_type.startswith("application/json")

    def scenario_product(self, server):
        """The guarded product-description read against the same point selects."""
        name = "guarded get-product-description"
        statements = [("b1", SQL_DEFAULT_LANGUAGE), ("u%d" % self.account_id, SQL_ACCOUNT_BY_ID),
                      ("r1:%d u1 u%d" % (ROWS, self.en_id), SQL_PRODUCT_ROW)]
        if not self.product_available(server):
            for conns in self.s.connections:
                self.add_row(name, conns, None, "database: language, account, row selects",
                             None, "≥ 0.9", None)
            self.notes.append("%s: the endpoint does not answer 200 with JSON yet; n/a" % name)
            return
        env = dict(os.environ, BENCH_TOKEN=self.token, BENCH_ROWS=str(ROWS))
        for conns in self.s.connections:
            m = self.interleaved({
                "ours": lambda: self.measure_wrk(
                    server, "/api/v1/restricted/product-description/get-product-description",
                    conns, lua="product.lua", env=env, db=True),
                "ref": lambda: self.measure_db("product", statements, conns)})
            self.note_rss("guarded get-product-description", server, conns)
            self.check_errors(name, conns, m["ours"])
            ratio = m["ours"]["db_cpu_us"] / m["ref"]["db_cpu_us"] if m["ref"]["db_cpu_us"] else 0
            self.add_row(name, conns, m["ours"], "database: language, account, row selects",
                         m["ref"], "≥ 0.9; database CPU/request ≤ 1.1×", 0.9, ratio <= 1.1)
            self.add_db_costs(name, conns, m["ours"], m["ref"], 1.1)

    def bcrypt_ms(self):
        stored = self.db.execute("SELECT password FROM orvane_customers WHERE id = %s",
                                 (self.account_id,))[0][0]
        code = ("import crypt, os, time, warnings\n"
                "h = os.environ['HASH']\n"
                "crypt.crypt(%r, h)\n"
                "n = 20\n"
                "t = time.perf_counter()\n"
                "for _ in range(n):\n"
                "    crypt.crypt(%r, h)\n"
                "print((time.perf_counter() - t) / n * 1000)\n" % (PASSWORD, PASSWORD))
        cores = [self.s.server_cores[0]] if self.s.server_cores else [0]
        out = subprocess.run(h.taskset(cores) + [PYTHON, "-W", "ignore", "-c", code],
                             env=dict(os.environ, HASH=stored), capture_output=True, text=True,
                             check=True)
        return float(out.stdout)

    def scenario_login(self, server):
        """Sign-in throughput against server cores ÷ one bcrypt cost-10 hash time."""
        ms = self.bcrypt_ms()
        cores = len(self.s.server_cores or os.sched_getaffinity(0))
        bound = {"rps": cores * 1000 / ms}
        self.notes.append("one bcrypt comparison (cost 10) on a server core: %.1f ms; bound for "
                          "%d cores: %.1f sign-ins/s" % (ms, cores, bound["rps"]))
        for conns in self.s.connections:
            # Every sign-in holds its connection for about conns ÷ bound seconds, so a short run
            # would see almost none finish; the run is stretched to hold several rounds.
            seconds = max(self.s.duration, round(4 * conns / bound["rps"]))
            m = self.interleaved({"ours": lambda: self.measure_wrk(
                server, "/api/v1/public/auth/login", conns, lua="login.lua", seconds=seconds)})
            self.note_rss("POST login", server, conns)
            self.check_errors("POST login", conns, m["ours"])
            self.add_row("POST /api/v1/public/auth/login", conns, m["ours"],
                         "cores ÷ one bcrypt time", bound, "≥ 0.9", 0.9)

    def health_solo_now(self, server, conns):
        """GET /health alone, measured next to each run of a mixed load: on a shared machine a
        reference taken minutes earlier would move the ratio more than the server does."""
        return self.measure_wrk(server, "/health", conns)

    def run_beside(self, background_argv, env, warmup, measure, release=lambda: None):
        """`measure()` while the wrk of `background_argv` loads the server: `warmup()` waits
        until the background load is in full swing; after the measurement the background load is
        stopped and `release()` waits until the server has finished with it."""
        self.settle(self.server)
        bg = self.procs.start(background_argv, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        try:
            warmup()
            return measure()
        finally:
            self.procs.stop(bg, signal.SIGINT)
            release()

    def scenario_login_health(self, server):
        """GET /health while sign-ins saturate the server."""
        script = self.wrk.script("login", "login.lua")
        for conns in self.s.connections:
            runs, solos = [], []
            for _ in range(self.s.runs):
                solos.append(self.health_solo_now(server, conns))
                argv = self.wrk.argv(self.url(server, "/api/v1/public/auth/login"), conns,
                                     self.s.duration + 5, script)
                runs.append(self.run_beside(
                    argv, None, lambda: time.sleep(1.5),
                    lambda: self.measure_wrk(server, "/health", conns, settle=False)))
            mixed, solo = h.median_result(runs), h.median_result(solos)
            self.check_errors("GET /health during sign-ins", conns, mixed)
            self.add_row("GET /health while sign-ins (%d conns) saturate the server" % conns,
                         conns, mixed, "GET /health alone", solo, "≥ 0.25; p99 ≤ 50 ms", 0.25,
                         mixed["p99"] <= 50)

    def scenario_slow_openai(self, server):
        """GET /health while 200 translations wait 5 s each on the slow OpenAI stand-in."""
        script = self.wrk.script("translate", "translate.lua")
        env = dict(os.environ, BENCH_TOKEN=self.token, BENCH_ROWS=str(ROWS))
        held = self.s.slow_requests

        def wait_held():
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline:
                stats = h.json.loads(h.http_request(self.openai_port, "GET", "/stats")[2])
                if stats["held"] >= held:
                    return
                time.sleep(0.05)
            self.notes.append("slow OpenAI stand-in: only %d of %d requests were held when the "
                              "measurement began" % (stats["held"], held))

        def wait_released():
            # Requests wrk gave up on are still held by the server; the next run starts afresh.
            deadline = time.monotonic() + self.s.slow_seconds + 15
            while time.monotonic() < deadline:
                if h.json.loads(h.http_request(self.openai_port, "GET", "/stats")[2])["held"] == 0:
                    return
                time.sleep(0.1)

        for conns in self.s.connections:
            runs, solos = [], []
            for _ in range(self.s.runs):
                solos.append(self.health_solo_now(server, conns))
                argv = self.wrk.argv(self.url(server, "/api/v1/restricted/product-description/"
                                              "translate-product-description"), held,
                                     self.s.duration + 20, script, timeout_s=60, threads=2)
                runs.append(self.run_beside(argv, env, wait_held,
                                            lambda: self.measure_wrk(server, "/health", conns,
                                                                     settle=False),
                                            wait_released))
            mixed, solo = h.median_result(runs), h.median_result(solos)
            stats = h.json.loads(h.http_request(self.openai_port, "GET", "/stats")[2])
            self.check_errors("GET /health beside slow translations", conns, mixed)
            self.add_row("GET /health while %d translations wait %g s on OpenAI"
                         % (held, self.s.slow_seconds), conns, mixed, "GET /health alone", solo,
                         "≥ 0.8; p99 ≤ 5 ms", 0.8, mixed["p99"] <= 5)
        self.notes.append("slow OpenAI stand-in: at most %d requests held at once, %d answered"
                          % (stats["most_held"], stats["served"]))

    def scenario_memory(self, server, product):
        """Resident memory over 10 rounds of load."""
        rss = []
        env = dict(os.environ, BENCH_TOKEN=self.token, BENCH_ROWS=str(ROWS))
        for _ in range(self.s.rounds):
            self.measure_wrk(server, "/api/v1/translations?lang_id=1", 256,
                             seconds=self.s.round_seconds)
            if product:
                self.measure_wrk(server, "/api/v1/restricted/product-description/"
                                 "get-product-description", 256, lua="product.lua", env=env,
                                 seconds=self.s.round_seconds)
            self.measure_wrk(server, "/health", 256, seconds=self.s.round_seconds)
            rss.append(h.rss_mb([server.pid]))
        growth = rss[-1] / rss[0] - 1
        self.add_extra("resident memory after round 1 and round %d of load (translations%s, "
                       "/health; 256 conns, %g s each)"
                       % (len(rss), ", product reads" if product else "", self.s.round_seconds),
                       "%.1f → %.1f MB (%+.1f %%)" % (rss[0], rss[-1], growth * 100), "—", None,
                       "round 10 within 5 % of round 1 (a fall is memory handed back)",
                       growth <= 0.05)
        self.notes.append("resident memory after each round of load: " +
                          ", ".join("%.1f" % r for r in rss) + " MB")

    def scenario_slow_body(self):
        """Resident memory while many clients each hold an unfinished body of nearly 4 MiB, and
        after they left. nginx takes the same bodies on an address that buffers them (16 KiB in
        memory, the rest in a file)."""
        server = self.start_server("slow-body", database=False)
        nginx = self.start_nginx(1)
        try:
            time.sleep(0.5)
            idle = h.rss_mb([server.pid])
            ours = self.hold_slow_bodies(server, "/health")
            nginx_tree = h.process_tree(nginx.pid)
            nginx_idle = h.rss_mb(nginx_tree)
            theirs = self.hold_slow_bodies(nginx, "/upload", nginx_tree)
            ceiling = idle + self.s.slow_bodies * CONNECTION_CEILING_KB / 1024
            self.add_extra("resident memory while %d connections each hold an unfinished 4 MiB "
                           "body: idle → peak → 5 s after they closed" % self.s.slow_bodies,
                           "%.1f → %.1f → %.1f MB" % (idle, ours[0], ours[1]),
                           "%.1f → %.1f → %.1f MB (nginx, 1 worker)"
                           % (nginx_idle, theirs[0], theirs[1]),
                           ours[0] / theirs[0] if theirs[0] else None,
                           "peak ≤ %.0f MB (idle + %d KiB a connection); after ≤ idle + 5 MB"
                           % (ceiling, CONNECTION_CEILING_KB),
                           ours[0] <= ceiling and ours[1] <= idle + 5)
        finally:
            self.procs.stop(nginx)
            self.procs.stop(server)

    def hold_slow_bodies(self, proc, path, pids=None):
        """Opens BENCH_SLOW_BODIES connections, each sending a head for a 4 MiB body and all of
        it but the last KiB; (peak MB while they are held, MB 5 s after they closed)."""
        pids = pids or [proc.pid]
        clear_peak(pids)
        head = ("POST %s HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n"
                "Content-Length: %d\r\n\r\n" % (path, BODY_LIMIT)).encode()
        almost = b" " * (BODY_LIMIT - 1024)
        clients = []
        try:
            for _ in range(self.s.slow_bodies):
                c = socket.create_connection(("127.0.0.1", proc.port), timeout=30)
                c.sendall(head)
                c.sendall(almost)
                clients.append(c)
            time.sleep(2)  # the last bytes reach the server's files
            peak = max(peak_mb(pids), h.rss_mb(pids))
        finally:
            for c in clients:
                c.close()
        time.sleep(5)
        return peak, h.rss_mb(pids)

    def scenario_big_bodies(self):
        """BENCH_BIG_SIGNINS sign-ins at once on a fresh server, each with a complete 3.9 MiB
        JSON body (the account's address, a wrong password of that size): the peak, and what is
        left 10 s later."""
        import concurrent.futures
        server = self.start_server("big-bodies", database=True)
        try:
            time.sleep(1)
            idle = h.rss_mb([server.pid])
            body = h.json.dumps({"email": EMAIL,
                                 "password": "x" * (BODY_LIMIT - 200 * 1024)}).encode()
            clear_peak([server.pid])

            def sign_in(_):
                return h.http_request(server.port, "POST", "/api/v1/public/auth/login", body,
                                      {"Content-Type": "application/json"}, timeout=120)[0]
            with concurrent.futures.ThreadPoolExecutor(self.s.big_signins) as pool:
                statuses = list(pool.map(sign_in, range(self.s.big_signins)))
            peak = peak_mb([server.pid])
            time.sleep(10)
            after = h.rss_mb([server.pid])
        finally:
            self.procs.stop(server)
        self.notes.append("large sign-ins answered: " + ", ".join(
            "%d × %d" % (statuses.count(s), s) for s in sorted(set(statuses))))
        ceiling = idle + 3 * BODY_MEMORY_MB
        self.add_extra("resident memory, %d sign-ins with a 3.9 MiB JSON body at once: idle → "
                       "peak → 10 s later" % self.s.big_signins,
                       "%.1f → %.1f → %.1f MB" % (idle, peak, after), "—", None,
                       "peak ≤ %.0f MB (idle + 3 × the body memory limit); 10 s later ≤ idle + "
                       "5 MB" % ceiling, peak <= ceiling and after <= idle + 5)

    def nginx_idle(self):
        nginx = self.start_nginx(1)
        try:
            time.sleep(0.5)
            tree = h.process_tree(nginx.pid)
            return h.rss_mb(tree), h.rss_mb([p for p in tree if p != nginx.pid])
        finally:
            self.procs.stop(nginx)

    # ---- the run ----

    def run(self):
        s = self.s
        self.load_start = os.getloadavg()[0]
        self.log(s.describe())
        self.log("work folder " + str(self.work))
        if self.wants("startup"):
            self.scenario_startup()

        # Without a database: the health probe against nginx and the Node.js peer.
        bare = self.start_server("nodb", database=False)
        self.health_body = h.http_request(bare.port, "GET", "/health")[2]
        idle_bare = h.rss_mb([bare.pid])
        if self.wants("health", "node"):
            self.log("GET /health without a database")
            self.scenario_health(bare)
        self.procs.stop(bare)

        if self.wants("slow-body"):
            self.log("memory under %d unfinished 4 MiB bodies" % s.slow_bodies)
            self.scenario_slow_body()

        if self.wants(*DB_SCENARIOS):
            self.run_with_database()
        if self.wants("cluster"):
            self.scenario_cluster()
        nginx_total, nginx_worker = self.nginx_idle()
        self.add_extra("resident memory, idle, no database", "%.1f MB" % idle_bare,
                       "%.1f MB (nginx, 1 worker: master + worker; worker %.1f MB)"
                       % (nginx_total, nginx_worker), idle_bare / nginx_total, "—", None)
        for label, mb in self.rss_after_256:
            self.add_extra("resident memory at the end of the 256-connection runs: " + label,
                           "%.1f MB" % mb, "—", None, "≤ 60 MB", mb <= 60)

    def run_with_database(self):
        s = self.s
        self.log("starting MariaDB and loading %d product rows" % ROWS)
        self.db = Database(self.work)
        self.db.start(s.db_cores)
        self.point_select = h.PointSelect(self.work, s.load_cores, self.db)
        self.en_id = self.db.load_products()
        self.openai_port = h.free_port()
        standin = self.procs.start([PYTHON, str(h.BENCH / "slow_openai.py"),
                                    str(self.openai_port), str(s.slow_seconds)], s.load_cores)
        server = self.server = self.start_server("db", database=True)
        time.sleep(1)
        idle = h.rss_mb([server.pid])
        self.add_extra("resident memory, idle, translations loaded (the shipped texts)",
                       "%.1f MB" % idle, "about 12 MB (nginx, 1 worker, per the goal)", None,
                       "≤ 15 MB", idle <= 15)
        self.create_account(server)

        if self.wants("health-db"):
            self.log("GET /health with the database")
            self.scenario_health_db(server)
        self.db.load_extra_keys(self.en_id)
        status, _, body = h.http_request(server.port, "GET", "/api/v1/translations/reload")
        if status != 200:
            raise RuntimeError("translation reload answered %d: %r" % (status, body[:200]))
        fresh = self.start_server("keys", database=True)
        time.sleep(1)
        self.add_extra("resident memory, idle, translations and %s extra keys loaded"
                       % "{:,}".format(EXTRA_KEYS), "%.1f MB" % h.rss_mb([fresh.pid]), "—",
                       None, "—", None)
        self.procs.stop(fresh)
        if self.wants("translations"):
            self.log("GET translations with %d extra keys" % EXTRA_KEYS)
            self.scenario_translations(server)
        product = self.product_available(server)
        if self.wants("product"):
            self.log("guarded get-product-description")
            self.scenario_product(server)
        if self.wants("login"):
            self.log("sign-in")
            self.scenario_login(server)
        if self.wants("login-health"):
            self.log("GET /health during sign-ins")
            self.scenario_login_health(server)
        if self.wants("slow-openai"):
            self.log("GET /health beside slow translations")
            if product:
                self.scenario_slow_openai(server)
            else:
                self.notes.append("slow-openai: the product endpoints are not there yet; n/a")
        if self.wants("big-bodies"):
            self.log("memory under %d large sign-ins at once" % s.big_signins)
            self.scenario_big_bodies()
        if self.wants("memory"):
            self.log("memory over %d rounds" % s.rounds)
            self.scenario_memory(server, product)
        self.procs.stop(server)
        self.procs.stop(standin)
        if self.wants("job"):
            self.log("a translation job of %d products into two languages" % s.job_products)
            self.scenario_job()

    def scenario_job(self):
        """A job of `job_products` products × 2 languages against the rate-limited stand-in, the
        server pacing itself at the stand-in's limit: throughput, items lost or done twice, the
        server's peak memory, and GET /health beside the job."""
        s = self.s
        limited_port = h.free_port()
        standin = self.procs.start([PYTHON, str(h.BENCH / "limited_openai.py"), str(limited_port),
                                    str(s.job_latency), str(s.job_rpm)], s.load_cores)
        self.db.execute("INSERT IGNORE INTO orvane_language (id, created_at, name, iso_code, "
                        "lang_code, date_format, date_format_short, rtl, is_default, active, "
                        "flag) VALUES (3, CURRENT_TIMESTAMP(3), 'Deutsch', 'de', 'de-DE', "
                        "'d.m.Y H:i:s', 'd.m.Y', 0, 0, 1, '')")
        saved_port, self.openai_port = self.openai_port, limited_port
        self.job_env = {"TRANSLATION_JOBS_RPM": str(s.job_rpm),
                        "TRANSLATION_JOBS_CONCURRENCY": "16"}
        try:
            server = self.start_server("job", database=True)
        finally:
            self.openai_port = saved_port
            self.job_env = {}
        time.sleep(1)
        solo = h.median_result([self.measure_wrk(server, "/health", 64)
                                for _ in range(self.s.runs)])
        clear_peak([server.pid])
        body = h.json.dumps({"shop_id": 1, "source_lang_id": self.en_id,
                             "target_lang_ids": [2, 3],
                             "product_ids": list(range(1, s.job_products + 1)),
                             "mode": "overwrite", "apply": "review"})
        status, _, answer = h.http_request(
            server.port, "POST", "/api/v1/restricted/translation-jobs", body,
            {"Content-Type": "application/json", "Authorization": "Bearer " + self.token})
        if status != 201:
            raise RuntimeError("job create answered %d: %r" % (status, answer[:300]))
        job_id = h.json.loads(answer)["job"]["id"]
        # The job runs about a minute at the limit; /health is measured in its middle.
        time.sleep(5)
        beside = self.measure_wrk(server, "/health", 64, settle=False)
        expected = s.job_products * 2
        deadline = time.monotonic() + expected / s.job_rpm * 60 * 3 + 60
        job = None
        while time.monotonic() < deadline:
            status, _, answer = h.http_request(
                server.port, "GET", "/api/v1/restricted/translation-jobs/job?id=%d" % job_id,
                headers={"Authorization": "Bearer " + self.token})
            job = h.json.loads(answer)["job"]
            if job["state"] not in ("queued", "running"):
                break
            time.sleep(0.5)
        peak = peak_mb([server.pid])
        stats = h.json.loads(h.http_request(limited_port, "GET", "/stats")[2])
        self.procs.stop(server)
        self.procs.stop(standin)
        span = self.db.execute(
            "SELECT TIMESTAMPDIFF(MICROSECOND, started_at, finished_at) / 1e6 FROM "
            "orvane_translation_jobs WHERE id = %s", (job_id,))[0][0]
        done = job["counts"]["done"] if job else 0
        per_minute = done / float(span) * 60 if span else 0.0
        twice = len(stats["twice"])
        lost = expected - done
        self.add_extra("translation job: %d items (%d products × 2 languages) against a stand-in "
                       "answering in %g s with a limit of %d requests/min"
                       % (expected, s.job_products, s.job_latency, s.job_rpm),
                       "%.0f items/min in %.1f s (state %s)"
                       % (per_minute, float(span or 0), job["state"] if job else "?"),
                       "%d requests/min (the limit)" % s.job_rpm, per_minute / s.job_rpm,
                       "≥ 0.95", per_minute >= 0.95 * s.job_rpm)
        self.add_extra("translation job: items lost, items paid for twice, 429 answers",
                       "%d lost, %d twice, %d refused" % (lost, twice, stats["refused"]),
                       "—", None, "0 lost, 0 twice", lost == 0 and twice == 0)
        self.add_extra("translation job: peak resident memory of the server during the job",
                       "%.1f MB" % peak, "—", None, "< 60 MB", peak < 60)
        ratio = beside["p50"] / solo["p50"] if solo["p50"] else None
        self.add_extra("GET /health p50 latency beside the job (64 conns)",
                       "%.3f ms (p99 %.3f ms)" % (beside["p50"], beside["p99"]),
                       "%.3f ms alone (p99 %.3f ms)" % (solo["p50"], solo["p99"]), ratio,
                       "≤ 1.2", ratio is not None and ratio <= 1.2)

    def scenario_cluster(self):
        """Guarded product reads through nginx in front of 1, 2 and 3 Brevando nodes, on one
        MariaDB and on three Galera nodes: throughput, the gain of each added node ÷ the one-node
        throughput, and the CPU time of the nodes, the database and nginx, which shows what
        limits the throughput."""
        available = sorted(os.sched_getaffinity(0))
        layout = cluster_layout(available)
        if layout is None:
            self.cluster_notes.append(
                "%d cores are too few to give each node %d, the database %d and nginx and wrk "
                "their own (%d needed): nothing is pinned, so no process has a core limit to "
                "be full against" % (len(available), NODE_CORES, CLUSTER_DB_CORES,
                                     3 * NODE_CORES + CLUSTER_DB_CORES + 2))
        else:
            self.cluster_notes.append(
                "cores: Brevando nodes %s, database %s (one MariaDB on all; %d for each Galera "
                "node), nginx %s (%d workers), wrk %s"
                % (", ".join(cpu_list(c) for c in layout["nodes"]), cpu_list(layout["db"]),
                   CLUSTER_DB_CORES // 3, cpu_list(layout["nginx"]), len(layout["nginx"]),
                   cpu_list(layout["load"])))
        node_env = self.work / "cluster-node.env"
        # The pool keeps as many idle connections as it may open, as in the product scenario.
        node_env.write_text("APP_ENVIRONMENT=production\nMaxIdleConns=%d\n" % MAX_IDLE_CONNS)
        load = layout["load"] if layout else None
        wrk = h.Wrk(self.work, load, len(load) if load else self.s.wrk_threads)
        conns = max(self.s.connections)
        for kind in self.s.cluster_dbs:
            cluster = Cluster(self.work, kind, layout, node_env)
            self.clusters.append(cluster)
            self.log("cluster on %s: starting 3 nodes" % kind)
            try:
                try:
                    cluster.up()
                except (OSError, RuntimeError, subprocess.TimeoutExpired) as e:
                    # The figures of the other scenarios are kept; the report says why these
                    # are missing.
                    self.cluster_notes.append("%s: the cluster did not start, no figures: %s"
                                              % (kind, " / ".join(str(e).splitlines()[-3:])))
                    continue
                self.measure_cluster(cluster, wrk, conns)
            finally:
                cluster.down()

    def measure_cluster(self, cluster, wrk, conns):
        tables = Tables()
        tables.connect(int(cluster.env["DB1_PORT"]), cluster.env)
        try:
            langs = [tables.load_products(code) for code in ("en", "pl")]
        finally:
            tables.conn.close()
        cluster.wait_replicated("ps_product_lang", ROWS * len(langs))
        # Three nodes each open up to MaxOpenConns connections to one MariaDB.
        for n in range(1, cluster.db_nodes() + 1):
            cluster.db_client(n, "SET GLOBAL max_connections = 2000")
        token = sign_in(cluster.port("CLUSTER_URL"), cluster.env["ADMIN_EMAIL"],
                        cluster.env["ADMIN_PASSWORD"])
        env = dict(os.environ, BENCH_TOKEN=token, BENCH_ROWS=str(ROWS),
                   BENCH_LANGS=",".join(map(str, langs)))
        script = self.wrk.script("product", "product.lua")
        path = "/api/v1/restricted/product-description/get-product-description"
        groups = {"node%d" % (i + 1): pid for i, pid in enumerate(cluster.node_pids())}
        groups.update({"db%d" % (i + 1): pid for i, pid in enumerate(cluster.db_pids())})
        balancers = {n: self.start_balancer(cluster, n) for n in (1, 2, 3)}
        try:
            # Every node opens its database connections and prepares its statements first.
            wrk.run(self.url(balancers[3], path), conns, 2, script, env=env)

            def measure(n):
                pids = dict(groups, nginx=balancers[n].pid)
                trees = {name: h.process_tree(pid) for name, pid in pids.items()}
                self.settle(None, pids=[p for tree in trees.values() for p in tree])
                before = {name: h.cpu_seconds(tree) for name, tree in trees.items()}
                # wrk is the only child that ends in between.
                children = resource.getrusage(resource.RUSAGE_CHILDREN)
                busy = h.machine_busy_seconds()
                started = time.monotonic()
                r = wrk.run(self.url(balancers[n], path), conns, self.s.duration, script,
                            env=env)
                wall = time.monotonic() - started
                for name, tree in trees.items():
                    r["cores_" + name] = (h.cpu_seconds(tree) - before[name]) / wall
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                r["cores_wrk"] = (after.ru_utime + after.ru_stime - children.ru_utime
                                  - children.ru_stime) / wall
                # What the machine did beyond the cluster and wrk: other work on the cores.
                r["cores_other"] = max(0.0, (h.machine_busy_seconds() - busy) / wall - sum(
                    v for k, v in r.items() if k.startswith("cores_")))
                for log in [balancers[n].access_log] + cluster.request_logs():
                    os.truncate(log, 0)
                return r
            m = self.interleaved({n: (lambda n=n: measure(n)) for n in balancers})
        finally:
            for proc in balancers.values():
                self.procs.stop(proc)
        self.add_cluster_rows(cluster, conns, m)

    def start_balancer(self, cluster, n):
        """nginx in front of the first `n` nodes of `cluster`, configured as the deployment's
        balancer (deploy/nginx/brevando.conf), on the cluster scenario's nginx cores."""
        layout = cluster.layout
        port = h.free_port()
        servers = " ".join("server 127.0.0.1:%d max_fails=2 fail_timeout=10s;"
                           % cluster.port("NODE%d_URL" % i) for i in range(1, n + 1))
        no_tls = self.work / "no-tls.conf"
        no_tls.write_text("")
        access_log = self.work / ("nginx-cluster-%d-access.log" % port)
        conf = (ROOT / "deploy" / "nginx" / "brevando.conf").read_text()
        for key, value in {"UPSTREAM_SERVERS": servers, "LISTEN": "listen 127.0.0.1:%d;" % port,
                           "SERVER_NAME": "127.0.0.1", "TLS_CONF": str(no_tls),
                           "ACCESS_LOG": str(access_log), "PROBE_NETWORK": "127.0.0.1"}.items():
            conf = conf.replace("@%s@" % key, value)
        if re.search(r"^[^#]*@[A-Z_]+@", conf, re.M):
            raise RuntimeError("deploy/nginx/brevando.conf has a placeholder the bench does not "
                               "fill in")
        balancer = self.work / ("balancer-%d.conf" % port)
        balancer.write_text(conf)
        proc = self.start_nginx(len(layout["nginx"]) if layout else 2,
                                template="nginx-cluster.conf.in", port=port,
                                values={"NODES": str(n), "BALANCER": str(balancer)},
                                cores=layout["nginx"] if layout else None)
        proc.access_log = access_log
        return proc

    def add_cluster_rows(self, cluster, conns, m):
        """One row per node count, with the gain of its added node and what limits it: a
        database node, the nodes, nginx or wrk when one of them is near its cores' limit. Each
        added node is held to the gain's goal until the database as a whole (all its nodes'
        cores together) is near its limit."""
        layout = cluster.layout
        kind = "Galera, 3 nodes" if cluster.kind == "galera" else "one MariaDB"
        db_caps = [len(c) if c else None for c in cluster.db_cores()]
        of = (lambda cap: " of %d" % cap) if layout else (lambda cap: "")
        saturated_at, busiest = None, 0.0
        for n in (1, 2, 3):
            r = m[n]
            nodes = [r["cores_node%d" % i] for i in range(1, n + 1)]
            dbs = [r["cores_db%d" % i] for i in range(1, cluster.db_nodes() + 1)]
            busiest = max(busiest, sum(dbs))
            limits = []
            if layout:
                full = [str(i) for i, (used, cap) in enumerate(zip(dbs, db_caps), 1)
                        if used >= FULL * cap]
                if full:
                    limits.append("database" if len(dbs) == 1 else
                                  "database node " + ", ".join(full))
                if statistics.mean(nodes) >= FULL * NODE_CORES:
                    limits.append("nodes")
                if r["cores_nginx"] >= FULL * len(layout["nginx"]):
                    limits.append("nginx")
                if r["cores_wrk"] >= FULL * len(layout["load"]):
                    limits.append("wrk")
                if saturated_at is None and sum(dbs) >= FULL * sum(db_caps):
                    saturated_at = n
            elif (sum(nodes) + sum(dbs) + r["cores_nginx"] + r["cores_wrk"]
                  >= FULL * len(os.sched_getaffinity(0))):
                # Unpinned, every process competes for all cores.
                limits.append("all cores")
            if r["cores_other"] >= OTHER_WORK:
                limits.append("other work (%.1f cores)" % r["cores_other"])
            gain = (r["rps"] - m[n - 1]["rps"]) / m[1]["rps"] if n > 1 and m[1]["rps"] else None
            if gain is not None and gain < 0.8 and "nodes" not in limits:
                self.cluster_notes.append(
                    "%s: node %d added %.2f of the one-node throughput while the nodes used %s "
                    "cores each: what holds them back is outside the nodes (%s)"
                    % (kind, n, gain, "/".join("%.2f" % c for c in nodes),
                       ", ".join(limits) or "no process at its cores' limit: latency of the "
                       "database or the balancer, other work on the machine, or the load "
                       "generator"))
            clean = not r["non2xx"] and not r["errors"]
            if n == 1:
                goal, ok = "0 errors", clean
            elif saturated_at is not None:
                goal, ok = "(database saturated) 0 errors", clean
            elif "all cores" in limits:
                goal, ok = "(all cores busy) 0 errors", clean
            else:
                goal, ok = "≥ 0.8; 0 errors", clean and gain >= 0.8
            self.cluster_rows.append([
                kind, n, conns, h.fmt_rps(r), h.fmt_ms(r, "p50"), h.fmt_ms(r, "p99"),
                "%.0f, %.0f" % (r["non2xx"], r["errors"]), h.fmt_ratio(gain), goal, h.met(ok),
                ", ".join("%.2f" % c for c in nodes) + of(NODE_CORES),
                ", ".join("%.2f%s" % (c, of(cap) if cap else "") for c, cap in zip(dbs, db_caps)),
                "%.2f%s, %.2f%s" % (r["cores_nginx"], of(len(layout["nginx"])) if layout else "",
                                    r["cores_wrk"], of(len(layout["load"])) if layout else ""),
                "%.1f" % r["cores_other"], ", ".join(limits) or "—"])
        one = m[1]
        if one["requests"]:
            self.cluster_notes.append(
                "%s, one node: CPU time per request %.0f µs on the node, %.0f µs on the database, "
                "%.0f µs in nginx" % (kind, one["cores_node1"] / one["rps"] * 1e6,
                                      sum(one["cores_db%d" % i]
                                          for i in range(1, cluster.db_nodes() + 1))
                                      / one["rps"] * 1e6, one["cores_nginx"] / one["rps"] * 1e6))
        if not layout:
            self.cluster_notes.append("%s: not pinned, so where the database saturates is not "
                                      "judged (it used up to %.2f cores)" % (kind, busiest))
        elif saturated_at:
            self.cluster_notes.append("%s: the database as a whole saturates at %d node(s) (up "
                                      "to %.2f of its %d cores used)"
                                      % (kind, saturated_at, busiest, sum(db_caps)))
        else:
            self.cluster_notes.append("%s: the database as a whole does not saturate with up to "
                                      "3 nodes (at most %.2f of its %d cores)"
                                      % (kind, busiest, sum(db_caps)))

    def create_account(self, server):
        body = h.json.dumps({"email": EMAIL, "password": PASSWORD, "confirm_password": PASSWORD,
                             "first_name": "Bench", "last_name": "Mark"})
        status, _, answer = h.http_request(server.port, "POST", "/api/v1/public/auth/register",
                                           body, {"Content-Type": "application/json"})
        if status != 201:
            raise RuntimeError("register answered %d: %r" % (status, answer[:200]))
        self.db.execute("UPDATE orvane_customers SET email_verified = 1 WHERE email = %s",
                        (EMAIL,))
        self.account_id = self.db.execute("SELECT id FROM orvane_customers WHERE email = %s",
                                          (EMAIL,))[0][0]
        # Everything below /restricted (the product reads, the jobs) is for approved accounts.
        self.db.execute("INSERT INTO orvane_account_access (customer_id, approved_at) VALUES "
                        "(%s, CURRENT_TIMESTAMP(3)) ON DUPLICATE KEY UPDATE approved_at = "
                        "CURRENT_TIMESTAMP(3)", (self.account_id,))
        self.token = sign_in(server.port, EMAIL, PASSWORD)

    # ---- the report ----

    def report(self):
        now = datetime.datetime.now()
        header = ["Scenario", "Conns", "Brevando req/s", "p50 ms", "p99 ms", "max ms",
                  "Reference", "Ref req/s", "Ref p50", "Ref p99", "Ref max", "Ratio", "Goal",
                  "Met"]
        text = ["# Benchmark of %s" % now.strftime("%Y-%m-%d %H:%M"), "",
                "- machine: %s, %d cores, Linux %s" % (cpu_model(), os.cpu_count(),
                                                         platform.release()),
                "- commit: %s" % commit(),
                "- " + self.s.describe(),
                "- tools: %s" % tool_versions(),
                "- server settings in the database scenarios: MaxIdleConns=%d (MaxOpenConns at "
                "its default of 100)" % MAX_IDLE_CONNS,
                "- load average (1 min) at start and end: %.1f, %.1f (work of others on the "
                "machine moves the figures)" % (self.load_start, os.getloadavg()[0]), "",
                "## Throughput and latency", "",
                h.markdown_table(header, self.rows), ""]
        if self.cluster_rows or self.cluster_notes:
            text += [
                "## Guarded product reads through nginx on 1, 2 and 3 nodes", "",
                "Gain: the throughput the added node brought ÷ the one-node throughput. CPU: "
                "cores' worth of CPU time each process used during the load (/proc), beside the "
                "cores it was pinned to; near its limit (%d %% or more) it is named as the "
                "limit. Other work: the CPU time the machine spent beyond these processes "
                "(/proc/stat), the work of others on the same cores." % (FULL * 100), "",
                h.markdown_table(["Database", "Nodes", "Conns", "req/s", "p50 ms", "p99 ms",
                                  "Non-2xx, errors", "Gain ÷ 1 node", "Goal", "Met",
                                  "Node CPU (cores each)", "Database CPU (cores each)",
                                  "nginx, wrk CPU (cores)", "Other work (cores)", "Limit"],
                                 self.cluster_rows), ""]
            text += ["- " + n for n in self.cluster_notes] + [""]
        text += ["## Per-request costs, memory and start-up", "",
                 h.markdown_table(["Figure", "Brevando", "Reference", "Ratio", "Goal", "Met"],
                                  self.extras), ""]
        if self.notes:
            text += ["## Notes", ""] + ["- " + n for n in self.notes] + [""]
        report = "\n".join(text)
        print("\n" + report)
        results = h.BENCH / "results"
        results.mkdir(exist_ok=True)
        name = now.strftime("%Y-%m-%d")
        target, n = results / (name + ".md"), 1
        while target.exists():
            n += 1
            target = results / ("%s-%d.md" % (name, n))
        tmp = target.with_suffix(".md.tmp")
        tmp.write_text(report)
        tmp.rename(target)
        print("bench: written to %s" % target.relative_to(ROOT))

    def cleanup(self):
        # A second Ctrl-C must not cut the clean-up short.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        self.procs.stop_all()
        for cluster in self.clusters:
            cluster.down()
        if self.db:
            self.db.stop()
        if self.s.keep:
            print("bench: work folder kept: %s" % self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def sign_in(port, email, password):
    """The access token of a password sign-in on `port`."""
    status, headers, answer = h.http_request(
        port, "POST", "/api/v1/public/auth/login",
        h.json.dumps({"email": email, "password": password}),
        {"Content-Type": "application/json"})
    if status != 200:
        raise RuntimeError("login answered %d: %r" % (status, answer[:200]))
    for name, value in headers:
        match = re.match(r"access_token=([^;]+)", value) if name.lower() == "set-cookie" \
            else None
        if match:
            return match.group(1)
    raise RuntimeError("login set no access_token cookie")


def clear_peak(pids):
    """Starts the peak resident memory (VmHWM) of `pids` afresh."""
    for pid in pids:
        try:
            with open("/proc/%d/clear_refs" % pid, "w") as f:
                f.write("5")
        except OSError:
            pass


def peak_mb(pids):
    """The peak resident memory of `pids` together since clear_peak, in MB."""
    total_kb = 0
    for pid in pids:
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        total_kb += int(line.split()[1])
        except OSError:
            pass
    return total_kb / 1024


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.machine()


def commit():
    def git(*args):
        return subprocess.run(["git", "-C", str(ROOT), *args], capture_output=True,
                              text=True).stdout.strip()
    head = git("rev-parse", "--short", "HEAD") or "unknown"
    return head + (" with local changes" if git("status", "--porcelain", "--untracked-files=no")
                   else "")


def tool_versions():
    def first_line(argv, stream="stdout"):
        try:
            out = subprocess.run(argv, capture_output=True, text=True)
            return (getattr(out, stream).strip().splitlines() or [""])[0]
        except OSError:
            return "missing"
    return "; ".join([first_line(["wrk", "-v"]).split(" [")[0],
                      first_line(["nginx", "-v"], "stderr").replace("nginx version: ", ""),
                      first_line(["mariadbd", "--version"]).split(" for ")[0]])


def main():
    warnings.simplefilter("ignore", DeprecationWarning)
    settings = Settings()
    if not SERVER_BIN.exists():
        sys.exit("bench: %s is missing (run: make release)" % SERVER_BIN.relative_to(ROOT))
    bench = Bench(settings)

    def stop(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)
    try:
        bench.run()
        bench.report()
    except KeyboardInterrupt:
        print("\nbench: interrupted; stopping everything it started", file=sys.stderr)
        return 130
    except Exception:
        for log in sorted(bench.work.glob("*-server.log")):
            tail = log.read_text(errors="replace").splitlines()[-15:]
            print("--- last lines of %s:\n%s" % (log.name, "\n".join(tail)), file=sys.stderr)
        raise
    finally:
        bench.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
