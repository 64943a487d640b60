"""Accounts under racing clients. A change made while other flows run on the same account (a
password reset, an administrator switching the account off or renaming it) survives those
flows, and each mailed or refresh token is spent exactly once however many clients present it
at the same moment."""

import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest
import requests

from auth_helpers import (wait_for_mails, ADMIN, AUTH, customer, launch_auth_server, login, mails_to,
                          post, register, reset_token, signup, unique_email, verification_token)

NEW_PASSWORD = "Changed9876y"
RACERS = 20


@pytest.fixture(scope="module")
def server(fresh_db, smtp, tmp_path_factory):
    # The sign-in loops below fail on purpose once the password has changed; throttling would
    # turn those refusals into 429s and is tested on its own.
    s = launch_auth_server(tmp_path_factory.mktemp("account-races"), fresh_db, smtp,
                           AUTH_THROTTLE_ACCOUNT_FAILURES="0", AUTH_THROTTLE_ADDRESS_FAILURES="0")
    yield s
    assert s.stop() == 0


class Loop:
    """`action` run over and over by a few threads until stopped; counts the runs."""

    def __init__(self, action, threads=4):
        self._action = action
        self._stop = threading.Event()
        self._runs = 0
        self._lock = threading.Lock()
        self._pool = ThreadPoolExecutor(threads)
        self._futures = [self._pool.submit(self._run) for _ in range(threads)]

    def _run(self):
        while not self._stop.is_set():
            self._action()
            with self._lock:
                self._runs += 1

    def runs(self):
        with self._lock:
            return self._runs

    def wait_runs(self, count, timeout=60):
        deadline = time.monotonic() + timeout
        while self.runs() < count:
            assert time.monotonic() < deadline, "the loop does not get going"
            time.sleep(0.01)

    def stop(self):
        self._stop.set()
        for f in self._futures:
            f.result(timeout=60)
        self._pool.shutdown()


# --- a change made during other flows survives them ---

def sign_in_loop(server, database, account):
    return lambda: login(server, account.email, account.password)


def forgot_password_loop(server, database, account):
    def ask():
        # Each request may mail a link again (and so write the account), as an hour later.
        database.execute("UPDATE orvane_customers SET last_password_reset_request = NULL WHERE id = %s",
                         (account.user_id,))
        post(server, "forgot-password", {"email": account.email})
    return ask


def change_by_reset(server, smtp, fresh_db, account):
    r = post(server, "forgot-password", {"email": account.email})
    assert r.status_code == 200, r.text
    wait_for_mails(smtp, account.email, 2)
    token = reset_token(smtp, account.email)
    r = post(server, "reset-password", {"token": token, "password": NEW_PASSWORD})
    assert r.status_code == 200, r.text
    return token


def check_reset_survived(server, fresh_db, account, token):
    assert login(server, account.email, account.password).status_code == 401
    assert login(server, account.email, NEW_PASSWORD).status_code == 200
    row = customer(fresh_db, account.email)[0]
    assert (row["password_reset_token"], row["password_reset_expires"]) == ("", None)
    # The spent token does not come back to life.
    r = post(server, "reset-password", {"token": token, "password": "Another5555z"})
    assert r.status_code == 400, r.text


def change_by_deactivation(server, smtp, fresh_db, account):
    fresh_db.execute("UPDATE orvane_customers SET is_active = 0, first_name = 'Renamed' WHERE id = %s",
                     (account.user_id,))


def check_deactivation_survived(server, fresh_db, account, _):
    row = customer(fresh_db, account.email)[0]
    assert (row["is_active"], row["first_name"]) == (0, "Renamed")
    r = login(server, account.email, account.password)
    assert r.status_code == 400, r.text


CHANGES = {"reset": (change_by_reset, check_reset_survived),
           "deactivation": (change_by_deactivation, check_deactivation_survived)}


@pytest.mark.parametrize("change", CHANGES)
def test_a_change_made_while_sign_ins_run_survives_them(server, smtp, fresh_db, change):
    account = signup(server, smtp, email=unique_email(f"race-{change}"))
    make, check = CHANGES[change]
    loop = Loop(sign_in_loop(server, fresh_db, account))
    try:
        loop.wait_runs(4)
        result = make(server, smtp, fresh_db, account)
        # Flows that read the account before the change are still running; let them finish.
        runs = loop.runs()
        loop.wait_runs(runs + 8)
    finally:
        loop.stop()
    check(server, fresh_db, account, result)


