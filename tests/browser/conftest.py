"""Fixtures of the browser tests. They reuse those of the end-to-end tests (the server binary on
a free port in a working directory of its own, the shared MariaDB instance), so a browser test
runs against exactly what those tests run against, and add the two peers a whole journey needs:
the development mail catcher and the OpenAI stand-in."""

import importlib.util
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time
import warnings

import pytest

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

ROOT = pathlib.Path(__file__).resolve().parents[2]
E2E = ROOT / "tests" / "e2e"
# The built front end, which the server sends.
ENTRY_PAGE = ROOT / "assets" / "public" / "dist" / "index.html"
# Screenshots go where BREVANDO_SCREENSHOTS says, else beside the build.
SCREENSHOTS = pathlib.Path(os.environ.get("BREVANDO_SCREENSHOTS") or ROOT / "build" / "screenshots")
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
    return os.environ.get("BREVANDO_CHROMIUM") or shutil.which("chromium")


def require_browser():
    """The browser to drive, once it, node and the built front end are known to be there."""
    browser = chromium_path()
    assert browser, "chromium is not installed (scripts/install-deps.sh installs it)"
    assert shutil.which("node"), "node is not installed (scripts/install-deps.sh installs it)"
    assert b"/static/" in ENTRY_PAGE.read_bytes(), "the front end is not built: run scripts/frontend.sh"
    return browser


@pytest.fixture
def standin():
    """Starts the OpenAI stand-in expecting the key it is given: standin(api_key); each one
    started is stopped after the test."""
    started = []

    def start(api_key):
        started.append(OpenAIStandIn(api_key=api_key).start())
        return started[-1]

    yield start
    for one in started:
        one.stop()


def server_env(database, secret, openai=None, jobs=False, base_url="http://127.0.0.1", **settings):
    """The server's settings for a browser test: the test's database, its own token secret with
    a session of 15 minutes and refresh of an hour, the OpenAI stand-in when given, with `jobs`
    the job workers polling every 100 ms, and `settings` over them."""
    env = {
        **database.env(),
        "APP_BASE_URL": base_url,
        "AUTH_JWT_SECRET": secret,
        "AUTH_JWT_EXPIRATION": "900",
        "AUTH_REFRESH_EXPIRATION": "3600",
    }
    if openai is not None:
        env |= {"OPENAI_API_KEY": openai.api_key, "OPENAI_BASE_URL": openai.base_url}
    if jobs:
        env |= {"TRANSLATION_JOBS_WORKERS": "true", "TRANSLATION_JOBS_POLL_MS": "100"}
    return env | settings


# The job settings for a request that OpenAI never answers: it times out after 2 s and is asked
# again (after 50 ms) until its job is cancelled.
HELD_REQUESTS = {
    "TRANSLATION_JOBS_BACKOFF_MS": "50",
    "TRANSLATION_JOBS_REQUEST_TIMEOUT_SECONDS": "2",
    "TRANSLATION_JOBS_ATTEMPTS": "50",
}


def mail_env(mail_catcher):
    """The server's settings that send its mails to the mail catcher."""
    return {
        "EMAIL_ENABLED": "true",
        "EMAIL_SMTP_HOST": "127.0.0.1",
        "EMAIL_SMTP_PORT": str(mail_catcher.port),
        "EMAIL_SMTP_USER": "browser",
        "EMAIL_SMTP_PASSWORD": "test",
    }


def add_account(database, email, password, **columns):
    """An active account with a confirmed address and `password`, its other columns as given;
    its id."""
    values = {"email": email, "first_name": "Ola", "last_name": "Konto", "is_active": 1, "email_verified": 1,
              "password": crypt.crypt(password, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 4)), **columns}
    database.execute(f"INSERT INTO orvane_customers ({', '.join(values)}) "
                     f"VALUES ({', '.join(['%s'] * len(values))})", tuple(values.values()))
    return database.scalar("SELECT id FROM orvane_customers WHERE email = %s", (email,))


def fresh_screenshots(pattern):
    """The screenshot folder, without the pictures of an earlier run that match `pattern`."""
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    for old in SCREENSHOTS.glob(pattern):
        old.unlink()
    return SCREENSHOTS


def run_browser_script(script, server, tmp_path, seconds, what="run", screenshots=SCREENSHOTS, **env):
    """Runs the browser script `script` against `server`, bounded by `seconds` (its own bound,
    and 30 s more for a browser that hangs), with the variables every script reads and `env`;
    BREVANDO_API_ANSWERS=<folder> records the API's answers (see answers.mjs). Fails with what
    the script and the server wrote unless it ran through; else its output."""
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(tmp_path),
        "BREVANDO_URL": server.base,
        "SCREENSHOT_DIR": str(screenshots),
        "CHROMIUM": chromium_path(),
        "JOURNEY_SECONDS": str(seconds),
        **env,
    }
    if os.environ.get("BREVANDO_API_ANSWERS"):
        env["API_ANSWERS"] = os.environ["BREVANDO_API_ANSWERS"]
    started = time.monotonic()
    try:
        run = subprocess.run(["node", str(script)], env=env, cwd=tmp_path, capture_output=True, text=True,
                             timeout=seconds + 30)
    except subprocess.TimeoutExpired as err:
        raise AssertionError(f"the browser {what} hung:\n{err.stdout}\n{err.stderr}") from err
    print(run.stdout, f"({time.monotonic() - started:.1f} s)")
    assert run.returncode == 0, (
        f"the browser {what} failed:\n{run.stdout}\n{run.stderr}\n--- server log ---\n{server.stderr()[-4000:]}")
    return run.stdout
