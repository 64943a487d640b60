"""A slow stand-in for the OpenAI Responses API, for `make bench`.

    /usr/bin/python3 bench/slow_openai.py <port> <seconds>

POST /v1/responses waits <seconds>, then answers a completed response that carries every
translated field in its tags, so the server's request ends as a real one would. GET /stats
reports how many requests are held right now, the most held at once, and how many were answered,
so the benchmark can show that the slow requests were really in flight.
"""

import http.server
import json
import sys
import threading
import time

TAGS = [
    "translation_of_product_description",
    "translation_of_product_short_description",
    "translation_of_product_meta_description",
    "translation_of_product_meta_title",
    "translation_of_product_name",
    "translation_of_display_text_available_now",
    "translation_of_display_text_available_later",
    "translation_of_product_usage",
]

REPLY = json.dumps({
    "id": "resp_bench",
    "object": "response",
    "status": "completed",
    "model": "gpt-4.1-mini",
    "output": [{
        "type": "message",
        "role": "assistant",
        "content": [{
            "type": "output_text",
            "text": "".join("<%s><p>Tekst</p></%s>" % (t, t) for t in TAGS),
        }],
    }],
}).encode()

lock = threading.Lock()
held = 0
most_held = 0
served = 0


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with lock:
            body = json.dumps({"held": held, "most_held": most_held, "served": served})
        self._send(200, body.encode())

    def do_POST(self):
        global held, most_held, served
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        with lock:
            held += 1
            most_held = max(most_held, held)
        try:
            time.sleep(DELAY)
            self._send(200, REPLY)
        finally:
            with lock:
                held -= 1
                served += 1


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 1024


if __name__ == "__main__":
    port, DELAY = int(sys.argv[1]), float(sys.argv[2])
    Server(("127.0.0.1", port), Handler).serve_forever()
