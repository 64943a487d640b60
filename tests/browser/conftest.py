"""Fixtures of the browser tests. They reuse those of the end-to-end tests (the server binary on
a free port in a working directory of its own, the shared MariaDB instance), so a browser test
runs against exactly what those tests run against, and add the two peers a whole journey needs:
the development mail catcher and the OpenAI stand-in."""

import importlib.util
import os
import pathlib
import signal
import subprocess
import sys
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
E2E = ROOT / "tests" / "e2e"
sys.path.insert(0, str(E2E))

# The end-to-end conftest is a module named "conftest" too, so it is loaded under another name;
# its fixtures become ours by being names of this module.
_spec = importlib.util.spec_from_file_location("e2e_conftest", E2E / "conftest.py")
_e2e = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_e2e)

db = _e2e.db
start_server = _e2e.start_server
free_port = _e2e.free_port

from openai_standin import OpenAIStandIn  # noqa: E402  (needs the path above)


class MailCatcher:
    """scripts/mailcatcher.py on a free port, keeping every mail as a file in `folder`."""

    def __init__(self, folder, log):
        self.folder = folder
        self.port = free_port()
        pid_file = folder.parent / "mailcatcher.pid"
        self._log = open(log, "wb")
        self.proc = subprocess.Popen(
            [sys.executable, str(ROOT / "scripts" / "mailcatcher.py"), "--port", str(self.port),
             "--dir", str(folder), "--pid-file", str(pid_file)],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT)
        # The catcher writes its pid file once it listens.
        deadline = time.monotonic() + 15
        while not pid_file.exists() or not pid_file.read_text().strip():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError(f"the mail catcher did not start: {log.read_text(errors='replace')}")
            time.sleep(0.02)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._log.close()


@pytest.fixture
def mail_catcher(tmp_path):
    folder = tmp_path / "mail"
    folder.mkdir()
    catcher = MailCatcher(folder, tmp_path / "mailcatcher.log")
    yield catcher
    catcher.stop()


class ScriptedStandIn(OpenAIStandIn):
    """The OpenAI stand-in answering its requests in turn with the replies of `script(...)`; the
    last one answers every request after it."""

    def script(self, *replies):
        with self._lock:
            self._queue = list(replies)

    # The stand-in takes the reply for each request from this attribute, under its lock.
    @property
    def _reply(self):
        return self._queue.pop(0) if len(self._queue) > 1 else self._queue[0]

    @_reply.setter
    def _reply(self, reply):
        self._queue = [reply]


@pytest.fixture
def openai(request):
    standin = ScriptedStandIn(api_key="sk-browser-test").start()
    yield standin
    standin.stop()


@pytest.fixture
def sample_database(db):
    """A database of the test's own with the schema, the translations and the sample products."""
    database = db.fresh_database("browser")
    database.load(ROOT / "db" / "sample-products.sql")
    yield database
    database.drop()


def chromium_path():
    """Debian's chromium, or the one BREVANDO_CHROMIUM names."""
    import shutil

    return os.environ.get("BREVANDO_CHROMIUM") or shutil.which("chromium")
