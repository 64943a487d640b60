"""The HTTP side of the loopback stand-ins for outside services (google_standin, openai_standin):
a threaded HTTP/1.1 server on 127.0.0.1 and a free port that hands every GET and POST to one
function, and the reading of a request's path and body."""

import http.server
import threading
import urllib.parse


class StandInServer:
    """Serves each GET and POST with `serve(handler)` on its own thread. `released` is set when
    the server stops, so that a request held on purpose can end then."""

    def __init__(self, serve):
        self.released = threading.Event()

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                serve(self)

            def do_POST(self):
                serve(self)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.base = f"http://127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def start(self):
        self._thread.start()

    def stop(self):
        self.released.set()
        self.httpd.shutdown()
        self.httpd.server_close()
        self._thread.join(timeout=5)


def read_request(h):
    """The path (without the query) and the body of the request `h` is serving."""
    length = int(h.headers.get("Content-Length") or 0)
    body = h.rfile.read(length) if length else b""
    return urllib.parse.urlsplit(h.path).path, body
