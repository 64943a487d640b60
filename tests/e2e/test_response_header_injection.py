"""Header injection: a value with CR, LF or NUL never becomes part of a response head. The way in
that was found is the language stored with an account, which the Google sign-in callback puts in
its Location; stored here straight into the database (whatever sign-up accepts), the callback
answers 500, logs the field's name without its value, and sends none of the fields it built."""

import uuid

import pytest

from conftest import wait_until

# The module's fixtures: a server with the Google stand-in, the database and a mail catcher.
from test_google_signin import (  # noqa: F401 (fixtures)
    AUTH, new_address, profile, register, server, sign_in, smtp, standin)

BAD_LANGUAGES = {
    "crlf-field": "pl\r\nX-In:1",  # the column holds 10 characters
    "lf-field": "pl\nX-In: 1",
    "cr-field": "pl\rX-In: 1",
    "nul": "pl\x00X-In",
    "crlf-body": "\r\n\r\nX-In",
}


@pytest.mark.parametrize("lang", BAD_LANGUAGES.values(), ids=BAD_LANGUAGES.keys())
def test_stored_language_with_a_line_break_never_reaches_the_location(server, fresh_db, standin,
                                                                      lang):
    address = new_address("injected")
    register(server, address)
    fresh_db.execute("UPDATE orvane_customers SET email_verified = 1, lang = %s WHERE email = %s",
                     (lang, address))

    r, _ = sign_in(server, standin, profile("4" + str(uuid.uuid4().int)[:20], address))

    assert r.status_code == 500
    assert r.json() == {"error": "Internal Server Error"}
    assert "Location" not in r.headers and "X-In" not in r.headers
    assert "Set-Cookie" not in r.headers  # no session for an answer that failed
    assert b"X-In" not in r.content
    log = server.stderr()
    assert "response header refused" in log and "header=Location" in log
    assert "X-In" not in log and "X-In" not in server.stdout()
    # The request log shows the answer that went out.
    wait_until(lambda: any("| 500 |" in l and "/google/callback" in l
                           for l in server.stdout().splitlines()), 5, "the 500 in the request log")
