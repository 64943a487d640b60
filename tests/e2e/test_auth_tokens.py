"""Access and refresh tokens as clients see them: the layout and signature of access tokens,
hand-made tokens against the guard, refresh-token storage, expiry and rotation (also under
simultaneous presentation), and a server started without a signing secret."""

import hashlib
import hmac
import json
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from datetime import timedelta

import pytest

from auth_helpers import (BAD_TOKEN, HEX64, JWT_EXP, REFRESH_EXP, SECRET, TOKEN_REQUIRED,
                          b64url_decode, claims_for, cookie_values, customer, decode_pairs,
                          error_text, launch_auth_server, local_now, login, make_token, me, post,
                          refresh, refresh_hashes, register, sha256_hex, signed_in, signup, unique_email, verification_token)


@pytest.fixture(scope="module")
def server(fresh_db, smtp, tmp_path_factory):
    s = launch_auth_server(tmp_path_factory.mktemp("auth-tokens"), fresh_db, smtp)
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def account(server, smtp):
    return signup(server, smtp, first="Ola", last="Kowalska")


def assert_refused(response, text=BAD_TOKEN):
    assert (response.status_code, response.json()) == (401, {"error": text})


# --- access tokens ---

def test_access_token_layout_claims_and_signature(server, account):
    began = int(time.time())
    token, _ = signed_in(server, account)
    ended = int(time.time())
    parts = token.split(".")
    assert len(parts) == 3
    assert all("=" not in p and "+" not in p and "/" not in p for p in parts)
    assert b64url_decode(parts[0]) == b'{"alg":"HS256","typ":"JWT"}'

    claims = decode_pairs(parts[1])
    assert [k for k, _ in claims] == ["user_id", "email", "username", "customer_role", "first_name",
                                      "last_name", "exp", "iat"]
    claims = dict(claims)
    assert claims == {"user_id": account.user_id, "email": account.email, "username": account.email,
                      "customer_role": "user", "first_name": "Ola", "last_name": "Kowalska",
                      "exp": claims["exp"], "iat": claims["iat"]}
    assert began <= claims["iat"] <= ended
    assert JWT_EXP - 1 <= claims["exp"] - claims["iat"] <= JWT_EXP + 1

    expected = hmac.new(SECRET.encode(), f"{parts[0]}.{parts[1]}".encode(), hashlib.sha256).digest()
    assert b64url_decode(parts[2]) == expected


def valid_claims(account, **changes):
    user_id = changes.pop("user_id", account.user_id)
    return claims_for(user_id, account.email, **changes)


def long_claims(account, size):
    return valid_claims(account, first_name="x" * size)


# Each case: a token made from the account's claims, and whether the guard lets it through.
CRAFTED = [
    ("hs256 made here", lambda a: make_token(valid_claims(a)), True),
    ("hs384", lambda a: make_token(valid_claims(a), alg="HS384"), True),
    ("hs512", lambda a: make_token(valid_claims(a), alg="HS512"), True),
    ("without exp", lambda a: make_token(valid_claims(a, exp=None)), True),
    ("nbf in the past", lambda a: make_token(valid_claims(a, nbf=int(time.time()) - 60)), True),
    ("unknown claims ignored", lambda a: make_token(valid_claims(a, iss="x", role="admin")), True),
    ("alg none, no signature",
     lambda a: make_token(valid_claims(a), alg="none").rsplit(".", 1)[0] + ".", False),
    ("alg none, hmac signature", lambda a: make_token(valid_claims(a), alg="none"), False),
    ("alg NONE", lambda a: make_token(valid_claims(a), alg="NONE"), False),
    ("alg RS256", lambda a: make_token(valid_claims(a), alg="RS256"), False),
    ("alg hs256 in lower case", lambda a: make_token(valid_claims(a), alg="hs256"), False),
    ("no alg", lambda a: make_token(valid_claims(a), header={"typ": "JWT"}), False),
    ("wrong secret", lambda a: make_token(valid_claims(a), key=SECRET + "x"), False),
    ("empty secret", lambda a: make_token(valid_claims(a), key=""), False),
    ("signature character changed", lambda a: flip_last(make_token(valid_claims(a))), False),
    ("signature of another payload",
     lambda a: swap_signature(make_token(valid_claims(a)), make_token(valid_claims(a, user_id=0))),
     False),
    ("exp in the past", lambda a: make_token(valid_claims(a, lifetime=-2)), False),
    ("nbf in the future", lambda a: make_token(valid_claims(a, nbf=int(time.time()) + 300)), False),
    ("exp as text", lambda a: make_token(valid_claims(a, exp=str(int(time.time()) + 300))), False),
    ("user_id as text", lambda a: make_token(valid_claims(a, user_id=str(a.user_id))), False),
    ("claims not json", lambda a: make_token(b"{not json"), False),
    ("header not json", lambda a: make_token(valid_claims(a), header=b"{nope"), False),
    ("truncated", lambda a: make_token(valid_claims(a))[:-6], False),
    ("two parts", lambda a: make_token(valid_claims(a)).rsplit(".", 1)[0], False),
    ("four parts", lambda a: make_token(valid_claims(a)) + ".e30", False),
    ("padded with =", lambda a: make_token(valid_claims(a)) + "=", False),
    ("standard base64 alphabet", lambda a: std_alphabet(a), False),
    ("non-base64", lambda a: "!!!.@@@.###", False),
    ("three dots", lambda a: "...", False),
    ("oversized forgery, 3 KB",
     lambda a: make_token(long_claims(a, 2200), key="guess"), False),
    # Times written as numbers beyond int64 (JSON allows them): far future and far past hold
    # as such; a number the parser reads as NaN is no time at all.
    ("exp 1e41", lambda a: make_token(raw_exp(a, "1e41")), True),
    ("exp 1e400", lambda a: make_token(raw_exp(a, "1e400")), True),
    ("exp -1e41", lambda a: make_token(raw_exp(a, "-1e41")), False),
    ("exp 0e400", lambda a: make_token(raw_exp(a, "0e400")), False),
]


