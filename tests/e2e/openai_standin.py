"""A stand-in for the OpenAI Responses API on loopback, speaking its real format.

POST <base path>/responses checks what the server sends before it answers:

- the path (the base path given to the stand-in, default /v1, followed by /responses);
- `Authorization: Bearer <key>` (without the header, or with another key: 401 with OpenAI's
  error object, as the real API does);
- `Content-Type: application/json`;
- `OpenAI-Organization` and `OpenAI-Project`: equal to the configured values, or absent when
  none is configured;
- the body: exactly the JSON object {"model": "gpt-4.1-mini", "input": <text>}.

A request that breaks one of these rules is answered with a 400 error object and recorded with
its `problems`, so a test can show what was wrong. A request that passes them gets the reply set
with `reply(...)`, built with the helpers below:

- `completed(*items)`: status "completed"; each item is a list of output text parts of one
  message (a `Part` for other part types); `reasoning_item()` adds an item without content;
- `incomplete(*items)`: status "incomplete" with details, the same output shape;
- `http_error(status)`: OpenAI's error object under that status (401, 429, 500, ...);
- `malformed()`: status 200 and a body that is cut off in the middle of the JSON;
- `silent(seconds)`: reads the request, never answers, and drops the connection after `seconds`.

Every request is recorded (`requests`), also those that were refused.

For the translation jobs a test scripts the answers per request instead: `script(fn)` calls
`fn(key, n, prompt)` for every request that passed the checks, where `key` is (language code,
product id) read from the prompt ("Translate to <code> ..." and the first "#<digits>" of its
texts) and `n` counts the requests for that key so far, from 1; `fn` returns a reply (None: the
reply set with `reply(...)`). The behaviours:

- `translated(latency=0, change=None, field=None)`: answers every field the prompt asks for
  between its tags, the source text with "[<code>] " put before its first text (after the first
  tag of markup), so the markup stays; `change` "tag" renames every element to `span` (the
  markup changes), "long" answers 300 characters (longer than the 128 of a name or meta title);
  `field` (a prompt tag) limits the change to that field;
- `rate_limited(retry_after=None, reset_requests=None, reset_tokens=None)`: 429 with OpenAI's
  rate-limit error and those header fields;
- `quota_exhausted()`: 429 with the `insufficient_quota` error;
- `http_error(status)` and `silent(seconds)` as above.

`counts` holds the requests per key; `answered` those answered with a translation.

`StalledAPI` is the API hanging for good, for many connections at once: it takes every
connection and the request on it, never answers, and notes when a client closes its end.
"""

import collections
import dataclasses
import json
import re
import secrets
import selectors
import socket
import threading
import time
import urllib.parse

from standin_http import StandInServer, read_request

MODEL = "gpt-4.1-mini"


@dataclasses.dataclass
class Recorded:
    """One request as received."""

    method: str
    path: str
    headers: dict   # lower-case names
    body: bytes
    problems: list  # the rules it broke; empty when it was served

    def json(self):
        return json.loads(self.body)

    @property
    def input(self):
        return self.json()["input"]


@dataclasses.dataclass
class Part:
    """A content part of another type than output_text (a refusal, for example)."""

    type: str
    fields: dict


@dataclasses.dataclass
class Reply:
    kind: str                 # "response", "http_error", "malformed", "silent", "translate", "quota"
    status: str = "completed"
    items: tuple = ()
    http_status: int = 200
    seconds: float = 0.0
    change: str = None        # translate: None, "tag" or "long"
    field: str = None         # translate: the one prompt tag `change` applies to (None: all)
    headers: dict = dataclasses.field(default_factory=dict)


TAG = re.compile(r"<(translation_of_[a-z_]+)>(.*?)</\1>", re.S)
LANGUAGE = re.compile(r"Translate to ([A-Za-z-]+) ")
PRODUCT = re.compile(r"#(\d+)")


