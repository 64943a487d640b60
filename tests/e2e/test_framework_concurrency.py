"""The HTTP framework never lets a blocking handler stall other requests. Driven against a small
server built on the framework alone (tests/e2e/support/sleepy_server.cpp): its /sleep route holds
each request in a blocking call, /sleep-bounded does so on a pool of two threads and one queued
task, /fast answers at once."""

import socket
import statistics
import threading
import time

import pytest

from conftest import SUPPORT_DIR, free_port, launch_server

HELD = 200
HOLD_MS = 5000


@pytest.fixture
def sleepy(tmp_path):
    port = free_port()
    # The program takes its port as an argument and reads no settings.
    s = launch_server(tmp_path, cwd=tmp_path, args=[str(port)], port=port, binary=SUPPORT_DIR / "sleepy_server",
                      passthrough=("PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"), defaults={}, address=False)
    yield port
    s.kill()


def get(port, path, timeout=30):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while True:
            part = s.recv(4096)
            if not part:
                return data
            data += part


def test_blocked_handlers_do_not_delay_other_routes(sleepy):
    results = []
    lock = threading.Lock()

    def hold():
        data = get(sleepy, f"/sleep?ms={HOLD_MS}")
        with lock:
            results.append(data)

    started = time.monotonic()
    threads = [threading.Thread(target=hold) for _ in range(HELD)]
    for t in threads:
        t.start()
    time.sleep(0.5)  # all held requests are now inside their handlers

    latencies = []
    for _ in range(50):
        t0 = time.monotonic()
        assert get(sleepy, "/fast").endswith(b"fast")
        latencies.append(time.monotonic() - t0)
    for t in threads:
        t.join()
    total = time.monotonic() - started

    print(f"\n/fast while {HELD} requests were held: median {statistics.median(latencies) * 1000:.2f} ms, "
          f"max {max(latencies) * 1000:.2f} ms; all held requests done in {total:.2f} s")
    # A stalled server would answer /fast only after a held request ends, seconds later.
    assert max(latencies) < 1.0
    # The held requests ran side by side, not one after another.
    assert len(results) == HELD and all(r.endswith(b"slept") for r in results)
    assert total < HOLD_MS / 1000 * 2


def test_a_bounded_pool_runs_its_threads_and_queue_and_refuses_the_rest_at_once(sleepy):
    hold_ms = 3000
    answers = []
    lock = threading.Lock()

    def ask():
        t0 = time.monotonic()
        data = get(sleepy, f"/sleep-bounded?ms={hold_ms}")
        with lock:
            answers.append((data.rpartition(b"\r\n\r\n")[2], time.monotonic() - t0))

    threads = [threading.Thread(target=ask) for _ in range(5)]
    for t in threads:
        t.start()
    time.sleep(0.5)  # the five are in their handlers, the first three in the pool
    # The general pool is another pool: its work does not wait for the bounded one.
    assert get(sleepy, "/sleep?ms=10").endswith(b"slept")
    for t in threads:
        t.join()

    by_answer = sorted(answers)
    assert [a for a, _ in by_answer] == [b"busy", b"busy", b"slept", b"slept", b"slept"]
    # The refused ones did not wait for a thread; the queued one waited for one.
    assert all(seconds < hold_ms / 1000 for a, seconds in by_answer if a == b"busy")
    assert max(seconds for a, seconds in by_answer if a == b"slept") >= 2 * hold_ms / 1000 - 0.1


@pytest.mark.parametrize("via", ["runBlocking", "blocking", "pool", "cpuBound"])
def test_an_exception_in_a_blocking_task_reaches_the_handler_on_its_coroutine(sleepy, via):
    # Twice: the coroutine and the thread that ran the task both carry on afterwards.
    for _ in range(2):
        assert get(sleepy, f"/throw?via={via}").endswith(b"caught: thrown in the blocking task")
    assert get(sleepy, "/fast").endswith(b"fast")
