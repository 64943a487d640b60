"""A bounded soak: mixed traffic from several client threads against one server, for
BREVANDO_SOAK_SECONDS seconds (default 60), with the request log on (standard output goes to a
file, as always in these tests).

The mix: password sign-ins of a few accounts, guarded product-description reads, saves of a
product text, machine translations through the OpenAI stand-in, translation reloads and /health.
Every second the server's resident memory (VmRSS of /proc/<pid>/status) and open descriptors
(/proc/<pid>/fd) are sampled. Afterwards: every answer was one its flow expects; resident memory
grew by less than 5 % from the end of the warm-up to the end (the median of the samples of the
tenth of the run after the warm-up against the median of the last tenth); the descriptors
stayed at the warm-up level during the load and went back to it once the clients left; and no
sanitizer report is in standard error.

The warm-up is the first half. Under AddressSanitizer the allocator keeps freed chunks in a
quarantine and never hands memory back, so resident memory mirrors the quarantine rather than
the server: with the default quarantine it climbs to its bound (256 MB), and even with an 8 MB
one (and 64 KB per thread) it still rose 3 to 5 % a minute here while the release build stayed
flat. The server therefore runs with the quarantine switched off (both options appended to the
inherited ones); heap overflows, double frees and leaks are still reported, use after free only
until the chunk is handed out again.

The samples (time, RSS, descriptors, requests done) go to soak.csv in the test's folder and,
with the summary, to the file BREVANDO_SOAK_REPORT names when it is set.
"""

import collections
import csv
import io
import os
import random
import statistics
import threading
import time

import pytest
import requests

from auth_helpers import AUTH, launch_auth_server, signup
from openai_standin import OpenAIStandIn, completed
from test_product_descriptions import (GET, SAVE, TRANSLATE, UPDATABLE, full_row, key, put_row, tagged,
                                       tkey)

SOAK_SECONDS = float(os.environ.get("BREVANDO_SOAK_SECONDS", "60"))
CLIENTS = 6
ACCOUNTS = 3
PRODUCT_BASE = 880000
API_KEY = "sk-soak-" + os.urandom(8).hex()
MAX_RSS_GROWTH = 0.05
WARM_UP = 0.5  # of the duration
WINDOW = 0.1   # of the duration: the samples of each median
NO_QUARANTINE = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"
FD_SLACK = 4
REQUEST_TIMEOUT = 60
# Relative weights of the kinds of request in the mix.
MIX = {"health": 4, "read": 4, "save": 2, "translate": 1, "reload": 1, "login": 1}
TRANSLATED = {f: f"[pl] soak {f}" for f in UPDATABLE}
SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer")


def asan_options():
    """The inherited sanitizer options with the allocator quarantine switched off."""
    inherited = os.environ.get("ASAN_OPTIONS", "")
    return ":".join(p for p in (inherited, NO_QUARANTINE) if p)


class Process:
    """Reads a running process's resident memory and descriptor count."""

    def __init__(self, pid):
        self.pid = pid

    def rss_kb(self):
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise AssertionError("no VmRSS line")

    def fds(self):
        return len(os.listdir(f"/proc/{self.pid}/fd"))


class Tally:
    """Requests done per kind and the answers no flow expects, shared by the client threads."""

    def __init__(self):
        self.done = collections.Counter()
        self.unexpected = []
        self._lock = threading.Lock()  # guards done and unexpected

    def record(self, kind, problem=None):
        with self._lock:
            self.done[kind] += 1
            if problem is not None:
                self.unexpected.append((kind, problem))

    def total(self):
        with self._lock:
            return sum(self.done.values()), len(self.unexpected)


