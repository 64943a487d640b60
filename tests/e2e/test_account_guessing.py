"""Password guessing is slowed down per account and per client address, with counters in the
database that every server process shares; refusals reveal nothing about which addresses have
accounts."""

import statistics
import time

import pytest

from auth_helpers import (PASSWORD, error_text, launch_auth_server, login, post, signup, unique_email)

WINDOW_SECONDS = 30
BLOCK_SECONDS = 2
ACCOUNT_LIMIT = 3
ADDRESS_LIMIT = 8


def throttled(database, smtp, tmp_path_factory, name):
    return launch_auth_server(tmp_path_factory.mktemp(name), database, smtp,
                              AUTH_THROTTLE_ACCOUNT_FAILURES=str(ACCOUNT_LIMIT),
                              AUTH_THROTTLE_ADDRESS_FAILURES=str(ADDRESS_LIMIT),
                              AUTH_THROTTLE_WINDOW=f"{WINDOW_SECONDS}s", AUTH_THROTTLE_BLOCK=f"{BLOCK_SECONDS}s")


@pytest.fixture(scope="module")
def servers(fresh_db, smtp, tmp_path_factory):
    """Two processes on one database, as behind a load balancer."""
    pair = [throttled(fresh_db, smtp, tmp_path_factory, f"guessing-{i}") for i in range(2)]
    yield pair
    for s in pair:
        assert s.stop() == 0


@pytest.fixture(autouse=True)
def fresh_counters(fresh_db):
    # Every test guesses from the same loopback address.
    fresh_db.execute("DELETE FROM orvane_auth_throttle")


def guess(server, email, password="Wrong1234567"):
    return login(server, email, password)


def test_guesses_beyond_the_limit_are_refused_with_429_on_every_process(servers, smtp, fresh_db):
    account = signup(servers[0], smtp)
    statuses = [guess(servers[i % 2], account.email).status_code for i in range(ACCOUNT_LIMIT)]
    assert statuses == [401] * ACCOUNT_LIMIT
    for server in servers:
        r = guess(server, account.email)
        assert r.status_code == 429, r.text
        assert r.json() == {"error": error_text(fresh_db, "en", "err_too_many_attempts")}
        assert 1 <= int(r.headers["Retry-After"]) <= BLOCK_SECONDS
    # Blocked means blocked: the right password waits too, and is not even checked.
    assert login(servers[1], account.email, PASSWORD).status_code == 429


def test_the_block_grows_with_further_failures_and_a_correct_password_works_after_it(servers, smtp):
    account = signup(servers[0], smtp)
    for _ in range(ACCOUNT_LIMIT):
        guess(servers[0], account.email)
    first = int(guess(servers[0], account.email).headers["Retry-After"])
    time.sleep(first + 0.2)
    # One more failure after the block: twice as long.
    assert guess(servers[0], account.email).status_code == 401
    second = int(guess(servers[0], account.email).headers["Retry-After"])
    assert second > first
    time.sleep(second + 0.2)
    r = login(servers[1], account.email, PASSWORD)
    assert r.status_code == 200, r.text
    # The correct password cleared the account's counter.
    assert guess(servers[0], account.email).status_code == 401


def test_one_address_guessing_many_accounts_is_blocked_too(servers, smtp):
    emails = [unique_email("spray") for _ in range(ADDRESS_LIMIT)]
    assert [guess(servers[0], e).status_code for e in emails] == [401] * ADDRESS_LIMIT
    r = guess(servers[1], unique_email("spray"))
    assert r.status_code == 429
    assert "Retry-After" in r.headers


def test_unknown_and_known_addresses_cost_the_same_and_answer_the_same(servers, smtp):
    account = signup(servers[0], smtp)
    seconds = {"known": [], "unknown": []}
    answers = set()
    for _ in range(ACCOUNT_LIMIT - 1):
        for kind, email in (("known", account.email), ("unknown", unique_email("nobody"))):
            began = time.monotonic()
            r = guess(servers[1], email)
            seconds[kind].append(time.monotonic() - began)
            answers.add((r.status_code, r.text))
    assert len(answers) == 1, answers
    known, unknown = statistics.median(seconds["known"]), statistics.median(seconds["unknown"])
    # bcrypt runs for both (tens of milliseconds); without it an unknown address answers in
    # about one.
    assert unknown > known / 3, (known, unknown)


def test_an_unverified_account_is_told_so_only_after_its_password_was_checked(servers, smtp, fresh_db):
    email = unique_email("unverified")
    assert post(servers[0], "register", {"email": email, "password": PASSWORD, "confirm_password": PASSWORD,
                                         "first_name": "A", "last_name": "B", "lang": "en"}).status_code == 201
    wrong = guess(servers[0], email)
    assert (wrong.status_code, wrong.json()) == (401, {"error": error_text(fresh_db, "en", "err_invalid_credentials")})
    right = login(servers[0], email, PASSWORD)
    assert (right.status_code, right.json()) == (400, {"error": error_text(fresh_db, "en", "err_email_not_verified")})
