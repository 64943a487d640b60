"""One dependency that hangs holds only its own share of the server. With the OpenAI API taking
every connection and never answering, and more machine translations waiting on it than the old
shared pool of 1,024 threads had room for, a sign-up and a guarded read that must open a new
database connection still answer; translations beyond the API's own bound fail at once; an
account may have only its cap of translations running (429 beyond it); and a translation whose
client goes away ends its request to the API, which sees the connection closed."""

import select
import socket
import time
import urllib.parse

import pytest
import requests

from auth_helpers import error_text, register_body, unique_email
from conftest import wait_until
from openai_standin import StalledAPI
from test_product_descriptions import GET, JWT_SECRET, TRANSLATE, key, new_product, put_source, sign_in, tkey

API_KEY = "sk-isolation-" + "5" * 16
# More than the 1,024 threads that every blocking call once shared.
IN_FLIGHT = 1100
# Requests to the API one process has in flight at most (README, "Limits").
OPENAI_BOUND = 256
# Generous: a request that waited for a thread held by a hanging translation would wait for its
# 120 s limit; one that did not answers in milliseconds.
ANSWERS_WITHIN = 15.0
# The API's request ends about a second after its client went away; far below the 120 s limit.
ABANDONED_WITHIN = 10.0


@pytest.fixture
def stalled():
    api = StalledAPI().start()
    yield api
    api.stop()


def server_env(database, api, **overrides):
    return {**database.env(), "AUTH_JWT_SECRET": JWT_SECRET, "AUTH_JWT_EXPIRATION": "3600",
            "AUTH_REFRESH_EXPIRATION": "7200", "OPENAI_API_KEY": API_KEY, "OPENAI_BASE_URL": api.base_url,
            **overrides}


def send_translation(port, token, product, lang="en"):
    """A translation request on a socket of its own, sent and left waiting for its answer."""
    target = TRANSLATE + "?" + urllib.parse.urlencode(tkey(product))
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall((f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {token}\r\n"
               f"Accept-Language: {lang}\r\nConnection: close\r\n\r\n").encode())
    s.setblocking(False)
    return s


def answered(sockets, replies):
    """Reads what has arrived on `sockets` into `replies` (socket -> bytes); the sockets whose
    whole answer arrived (the server closes after it) leave `sockets` and are returned."""
    poller = select.poll()
    by_fd = {s.fileno(): s for s in sockets}
    for fd in by_fd:
        poller.register(fd, select.POLLIN)
    for fd, _ in poller.poll(50):
        s = by_fd[fd]
        try:
            data = s.recv(65536)
        except BlockingIOError:
            continue
        except OSError:
            data = b""
        if data:
            replies[s] = replies.get(s, b"") + data
        else:
            sockets.discard(s)
    return [s for s in replies if s not in sockets]


def status_of(reply):
    return int(reply.split(b" ", 2)[1])


def timed(send):
    began = time.monotonic()
    r = send()
    return r, time.monotonic() - began


def test_sign_up_and_a_read_on_a_new_connection_answer_while_translations_hang(fresh_database,
                                                                               start_server, stalled):
    database = fresh_database("isolation")
    # No idle database connection is kept: every statement opens a new one.
    server = start_server(env=server_env(database, stalled, MaxIdleConns="0",
                                         OPENAI_MAX_TRANSLATIONS_PER_ACCOUNT=str(IN_FLIGHT)))
    token = sign_in(server, database)
    product = new_product()
    put_source(database, product)

    waiting = {send_translation(server.port, token, product) for _ in range(IN_FLIGHT)}
    sockets = set(waiting)
    replies = {}
    try:
        wait_until(lambda: stalled.connections >= OPENAI_BOUND, 120, "the API holds translations")

        signed_up, sign_up_took = timed(lambda: requests.post(
            server.url("/api/v1/public/auth/register"), json=register_body(unique_email("beside")),
            timeout=ANSWERS_WITHIN * 10))
        read, read_took = timed(lambda: requests.get(
            server.url(GET), params=key(product), timeout=ANSWERS_WITHIN * 10,
            headers={"Authorization": f"Bearer {token}"}))
        print(f"\n{IN_FLIGHT} translations on a hanging API: sign-up {sign_up_took * 1000:.0f} ms, "
              f"guarded read on new connections {read_took * 1000:.0f} ms")
        assert signed_up.status_code == 201, signed_up.text
        assert read.status_code == 200, read.text
        assert sign_up_took < ANSWERS_WITHIN and read_took < ANSWERS_WITHIN

        # Only the API's bound waits on it; those beyond it were refused at once with the usual
        # answer for a failed API.
        wait_until(lambda: len(answered(sockets, replies)) >= IN_FLIGHT - OPENAI_BOUND, 60,
                   "the translations beyond the bound are answered")
        done = answered(sockets, replies)
        assert len(done) == IN_FLIGHT - OPENAI_BOUND
        assert {status_of(replies[s]) for s in done} == {503}
        assert error_text(database, "en", "err_openai_response_fail").encode() in replies[done[0]]
        assert (stalled.connections, stalled.open) == (OPENAI_BOUND, OPENAI_BOUND)
    finally:
        for s in waiting:
            s.close()
    # Their clients gone, the requests to the API end too.
    wait_until(lambda: stalled.open == 0, ABANDONED_WITHIN + 20, "the API's connections are closed")
    assert requests.get(server.url("/health"), timeout=10).status_code == 200
    assert server.stop() == 0


