#!/usr/bin/env python3
"""A mail catcher for development: an SMTP server on loopback that delivers nowhere.

    scripts/mailcatcher.py --port 2525 --dir .data/mail

It offers AUTH PLAIN (also without TLS, which is safe only because it listens on 127.0.0.1) and
accepts any user name and password, takes every mail, writes it unchanged to a file of its own
in the folder (<time>-<n>.eml) and prints the recipient, the subject and every link (href) in it,
so that verification and password-reset links can be opened from the terminal. Runs until it
gets SIGTERM (or SIGINT, unless that is ignored as in a background job of a script).
"""

import argparse
import email.parser
import email.policy
import html
import logging
import os
import pathlib
import re
import signal
import sys
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

HREF = re.compile(rb"""href\s*=\s*(?:"([^"]*)"|'([^']*)')""", re.IGNORECASE)


def links(data):
    """The href targets of a message, HTML entities decoded, in order."""
    return [html.unescape((m.group(1) or m.group(2)).decode("utf-8", errors="replace"))
            for m in HREF.finditer(data)]


class Catcher:
    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self._count = 0
        self._lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        data = bytes(envelope.original_content)
        with self._lock:
            self._count += 1
            name = f"{time.strftime('%Y%m%d-%H%M%S')}-{self._count}.eml"
        path = self.folder / name
        path.write_bytes(data)
        headers = email.parser.BytesHeaderParser(policy=email.policy.default).parsebytes(data)
        lines = [f"Mail to {', '.join(envelope.rcpt_tos)}: {headers.get('Subject', '')}",
                 f"  saved as {path}"]
        lines += [f"  link: {link}" for link in links(data)]
        print("\n".join(lines), flush=True)
        return "250 OK: caught"


def accept_any(server, session, envelope, mechanism, auth_data):
    return AuthResult(success=True, auth_data=auth_data)


def main():
    parser = argparse.ArgumentParser(description="Development SMTP server that keeps mails as files.")
    parser.add_argument("--port", type=int, default=2525)
    parser.add_argument("--dir", default=".data/mail", help="folder for the received mails")
    parser.add_argument("--pid-file", help="written with this process's id once it listens")
    args = parser.parse_args()
    # aiosmtpd logs every command and its own deprecation notes; only its errors are of interest.
    logging.basicConfig(format="mailcatcher: %(message)s")
    logging.getLogger("mail.log").setLevel(logging.ERROR)

    controller = Controller(Catcher(args.dir), hostname="127.0.0.1", port=args.port,
                            server_hostname="mailcatcher.local", auth_require_tls=False,
                            authenticator=accept_any)
    try:
        controller.start()
    except OSError as err:
        print(f"mailcatcher: cannot listen on 127.0.0.1:{args.port}: {err}", file=sys.stderr)
        return 1
    print(f"mailcatcher: listening on 127.0.0.1:{args.port}, mails go to {args.dir}", flush=True)
    if args.pid_file:
        pathlib.Path(args.pid_file).write_text(f"{os.getpid()}\n")

    stop = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        # Started in the background by a script, SIGINT is ignored, so that Ctrl-C on the
        # server in front does not take the catcher with it; keep it that way.
        if signal.getsignal(sig) is not signal.SIG_IGN:
            signal.signal(sig, lambda *_: stop.set())
    while not stop.wait(1):
        pass
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
