"""Stopping under load: SIGTERM while a hundred machine translations wait on the OpenAI API.
The requests in progress finish with their full answers, the listening socket closes at once,
and the process exits 0; when one request is still held at the shutdown deadline (10 s, README
"Limits") the process gives up on it and exits 1."""

import concurrent.futures
import re
import signal
import socket
import threading
import time

import pytest
import requests

from conftest import wait_until
from openai_standin import OpenAIStandIn, completed
from test_product_descriptions import (JWT_SECRET, TRANSLATE, new_product, put_source, sign_in, tagged, tkey,
                                       translated)

API_KEY = "sk-graceful-stop"
IN_FLIGHT = 100
DEADLINE = 10.0
PREFIX = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "


class GatedOpenAI(OpenAIStandIn):
    """The OpenAI stand-in holding every request until `release`; with `hold_first`, the first
    request to arrive is held until `stop` instead."""

    def __init__(self, hold_first=False):
        super().__init__(API_KEY)
        self.hold_first = hold_first
        self.arrived = 0
        self._gate = threading.Event()
        self._first_gate = threading.Event()
        self._arrivals = threading.Condition()
        # A hundred connections come at once; the standard queue of five would drop some.
        self._httpd.socket.listen(512)

    def _serve(self, h):
        with self._arrivals:
            self.arrived += 1
            first = self.arrived == 1
            self._arrivals.notify_all()
        if first and self.hold_first:
            self._first_gate.wait(120)
            h.close_connection = True
            return None
        self._gate.wait(120)
        return super()._serve(h)

    def wait_for_arrivals(self, count, timeout):
        with self._arrivals:
            assert self._arrivals.wait_for(lambda: self.arrived >= count, timeout), (
                f"{self.arrived} of {count} requests reached the API")

    def release(self):
        self._gate.set()

    def stop(self):
        self._gate.set()
        self._first_gate.set()
        super().stop()


@pytest.fixture
def gated(request):
    standin = GatedOpenAI(hold_first=request.param).start()
    yield standin
    standin.stop()


def refused(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=2).close()
        return False
    except ConnectionRefusedError:
        return True


def waiting_connections(port, count):
    """`count` kept-alive connections after a full request and `count` with half a request sent:
    connections waiting for a request, which a stop ends at once."""
    out = []
    for i in range(2 * count):
        c = socket.create_connection(("127.0.0.1", port), timeout=10)
        if i % 2:
            c.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\n")
        else:
            c.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n")
            data = b""
            while not data.endswith(b"}"):
                chunk = c.recv(4096)
                assert chunk, data
                data += chunk
        out.append(c)
    return out


def ended_by_server(sock, timeout=5):
    """True when the server closes (or resets) the connection within `timeout`."""
    sock.settimeout(timeout)
    try:
        return sock.recv(4096) == b""
    except socket.timeout:
        return False
    except OSError:
        return True


@pytest.mark.parametrize("gated", [False, True], ids=["all-finish", "one-held-past-the-deadline"],
                         indirect=True)
def test_sigterm_lets_requests_in_progress_finish_and_refuses_new_connections(fresh_db, start_server, gated):
    server = start_server(env={**fresh_db.env(), "AUTH_JWT_SECRET": JWT_SECRET, "AUTH_JWT_EXPIRATION": "3600",
                               "AUTH_REFRESH_EXPIRATION": "7200", "OPENAI_API_KEY": API_KEY,
                               "OPENAI_BASE_URL": gated.base_url,
                               # One account holds every translation in flight.
                               "OPENAI_MAX_TRANSLATIONS_PER_ACCOUNT": str(IN_FLIGHT)})
    token = sign_in(server, fresh_db)
    product = new_product()
    source = put_source(fresh_db, product)
    result = translated(source)
    gated.reply(completed([tagged(result)]))
    full_answer = {"product_id": product, "shop_id": 1, "lang_id": 1, **source, **result}

    def translate(_):
        try:
            r = requests.get(server.url(TRANSLATE), params=tkey(product), timeout=120,
                             headers={"Authorization": f"Bearer {token}", "Accept-Language": "en"})
            return r.status_code, r.json()
        except (requests.RequestException, ValueError) as e:
            return None, f"{type(e).__name__}: {e}"

    waiting = waiting_connections(server.port, 20)
    with concurrent.futures.ThreadPoolExecutor(IN_FLIGHT) as pool:
        futures = [pool.submit(translate, i) for i in range(IN_FLIGHT)]
        gated.wait_for_arrivals(IN_FLIGHT, 60)
        signalled = time.monotonic()
        server.proc.send_signal(signal.SIGTERM)

        try:
            # The listening socket closes at once, and connections waiting for a request end,
            # while the hundred requests are still in progress.
            wait_until(lambda: refused(server.port), 5, "new connections refused")
            assert all(refused(server.port) for _ in range(20))
            assert [ended_by_server(c) for c in waiting] == [True] * len(waiting)
            assert server.proc.poll() is None
            assert not any(f.done() for f in futures)
            assert "Shutting down server..." in server.stderr()
            assert time.monotonic() - signalled < DEADLINE / 2, "the checks above took too long"
        finally:
            gated.release()
        answers = [f.result(timeout=120) for f in futures]
        rc = server.proc.wait(timeout=60)
        stopped = time.monotonic() - signalled

    for c in waiting:
        c.close()
    err = server.stderr()
    full = [a for a in answers if a == (200, full_answer)]
    others = [a for a in answers if a != (200, full_answer)]
    outcome = f"exit {rc} after {stopped:.2f} s, {len(full)} full answers, others: {others[:3]}\n{err[-1500:]}"
    if not gated.hold_first:
        # Every request got its whole answer, then the process ended by itself.
        assert (len(full), rc) == (IN_FLIGHT, 0), outcome
        assert "Server exited cleanly" in err
        assert "Shutdown error:" not in err
        assert stopped < DEADLINE, outcome
    else:
        # The others finished; the held one kept the process until the deadline, then was cut off.
        assert (len(full), rc) == (IN_FLIGHT - 1, 1), outcome
        [cut] = others
        assert cut[0] is None, outcome
        assert re.search(PREFIX + r"Shutdown error:\S", err)
        assert "Server exited cleanly" not in err
        assert DEADLINE - 1 <= stopped < DEADLINE + 10, outcome
    assert API_KEY not in err + server.stdout()
