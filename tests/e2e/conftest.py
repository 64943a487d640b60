"""Shared fixtures: the built server binary as a subprocess on a free loopback port, in a
working directory of its own (so no developer `.env` leaks in), spoken to over real HTTP; and a
real MariaDB server behind it (see mariadb.py)."""

import os
import pathlib
import shutil
import signal
import socket
import subprocess
import time

import pytest

from mariadb import MariaDBInstance

pytest_plugins = ["smtp_fixtures"]

ROOT = pathlib.Path(__file__).resolve().parents[2]
BIN = os.environ.get("BREVANDO_BIN", str(ROOT / "build" / "release" / "brevando"))
SUPPORT_DIR = pathlib.Path(os.environ.get("BREVANDO_SUPPORT_DIR", str(ROOT / "build" / "release" / "tests")))

# Variables passed through to the server; everything else comes from the test itself.
PASSTHROUGH = ("PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ", "LANG")
# The accounts the tests make live at example.test: as staff of an approved domain they may
# work on the shop at once. Every test signs in from loopback, so the guessing limits, which
# count per client address, are off unless a test of them sets its own. Tests of approval and
# of throttling set these settings themselves.
TEST_DEFAULTS = {"AUTH_APPROVED_DOMAINS": "example.test", "AUTH_THROTTLE_ACCOUNT_FAILURES": "0",
                 "AUTH_THROTTLE_ADDRESS_FAILURES": "0"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.02)
    return False


class Server:
    """One running server process with its captured output."""

    def __init__(self, args, env, cwd, port, out_dir):
        self.port = port
        self.cwd = pathlib.Path(cwd)
        self.base = f"http://127.0.0.1:{port}"
        self._out_path = out_dir / f"stdout-{port}.log"
        self._err_path = out_dir / f"stderr-{port}.log"
        self._out = open(self._out_path, "wb")
        self._err = open(self._err_path, "wb")
        self.proc = subprocess.Popen(args, env=env, cwd=cwd, stdout=self._out, stderr=self._err)

    def url(self, path):
        return self.base + path

    def stdout(self):
        if not self._out.closed:
            self._out.flush()
        return self._out_path.read_text(errors="replace")

    def stderr(self):
        if not self._err.closed:
            self._err.flush()
        return self._err_path.read_text(errors="replace")

    def wait_stdout(self, needle, timeout=5.0):
        """Waits until `needle` shows in standard output (request log lines)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if needle in self.stdout():
                return True
            time.sleep(0.02)
        return False

    def stop(self, sig=signal.SIGTERM, timeout=30.0):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            return self.proc.wait(timeout=timeout)
        finally:
            self._out.close()
            self._err.close()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._out.close()
        self._err.close()


def wait_until(condition, timeout, what):
    """Polls `condition()` until it holds; fails naming `what` after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.02)
    raise AssertionError(f"not within {timeout} s: {what}")


def make_workdir(path):
    """A working directory holding the repository's assets and documentation assets."""
    path.mkdir(parents=True, exist_ok=True)
    (path / "assets").symlink_to(ROOT / "assets")
    (path / "app" / "api" / "swagger").mkdir(parents=True)
    (path / "app" / "api" / "swagger" / "assets").symlink_to(ROOT / "app" / "api" / "swagger" / "assets")
    return path