def prompt_key(prompt):
    """(language code, product id) of a job's prompt; None for parts it does not show."""
    language = LANGUAGE.search(prompt)
    product = PRODUCT.search(prompt)
    return (language.group(1) if language else None, int(product.group(1)) if product else None)


def asked_fields(prompt):
    """The tags a prompt asks for, in order."""
    return [tag for tag, _ in TAG.findall(prompt)]


def translate_text(text, iso):
    """The recognisable translation: "[iso] " before the first text, after a leading tag."""
    prefix = f"[{iso}] "
    if text.startswith("<"):
        end = text.find(">")
        return text[: end + 1] + prefix + text[end + 1:]
    return prefix + text


def translated(latency=0.0, change=None, field=None):
    return Reply("translate", seconds=latency, change=change, field=field)


def rate_limited(retry_after=None, reset_requests=None, reset_tokens=None):
    headers = {"x-ratelimit-limit-requests": "500", "x-ratelimit-remaining-requests": "0"}
    for name, value in (("Retry-After", retry_after), ("x-ratelimit-reset-requests", reset_requests),
                        ("x-ratelimit-reset-tokens", reset_tokens)):
        if value is not None:
            headers[name] = str(value)
    return Reply("http_error", http_status=429, headers=headers)


def quota_exhausted():
    return Reply("quota", http_status=429)


def _content(parts):
    out = []
    for p in parts:
        if isinstance(p, Part):
            out.append({"type": p.type, **p.fields})
        else:
            out.append({"type": "output_text", "text": p, "annotations": [], "logprobs": []})
    return out


def _item(parts):
    if parts is None:
        return {"type": "reasoning", "id": "rs_" + secrets.token_hex(24), "summary": []}
    return {"type": "message", "id": "msg_" + secrets.token_hex(24), "status": "completed",
            "role": "assistant", "content": _content(parts)}


def completed(*items):
    """A completed response whose output holds one message per item (a list of parts)."""
    return Reply("response", "completed", items)


def incomplete(*items):
    """A response the model stopped early (max_output_tokens), with the output given."""
    return Reply("response", "incomplete", items)


def reasoning_item():
    """An output item without content, as reasoning models emit before the message."""
    return None


def http_error(status):
    return Reply("http_error", http_status=status)


def malformed():
    return Reply("malformed")


def silent(seconds):
    return Reply("silent", seconds=seconds)


_ERRORS = {
    401: ("Incorrect API key provided: sk-wrong*****. You can find your API key at "
          "https://platform.openai.com/account/api-keys.", "invalid_request_error", "invalid_api_key"),
    429: ("Rate limit reached for gpt-4.1-mini in organization org-standin on tokens per min (TPM): "
          "Limit 200000, Used 200000, Requested 1200. Please try again in 360ms.", "tokens",
          "rate_limit_exceeded"),
    500: ("The server had an error while processing your request. Sorry about that!", "server_error",
          None),
}


def error_body(status, message=None):
    default_message, kind, code = _ERRORS.get(status, ("Request failed.", "invalid_request_error", None))
    return {"error": {"message": message or default_message, "type": kind, "param": None, "code": code}}


