"""The measuring parts of `make bench`: processes that are always cleaned up, wrk runs read
through bench/report.lua, CPU time and resident memory from /proc, the database's status
counters, medians, and the tables the run prints."""

import http.client
import json
import os
import signal
import socket
import statistics
import subprocess
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_port_block(span, first=20000, last=60000):
    """The lowest port of `span` consecutive free ports on 127.0.0.1, for programs that number
    their ports from one base."""
    for base in range(first, last - span, span):
        try:
            for port in range(base, base + span):
                with socket.socket() as s:
                    s.bind(("127.0.0.1", port))
        except OSError:
            continue
        return base
    raise RuntimeError("no %d consecutive free ports between %d and %d" % (span, first, last))


def taskset(cores):
    """The command prefix that runs a program on `cores`; nothing when they are not fixed."""
    return ["taskset", "-c", ",".join(map(str, cores))] if cores else []


class Processes:
    """Every long-running process the benchmark starts, so that each is ended by its pid however
    the run ends. Each runs in its own session: Ctrl-C reaches only the driver, which then stops
    them in order."""

    def __init__(self):
        self._procs = []

    def start(self, argv, cores=None, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        proc = subprocess.Popen(taskset(cores) + list(argv), start_new_session=True, **kwargs)
        self._procs.append(proc)
        return proc

    def stop(self, proc, sig=signal.SIGTERM, timeout=15):
        if proc.poll() is None:
            try:
                proc.send_signal(sig)
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if proc in self._procs:
            self._procs.remove(proc)

    def stop_all(self):
        for proc in reversed(list(self._procs)):
            self.stop(proc)


def http_request(port, method, path, body=None, headers=None, timeout=30):
    """One request on a fresh connection: (status, headers as a list of pairs, body bytes)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        resp = conn.getresponse()
        return resp.status, resp.getheaders(), resp.read()
    finally:
        conn.close()


def wait_for_health(port, proc, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError("the process on port %d exited with status %s while starting"
                               % (port, proc.returncode))
        try:
            status, _, _ = http_request(port, "GET", "/health", timeout=1)
            if status == 200:
                return
        except OSError:
            pass
        time.sleep(0.02)
    raise RuntimeError("nothing answered GET /health on port %d within %ds" % (port, timeout))


# ---- /proc figures ----

def _stat_fields(pid):
    with open("/proc/%d/stat" % pid) as f:
        text = f.read()
    # The command name may hold spaces and parentheses; the fields start after the last ')'.
    return text[text.rindex(")") + 2:].split()


def process_tree(pid):
    """`pid` and all its descendants that live now."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                parents[int(entry)] = int(_stat_fields(int(entry))[1])
            except (OSError, ValueError, IndexError):
                pass
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(c for c, parent in parents.items() if parent == p)
    return tree


def cpu_seconds(pids):
    """User plus system CPU time of the given processes, all their threads counted."""
    total = 0
    for pid in pids:
        try:
            fields = _stat_fields(pid)
            total += int(fields[11]) + int(fields[12])
        except (OSError, ValueError, IndexError):
            pass
    return total / CLOCK_TICKS


def machine_busy_seconds():
    """CPU time all cores of the machine spent in processes (/proc/stat: user, nice, system),
    whoever's they were, and what a hypervisor gave to other machines (steal). Interrupts are
    left out: processes' own CPU time does not hold them either."""
    with open("/proc/stat") as f:
        user, nice, system, _, _, _, _, steal = (int(v) for v in f.readline().split()[1:9])
    return (user + nice + system + steal) / CLOCK_TICKS


def rss_mb(pids):
    """Resident memory of the given processes together, in MB."""
    total_kb = 0
    for pid in pids:
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total_kb += int(line.split()[1])
        except OSError:
            pass
    return total_kb / 1024


# ---- load generators ----

class Wrk:
    """wrk runs on the load-generator cores, each read through bench/report.lua."""

    def __init__(self, work, cores, threads):
        self.work = Path(work)
        self.cores = cores
        self.threads = threads
        self._report = (BENCH / "report.lua").read_text()

    def script(self, name, lua=None):
        """A wrk script: `lua` (a file of bench/ or None) followed by the reporting hook."""
        path = self.work / ("wrk-%s.lua" % name.removesuffix(".lua"))
        head = (BENCH / lua).read_text() if lua else ""
        path.write_text(head + "\n" + self._report)
        return path

    def argv(self, url, conns, seconds, script, timeout_s=30, threads=None):
        threads = max(1, min(threads or self.threads, conns))
        return taskset(self.cores) + [
            "wrk", "-t%d" % threads, "-c%d" % conns, "-d%ds" % max(1, round(seconds)),
            "--timeout", "%ds" % timeout_s, "-s", str(script), url]

    def run(self, url, conns, seconds, script, env=None):
        out = subprocess.run(self.argv(url, conns, seconds, script), capture_output=True,
                             text=True, env=env, timeout=seconds + 90)
        return parse_wrk(out.stdout, out.stderr)


def parse_wrk(stdout, stderr=""):
    for line in stdout.splitlines():
        if line.startswith("BENCH_RESULT "):
            r = json.loads(line[len("BENCH_RESULT "):])
            seconds = r["duration_us"] / 1e6
            errors = (r["connect_errors"] + r["read_errors"] + r["write_errors"]
                      + r["timeouts"])
            return {
                "rps": r["requests"] / seconds if seconds else 0.0,
                "requests": r["requests"],
                "p50": r["p50_us"] / 1000, "p99": r["p99_us"] / 1000, "max": r["max_us"] / 1000,
                "non2xx": r["status_errors"], "errors": errors,
            }
    raise RuntimeError("wrk printed no result:\n%s\n%s" % (stdout[-2000:], stderr[-2000:]))


class PointSelect:
    """bench/db_point_select.cpp, built into the work folder, against the benchmark database."""

    def __init__(self, work, cores, db):
        self.work = Path(work)
        self.cores = cores
        self.db = db
        self.binary = self.work / "db_point_select"
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "libmariadb"], check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(["g++", "-O2", "-std=c++20", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                        str(BENCH / "db_point_select.cpp"), "-o", str(self.binary), *flags,
                        "-pthread"], check=True)

    def run(self, name, statements, conns, seconds):
        """`statements`: (parameters, sql) pairs making one request."""
        plan_file = self.work / ("statements-%s.txt" % name)
        plan_file.write_text("".join("%s\t%s\n" % (params, sql) for params, sql in statements))
        out = subprocess.run(
            taskset(self.cores) + [str(self.binary), "127.0.0.1", str(self.db.port), self.db.user,
                                   str(self.db.password_file), self.db.name, str(plan_file),
                                   str(conns), str(seconds), str(self.db.pid)],
            capture_output=True, text=True, timeout=seconds + 90)
        if out.returncode != 0:
            raise RuntimeError("db_point_select failed: " + out.stderr[-2000:])
        r = json.loads(out.stdout)
        n = r["requests"] or 1
        result = {"rps": r["rps"], "requests": r["requests"], "p50": r["p50_ms"],
                  "p99": r["p99_ms"], "max": r["max_ms"], "non2xx": 0, "errors": r["errors"],
                  "db_cpu_us": r["db_cpu_s"] / n * 1e6}
        result.update({"db_" + k: v / n for k, v in r["counters"].items()})
        return result


