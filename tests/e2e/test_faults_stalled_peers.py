"""Peers that stall: the SMTP server, Google's token endpoint and the OpenAI API take the
connection and never say a word, or never even take it. Every request that needs such a peer
ends within that peer's time limit (README, "Limits") with its usual answer for a failed peer,
while requests that need no peer are served as quickly as ever; many stalled requests at once
hold only themselves. Sign-up and the reset request only queue their mail, so they answer
without waiting for the mail server at all, and their mails stay queued."""

import concurrent.futures
import dataclasses
import socket
import statistics
import threading
import time

import pytest
import requests

import auth_helpers
from smtp_server import SilentServer
from test_faults_database_under_load import make_account
from test_google_signin import CLIENT_ID, CLIENT_SECRET, REDIRECT_URI, begin, callback
from test_product_descriptions import TRANSLATE, new_product, put_source, sign_in, tkey

API_KEY = "sk-stalled-peers"
# Added to every limit: start-up of the exchange, scheduling on a loaded machine.
MARGIN = 15.0
# Requests that need no peer answer within this even while many others wait on stalled peers;
# far below the shortest peer limit (10 s), so they never wait for one.
QUICK = 2.0
# Sign-up and the reset request (with their bcrypt work, many at once) answer within this: still
# below the shortest SMTP limit (10 s), so they did not wait for the mail server.
QUEUED = 5.0
REGISTERS = 6
RESETS = 3
CALLBACKS = 6
TRANSLATIONS = 20


class DeafListener:
    """A listening socket whose queue of one connection is full and is never accepted from:
    the kernel drops every further connection request, so connecting hangs."""

    def __init__(self):
        self._listener = socket.socket()
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(0)
        self.host = "127.0.0.1"
        self.port = self._listener.getsockname()[1]
        self._filler = socket.create_connection((self.host, self.port), timeout=5)

    def start(self):
        """Checks that a connection attempt really hangs here."""
        with socket.socket() as probe:
            probe.settimeout(0.5)
            try:
                probe.connect((self.host, self.port))
            except socket.timeout:
                return self
        raise RuntimeError("the full queue took another connection")

    def stop(self):
        self._filler.close()
        self._listener.close()


@dataclasses.dataclass
class Stall:
    name: str
    listener: type
    google: float    # the limit that ends a token exchange with such a peer
    openai: float    # ... a machine translation


STALLS = [
    # Connected, the request sent (or the greeting awaited), no answer ever.
    Stall("silent", SilentServer, google=30, openai=120),
    # No connection ever.
    Stall("unreachable", DeafListener, google=10, openai=10),
]


@pytest.fixture(params=STALLS, ids=[s.name for s in STALLS])
def stalled(request):
    stall = request.param
    peers = {name: stall.listener().start() for name in ("smtp", "google", "openai")}
    yield stall, peers
    for peer in peers.values():
        peer.stop()


def server_env(database, peers):
    smtp, google, openai = peers["smtp"], peers["google"], peers["openai"]
    google_base = f"http://{google.host}:{google.port}"
    return {
        **auth_helpers.auth_env(database),
        "EMAIL_SMTP_HOST": smtp.host, "EMAIL_SMTP_PORT": str(smtp.port),
        "OAUTH_GOOGLE_CLIENT_ID": CLIENT_ID, "OAUTH_GOOGLE_CLIENT_SECRET": CLIENT_SECRET,
        "OAUTH_GOOGLE_REDIRECT_URL": REDIRECT_URI,
        "OAUTH_GOOGLE_TOKEN_URL": google_base + "/token",
        "OAUTH_GOOGLE_USERINFO_URL": google_base + "/oauth2/v2/userinfo",
        "OPENAI_API_KEY": API_KEY, "OPENAI_BASE_URL": f"http://{openai.host}:{openai.port}/v1",
        # One account holds every stalled translation.
        "OPENAI_MAX_TRANSLATIONS_PER_ACCOUNT": str(TRANSLATIONS),
    }


@dataclasses.dataclass
class Outcome:
    kind: str
    limit: float
    seconds: float
    response: object = None
    failure: str = None

    def answer(self):
        """(status, JSON body) of the response; None without one."""
        if self.response is None:
            return None
        try:
            return self.response.status_code, self.response.json()
        except ValueError:
            return self.response.status_code, self.response.text

    def describe(self):
        return f"{self.kind} after {self.seconds:.2f} s (limit {self.limit} s): {self.answer() or self.failure}"


def timed(kind, limit, send):
    started = time.monotonic()
    try:
        r = send(limit + MARGIN + 30)
        return Outcome(kind, limit, time.monotonic() - started, response=r)
    except requests.RequestException as e:
        return Outcome(kind, limit, time.monotonic() - started, failure=f"{type(e).__name__}: {e}")