class Client:
    """One client thread's session: its account, its product row and its access token."""

    def __init__(self, server, account, product, seed):
        self.server = server
        self.account = account
        self.product = product
        self.rng = random.Random(seed)
        self.session = requests.Session()
        self.token = account.access_token
        self.saves = 0

    def request(self, method, path, **kwargs):
        return self.session.request(method, self.server.url(path), timeout=REQUEST_TIMEOUT, **kwargs)

    def guarded(self, method, path, **kwargs):
        return self.request(method, path, headers={"Authorization": f"Bearer {self.token}"}, **kwargs)

    # Each kind returns None when the answer is the expected one, else what was wrong.

    def health(self):
        # A connection of its own, so that connections also come and go.
        r = requests.get(self.server.url("/health"), timeout=REQUEST_TIMEOUT)
        ok = (r.status_code, r.json().get("status")) == (200, "ok")
        return None if ok else (r.status_code, r.text[:200])

    def read(self):
        r = self.guarded("GET", GET, params=key(self.product))
        ok = r.status_code == 200 and r.json()["product_id"] == self.product
        return None if ok else (r.status_code, r.text[:200])

    def save(self):
        self.saves += 1
        r = self.guarded("POST", SAVE, params=key(self.product),
                         json={"meta_title": f"soak {self.saves}"})
        ok = r.status_code == 200 and "message" in r.json()
        return None if ok else (r.status_code, r.text[:200])

    def translate(self):
        r = self.guarded("GET", TRANSLATE, params=tkey(self.product))
        ok = r.status_code == 200 and r.json()["name"] == TRANSLATED["name"]
        return None if ok else (r.status_code, r.text[:200])

    def reload(self):
        r = self.request("GET", "/api/v1/translations/reload")
        ok = r.status_code == 200 and r.json()["items"] == {"status": "success"}
        return None if ok else (r.status_code, r.text[:200])

    def login(self):
        r = self.request("POST", f"{AUTH}/login",
                         json={"email": self.account.email, "password": self.account.password})
        if r.status_code != 200:
            return (r.status_code, r.text[:200])
        self.token = r.json()["access_token"]
        return None

    def run(self, stop_at, tally):
        kinds, weights = list(MIX), list(MIX.values())
        try:
            while time.monotonic() < stop_at:
                kind = self.rng.choices(kinds, weights)[0]
                try:
                    problem = getattr(self, kind)()
                except Exception as e:  # a refused connection, a timeout, an answer of another shape
                    problem = repr(e)
                tally.record(kind, problem)
        finally:
            self.session.close()


def sample_until(process, tally, began, stop, samples):
    """Samples once a second until `stop` is set: (seconds, RSS kB, descriptors, requests done,
    unexpected answers)."""
    while True:
        try:
            seconds = round(time.monotonic() - began, 2)
            samples.append((seconds, process.rss_kb(), process.fds(), *tally.total()))
        except (OSError, ValueError):
            return
        if stop.wait(1.0):
            return


def window(samples, start, end):
    """The samples taken from `start` up to `end` seconds."""
    return [s for s in samples if start <= s[0] < end]


