"""Helpers shared by the account and mail tests: the server's authentication and mail settings,
a recording SMTP server per module, requests to the authentication endpoints, the mails as
received, Set-Cookie lines, hand-made access tokens and direct looks into the account tables.

The flows queue their mails in the database's outbox and answer before the mail goes out; the
readers of received mail here (`delivered`, `mails_to` and what builds on them) first wait until
no outbox that feeds the SMTP server holds a pending mail, so that they see every mail the
requests made so far have queued, and only those."""

import base64
import dataclasses
import datetime
import email.utils
import hashlib
import hmac
import html
import json
import re
import time
import uuid
import weakref
from html.parser import HTMLParser

import pymysql
import requests

from conftest import ROOT, launch_server
from smtp_server import SmtpServer, _RecordingSMTP

SECRET = "e2e-jwt-secret-7f3a9c"
JWT_EXP = 900
REFRESH_EXP = 3600
BASE_URL = "http://localhost:5173"
ADMIN = "admin@example.test"
SENDER = "mailer@example.test"
SMTP_USER = ("relay", "relay-pass")
PASSWORD = "Secret1234x"
AUTH = "/api/v1/public/auth"
ADMIN_SUBJECT = "New User Registration - Repository Assignment Required"
ENTRY_PAGE = (ROOT / "assets" / "public" / "dist" / "index.html").read_bytes()

# The guard's fixed refusals.
TOKEN_REQUIRED = "authorization token required"
BAD_HEADER = "invalid authorization header format"
BAD_TOKEN = "invalid or expired token"
NO_USER = "user not found"
INACTIVE = "user account is inactive"

COOKIES = ["access_token", "refresh_token", "is_authenticated"]
HEX64 = re.compile(r"[0-9a-f]{64}")


# --- servers ---

def auth_env(database, smtp=None, **overrides):
    """Everything a server needs for accounts and mail; an override of None drops a variable."""
    env = {
        **database.env(),
        "AUTH_JWT_SECRET": SECRET,
        "AUTH_JWT_EXPIRATION": str(JWT_EXP),
        "AUTH_REFRESH_EXPIRATION": str(REFRESH_EXP),
        "APP_BASE_URL": BASE_URL,
        "EMAIL_ENABLED": "true",
        "EMAIL_FROM": SENDER,
        "EMAIL_ADMIN": ADMIN,
    }
    if smtp is not None:
        env.update({"EMAIL_SMTP_HOST": smtp.host, "EMAIL_SMTP_PORT": str(smtp.port),
                    "EMAIL_SMTP_USER": SMTP_USER[0], "EMAIL_SMTP_PASSWORD": SMTP_USER[1]})
    env.update(overrides)
    return {k: v for k, v in env.items() if v is not None}


class _LongLineSMTP(_RecordingSMTP):
    line_length_limit = 1 << 20


def start_smtp():
    """A started recording SMTP server on loopback offering AUTH PLAIN for SMTP_USER.

    The mails are HTML without white space between elements, so their body is one line of
    several kilobytes; aiosmtpd keeps to the 1000-octet line limit of RFC 5321 and would refuse
    them with "500 Line too long". This server takes lines of any length, so that what the
    mail service sends can be inspected."""
    server = SmtpServer(auth=SMTP_USER)
    controller = server._controller
    controller.factory = lambda: _LongLineSMTP(server, server._new_session(), controller.handler,
                                               **controller.SMTP_kwargs)
    return server.start()


def launch_auth_server(tmp_dir, database, smtp, **overrides):
    if smtp is not None:
        feeds(smtp, database)
    return launch_server(tmp_dir, auth_env(database, smtp, **overrides))


# --- the outbox ---

# For each recording SMTP server, the databases whose outbox servers deliver to it.
_FEEDING = weakref.WeakKeyDictionary()
SETTLE_TIMEOUT = 30.0


def feeds(smtp, database):
    """Records that servers on `database` deliver their mail to `smtp`."""
    feeding = _FEEDING.setdefault(smtp, [])
    if all(d is not database for d in feeding):
        feeding.append(database)


def pending_mails(database):
    """The rows of the outbox still waiting to be delivered (id, recipient, attempts, last_error)."""
    return database.query("SELECT id, recipient, attempts, last_error FROM orvane_mail_outbox "
                          "WHERE status = 'pending' ORDER BY id")


def settle(smtp, timeout=SETTLE_TIMEOUT):
    """Waits until no outbox that feeds `smtp` has a pending mail; fails naming the ones left."""
    deadline = time.monotonic() + timeout
    for database in list(_FEEDING.get(smtp, [])):
        while True:
            try:
                left = pending_mails(database)
            except pymysql.err.MySQLError:
                # Dropped with its test: nothing of it can still be on the way.
                _FEEDING[smtp].remove(database)
                break
            if not left:
                break
            assert time.monotonic() < deadline, f"mail still pending after {timeout} s: {left}"
            time.sleep(0.02)


def delivered(smtp):
    """Every message `smtp` received, once the mails queued so far have gone out."""
    settle(smtp)
    return list(smtp.messages)


