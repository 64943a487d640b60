"""MariaDB for the end-to-end tests, always a real server managed by scripts/db.sh.

- `MariaDBInstance`: one instance with its data folder. `MariaDBInstance.from_environment()` binds
  to the instance that scripts/test.sh started (the BREVANDO_TEST_DB_* variables); a plain
  `MariaDBInstance()` gets its own temporary folder and free port and is started and stopped by
  the test, so a test may take the database away under a running server and bring it back.
- `Database`: one database of an instance, usually a fresh one made by `fresh_database`, with the
  schema and the translations loaded; `env()` gives the DB_* variables that point the server at it.

Administration (creating databases, arbitrary SQL in tests) signs in over the instance's unix
socket as the account named like the operating-system user; the server and `Database.connect`
use the app user over TCP, exactly as in production.
"""

import os
import pathlib
import pwd
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import uuid

import pymysql
import pymysql.cursors

ROOT = pathlib.Path(__file__).resolve().parents[2]
DB_SCRIPT = ROOT / "scripts" / "db.sh"
SCHEMA_SQL = ROOT / "db" / "schema.sql"
TRANSLATIONS_SQL = ROOT / "db" / "translations.sql"

ENV_PREFIX = "BREVANDO_TEST_DB_"
ENV_KEYS = ("HOST", "PORT", "USER", "PASSWORD", "NAME", "DATADIR")


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _run_db_script(*args, stdin=None):
    """Runs scripts/db.sh and returns its standard output; a failure raises with its messages."""
    r = subprocess.run(["bash", str(DB_SCRIPT), *map(str, args)], input=stdin, capture_output=True,
                       text=True, timeout=180)
    if r.returncode != 0:
        raise RuntimeError(f"scripts/db.sh {' '.join(map(str, args))} failed ({r.returncode}):\n"
                           f"{r.stdout}{r.stderr}")
    return r.stdout


def _parse_env_lines(text):
    out = {}
    for line in text.splitlines():
        name, sep, value = line.partition("=")
        if sep:
            out[name] = value
    return out


def _database_name(prefix):
    """A new database name from `prefix`: letters, digits and underscores, at most 64 bytes."""
    clean = re.sub(r"[^a-z0-9_]", "_", prefix.lower()).strip("_") or "test"
    return f"{clean[:44]}_{uuid.uuid4().hex[:12]}"


