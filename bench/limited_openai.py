"""A rate-limited stand-in for the OpenAI Responses API, for the translation job of `make bench`.

    /usr/bin/python3 bench/limited_openai.py <port> <seconds> <requests per minute>

POST /v1/responses answers after <seconds> with every field the prompt asks for, each between
its tags, the source text prefixed with "[<language>] ", and with a `usage` object as the real API
sends. Requests beyond the limit are refused at once as the real API refuses them: 429 with
OpenAI's error object, `Retry-After` and the `x-ratelimit-*` headers. The limit is a bucket of
one second's worth of requests refilled continuously, so a client pacing itself at the limit is
never refused and one that bursts past it is.

GET /stats reports how many requests were answered, refused and held at once at most, the
times of the first and the last answer, and the (language, product name) pairs answered more
than once, so the benchmark can show that no item was paid for twice.
"""

import http.server
import json
import re
import sys
import threading
import time

TAG = re.compile(r"<(translation_of_[a-z_]+)>(.*?)</\1>", re.S)
LANGUAGE = re.compile(r"Translate to ([A-Za-z-]+) ")

lock = threading.Lock()
stats = {"served": 0, "refused": 0, "held": 0, "most_held": 0, "first": None, "last": None}
answered = {}  # (language, name) -> times answered


class Bucket:
    def __init__(self, per_minute):
        self.rate = per_minute / 60.0
        self.capacity = max(1.0, self.rate)
        self.tokens = self.capacity
        self.at = time.monotonic()

    def take(self):
        """True when a request may pass; else the seconds until one may."""
        now = time.monotonic()
        self.tokens = min(self.capacity, self.tokens + (now - self.at) * self.rate)
        self.at = now
        if self.tokens >= 1:
            self.tokens -= 1
            return True, 0.0
        return False, (1 - self.tokens) / self.rate


def answer(prompt):
    language = LANGUAGE.search(prompt)
    iso = language.group(1) if language else "xx"
    fields = TAG.findall(prompt)
    text = "".join("<%s>[%s] %s</%s>" % (tag, iso, body, tag) for tag, body in fields)
    name = next((body for tag, body in fields if tag == "translation_of_product_name"), "")
    words = len(prompt.split())
    body = json.dumps({
        "id": "resp_bench", "object": "response", "status": "completed",
        "model": "gpt-4.1-mini",
        "output": [{"type": "message", "role": "assistant",
                    "content": [{"type": "output_text", "text": text, "annotations": []}]}],
        "usage": {"input_tokens": words * 4 // 3, "output_tokens": len(text.split()) * 4 // 3,
                  "total_tokens": words * 4 // 3 + len(text.split()) * 4 // 3},
    }).encode()
    return (iso, name), body


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, status, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with lock:
            twice = sorted("%s/%s" % key for key, n in answered.items() if n > 1)
            body = json.dumps(dict(stats, twice=twice, distinct=len(answered)))
        self._send(200, body.encode())

    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        with lock:
            ok, wait = bucket.take()
            if not ok:
                stats["refused"] += 1
        if not ok:
            error = {"error": {"message": "Rate limit reached for requests", "type": "requests",
                               "param": None, "code": "rate_limit_exceeded"}}
            self._send(429, json.dumps(error).encode(), [
                ("Retry-After", str(max(1, round(wait)))),
                ("x-ratelimit-limit-requests", str(LIMIT)),
                ("x-ratelimit-remaining-requests", "0"),
                ("x-ratelimit-reset-requests", "%dms" % max(1, int(wait * 1000)))])
            return
        with lock:
            stats["held"] += 1
            stats["most_held"] = max(stats["most_held"], stats["held"])
        try:
            key, body = answer(json.loads(raw)["input"])
            time.sleep(DELAY)
            self._send(200, body)
        finally:
            with lock:
                stats["held"] -= 1
                stats["served"] += 1
                now = time.time()
                stats["first"] = stats["first"] or now
                stats["last"] = now
                answered[key] = answered.get(key, 0) + 1


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 1024


if __name__ == "__main__":
    port, DELAY, LIMIT = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
    bucket = Bucket(LIMIT)
    Server(("127.0.0.1", port), Handler).serve_forever()