# --- requests ---

def unique_email(tag="user"):
    return f"{tag}-{uuid.uuid4().hex[:10]}@example.test"


def call(server, method, path, lang=None, **kwargs):
    """One request; `lang` becomes Accept-Language."""
    headers = dict(kwargs.pop("headers", None) or {})
    if lang:
        headers["Accept-Language"] = lang
    kwargs.setdefault("timeout", 30)
    return requests.request(method, server.url(path), headers=headers, **kwargs)


def post(server, endpoint, json_body=None, **kwargs):
    if json_body is not None:
        kwargs["json"] = json_body
    return call(server, "POST", f"{AUTH}/{endpoint}", **kwargs)


def register_body(email, password=PASSWORD, confirm=None, first="Anna", last="Nowak", lang="en"):
    return {"email": email, "password": password,
            "confirm_password": password if confirm is None else confirm,
            "first_name": first, "last_name": last, "lang": lang}


def register(server, email, **fields):
    lang = fields.pop("request_lang", None)
    return post(server, "register", register_body(email, **fields), lang=lang)


def login(server, email, password=PASSWORD, **kwargs):
    return post(server, "login", {"email": email, "password": password}, **kwargs)


def me(server, token=None, cookie=None, headers=None):
    h = dict(headers or {})
    if token is not None:
        h["Authorization"] = f"Bearer {token}"
    if cookie is not None:
        h["Cookie"] = f"access_token={cookie}"
    return call(server, "GET", f"{AUTH}/me", headers=h)


def refresh(server, cookie=None, body=None, **kwargs):
    headers = dict(kwargs.pop("headers", None) or {})
    if cookie is not None:
        headers["Cookie"] = f"refresh_token={cookie}"
    return post(server, "refresh", body, headers=headers, **kwargs)


@dataclasses.dataclass
class Account:
    email: str
    password: str
    user_id: int
    access_token: str
    refresh_token: str


def signup(server, smtp, email=None, password=PASSWORD, **fields):
    """Registers, confirms with the mailed token and returns the signed-in `Account`."""
    email = email or unique_email()
    r = register(server, email, password=password, **fields)
    assert r.status_code == 201, r.text
    r = post(server, "complete-registration", {"token": verification_token(smtp, email)})
    assert r.status_code == 201, r.text
    body = r.json()
    return Account(email, password, body["user"]["user_id"], body["access_token"],
                   cookie_values(r)["refresh_token"])


def signed_in(server, account):
    """A fresh access and refresh token for `account` by a password sign-in."""
    r = login(server, account.email, account.password)
    assert r.status_code == 200, r.text
    return r.json()["access_token"], cookie_values(r)["refresh_token"]


# --- cookies ---

@dataclasses.dataclass
class Cookie:
    name: str
    value: str
    attrs: dict       # lower-case attribute names, values ("" for flags)
    order: list       # attribute names as written

    def expires(self):
        return email.utils.parsedate_to_datetime(self.attrs["expires"]).timestamp()


def set_cookies(response):
    """The Set-Cookie lines of a response, parsed, in the order sent."""
    out = []
    for line in response.raw.headers.getlist("Set-Cookie"):
        first, *rest = [p.strip() for p in line.split(";")]
        name, _, value = first.partition("=")
        attrs, order = {}, []
        for part in rest:
            if not part:
                continue
            k, _, v = part.partition("=")
            attrs[k.strip().lower()] = v.strip()
            order.append(k.strip().lower())
        out.append(Cookie(name, value, attrs, order))
    return out


def cookie_values(response):
    return {c.name: c.value for c in set_cookies(response)}


# --- mails ---

@dataclasses.dataclass
class Mail:
    mail_from: str
    rcpt_tos: list
    fields: list      # (name, value) as received
    body: str

    def header(self, name):
        values = [v for k, v in self.fields if k == name]
        assert len(values) == 1, (name, self.fields)
        return values[0]

    @property
    def subject(self):
        return self.header("Subject")

    def hrefs(self):
        return re.findall(r'href="([^"]*)"', self.body)

    def link_box(self):
        """The raw (escaped) text of the link box."""
        found = re.findall(r'<div class="link-container">(.*?)</div>', self.body)
        assert len(found) == 1, self.body
        return found[0]


def parse_mail(message):
    head, sep, body = message.data.partition(b"\r\n\r\n")
    assert sep, message.data
    fields = []
    for line in head.split(b"\r\n"):
        name, colon, value = line.partition(b": ")
        assert colon, line
        fields.append((name.decode(), value.decode()))
    text = body.decode()
    # The transport ends the data with a line break of its own.
    if text.endswith("\r\n"):
        text = text[:-2]
    # Long lines may be broken for SMTP, before a tag or in place of a blank; joined back here
    # so that the document reads as it was rendered.
    text = re.sub(r"\r\n(?=<)", "", text).replace("\r\n", " ")
    return Mail(message.mail_from, message.rcpt_tos, fields, text)


