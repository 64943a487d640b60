"""Fixtures for the mail tests (registered by conftest.py): recording SMTP servers from
smtp_server.py, a test certificate authority, and `send_mail`, which runs the support program
tests/e2e/support/send_mail.cpp to send one mail exactly as the server's mail service does."""

import os
import subprocess
import time
from dataclasses import dataclass

import pytest

from smtp_server import SilentServer, SmtpServer, TestCA


@dataclass
class SendResult:
    returncode: int
    output: str     # standard output: the error text on failure
    stderr: str
    seconds: float  # how long the send took


@pytest.fixture(scope="session")
def test_ca(tmp_path_factory):
    """A `TestCA` whose server certificate is valid for "localhost" and 127.0.0.1."""
    return TestCA(tmp_path_factory.mktemp("smtp-ca"))


@pytest.fixture
def smtp_server():
    """Starts recording SMTP servers: smtp_server(auth=(user, password), tls=test_ca,
    ehlo=False, host="127.0.0.2", ...) -> a started `SmtpServer`; stopped after the test."""
    started = []

    def start(**options):
        server = SmtpServer(**options).start()
        started.append(server)
        return server

    yield start
    for server in started:
        server.stop()


@pytest.fixture
def silent_server():
    """A started `SilentServer`: it accepts connections and never answers."""
    server = SilentServer().start()
    yield server
    server.stop()


def mail_env(server=None, **overrides):
    """EMAIL_* variables that switch mail on and point it at `server`, plus `overrides`
    (a value of None removes the variable)."""
    env = {"EMAIL_ENABLED": "true"}
    if server is not None:
        env.update({"EMAIL_SMTP_HOST": server.host, "EMAIL_SMTP_PORT": str(server.port)})
        auth = getattr(server, "auth", None)
        if auth is not None:
            env.update({"EMAIL_SMTP_USER": auth[0], "EMAIL_SMTP_PASSWORD": auth[1]})
    env.update(overrides)
    return {k: v for k, v in env.items() if v is not None}


@pytest.fixture
def send_mail(tmp_path):
    """send_mail(env, to="user@example.com", subject="Hello", body="<p>Hi</p>", timeout=60)
    runs the support program in an empty folder (no .env) with only `env` and the pass-through
    variables, and returns a `SendResult`."""
    # Imported here: conftest loads this module while it is still being set up.
    from conftest import PASSTHROUGH, SUPPORT_DIR

    program = SUPPORT_DIR / "send_mail"
    if not program.exists():
        pytest.fail(f"{program} is missing; build the tests first")
    workdir = tmp_path / "send-mail"
    workdir.mkdir(exist_ok=True)

    def run(env, to="user@example.com", subject="Hello", body="<p>Hi</p>", timeout=60):
        full_env = {k: os.environ[k] for k in PASSTHROUGH if k in os.environ}
        full_env.update(env)
        data = body.encode() if isinstance(body, str) else body
        began = time.monotonic()
        r = subprocess.run([str(program), to, subject], input=data, env=full_env, cwd=workdir,
                           capture_output=True, timeout=timeout)
        return SendResult(r.returncode, r.stdout.decode(errors="replace").strip(),
                          r.stderr.decode(errors="replace"), time.monotonic() - began)

    return run