def raw_exp(account, number):
    """The account's claims as JSON text with `exp` written as the literal `number`."""
    claims = valid_claims(account, exp=None)
    claims.pop("exp", None)
    text = json.dumps(claims)
    return (text[:-1] + ', "exp": ' + number + "}").encode()


def flip_last(token):
    head, _, sig = token.rpartition(".")
    return f"{head}.{sig[:-2]}{'A' if sig[-2] != 'A' else 'B'}{sig[-1]}"


def swap_signature(token, other):
    return token.rpartition(".")[0] + "." + other.rpartition(".")[2]


def std_alphabet(account):
    """A token whose signature is written with + and / where base64url has - and _."""
    for n in range(200):
        token = make_token(valid_claims(account, first_name="y" * n))
        sig = token.rpartition(".")[2]
        if "-" in sig or "_" in sig:
            return token.rpartition(".")[0] + "." + sig.replace("-", "+").replace("_", "/")
    raise AssertionError("no signature with - or _")


@pytest.mark.parametrize("case, make, accepted", CRAFTED, ids=[c[0] for c in CRAFTED])
def test_guard_accepts_only_hmac_tokens_signed_with_the_secret(server, account, case, make, accepted):
    token = make(account)
    for kwargs in ({"token": token}, {"cookie": token}):
        r = me(server, **kwargs)
        if accepted:
            assert r.status_code == 200, (kwargs, r.text)
            assert r.json()["user"]["user_id"] == account.user_id
        else:
            assert_refused(r)


def test_token_past_its_exp_is_refused_and_valid_until_then(server, account):
    now = int(time.time())
    token = make_token(valid_claims(account, exp=now + 2, iat=now))
    assert me(server, token=token).status_code == 200
    time.sleep(max(0.0, now + 2.05 - time.time()))
    assert_refused(me(server, token=token))


def test_token_of_an_account_that_does_not_exist(server, account):
    assert_refused(me(server, token=make_token(valid_claims(account, user_id=987654321))),
                   "user not found")


def test_token_larger_than_the_header_buffer_is_refused_by_the_framework(server, account):
    token = make_token(long_claims(account, 10 * 1024))
    r = me(server, token=token)
    assert (r.status_code, r.json()) == (431, {"error": "Request Header Fields Too Large"})
    assert me(server, token=signed_in(server, account)[0]).status_code == 200


# --- refresh tokens ---

def test_refresh_token_is_stored_only_as_its_digest(server, fresh_db, account):
    began = local_now()
    _, raw = signed_in(server, account)
    assert HEX64.fullmatch(raw)
    [row] = fresh_db.query("SELECT * FROM orvane_refresh_tokens WHERE token_hash = %s",
                           (sha256_hex(raw),))
    assert row["token_hash"] != raw and HEX64.fullmatch(row["token_hash"])
    assert row["customer_id"] == account.user_id
    assert fresh_db.scalar("SELECT COUNT(*) FROM orvane_refresh_tokens WHERE token_hash = %s",
                           (raw,)) == 0
    lifetime = (row["expires_at"] - began).total_seconds()
    assert REFRESH_EXP - 2 <= lifetime <= REFRESH_EXP + 5