def wait_until(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


# --- fixtures ---

@pytest.fixture(scope="module")
def openai():
    s = OpenAIStandIn(API_KEY).start()
    s.reply(completed([tagged(TRANSLATED)]))
    yield s
    s.stop()


@pytest.fixture(scope="module")
def server(fresh_db, smtp, openai, tmp_path_factory):
    # Access tokens outlive the soak, so that a client between two sign-ins is never refused.
    lifetime = str(int(SOAK_SECONDS) + 3600)
    # Every client sends its reloads from 127.0.0.1, far beyond the rate one address gets.
    s = launch_auth_server(tmp_path_factory.mktemp("soak"), fresh_db, smtp, ASAN_OPTIONS=asan_options(),
                           AUTH_JWT_EXPIRATION=lifetime, OPENAI_API_KEY=API_KEY,
                           OPENAI_BASE_URL=openai.base_url, TRANSLATIONS_RELOAD_PER_MINUTE="0")
    yield s
    s.kill()


def test_mixed_traffic_keeps_memory_and_descriptors_flat(server, fresh_db, smtp, tmp_path, capsys):
    accounts = [signup(server, smtp) for _ in range(ACCOUNTS)]
    clients = []
    for n in range(CLIENTS):
        product = PRODUCT_BASE + n
        put_row(fresh_db, product, **full_row(product))
        clients.append(Client(server, accounts[n % ACCOUNTS], product, seed=n))

    process = Process(server.proc.pid)
    tally = Tally()
    samples = []
    stop = threading.Event()
    began = time.monotonic()
    sampler = threading.Thread(target=sample_until, args=(process, tally, began, stop, samples))
    sampler.start()
    threads = [threading.Thread(target=c.run, args=(began + SOAK_SECONDS, tally)) for c in clients]
    for t in threads:
        t.start()
    for t in threads:
        t.join(SOAK_SECONDS + 2 * REQUEST_TIMEOUT)
    hung = sum(t.is_alive() for t in threads)
    warm_end = SOAK_SECONDS * WARM_UP
    tail = max(SOAK_SECONDS * WINDOW, 5.0)
    warm = window(samples, warm_end, warm_end + tail)
    resting = min(s[2] for s in warm) if warm else None
    # The clients have closed their connections: the descriptors go back to the warm-up level.
    settled = resting is not None and wait_until(lambda: process.fds() <= resting + FD_SLACK, 15)
    after_load = process.fds()
    stop.set()
    sampler.join(5)

    status = server.stop()
    stderr = server.stderr()

    end = window(samples, SOAK_SECONDS - tail, SOAK_SECONDS + 1)
    summary = summarise(samples, warm, end, tally, after_load)
    (tmp_path / "soak.csv").write_text(csv_text(samples))
    if os.environ.get("BREVANDO_SOAK_REPORT"):
        with open(os.environ["BREVANDO_SOAK_REPORT"], "w") as f:
            f.write(f"{summary}\n\n{csv_text(samples)}")
    with capsys.disabled():
        print(f"\n{summary}\nsamples: {tmp_path / 'soak.csv'}")

    assert hung == 0, f"{hung} client threads still waiting for an answer"
    assert tally.unexpected == [], tally.unexpected[:20]
    assert all(tally.done[k] > 0 for k in MIX), tally.done
    assert warm and end, f"too few samples: {len(samples)}"
    warm_rss = statistics.median(s[1] for s in warm)
    end_rss = statistics.median(s[1] for s in end)
    assert end_rss < warm_rss * (1 + MAX_RSS_GROWTH), summary
    assert max(s[2] for s in end) <= max(s[2] for s in warm) + FD_SLACK, summary
    assert settled, f"descriptors after the load: {after_load}, resting level {resting}"
    assert status == 0, stderr[-3000:]
    assert [m for m in SANITIZER_REPORTS if m in stderr] == [], stderr[-6000:]


def summarise(samples, warm, end, tally, after_load):
    def median(rows, column):
        return statistics.median(r[column] for r in rows) if rows else float("nan")

    total, unexpected = tally.total()
    lines = [
        f"soak: {SOAK_SECONDS:g} s, {CLIENTS} clients, {len(samples)} samples, "
        f"{total} requests, {unexpected} unexpected answers",
        "requests: " + ", ".join(f"{k} {tally.done[k]}" for k in MIX),
    ]
    if samples:
        warm_rss, end_rss = median(warm, 1), median(end, 1)
        lines += [
            f"RSS MB: start {samples[0][1] / 1024:.1f}, after warm-up {warm_rss / 1024:.1f}, "
            f"end {end_rss / 1024:.1f} ({(end_rss / warm_rss - 1) * 100:+.2f} %), "
            f"max {max(s[1] for s in samples) / 1024:.1f}",
            f"descriptors: start {samples[0][2]}, after warm-up {median(warm, 2):g} "
            f"(max {max((s[2] for s in warm), default=0)}), end {median(end, 2):g} "
            f"(max {max((s[2] for s in end), default=0)}), after the load {after_load}",
        ]
    return "\n".join(lines)


def csv_text(samples):
    out = io.StringIO()
    writer = csv.writer(out)
    writer.writerow(["seconds", "rss_kb", "fds", "requests", "unexpected"])
    writer.writerows(samples)
    return out.getvalue()