def response_body(reply, prompt):
    """The whole response object as the API writes it."""
    output = [_item(parts) for parts in reply.items]
    text_tokens = sum(len(p) for parts in reply.items if parts for p in parts if isinstance(p, str))
    return {
        "id": "resp_" + secrets.token_hex(24),
        "object": "response",
        "created_at": int(time.time()),
        "status": reply.status,
        "background": False,
        "error": None,
        "incomplete_details": {"reason": "max_output_tokens"} if reply.status == "incomplete" else None,
        "instructions": None,
        "max_output_tokens": None,
        "model": "gpt-4.1-mini-2025-04-14",
        "output": output,
        "parallel_tool_calls": True,
        "previous_response_id": None,
        "reasoning": {"effort": None, "summary": None},
        "service_tier": "default",
        "store": True,
        "temperature": 1.0,
        "text": {"format": {"type": "text"}},
        "tool_choice": "auto",
        "tools": [],
        "top_p": 1.0,
        "truncation": "disabled",
        "usage": {"input_tokens": len(prompt) // 4, "input_tokens_details": {"cached_tokens": 0},
                  "output_tokens": text_tokens // 4, "output_tokens_details": {"reasoning_tokens": 0},
                  "total_tokens": (len(prompt) + text_tokens) // 4},
        "user": None,
        "metadata": {},
    }


class OpenAIStandIn:
    """The Responses API on 127.0.0.1 and a free port, for one key (and organisation and project
    when given)."""

    def __init__(self, api_key, organization=None, project=None, base_path="/v1"):
        self.api_key = api_key
        self.organization = organization
        self.project = project
        self.base_path = base_path.rstrip("/")
        self.requests = []
        self.counts = collections.Counter()
        self.answered = collections.Counter()
        self._script = None
        self._reply = completed(["ok"])
        self._lock = threading.Lock()
        self._http = StandInServer(lambda h: self._serve(h))
        self._httpd = self._http.httpd
        self._released = self._http.released
        self.port = self._http.port
        self.base = self._http.base

    # --- control ---

    def start(self):
        self._http.start()
        return self

    def stop(self):
        self._http.stop()

    @property
    def base_url(self):
        """The base address to give the server, without a trailing slash."""
        return self.base + self.base_path

    def reply(self, reply):
        """How the next requests are answered (until the next call)."""
        with self._lock:
            self._reply = reply

    def script(self, fn):
        """Answers each request with `fn(key, n, prompt)` (see the module's text); None: off."""
        with self._lock:
            self._script = fn

    def recorded(self):
        with self._lock:
            return list(self.requests)

    def clear(self):
        with self._lock:
            self.requests.clear()
            self.counts.clear()
            self.answered.clear()

    # --- serving ---

    def _check(self, h, path, body):
        problems = []
        if h.command != "POST":
            problems.append(f"method {h.command}")
        if path != self.base_path + "/responses":
            problems.append(f"path {path}")
        if h.headers.get("Content-Type", "").split(";")[0].strip().lower() != "application/json":
            problems.append(f"content type {h.headers.get('Content-Type')!r}")
        for name, want in (("OpenAI-Organization", self.organization), ("OpenAI-Project", self.project)):
            got = h.headers.get(name)
            if got != want:
                problems.append(f"{name} {got!r}")
        try:
            parsed = json.loads(body)
        except ValueError:
            problems.append("body is not JSON")
        else:
            if not isinstance(parsed, dict) or set(parsed) != {"model", "input"}:
                problems.append(f"body members {sorted(parsed) if isinstance(parsed, dict) else parsed!r}")
            elif parsed["model"] != MODEL or not isinstance(parsed["input"], str):
                problems.append(f"model {parsed['model']!r} / input type {type(parsed['input']).__name__}")
        return problems

    def _serve(self, h):
        path, body = read_request(h)
        authorization = h.headers.get("Authorization")
        unauthorised = authorization != f"Bearer {self.api_key}"
        problems = [] if unauthorised else self._check(h, path, body)
        with self._lock:
            self.requests.append(Recorded(h.command, path, {k.lower(): v for k, v in h.headers.items()},
                                          body, (["authorization"] if unauthorised else []) + problems))
            reply = self._reply
            script = self._script
        prompt = None
        if not unauthorised and not problems:
            prompt = json.loads(body)["input"]
            if script is not None:
                key = prompt_key(prompt)
                with self._lock:
                    self.counts[key] += 1
                    n = self.counts[key]
                reply = script(key, n, prompt) or reply
        if unauthorised:
            message = None if authorization else (
                "You didn't provide an API key. You need to provide your API key in an Authorization "
                "header using Bearer auth (i.e. Authorization: Bearer YOUR_KEY).")
            return self._json(h, 401, error_body(401, message))
        if problems:
            return self._json(h, 400, error_body(400, "; ".join(problems)))
        if reply.kind == "silent":
            self._released.wait(reply.seconds)
            h.close_connection = True
            return None
        if reply.kind == "http_error":
            return self._json(h, reply.http_status, error_body(reply.http_status), reply.headers)
        if reply.kind == "quota":
            return self._json(h, 429, {"error": {
                "message": "You exceeded your current quota, please check your plan and billing "
                           "details.", "type": "insufficient_quota", "param": None,
                "code": "insufficient_quota"}})
        if reply.kind == "translate":
            if reply.seconds:
                self._released.wait(reply.seconds)
            iso = prompt_key(prompt)[0] or "xx"
            parts = []
            for tag, text in TAG.findall(prompt):
                out = translate_text(text, iso)
                if reply.field is not None and tag != reply.field:
                    pass
                elif reply.change == "tag":
                    out = re.sub(r"<(/?)[A-Za-z][A-Za-z0-9]*", r"<\1span", out)
                elif reply.change == "long":
                    out = "x" * 300
                parts.append(f"<{tag}>{out}</{tag}>")
            with self._lock:
                self.answered[prompt_key(prompt)] += 1
            return self._json(h, 200, response_body(completed(["".join(parts)]), prompt))
        if reply.kind == "malformed":
            text = json.dumps(response_body(completed(["cut"]), "")).encode()
            return self._raw(h, 200, text[: len(text) // 2])
        return self._json(h, 200, response_body(reply, json.loads(body)["input"]))

    def _json(self, h, status, obj, headers=None):
        self._raw(h, status, json.dumps(obj).encode(), headers)

    def _raw(self, h, status, data, headers=None):
        h.send_response(status)
        for name, value in (headers or {}).items():
            h.send_header(name, value)
        h.send_header("Content-Type", "application/json")
        h.send_header("Content-Length", str(len(data)))
        h.send_header("openai-processing-ms", "412")
        h.send_header("x-request-id", "req_" + secrets.token_hex(16))
        h.end_headers()
        try:
            h.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            # The client gave up waiting (a time limit, an abandoned call).
            h.close_connection = True


class StalledAPI:
    """A listener on 127.0.0.1 that accepts any number of connections, reads what they send and
    never answers. `connections`: accepted so far; `open`: not closed by their client yet;
    `closed_at`: monotonic times at which clients closed theirs."""

    def __init__(self):
        self._listener = socket.socket()
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(4096)
        self._listener.setblocking(False)
        self.port = self._listener.getsockname()[1]
        self.base_url = f"http://127.0.0.1:{self.port}/v1"
        self.connections = 0
        self.closed_at = []
        self._held = set()
        self._lock = threading.Lock()
        self._selector = selectors.DefaultSelector()
        self._selector.register(self._listener, selectors.EVENT_READ)
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self._thread.start()
        return self

    @property
    def open(self):
        with self._lock:
            return len(self._held)

    def _run(self):
        while not self._stopping.is_set():
            for key, _ in self._selector.select(timeout=0.05):
                if key.fileobj is self._listener:
                    try:
                        conn, _ = self._listener.accept()
                    except OSError:
                        continue
                    conn.setblocking(False)
                    self._selector.register(conn, selectors.EVENT_READ)
                    with self._lock:
                        self.connections += 1
                        self._held.add(conn)
                    continue
                conn = key.fileobj
                try:
                    data = conn.recv(65536)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if not data:
                    self._selector.unregister(conn)
                    conn.close()
                    with self._lock:
                        self._held.discard(conn)
                        self.closed_at.append(time.monotonic())

    def stop(self):
        """Closes every connection and the listener; stopping again does nothing."""
        if self._stopping.is_set():
            return
        self._stopping.set()
        self._thread.join(timeout=5)
        with self._lock:
            for conn in self._held:
                conn.close()
            self._held.clear()
        self._selector.close()
        self._listener.close()