def mails_to(smtp, address):
    return [parse_mail(m) for m in delivered(smtp) if m.rcpt_tos == [address]]


def wait_for_mails(smtp, address, count, timeout=30):
    """The mails to `address` once at least `count` have arrived; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    while len(mails_to(smtp, address)) < count:
        assert time.monotonic() < deadline, f"{count} mail(s) to {address} did not arrive"
        time.sleep(0.05)
    return mails_to(smtp, address)


def only_mail_to(smtp, address):
    found = mails_to(smtp, address)
    assert len(found) == 1, [m.subject for m in found]
    return found[0]


def mailed_token(mail, route):
    """The token of the link "…/{lang}/{route}?token=…" in the mail's button."""
    for href in mail.hrefs():
        m = re.search(rf"/{route}\?token=([0-9a-f]+)$", html.unescape(href))
        if m:
            return m.group(1)
    raise AssertionError(f"no {route} link in {mail.body}")


def verification_token(smtp, address):
    return mailed_token(mails_to(smtp, address)[-1], "verify-email")


def reset_token(smtp, address):
    return mailed_token(mails_to(smtp, address)[-1], "reset-password")


def escape(text):
    """HTML escaping as the mail templates do it."""
    return (text.replace("&", "&amp;").replace("'", "&#39;").replace("<", "&lt;")
            .replace(">", "&gt;").replace('"', "&#34;"))


class _Events(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.events = []

    def handle_starttag(self, tag, attrs):
        self.events.append(start(tag, **{k.replace("-", "_"): v for k, v in attrs}))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        self.events.append("/" + tag)

    def handle_data(self, data):
        self.events.append(data)


def start(tag, **attrs):
    """A start tag as `html_events` lists it; `class_` stands for class."""
    return (tag, tuple(sorted((k.rstrip("_"), v) for k, v in attrs.items())))


def html_events(document):
    """Start tags (see `start`), end tags ("/p") and unescaped texts, in document order."""
    parser = _Events()
    parser.feed(document)
    parser.close()
    return parser.events


# --- database ---

def text(database, iso, key):
    """The stored Backend text of "component.key" in the language with ISO code `iso`."""
    component, _, name = key.partition(".")
    value = database.scalar(
        "SELECT t.data FROM orvane_translations t JOIN orvane_language l ON l.id = t.lang_id "
        "JOIN orvane_scopes s ON s.id = t.scope_id JOIN orvane_components c ON c.id = t.component_id "
        "WHERE l.iso_code = %s AND s.name = 'Backend' AND c.name = %s AND t.`key` = %s",
        (iso, component, name))
    assert value is not None, (iso, key)
    return value.replace("%%", "%")


def error_text(database, iso, name):
    return text(database, iso, f"error.{name}")


def customer(database, email):
    return database.query("SELECT * FROM orvane_customers WHERE email = %s", (email,))


def refresh_hashes(database, user_id):
    """The digests of the account's refresh tokens that can still be exchanged (spent ones stay
    in the table, marked rotated, until they expire)."""
    return [r["token_hash"] for r in database.query(
        "SELECT token_hash FROM orvane_refresh_tokens WHERE customer_id = %s AND rotated_at IS NULL "
        "ORDER BY id", (user_id,))]


def sha256_hex(value):
    return hashlib.sha256(value.encode()).hexdigest()


def local_now():
    """Now as the server stores times: local time without a zone."""
    return datetime.datetime.now()


# --- access tokens ---

def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def b64url_decode(part):
    return base64.urlsafe_b64decode(part + "=" * (-len(part) % 4))


def decode_pairs(part):
    """A base64url JSON object as a list of (key, value) pairs, in written order."""
    return json.loads(b64url_decode(part), object_pairs_hook=list)


HMAC_DIGESTS = {"HS256": hashlib.sha256, "HS384": hashlib.sha384, "HS512": hashlib.sha512}


def make_token(claims, alg="HS256", key=SECRET, header=None):
    """A compact JWS: `claims` and `header` are dicts or raw bytes; signed with HMAC when `alg`
    is an HMAC algorithm, else (signature over HS256) as a forger would try."""
    head = header if header is not None else {"alg": alg, "typ": "JWT"}
    head = head if isinstance(head, bytes) else json.dumps(head, separators=(",", ":")).encode()
    body = claims if isinstance(claims, bytes) else json.dumps(claims, separators=(",", ":")).encode()
    signing_input = f"{b64url(head)}.{b64url(body)}"
    digest = HMAC_DIGESTS.get(alg, hashlib.sha256)
    signature = hmac.new(key.encode(), signing_input.encode(), digest).digest()
    return f"{signing_input}.{b64url(signature)}"


def claims_for(user_id, email_address, lifetime=JWT_EXP, **extra):
    now = int(time.time())
    claims = {"user_id": user_id, "email": email_address, "username": email_address,
              "customer_role": "user", "first_name": "Anna", "last_name": "Nowak",
              "exp": now + lifetime, "iat": now}
    claims.update(extra)
    return {k: v for k, v in claims.items() if v is not None}