@pytest.mark.parametrize("change, status, error, row_stays", [
    ("UPDATE orvane_refresh_tokens SET expires_at = %(past)s WHERE token_hash = %(hash)s",
     401, "err_token_expired", False),
    ("UPDATE orvane_customers SET is_active = 0 WHERE id = %(user)s", 400, "err_user_inactive", True),
    ("UPDATE orvane_customers SET email_verified = 0 WHERE id = %(user)s",
     400, "err_email_not_verified", True),
    ("UPDATE orvane_customers SET deleted_at = %(past)s WHERE id = %(user)s",
     400, "err_user_not_found", True),
])
def test_refresh_refusals(server, smtp, fresh_db, change, status, error, row_stays):
    account = signup(server, smtp)
    digest = sha256_hex(account.refresh_token)
    fresh_db.execute(change, {"past": local_now() - timedelta(seconds=5), "hash": digest,
                              "user": account.user_id})
    r = refresh(server, cookie=account.refresh_token)
    assert (r.status_code, r.json()) == (status, {"error": error_text(fresh_db, "en", error)})
    assert refresh_hashes(fresh_db, account.user_id) == ([digest] if row_stays else [])
    if not row_stays:
        r = refresh(server, cookie=account.refresh_token)
        assert (r.status_code, r.json()) == (401, {"error": error_text(fresh_db, "en",
                                                                       "err_invalid_token")})


@pytest.mark.parametrize("presented", ["", "0" * 64, "A" * 64, "x" * 10 * 1024, "' OR 1=1 --"])
def test_refresh_with_a_token_that_was_never_issued(server, fresh_db, presented):
    r = refresh(server, body={"refresh_token": presented})
    expected = "err_refresh_token_required" if presented == "" else "err_invalid_token"
    status = 400 if presented == "" else 401
    assert (r.status_code, r.json()) == (status, {"error": error_text(fresh_db, "en", expected)})


def test_refresh_token_in_upper_case_is_another_token(server, fresh_db, account):
    _, raw = signed_in(server, account)
    r = refresh(server, cookie=raw.upper())
    assert (r.status_code, r.json()) == (401, {"error": error_text(fresh_db, "en",
                                                                   "err_invalid_token")})
    assert refresh(server, cookie=raw).status_code == 200


@pytest.mark.parametrize("via", ["cookie", "body"])
def test_simultaneous_presentations_of_one_token_rotate_it_once(server, smtp, fresh_db, via):
    account = signup(server, smtp)
    assert refresh_hashes(fresh_db, account.user_id) == [sha256_hex(account.refresh_token)]
    n = 20
    barrier = threading.Barrier(n)

    def present(_):
        barrier.wait()
        if via == "cookie":
            return refresh(server, cookie=account.refresh_token)
        return refresh(server, body={"refresh_token": account.refresh_token})

    with ThreadPoolExecutor(n) as pool:
        answers = list(pool.map(present, range(n)))

    winners = [r for r in answers if r.status_code == 200]
    losers = [r for r in answers if r.status_code != 200]
    assert len(winners) == 1, [r.status_code for r in answers]
    invalid = {"error": error_text(fresh_db, "en", "err_invalid_token")}
    assert all((r.status_code, r.json()) == (401, invalid) for r in losers)
    new = cookie_values(winners[0])["refresh_token"]
    assert refresh_hashes(fresh_db, account.user_id) == [sha256_hex(new)]
    assert refresh(server, cookie=new).status_code == 200


# --- no signing secret ---

@pytest.mark.parametrize("secret", [None, ""], ids=["unset", "empty"])
def test_without_a_secret_no_token_is_issued_or_accepted(fresh_db, smtp, tmp_path_factory, secret):
    s = launch_auth_server(tmp_path_factory.mktemp("no-secret"), fresh_db, smtp, AUTH_JWT_SECRET=secret)
    try:
        assert any("ERROR" in line and "access tokens are disabled" in line
                   for line in s.stderr().splitlines()), s.stderr()
        internal = {"error": error_text(fresh_db, "en", "err_internal_server_error")}

        address = unique_email("nosecret")
        assert register(s, address).status_code == 201
        r = post(s, "complete-registration", {"token": verification_token(smtp, address)})
        assert (r.status_code, r.json()) == (500, internal)
        # The confirmation is saved before the sign-in fails, so the account is verified.
        assert customer(fresh_db, address)[0]["email_verified"] == 1
        r = login(s, address)
        assert (r.status_code, r.json()) == (500, internal)
        assert "Set-Cookie" not in r.headers

        [row] = customer(fresh_db, address)
        claims = claims_for(row["id"], address)
        for token in (make_token(claims, key=""), make_token(claims, key=SECRET)):
            assert_refused(me(s, token=token))
        assert_refused(me(s), TOKEN_REQUIRED)
    finally:
        assert s.stop() == 0