class MariaDBInstance:
    """One MariaDB instance: its data folder, TCP port, administrator socket and app user."""

    def __init__(self, datadir=None, port=None):
        self._owns_folder = datadir is None
        self.datadir = pathlib.Path(datadir or tempfile.mkdtemp(prefix="brevando-db-"))
        self.port = int(port or _free_port())
        self.host = "127.0.0.1"
        self.user = None
        self.password = None
        self.database = None
        self._managed = True

    @classmethod
    def from_environment(cls, environ=os.environ):
        """The instance that scripts/test.sh runs, or None when its variables are not set.
        Such an instance belongs to the script: `stop` and `cleanup` leave it alone."""
        values = {k: environ.get(ENV_PREFIX + k) for k in ENV_KEYS}
        if not all(values.values()):
            return None
        inst = cls(datadir=values["DATADIR"], port=values["PORT"])
        inst.host = values["HOST"]
        inst.user = values["USER"]
        inst.password = values["PASSWORD"]
        inst.database = values["NAME"]
        inst._managed = False
        return inst

    # --- lifecycle ---

    @property
    def socket_path(self):
        # The folder layout is that of scripts/db.sh.
        return str(self.datadir / "mariadb.sock")

    def start(self):
        """Creates the instance on first use, starts it (a second start while it runs is a no-op)
        and reads the app user's settings."""
        for attempt in range(3):
            try:
                _run_db_script("start", self.datadir, self.port)
                break
            except RuntimeError as e:
                # The free port may have been taken in the meantime; only an instance of a folder
                # of its own may move to another port.
                if not self._owns_folder or "Address already in use" not in str(e) or attempt == 2:
                    raise
                self.port = _free_port()
        env = _parse_env_lines(_run_db_script("env", self.datadir, self.port))
        self.host = env["DB_HOST"]
        self.user = env["DB_USER"]
        self.password = env["DB_PASSWORD"]
        self.database = env["DB_NAME"]
        return self

    def stop(self):
        """Stops the server gracefully and waits for it to exit; the data stay for a restart."""
        if self._managed:
            _run_db_script("stop", self.datadir)

    def pid(self):
        """The server's pid, or None when it does not run."""
        try:
            pid = int((self.datadir / "mariadb.pid").read_text().strip())
        except (OSError, ValueError):
            return None
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return None
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() not in ("mariadbd", "mysqld"):
                    return None
        except OSError:
            return None
        return pid

    def running(self):
        return self.pid() is not None

    def kill(self, timeout=30.0):
        """Kills the server with SIGKILL, like a crash: no clean shutdown. `start` recovers it."""
        if not self._managed:
            raise RuntimeError("the shared test instance must not be killed; use a private one")
        pid = self.pid()
        if pid is None:
            return
        os.kill(pid, signal.SIGKILL)
        deadline = time.monotonic() + timeout
        while self.pid() == pid and time.monotonic() < deadline:
            time.sleep(0.02)

    def cleanup(self):
        """Stops the server and removes a folder this object created."""
        if not self._managed:
            return
        if self.running():
            self.stop()
        if self._owns_folder:
            shutil.rmtree(self.datadir, ignore_errors=True)

    # --- access ---

    def env(self, database=None):
        """DB_* variables for the server, pointing at `database` (default: the instance's own)."""
        return {
            "DB_HOST": self.host,
            "DB_PORT": str(self.port),
            "DB_USER": self.user,
            "DB_PASSWORD": self.password,
            "DB_NAME": database or self.database,
        }

    def admin(self, database=None):
        """A new administrator connection over the unix socket (autocommit, rows as dicts)."""
        return pymysql.connect(unix_socket=self.socket_path, user=pwd.getpwuid(os.getuid()).pw_name,
                               database=database, charset="utf8mb4", autocommit=True,
                               cursorclass=pymysql.cursors.DictCursor)

    def connect(self, database=None):
        """A new app-user connection over TCP, as the server makes it (autocommit, rows as dicts)."""
        return pymysql.connect(host=self.host, port=self.port, user=self.user, password=self.password,
                               database=database or self.database, charset="utf8mb4", autocommit=True,
                               cursorclass=pymysql.cursors.DictCursor)

    def execute(self, sql, params=None, database=None):
        """Runs one statement as administrator; returns the affected row count."""
        with self.admin(database) as conn, conn.cursor() as cur:
            return cur.execute(sql, params)

    def query(self, sql, params=None, database=None):
        """Runs one query as administrator; returns the rows as a list of dicts."""
        with self.admin(database) as conn, conn.cursor() as cur:
            cur.execute(sql, params)
            return list(cur.fetchall())

    def load(self, database, *files):
        """Creates `database` when missing, grants it to the app user and loads the SQL files
        (default: schema and translations) with the mariadb client, as deployments do."""
        _run_db_script("load", self.datadir, database, *files)

    def fresh_database(self, prefix="test", translations=True):
        """A new database with a unique name, the schema loaded and, unless told otherwise, the
        translations; the app user may use it."""
        name = _database_name(prefix)
        files = [SCHEMA_SQL, TRANSLATIONS_SQL] if translations else [SCHEMA_SQL]
        self.load(name, *files)
        return Database(self, name)

    def drop_database(self, name):
        self.execute(f"DROP DATABASE IF EXISTS `{name}`")


class Database:
    """One database of an instance. SQL runs as administrator, one connection per call, so it
    also works across a restart of a private instance."""

    def __init__(self, instance, name):
        self.instance = instance
        self.name = name

    def env(self):
        """DB_HOST, DB_PORT, DB_USER, DB_PASSWORD and DB_NAME for the server (all texts)."""
        return self.instance.env(self.name)

    def execute(self, sql, params=None):
        """Runs one statement (pymysql placeholders: %s); returns the affected row count."""
        return self.instance.execute(sql, params, database=self.name)

    def query(self, sql, params=None):
        """Runs one query; returns the rows as a list of dicts keyed by column name."""
        return self.instance.query(sql, params, database=self.name)

    def scalar(self, sql, params=None):
        """The first column of the first row, or None when there is no row."""
        rows = self.query(sql, params)
        return next(iter(rows[0].values())) if rows else None

    def connect(self):
        """A new app-user connection to this database over TCP."""
        return self.instance.connect(self.name)

    def load(self, *files):
        """Loads SQL files again (default: schema and translations)."""
        self.instance.load(self.name, *files)

    def drop(self):
        self.instance.drop_database(self.name)
