"""Real SMTP servers for the end-to-end tests, built on aiosmtpd.

- `SmtpServer`: an aiosmtpd server in a thread on a free port that records what every client did
  (`sessions`: the commands in order, greeting names, AUTH mechanism and credentials, whether
  STARTTLS happened) and every accepted mail (`messages`: envelope, MAIL FROM options, the data
  as received). Options choose what it offers: AUTH PLAIN with one accepted user and password,
  STARTTLS with a certificate from a `TestCA`, no AUTH at all, or only HELO.
- `TestCA`: a certificate authority made with the `openssl` command in a folder, and a server
  certificate it issued for "localhost" and 127.0.0.1; a client trusts it through SSL_CERT_FILE.
- `SilentServer`: accepts connections and never says a word, for the time limits.
- `SmtpGate`: a front for an `SmtpServer` that passes connections through, holds them without a
  word (a stalled server) or refuses them with a 421 (a server that is down), switchable while
  a test runs.
"""

import dataclasses
import pathlib
import select
import socket
import ssl
import subprocess
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult


def free_port(host="127.0.0.1"):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


@dataclasses.dataclass
class Session:
    """What one client connection did."""

    commands: list = dataclasses.field(default_factory=list)   # "EHLO", "STARTTLS", "AUTH", ...
    greetings: list = dataclasses.field(default_factory=list)  # ("EHLO", "localhost"), ...
    tls: bool = False                                           # STARTTLS completed
    auth_mechanism: str = None
    auth_login: bytes = None
    auth_password: bytes = None
    auth_tls: bool = None                                       # whether AUTH came over TLS


@dataclasses.dataclass
class Message:
    """One accepted mail."""

    mail_from: str
    rcpt_tos: list
    mail_options: list
    data: bytes        # as received, transparency undone, line ends as sent
    tls: bool
    login: bytes       # the authenticated user, None without AUTH


class _Handler:
    def __init__(self, server):
        self._server = server

    async def handle_DATA(self, smtp, session, envelope):
        self._server._record_message(smtp, session, envelope)
        return "250 OK: queued"