def close_the_connection(client):
    client.close()


def shut_only_the_sending_side(client):
    # No browser or HTTP library half-closes while it waits; the server counts it as gone too.
    client.shutdown(socket.SHUT_WR)


@pytest.mark.parametrize("leave", [close_the_connection, shut_only_the_sending_side],
                         ids=["closed", "half-closed"])
def test_a_translation_whose_client_goes_away_ends_its_request_to_the_api(fresh_database, start_server,
                                                                         stalled, leave):
    database = fresh_database("abandoned")
    server = start_server(env=server_env(database, stalled, OPENAI_MAX_TRANSLATIONS_PER_ACCOUNT="1"))
    token = sign_in(server, database)
    product = new_product()
    put_source(database, product)

    client = send_translation(server.port, token, product)
    wait_until(lambda: stalled.open == 1, 30, "the translation reached the API")
    leave(client)
    gone = time.monotonic()
    wait_until(lambda: stalled.closed_at, ABANDONED_WITHIN, "the API sees its connection closed")
    assert stalled.closed_at[0] - gone < ABANDONED_WITHIN
    assert "OpenAI responded with failure: transfer abandoned" in server.stderr()
    assert API_KEY not in server.stderr() + server.stdout()

    # The account's one place is free again.
    again = send_translation(server.port, token, product)
    try:
        wait_until(lambda: stalled.connections == 2, 30, "the next translation reached the API")
    finally:
        again.close()
        client.close()
    assert server.stop() == 0


@pytest.mark.parametrize("lang", ["en", "pl"])
def test_an_account_has_at_most_its_cap_of_translations_running(fresh_database, start_server, stalled, lang):
    database = fresh_database("cap")
    server = start_server(env=server_env(database, stalled, OPENAI_MAX_TRANSLATIONS_PER_ACCOUNT="2"))
    first, second = sign_in(server, database), sign_in(server, database)
    product = new_product()
    put_source(database, product)

    held = [send_translation(server.port, first, product) for _ in range(2)]
    try:
        wait_until(lambda: stalled.open == 2, 30, "two translations of the first account wait on the API")
        r = requests.get(server.url(TRANSLATE), params=tkey(product), timeout=30,
                         headers={"Authorization": f"Bearer {first}", "Accept-Language": lang})
        assert (r.status_code, r.json()) == (429, {"error": error_text(database, lang, "err_too_many_translations")})
        assert stalled.connections == 2

        # The cap is the account's: another one translates.
        held.append(send_translation(server.port, second, product))
        wait_until(lambda: stalled.open == 3, 30, "the second account's translation waits on the API")

        # One of the first account's ends: it may start one again.
        held.pop(0).close()
        wait_until(lambda: stalled.open == 2, ABANDONED_WITHIN, "the ended translation left the API")
        held.append(send_translation(server.port, first, product))
        wait_until(lambda: stalled.open == 3, 30, "the first account translates again")
    finally:
        for s in held:
            s.close()
    assert server.stop() == 0
