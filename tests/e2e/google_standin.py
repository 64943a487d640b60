"""A stand-in for Google's OAuth 2.0 token endpoint and user-information endpoint, on loopback,
speaking their real formats:

- POST /token takes an application/x-www-form-urlencoded body with grant_type=authorization_code,
  code, redirect_uri, client_id and client_secret, and answers JSON {access_token, expires_in,
  scope, token_type, id_token} for a code it granted, once; a wrong client, a reused or unknown
  code or a different redirect_uri gets Google's JSON error answers (400 invalid_grant,
  401 invalid_client, ...).
- GET /oauth2/v2/userinfo demands "Authorization: Bearer <token issued above>" and answers the
  profile JSON (id, email, verified_email, name, given_name, family_name, picture); without a
  valid token it answers 401 with Google's error object.

`grant(profile, token_fault=..., userinfo_fault=...)` plays the consent screen: it returns a
fresh code that stands for `profile`. A fault, bound to that code (so that tests sharing one
stand-in never disturb each other), changes how the endpoint answers the requests made with it:
an HTTP status (answered with a Google-style JSON error), "not_json" (200 with an HTML page) or
"hang" (the request is read and never answered until `stop`). Every request is recorded.
"""

import dataclasses
import json
import secrets
import threading
import urllib.parse

from standin_http import StandInServer, read_request

TOKEN_PATH = "/token"
USERINFO_PATH = "/oauth2/v2/userinfo"

HTML_PAGE = b"<!DOCTYPE html><html><body><h1>Service Unavailable</h1></body></html>"


@dataclasses.dataclass
class Grant:
    """What one authorization code stands for."""

    answer: dict
    token_fault: object = None
    userinfo_fault: object = None


@dataclasses.dataclass
class Recorded:
    """One request as received."""

    method: str
    path: str
    headers: dict   # lower-case names
    body: bytes

    def form(self):
        """The body as form fields: name -> list of values."""
        return urllib.parse.parse_qs(self.body.decode(), keep_blank_values=True, strict_parsing=True)


def profile(google_id, email, *, verified=True, given="Ada", family="Lovelace",
            picture=None, name=None):
    """A user-information answer as Google writes it."""
    return {
        "id": google_id,
        "email": email,
        "verified_email": verified,
        "name": name if name is not None else f"{given} {family}",
        "given_name": given,
        "family_name": family,
        "picture": picture or f"https://lh3.googleusercontent.com/a/{google_id}=s96-c",
        "locale": "en",
    }


