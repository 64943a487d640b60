"""The process: options, start-up and stop log lines, exit statuses, the listen address."""

import re
import signal
import socket
import subprocess
import threading
import time

import pytest
import requests

from conftest import BIN, free_port, wait_for_port

PREFIX = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "


def run_once(args, tmp_path, env=None, timeout=30):
    return subprocess.run([BIN, *args], cwd=tmp_path, env=env or {}, capture_output=True, text=True,
                          timeout=timeout)


@pytest.mark.parametrize("flag", ["-version", "--version", "-version=true", "-version=1"])
def test_version_option_prints_version_text_and_exits(flag, tmp_path):
    r = run_once([flag], tmp_path)
    assert r.returncode == 0
    lines = r.stderr.splitlines()
    # Configuration problems are logged before the version text.
    assert re.fullmatch(PREFIX + r"ERROR not possible to load env: open \.env: .*", lines[0])
    version_at = next(i for i, l in enumerate(lines) if "Version: " in l)
    assert re.fullmatch(PREFIX + r"Version: .*", lines[version_at])
    assert lines[version_at + 1].startswith("Commit: ")
    assert lines[version_at + 2].startswith("Build Date: ")
    assert "Starting server" not in r.stderr


@pytest.mark.parametrize("args", [["-h"], ["-help"], ["--help"]])
def test_help_prints_usage_and_exits_zero(args, tmp_path):
    r = run_once(args, tmp_path)
    assert r.returncode == 0
    assert "-version" in r.stderr and "Show version information" in r.stderr


@pytest.mark.parametrize("args", [["-verbose"], ["-version=maybe"], ["--port=1"]])
def test_unknown_or_malformed_option_exits_two_with_usage(args, tmp_path):
    r = run_once(args, tmp_path)
    assert r.returncode == 2
    assert "Usage of" in r.stderr and "Show version information" in r.stderr
    assert "Starting server" not in r.stderr


def test_options_after_a_positional_argument_are_ignored(start_server):
    server = start_server(args=["serve", "-bogus", "-version"])
    assert requests.get(server.url("/health")).status_code == 200
    assert server.stop() == 0


def test_start_lines_and_clean_stop_on_sigterm(start_server):
    server = start_server()
    assert requests.get(server.url("/health")).json()["status"] == "ok"
    assert server.stop(signal.SIGTERM) == 0
    err = server.stderr()
    addr = f"127.0.0.1:{server.port}"
    expected = [
        f"Starting server on {addr}",
        f"Swagger UI available at http://{addr}/swagger/index.html",
        f"OpenAPI JSON available at http://{addr}/openapi.json",
        "Shutting down server...",
        "Server exited cleanly",
    ]
    found = [l[20:] for l in err.splitlines() if re.match(PREFIX, l) and l[20:] in expected]
    assert found == expected


def test_sigint_stops_cleanly_too(start_server):
    server = start_server()
    assert server.stop(signal.SIGINT) == 0
    assert "Server exited cleanly" in server.stderr()


def test_listens_only_on_the_configured_address(start_server):
    server = start_server(env={"SERVER_HOST": "127.0.0.2"}, wait=False)
    assert wait_for_port_on("127.0.0.2", server.port, server.proc)
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", server.port), timeout=1).close()
    assert f"Starting server on 127.0.0.2:{server.port}" in server.stderr()
    assert server.stop() == 0


def wait_for_port_on(host, port, proc, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and proc.poll() is None:
        try:
            socket.create_connection((host, port), timeout=0.2).close()
            return True
        except OSError:
            time.sleep(0.02)
    return False


def test_default_address_is_every_interface_port_3000(start_server):
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("0.0.0.0", 3000))
        except OSError:
            pytest.skip("port 3000 is taken on this machine")
    server = start_server(env={"SERVER_HOST": None, "SERVER_PORT": None}, port=3000)
    assert requests.get("http://127.0.0.1:3000/health").status_code == 200
    assert "Starting server on 0.0.0.0:3000" in server.stderr()
    assert server.stop() == 0


def test_taken_port_logs_server_stopped_and_waits_for_a_signal(start_server):
    with socket.socket() as holder:
        holder.bind(("127.0.0.1", 0))
        holder.listen()
        port = holder.getsockname()[1]
        server = start_server(port=port, wait=False)
        deadline = time.monotonic() + 20
        while "Server stopped:" not in server.stderr() and time.monotonic() < deadline:
            time.sleep(0.05)
        line = next(l for l in server.stderr().splitlines() if "Server stopped:" in l)
        assert re.fullmatch(PREFIX + r"Server stopped: .*address already in use.*", line, re.IGNORECASE)
        time.sleep(0.3)
        assert server.proc.poll() is None, "the process must stay up after the listener failed"
        assert server.stop() == 0
        assert "Server exited cleanly" in server.stderr()


def test_shutdown_deadline_passes_while_a_response_is_stuck(start_server, tmp_path):
    """A client that never reads a large file keeps its request in progress past the deadline."""
    from conftest import make_workdir

    work = tmp_path / "bigwork"
    work.mkdir()
    (work / "assets" / "public" / "dist").mkdir(parents=True)
    (work / "assets" / "public" / "big.bin").write_bytes(b"\0" * (64 * 1024 * 1024))
    (work / "assets" / "public" / "dist" / "index.html").write_text("entry")
    server = start_server(cwd=work)
    s = socket.create_connection(("127.0.0.1", server.port))
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.sendall(b"GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n")
    time.sleep(0.5)
    started = time.monotonic()
    server.proc.send_signal(signal.SIGTERM)
    rc = server.proc.wait(timeout=30)
    elapsed = time.monotonic() - started
    s.close()
    assert rc == 1
    assert 9 <= elapsed <= 20
    err = server.stderr()
    assert "Shutting down server..." in err
    assert re.search(PREFIX + r"Shutdown error:\S", err)
    assert "Server exited cleanly" not in err


def test_idle_and_half_sent_connections_do_not_hold_up_shutdown(start_server):
    server = start_server()
    idle = socket.create_connection(("127.0.0.1", server.port))
    half = socket.create_connection(("127.0.0.1", server.port))
    half.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\n")  # never finished
    keep = requests.Session()
    assert keep.get(server.url("/health")).status_code == 200  # a kept-alive connection
    time.sleep(0.2)
    started = time.monotonic()
    assert server.stop() == 0
    assert time.monotonic() - started < 5
    for s in (idle, half):
        s.close()


def test_second_signal_does_not_cut_the_shutdown_short(start_server, tmp_path):
    work = tmp_path / "slowwork"
    (work / "assets" / "public" / "dist").mkdir(parents=True)
    (work / "assets" / "public" / "big.bin").write_bytes(b"\0" * (32 * 1024 * 1024))
    server = start_server(cwd=work)
    s = socket.create_connection(("127.0.0.1", server.port))
    s.sendall(b"GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n")
    time.sleep(0.3)  # the response fills the socket buffers and waits for the client to read
    server.proc.send_signal(signal.SIGTERM)
    time.sleep(0.3)
    server.proc.send_signal(signal.SIGTERM)
    time.sleep(0.5)
    assert server.proc.poll() is None, "a second signal must not end the process"
    # Reading the rest lets the request finish, and the shutdown completes cleanly.
    drain = threading.Thread(target=lambda: _drain(s))
    drain.start()
    assert server.proc.wait(timeout=30) == 0
    drain.join()
    assert "Server exited cleanly" in server.stderr()


def _drain(s):
    try:
        while s.recv(1 << 20):
            pass
    except OSError:
        pass
    finally:
        s.close()