@pytest.mark.parametrize("writer", ["sign-in", "forgot-password"])
def test_names_an_administrator_sets_while_other_flows_run_stay_set(server, smtp, fresh_db, writer):
    loops = {"sign-in": sign_in_loop, "forgot-password": forgot_password_loop}
    account = signup(server, smtp, email=unique_email(f"rename-{writer}"))
    loop = Loop(loops[writer](server, fresh_db, account))
    reverted = []
    try:
        loop.wait_runs(4)
        for i in range(30):
            name = f"Renamed {i}"
            fresh_db.execute("UPDATE orvane_customers SET first_name = %s WHERE id = %s", (name, account.user_id))
            time.sleep(0.05)
            if customer(fresh_db, account.email)[0]["first_name"] != name:
                reverted.append(name)
    finally:
        loop.stop()
    assert reverted == []


# --- each token is spent once ---

def presented_at_once(server, count, present):
    """`present(session)` by `count` clients at the same moment, each on a connection it opened
    beforehand, so that the requests reach the server together."""
    barrier = threading.Barrier(count)

    def one(_):
        with requests.Session() as session:
            session.get(server.url("/health"), timeout=30)
            barrier.wait(timeout=30)
            return present(session)
    with ThreadPoolExecutor(count) as pool:
        return list(pool.map(one, range(count)))


def on(session, server, endpoint, body=None, **kwargs):
    return session.post(server.url(f"{AUTH}/{endpoint}"), json=body, timeout=30, **kwargs)


def test_a_reset_token_presented_by_many_clients_at_once_sets_one_password(server, smtp, fresh_db):
    account = signup(server, smtp, email=unique_email("reset-once"))
    r = post(server, "forgot-password", {"email": account.email})
    assert r.status_code == 200
    wait_for_mails(smtp, account.email, 2)
    token = reset_token(smtp, account.email)
    passwords = [f"Racer{i:02d}pass1" for i in range(RACERS)]
    lock = threading.Lock()
    tried = iter(passwords)

    def present(session):
        with lock:
            password = next(tried)
        return password, on(session, server, "reset-password", {"token": token, "password": password})
    results = presented_at_once(server, RACERS, present)
    won = [password for password, r in results if r.status_code == 200]
    assert len(won) == 1, [r.status_code for _, r in results]
    assert {r.status_code for _, r in results if r.status_code != 200} == {400}
    # The one told "success" holds the account.
    assert login(server, account.email, won[0]).status_code == 200


def test_a_verification_token_presented_by_many_clients_at_once_signs_in_once(server, smtp, fresh_db):
    # A few rounds: how many presentations would get through a faulty check depends on timing.
    for _ in range(3):
        email = unique_email("verify-once")
        assert register(server, email).status_code == 201
        wait_for_mails(smtp, email, 1)
        token = verification_token(smtp, email)
        results = presented_at_once(server, RACERS,
                                    lambda session: on(session, server, "complete-registration", {"token": token}))
        statuses = [r.status_code for r in results]
        assert statuses.count(201) == 1, statuses
        assert set(statuses) - {201} == {400}
        # One administrator notice, however many presented the token; a second one would have
        # had time to arrive.
        def notices():
            return [m for m in mails_to(smtp, ADMIN) if email in m.body]
        deadline = time.monotonic() + 30
        while not notices():
            assert time.monotonic() < deadline, "no administrator notice arrived"
            time.sleep(0.05)
        time.sleep(1.0)
        assert len(notices()) == 1


def test_a_refresh_token_presented_by_many_clients_at_once_is_exchanged_once(server, smtp, fresh_db):
    account = signup(server, smtp, email=unique_email("refresh-once"))
    results = presented_at_once(
        server, RACERS,
        lambda session: on(session, server, "refresh", headers={"Cookie": f"refresh_token={account.refresh_token}"}))
    statuses = [r.status_code for r in results]
    assert statuses.count(200) == 1, statuses
    assert set(statuses) - {200} == {401}