class GoogleStandIn:
    """The two endpoints on 127.0.0.1 and a free port, for one OAuth client."""

    def __init__(self, client_id, client_secret, redirect_uri):
        self.client_id = client_id
        self.client_secret = client_secret
        self.redirect_uri = redirect_uri
        self.requests = []
        self._codes = {}    # code -> Grant, until exchanged
        self._tokens = {}   # access token -> Grant
        self._lock = threading.Lock()
        self._http = StandInServer(lambda h: self._serve(h))
        self._released = self._http.released
        self.port = self._http.port
        self.base = self._http.base

    # --- control ---

    def start(self):
        self._http.start()
        return self

    def stop(self):
        self._http.stop()

    def env(self):
        """The OAUTH_GOOGLE_* variables that point the server at this stand-in."""
        return {
            "OAUTH_GOOGLE_CLIENT_ID": self.client_id,
            "OAUTH_GOOGLE_CLIENT_SECRET": self.client_secret,
            "OAUTH_GOOGLE_REDIRECT_URL": self.redirect_uri,
            "OAUTH_GOOGLE_TOKEN_URL": self.base + TOKEN_PATH,
            "OAUTH_GOOGLE_USERINFO_URL": self.base + USERINFO_PATH,
        }

    def grant(self, answer, token_fault=None, userinfo_fault=None):
        """A new authorization code standing for the profile `answer`, with the faults that the
        two endpoints show for it."""
        code = "4/0A" + secrets.token_urlsafe(32)
        with self._lock:
            self._codes[code] = Grant(answer, token_fault, userinfo_fault)
        return code

    def issued_tokens(self):
        with self._lock:
            return list(self._tokens)

    def recorded(self, path):
        with self._lock:
            return [r for r in self.requests if r.path == path]

    # --- serving ---

    def _serve(self, h):
        path, body = read_request(h)
        with self._lock:
            self.requests.append(Recorded(h.command, path, {k.lower(): v for k, v in h.headers.items()},
                                          body))
        if path == TOKEN_PATH and h.command == "POST":
            return self._token(h, body)
        if path == USERINFO_PATH and h.command == "GET":
            return self._userinfo(h)
        return self._answer(h, 404, {"error": "not_found"})

    def _fault(self, h, path, fault):
        """Answers the request as `fault` says; False when there is no fault."""
        if fault is None:
            return False
        if fault == "hang":
            # Never answers; the connection is dropped only when the stand-in stops.
            self._released.wait()
            h.close_connection = True
        elif fault == "not_json":
            self._answer(h, 200, HTML_PAGE, content_type="text/html; charset=UTF-8")
        elif path == USERINFO_PATH:
            self._answer(h, fault, {"error": {
                "code": fault, "message": "Request had invalid authentication credentials.",
                "status": "UNAUTHENTICATED" if fault == 401 else "INTERNAL"}})
        else:
            self._answer(h, fault, {"error": "invalid_request" if fault < 500 else "internal_failure",
                                    "error_description": "Bad Request" if fault < 500 else "Backend Error"})
        return True

    def _token(self, h, body):
        try:
            form = urllib.parse.parse_qs(body.decode(), keep_blank_values=True, strict_parsing=True)
        except ValueError:
            return self._answer(h, 400, {"error": "invalid_request"})
        one = {k: v[0] for k, v in form.items() if len(v) == 1}
        with self._lock:
            grant = self._codes.get(one.get("code", ""))
        if self._fault(h, TOKEN_PATH, grant.token_fault if grant else None):
            return None
        if h.headers.get("Content-Type", "").split(";")[0].strip() != "application/x-www-form-urlencoded":
            return self._answer(h, 400, {"error": "invalid_request",
                                         "error_description": "Invalid content type"})
        if one.get("grant_type") != "authorization_code":
            return self._answer(h, 400, {"error": "unsupported_grant_type",
                                         "error_description": "Invalid grant_type: "})
        if one.get("client_id") != self.client_id or one.get("client_secret") != self.client_secret:
            return self._answer(h, 401, {"error": "invalid_client", "error_description": "Unauthorized"})
        if one.get("redirect_uri") != self.redirect_uri:
            return self._answer(h, 400, {"error": "redirect_uri_mismatch", "error_description": "Bad Request"})
        with self._lock:
            grant = self._codes.pop(one.get("code", ""), None)
            if grant is None:
                return self._answer(h, 400, {"error": "invalid_grant", "error_description": "Bad Request"})
            token = "ya29." + secrets.token_urlsafe(48)
            self._tokens[token] = grant
        return self._answer(h, 200, {
            "access_token": token,
            "expires_in": 3599,
            "scope": "https://www.googleapis.com/auth/userinfo.email "
                     "https://www.googleapis.com/auth/userinfo.profile openid",
            "token_type": "Bearer",
            "id_token": "eyJhbGciOiJSUzI1NiJ9.e30.c2lnbmF0dXJl",
        })

    def _userinfo(self, h):
        scheme, _, token = h.headers.get("Authorization", "").partition(" ")
        with self._lock:
            grant = self._tokens.get(token) if scheme == "Bearer" else None
        if grant is None:
            return self._answer(h, 401, {"error": {
                "code": 401, "message": "Request is missing required authentication credential.",
                "status": "UNAUTHENTICATED"}},
                extra=[("WWW-Authenticate", 'Bearer realm="https://accounts.google.com/"')])
        if self._fault(h, USERINFO_PATH, grant.userinfo_fault):
            return None
        return self._answer(h, 200, grant.answer)

    @staticmethod
    def _answer(h, status, payload, content_type="application/json; charset=UTF-8", extra=()):
        data = payload if isinstance(payload, bytes) else json.dumps(payload, indent=2).encode()
        try:
            h.send_response(status)
            h.send_header("Content-Type", content_type)
            h.send_header("Content-Length", str(len(data)))
            for name, value in extra:
                h.send_header(name, value)
            h.end_headers()
            h.wfile.write(data)
        except OSError:
            h.close_connection = True