class Prober:
    """Sends requests that need no peer, one after another, until stopped."""

    PATHS = ["/health", "/api/v1/translations?lang_id=1&scope=Backend&components=be"]

    def __init__(self, server):
        self.server = server
        self.samples = []   # (path, status, seconds)
        self.errors = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        with requests.Session() as session:
            i = 0
            while not self._stop.is_set():
                path = self.PATHS[i % len(self.PATHS)]
                i += 1
                started = time.monotonic()
                try:
                    r = session.get(self.server.url(path), timeout=60)
                    self.samples.append((path, r.status_code, time.monotonic() - started))
                except requests.RequestException as e:
                    self.errors.append(f"{path}: {type(e).__name__}: {e}")
                time.sleep(0.02)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(timeout=90)


def test_requests_that_need_a_stalled_peer_end_within_its_limit_and_hold_only_themselves(
        fresh_db, start_server, stalled):
    stall, peers = stalled
    server = start_server(env=server_env(fresh_db, peers))
    token = sign_in(server, fresh_db)
    products = [new_product() for _ in range(TRANSLATIONS)]
    for product in products:
        put_source(fresh_db, product)
    verified = [make_account(fresh_db) for _ in range(RESETS)]
    began = fresh_db.scalar("SELECT UTC_TIMESTAMP(3)")

    def register(timeout):
        body = auth_helpers.register_body(auth_helpers.unique_email("stalled"))
        return auth_helpers.post(server, "register", body, lang="en", timeout=timeout)

    def reset(address):
        return lambda timeout: auth_helpers.post(server, "forgot-password", {"email": address}, lang="en",
                                                 timeout=timeout)

    def google(timeout):
        _, state = begin(server)
        return callback(server, {"state": state, "code": "4/0Astalled-code"}, state, timeout=timeout)

    def translate(product):
        return lambda timeout: requests.get(server.url(TRANSLATE), params=tkey(product), timeout=timeout,
                                            headers={"Authorization": f"Bearer {token}", "Accept-Language": "en"})

    jobs = ([("register", 0, register)] * REGISTERS +
            [("forgot-password", 0, reset(a)) for a in verified] +
            [("google callback", stall.google, google)] * CALLBACKS +
            [("translate", stall.openai, translate(p)) for p in products])
    with Prober(server) as prober, concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
        outcomes = list(pool.map(lambda job: timed(*job), jobs))

    # Sign-up and the reset request do not depend on the mail going out: they answer as usual,
    # at once, and leave their mails queued.
    expected = {
        "register": (201, {"message": auth_helpers.text(fresh_db, "en", "auth.auth_registration_successful")}),
        "forgot-password": (200, {"message": auth_helpers.text(fresh_db, "en", "auth.auth_if_account_exists")}),
        "google callback": (500, {"error": auth_helpers.error_text(fresh_db, "en", "err_internal_server_error")}),
        "translate": (503, {"error": auth_helpers.error_text(fresh_db, "en", "err_openai_response_fail")}),
    }
    summary = {}
    for o in outcomes:
        summary.setdefault(o.kind, []).append(o.seconds)
    print(f"\n{stall.name} peers: " + "; ".join(
        f"{kind} x{len(times)} {min(times):.1f}-{max(times):.1f} s" for kind, times in summary.items()))
    times = [t for _, _, t in prober.samples]
    print(f"meanwhile {len(times)} requests without a peer: median {statistics.median(times) * 1000:.1f} ms, "
          f"max {max(times) * 1000:.1f} ms")

    # Each waited for its peer until the limit, and not much longer; the mail flows not at all.
    def in_time(o):
        if o.kind in ("register", "forgot-password"):
            return o.seconds < QUEUED
        return o.limit - 1 <= o.seconds < o.limit + MARGIN

    wrong = [o.describe() for o in outcomes if o.answer() != expected[o.kind] or not in_time(o)]
    assert wrong == []
    if stall.listener is SilentServer:
        # One connection per request: nothing is tried twice.
        assert {name: peer.connections for name, peer in peers.items() if name != "smtp"} == {
            "google": CALLBACKS, "openai": TRANSLATIONS}
        # The outbox's senders are at the mail server, a few at a time.
        assert peers["smtp"].connections >= 1
    assert fresh_db.scalar("SELECT COUNT(*) FROM orvane_mail_outbox WHERE status = 'pending' AND "
                           "created_at >= %s", (began,)) == REGISTERS + RESETS
    # The others were served throughout, quickly, the whole time the stalled ones waited.
    assert prober.errors == []
    assert len(prober.samples) >= 20
    assert [s for s in prober.samples if s[1] != 200 or s[2] >= QUICK] == []

    log = server.stderr()
    assert log.count("Google OAuth callback error: failed to exchange code: ") == CALLBACKS
    assert log.count("OpenAI responded with failure: ") == TRANSLATIONS
    assert API_KEY not in log + server.stdout()
    # The server is as before.
    assert requests.get(server.url("/health"), timeout=QUICK * 5).status_code == 200
    assert server.stop() == 0