# Status counters whose change per request shows the round trips a request costs the database.
DB_COUNTERS = ["Com_stmt_execute", "Com_stmt_prepare", "Com_stmt_close", "Com_stmt_reset",
               "Com_admin_commands", "Com_set_option", "Com_select", "Connections"]


def db_counters(conn):
    with conn.cursor() as cur:
        cur.execute("SHOW GLOBAL STATUS WHERE Variable_name IN (%s)"
                    % ",".join("'%s'" % c for c in DB_COUNTERS))
        return {name: int(value) for name, value in cur.fetchall()}


class Probe:
    """CPU time of process trees and the database's counters around one measured run."""

    def __init__(self, cpu_pids=(), db_pid=None, db_conn=None):
        self.cpu_pids = list(cpu_pids)
        self.db_pid = db_pid
        self.db_conn = db_conn

    def __enter__(self):
        self._pids = [p for root in self.cpu_pids for p in process_tree(root)]
        self._cpu = cpu_seconds(self._pids)
        self._db_cpu = cpu_seconds([self.db_pid]) if self.db_pid else 0
        self._counters = db_counters(self.db_conn) if self.db_conn else {}
        return self

    def __exit__(self, *exc):
        self.cpu = cpu_seconds(self._pids) - self._cpu
        self.db_cpu = (cpu_seconds([self.db_pid]) - self._db_cpu) if self.db_pid else 0
        if self.db_conn:
            after = db_counters(self.db_conn)
            self.counters = {k: after[k] - self._counters.get(k, 0) for k in after}
        else:
            self.counters = {}
        return False

    def add_to(self, result):
        n = result["requests"] or 1
        result["cpu_us"] = self.cpu / n * 1e6
        if self.db_pid:
            result["db_cpu_us"] = self.db_cpu / n * 1e6
        for k, v in self.counters.items():
            result["db_" + k] = v / n
        return result


def median_result(results):
    """The median of each figure over the runs: one disturbed run does not move it."""
    if not results:
        return None
    keys = set.intersection(*(set(r) for r in results))
    return {k: statistics.median(r[k] for r in results) for k in keys}


# ---- the tables ----

def fmt_rps(r):
    return "{:,.0f}".format(r["rps"]) if r else "n/a"


def fmt_ms(r, key):
    if not r or key not in r:
        return "—"
    v = r[key]
    return "%.2f" % v if v < 10 else "%.1f" % v if v < 100 else "%.0f" % v


def fmt_ratio(x):
    return "n/a" if x is None else "%.2f" % x


def met(flag):
    return "—" if flag is None else ("yes" if flag else "**no**")


def markdown_table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)