def launch_server(out_dir, env=None, *, cwd=None, args=(), port=None, binary=BIN,
                  passthrough=PASSTHROUGH, defaults=TEST_DEFAULTS, address=True, wait=True):
    """Starts a server process and returns its `Server`; the caller stops it.

    The environment is: the `passthrough` variables of this process, then (with `address`)
    SERVER_HOST and SERVER_PORT for 127.0.0.1 and the port, then `defaults`, then `env`; an entry
    set to None is left out. `cwd` defaults to a fresh working directory under `out_dir`, which
    also holds the captured output. With `wait`, returns once the port takes connections and
    fails the test (having killed the process) when it never does."""
    port = port or free_port()
    if cwd is None:
        cwd = make_workdir(out_dir / f"work-{port}")
    full_env = {k: os.environ[k] for k in passthrough if k in os.environ}
    if address:
        full_env.update({"SERVER_HOST": "127.0.0.1", "SERVER_PORT": str(port)})
    full_env.update(defaults)
    full_env.update(env or {})
    full_env = {k: v for k, v in full_env.items() if v is not None}
    server = Server([str(binary), *args], full_env, cwd, port, out_dir)
    if wait and not wait_for_port(port, server.proc):
        server.kill()
        pytest.fail(f"server did not listen:\n{server.stderr()}")
    return server


@pytest.fixture
def start_server(tmp_path):
    """Starts servers for one test, killed when it ends: start_server(env={...}, cwd=...,
    args=[...], wait=True, port=None, binary=BIN); see launch_server."""
    started = []

    def start(env=None, cwd=None, args=(), wait=True, port=None, binary=BIN):
        server = launch_server(tmp_path, env, cwd=cwd, args=args, port=port, binary=binary, wait=False)
        started.append(server)
        if wait and not wait_for_port(server.port, server.proc):
            pytest.fail(f"server did not listen:\n{server.stderr()}")
        return server

    yield start
    for s in started:
        s.kill()


def raw_request(port, data, timeout=5.0, read_until_close=True):
    """Sends raw bytes and returns everything the server answers until it closes (or timeout)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        chunks = []
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                chunks.append(chunk)
                if not read_until_close:
                    break
        except socket.timeout:
            pass
        return b"".join(chunks)


def parse_responses(data):
    """Splits raw bytes into (status, headers, body) triples, using Content-Length."""
    out = []
    while data:
        head, sep, rest = data.partition(b"\r\n\r\n")
        if not sep:
            break
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split(" ")[1])
        headers = {}
        for line in lines[1:]:
            k, _, v = line.partition(":")
            headers[k.strip().lower()] = v.strip()
        n = int(headers.get("content-length", "0"))
        out.append((status, headers, rest[:n]))
        data = rest[n:]
    return out


@pytest.fixture(scope="module")
def smtp():
    """A recording SMTP server for the tests of one module (auth_helpers.start_smtp); a module
    that needs another kind defines its own `smtp`."""
    from auth_helpers import start_smtp  # auth_helpers imports this module

    s = start_smtp()
    yield s
    s.stop()


@pytest.fixture(scope="session")
def db():
    """Administrator access to the shared test instance (a `MariaDBInstance`): the one that
    scripts/test.sh started, or, when pytest runs by hand, one started here for the session."""
    instance = MariaDBInstance.from_environment()
    if instance is not None:
        yield instance
        return
    instance = MariaDBInstance()
    try:
        instance.start()
        yield instance
    finally:
        instance.cleanup()


@pytest.fixture(scope="module")
def fresh_db(db, request):
    """A database of its own for the test module (a `Database`), with schema and translations;
    pass `fresh_db.env()` to start_server. Tests of one module share it."""
    database = db.fresh_database(request.module.__name__.rpartition(".")[2])
    yield database
    database.drop()


@pytest.fixture
def fresh_database(db):
    """Makes databases for one test: fresh_database(prefix="test", translations=True) -> `Database`.
    They are dropped when the test ends."""
    made = []

    def make(prefix="test", translations=True):
        database = db.fresh_database(prefix, translations=translations)
        made.append(database)
        return database

    yield make
    for database in made:
        database.drop()


@pytest.fixture
def private_mariadb():
    """A started MariaDB instance of the test's own (own folder, free port), for tests that stop,
    kill or restart the database under a running server: .stop(), .kill(), .start(), .env(),
    .fresh_database(...). Removed when the test ends."""
    instance = MariaDBInstance()
    try:
        instance.start()
        yield instance
    finally:
        instance.cleanup()