class _RecordingSMTP(SMTP):
    """aiosmtpd's server with every command recorded, and optionally no EHLO."""

    def __init__(self, owner, record, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._owner = owner
        self.record = record
        for name, method in list(self._smtp_methods.items()):
            self._smtp_methods[name] = self._recording(name, method)
        if not owner.ehlo:
            self._smtp_methods["EHLO"] = self._recording("EHLO", self._refuse_ehlo)

    def _recording(self, name, method):
        async def run(arg):
            with self._owner._lock:
                self.record.commands.append(name)
                if name in ("EHLO", "HELO"):
                    self.record.greetings.append((name, arg))
            await method(arg)
            if name == "STARTTLS" and self._tls_protocol is not None:
                self.record.tls = True
        return run

    async def _refuse_ehlo(self, arg):
        await self.push("502 5.5.1 EHLO not implemented")


class _Controller(Controller):
    def __init__(self, owner, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._owner = owner

    def factory(self):
        return _RecordingSMTP(self._owner, self._owner._new_session(), self.handler, **self.SMTP_kwargs)


class SmtpServer:
    """A recording SMTP server on `host`:`port`.

    auth:      (user, password) offers AUTH (also without TLS) and accepts exactly that pair;
               None offers no AUTH, or with `tls` offers it after STARTTLS and accepts nothing.
    tls:       a `TestCA` offers STARTTLS with its server certificate; AUTH is then offered only
               after STARTTLS, as real submission servers do.
    ehlo:      False refuses EHLO, so the client must fall back to HELO.
    smtputf8:  offer SMTPUTF8; 8bitmime: offer 8BITMIME.
    """

    def __init__(self, host="127.0.0.1", auth=None, tls=None, ehlo=True, smtputf8=True,
                 eightbitmime=True):
        self.host = host
        self.port = free_port(host)
        self.auth = auth
        self.ehlo = ehlo
        self.sessions = []
        self.messages = []
        self._lock = threading.Lock()
        self._started = False
        kwargs = dict(
            hostname=host, port=self.port, server_hostname="mx.test",
            enable_SMTPUTF8=smtputf8,
            # Without decoding, aiosmtpd announces 8BITMIME; decoding to text turns it off.
            decode_data=not eightbitmime,
            # aiosmtpd announces AUTH without TLS only when told to; with neither TLS nor
            # credentials to accept, it then never announces it.
            auth_require_tls=tls is not None or auth is None,
            authenticator=self._authenticate,
        )
        if tls is not None:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(tls.server_cert, tls.server_key)
            kwargs["tls_context"] = context
        self._controller = _Controller(self, _Handler(self), **kwargs)

    def start(self):
        self._controller.start()
        # The controller's own probe connection is not a client's.
        with self._lock:
            self.sessions.clear()
            self._started = True
        return self

    def stop(self):
        self._controller.stop()

    @property
    def connections(self):
        with self._lock:
            return len(self.sessions)

    def _new_session(self):
        record = Session()
        with self._lock:
            self.sessions.append(record)
        return record

    def _authenticate(self, smtp, session, envelope, mechanism, auth_data):
        record = smtp.record
        record.auth_mechanism = mechanism
        record.auth_login = auth_data.login
        record.auth_password = auth_data.password
        record.auth_tls = smtp._tls_protocol is not None
        ok = self.auth is not None and (auth_data.login, auth_data.password) == (
            self.auth[0].encode(), self.auth[1].encode())
        # handled=False: aiosmtpd then answers a failure with its 535 reply itself.
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    def _record_message(self, smtp, session, envelope):
        with self._lock:
            self.messages.append(Message(
                mail_from=envelope.mail_from,
                rcpt_tos=list(envelope.rcpt_tos),
                mail_options=list(envelope.mail_options),
                data=bytes(envelope.original_content),
                tls=smtp._tls_protocol is not None,
                login=session.auth_data.login if session.auth_data else None,
            ))


class TestCA:
    """A certificate authority in `folder` and a server certificate it issued for "localhost"
    and 127.0.0.1. `ca_cert` is what SSL_CERT_FILE points at."""

    __test__ = False  # not a test class, whatever its name

    def __init__(self, folder):
        folder = pathlib.Path(folder)
        folder.mkdir(parents=True, exist_ok=True)
        self.ca_cert = folder / "ca.pem"
        self.server_cert = folder / "server.pem"
        self.server_key = folder / "server.key"
        ca_key = folder / "ca.key"
        csr = folder / "server.csr"
        (folder / "ca.cnf").write_text(
            "[req]\ndistinguished_name = dn\nprompt = no\nx509_extensions = ca\n"
            "[dn]\nCN = Brevando test CA\n"
            "[ca]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
            "subjectKeyIdentifier = hash\n")
        (folder / "server.cnf").write_text(
            "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = localhost\n")
        (folder / "server.ext").write_text(
            "basicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\n"
            "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:localhost, IP:127.0.0.1\n")
        key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        self._openssl("req", "-x509", *key, "-config", folder / "ca.cnf", "-keyout", ca_key,
                      "-out", self.ca_cert, "-days", "2")
        self._openssl("req", "-new", *key, "-config", folder / "server.cnf", "-keyout",
                      self.server_key, "-out", csr)
        self._openssl("x509", "-req", "-in", csr, "-CA", self.ca_cert, "-CAkey", ca_key,
                      "-CAcreateserial", "-days", "2", "-extfile", folder / "server.ext",
                      "-out", self.server_cert)

    @staticmethod
    def _openssl(*args):
        r = subprocess.run(["openssl", *map(str, args)], capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise RuntimeError(f"openssl {args[0]} failed:\n{r.stdout}{r.stderr}")


class SilentServer:
    """Accepts TCP connections on 127.0.0.1 and holds them open without ever answering."""

    def __init__(self):
        self._listener = socket.socket()
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen()
        self.host = "127.0.0.1"
        self.port = self._listener.getsockname()[1]
        self.connections = 0
        self._held = []
        self._thread = threading.Thread(target=self._accept, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def _accept(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            self.connections += 1
            self._held.append(conn)

    def stop(self):
        # shutdown wakes the thread blocked in accept(); close alone does not on Linux.
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()
        self._thread.join(timeout=5)
        for conn in self._held:
            conn.close()


class SmtpGate:
    """A TCP front for an SMTP server (`target`, with .host and .port) that can fail the way
    real ones do. Each connection meets the gate's state when it arrives:

    - "open": piped through to the target both ways;
    - "stalled": held without a word until the gate opens (then piped) or stops;
    - "refusing": answered "421 4.3.2 Service not available, try again later" and closed.

    `arrivals` lists the monotonic time of every connection."""

    def __init__(self, target, state="open"):
        self._target = (target.host, target.port)
        self._listener = socket.socket()
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(64)
        self.host = "127.0.0.1"
        self.port = self._listener.getsockname()[1]
        self.arrivals = []
        self._state = state
        self._changed = threading.Condition()
        self._held = 0
        self._stopped = False
        self._threads = []
        self._accepter = threading.Thread(target=self._accept, daemon=True)

    def start(self):
        self._accepter.start()
        return self

    def set(self, state):
        assert state in ("open", "stalled", "refusing"), state
        with self._changed:
            self._state = state
            self._changed.notify_all()

    @property
    def connections(self):
        with self._changed:
            return len(self.arrivals)

    @property
    def held(self):
        """Connections waiting at the stalled gate right now."""
        with self._changed:
            return self._held

    def _accept(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            with self._changed:
                self.arrivals.append(time.monotonic())
            t = threading.Thread(target=self._serve, args=(conn,), daemon=True)
            self._threads.append(t)
            t.start()

    def _serve(self, conn):
        with conn:
            with self._changed:
                self._held += 1
                self._changed.wait_for(lambda: self._state != "stalled" or self._stopped)
                self._held -= 1
                state = "closed" if self._stopped else self._state
            if state == "refusing":
                conn.sendall(b"421 4.3.2 Service not available, try again later\r\n")
                return
            if state == "open":
                with socket.create_connection(self._target, timeout=30) as upstream:
                    self._pipe(conn, upstream)

    @staticmethod
    def _pipe(a, b):
        peers = {a: b, b: a}
        while True:
            readable, _, _ = select.select(list(peers), [], [], 30)
            if not readable:
                return
            for s in readable:
                data = s.recv(65536)
                if not data:
                    return
                peers[s].sendall(data)

    def stop(self):
        with self._changed:
            self._stopped = True
            self._changed.notify_all()
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()
        self._accepter.join(timeout=5)
        for t in self._threads:
            t.join(timeout=5)
