"""The mail outbox against SMTP servers that stall, refuse or stay down, and with two server
processes on one database: the account flows answer without waiting for the mail server, every
queued mail goes out exactly once when the server lets it, failed attempts are retried with
growing waits and logged without secrets, a mail that keeps failing is given up at the bounded
time with a log line, and a stop cuts a stalled exchange short without losing its mail.

The SMTP server is a recording one (auth_helpers.start_smtp) behind an `SmtpGate`, which holds
connections without a word, refuses them with a 421 or lets them through. Every test has a
database of its own, so no other server delivers its mails."""

import collections
import concurrent.futures
import re
import signal
import time

import pytest

import requests

from auth_helpers import (SMTP_USER, feeds, launch_auth_server, mailed_token, mails_to, post, register,
                          settle, text, unique_email)
from conftest import wait_until
from smtp_server import SmtpGate

# The flows answer well within this while the mail server holds every exchange; an exchange the
# request waited for would take the server's reply limit (30 s).
QUICK = 5.0
# The process stop gives requests this long (README, "Limits").
SHUTDOWN_DEADLINE = 10.0
# Lower bounds of measured waits allow for this much rounding between the clocks.
SLACK = 0.05
FAST_POLL = {"EMAIL_OUTBOX_POLL": "50ms"}


@pytest.fixture
def recorder(smtp):
    return smtp


@pytest.fixture
def gate(recorder):
    g = SmtpGate(recorder).start()
    yield g
    g.stop()


@pytest.fixture
def database(fresh_database, recorder):
    db = fresh_database("outbox")
    feeds(recorder, db)
    return db


@pytest.fixture
def launch_on(tmp_path, database, gate):
    """launch_on(**overrides) starts a server on the test's database with mail through the gate."""
    started = []

    def launch(**overrides):
        folder = tmp_path / f"server-{len(started)}"
        folder.mkdir()
        s = launch_auth_server(folder, database, gate, **overrides)
        started.append(s)
        return s

    yield launch
    for s in started:
        s.kill()


def outbox(database, address):
    return database.query("SELECT * FROM orvane_mail_outbox WHERE recipient = %s ORDER BY id", (address,))


def timed(send):
    began = time.monotonic()
    r = send()
    return r, time.monotonic() - began


def log_records(server, message):
    """The structured error lines with `message`, as dicts of their key=value attributes."""
    out = []
    for line in server.stderr().splitlines():
        m = re.search(r"ERROR " + re.escape(message) + r" (.*)$", line)
        if m:
            out.append(dict(re.findall(r'(\w+)=("(?:[^"\\]|\\.)*"|\S+)', m.group(1))))
    return out


def assert_no_secrets(server, *secrets):
    logs = server.stdout() + server.stderr()
    assert [s for s in (SMTP_USER[1], *secrets) if s in logs] == []


def test_flows_answer_while_smtp_stalls_and_the_mails_go_out_once_it_recovers(database, gate, recorder,
                                                                             launch_on):
    gate.set("stalled")
    server = launch_on()
    address = unique_email("stalled")

    r, took = timed(lambda: register(server, address))
    assert r.status_code == 201, r.text
    assert took < QUICK
    [row] = outbox(database, address)
    assert row["status"] == "pending"
    wait_until(lambda: gate.held >= 1, 15, "the sender is held by the stalled server")
    assert [m for m in recorder.messages if m.rcpt_tos == [address]] == []

    gate.set("open")
    [mail] = mails_to(recorder, address)
    token = mailed_token(mail, "verify-email")
    assert post(server, "complete-registration", {"token": token}).status_code == 201
    [row] = [r for r in outbox(database, address) if r["id"] == row["id"]]
    assert (row["status"], row["attempts"], row["message"]) == ("sent", 1, b"")
    settle(recorder)

    # The reset request of an existing account does not wait either.
    gate.set("stalled")
    r, took = timed(lambda: post(server, "forgot-password", {"email": address}))
    assert r.status_code == 200, r.text
    assert took < QUICK
    wait_until(lambda: gate.held >= 1, 15, "the sender is held by the stalled server again")
    gate.set("open")
    reset = [m for m in mails_to(recorder, address) if "/reset-password?token=" in m.body]
    assert len(reset) == 1
    assert_no_secrets(server, token, mailed_token(reset[0], "reset-password"))
    assert server.stop() == 0


def test_a_queued_mail_keeps_the_texts_of_the_moment_it_was_queued(database, gate, recorder, launch_on):
    gate.set("stalled")
    server = launch_on()
    address = unique_email("queued")
    subject = text(database, "en", "email.email_verification_subject")
    assert register(server, address).status_code == 201
    wait_until(lambda: gate.held >= 1, 15, "the sender is held by the stalled server")

    # The subject changes and the translations are reloaded while the mail waits.
    database.execute(
        "UPDATE orvane_translations t JOIN orvane_language l ON l.id = t.lang_id "
        "JOIN orvane_components c ON c.id = t.component_id SET t.data = 'Changed subject' "
        "WHERE l.iso_code = 'en' AND c.name = 'email' AND t.`key` = 'email_verification_subject'")
    assert requests.get(server.url("/api/v1/translations/reload"), timeout=30).status_code == 200
    gate.set("open")
    [mail] = mails_to(recorder, address)
    assert mail.subject == subject != "Changed subject"

    # The next mail is rendered with the reloaded text.
    later = unique_email("queued-later")
    assert register(server, later).status_code == 201
    [mail] = mails_to(recorder, later)
    assert mail.subject == "Changed subject"
    assert server.stop() == 0


def test_refused_attempts_are_retried_with_growing_waits_and_logged(database, gate, recorder, launch_on):
    gate.set("refusing")
    server = launch_on(EMAIL_RETRY_INITIAL="300ms", EMAIL_RETRY_MAX="1s")
    address = unique_email("refused")
    assert register(server, address).status_code == 201
    wait_until(lambda: gate.connections >= 3, 20, "three refused attempts")
    # The fourth attempt comes a second after the third: time enough to let it through.
    gate.set("open")

    [mail] = mails_to(recorder, address)
    [row] = outbox(database, address)
    assert (row["status"], row["attempts"], row["message"]) == ("sent", 4, b"")
    assert "421" in row["last_error"]
    times = gate.arrivals
    assert len(times) == 4
    waits = [b - a for a, b in zip(times, times[1:])]
    assert [w >= expected - SLACK for w, expected in zip(waits, [0.3, 0.6, 1.0])] == [True] * 3, waits
    assert waits[0] < waits[1] < waits[2] + SLACK, waits

    failures = log_records(server, "Mail delivery failed")
    assert [(f["mail"], f["attempt"], f["retry_in"]) for f in failures] == [
        (str(row["id"]), "1", "300ms"), (str(row["id"]), "2", "600ms"), (str(row["id"]), "3", "1s")]
    assert all("421" in f["error"] for f in failures)
    assert f"Mail {row['id']} delivered on attempt 4" in server.stderr()
    token = mailed_token(mail, "verify-email")
    assert_no_secrets(server, token, address)
    assert server.stop() == 0


def test_a_mail_that_keeps_failing_is_given_up_at_the_bounded_time(database, gate, launch_on):
    gate.set("refusing")
    server = launch_on(EMAIL_RETRY_INITIAL="200ms", EMAIL_RETRY_MAX="10s", EMAIL_GIVE_UP_AFTER="2s")
    address = unique_email("down")
    assert register(server, address).status_code == 201
    queued = time.monotonic()

    wait_until(lambda: outbox(database, address)[0]["status"] == "failed", 30, "the mail is given up")
    [row] = outbox(database, address)
    assert row["message"] == b"" and "421" in row["last_error"]
    attempts = row["attempts"]
    # 0, 0.2, 0.6 and 1.4 s, then the last one on the give-up time.
    assert 2 <= attempts <= 5
    assert gate.connections == attempts
    assert gate.arrivals[-1] - queued >= 2.0 - SLACK
    [given_up] = log_records(server, "Mail given up")
    assert (given_up["mail"], given_up["attempts"]) == (str(row["id"]), str(attempts))
    assert "421" in given_up["error"]
    assert len(log_records(server, "Mail delivery failed")) == attempts - 1
    assert_no_secrets(server, address)

    # Nothing is tried after that.
    time.sleep(1.0)
    assert gate.connections == attempts
    assert server.stop() == 0


def test_two_processes_on_one_database_send_each_mail_exactly_once(database, gate, recorder, launch_on):
    gate.set("stalled")
    servers = [launch_on(**FAST_POLL), launch_on(**FAST_POLL)]
    addresses = [unique_email(f"twice{i}") for i in range(40)]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        answers = list(pool.map(lambda i: register(servers[i % 2], addresses[i]).status_code,
                                range(len(addresses))))
    assert answers == [201] * len(addresses)
    # Each process's senders hold a mail at the stalled server; the rest wait in the table, where
    # both processes find them once the server lets mail through.
    wait_until(lambda: gate.held == 8, 20, "both processes' senders are held")
    gate.set("open")
    settle(recorder)

    sent = collections.Counter(m.rcpt_tos[0] for m in recorder.messages)
    assert {a: sent[a] for a in addresses} == {a: 1 for a in addresses}
    rows = database.query("SELECT status, attempts, lease_owner FROM orvane_mail_outbox")
    assert {(r["status"], r["attempts"]) for r in rows} == {("sent", 1)}
    assert len({r["lease_owner"] for r in rows}) == 2
    assert [s.stop() for s in servers] == [0, 0]


def utc_offset(database, column, address):
    """Seconds from the database's UTC now to the column of the address's mail."""
    return database.scalar(f"SELECT TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(3), {column}) FROM orvane_mail_outbox "
                           "WHERE recipient = %s", (address,))


@pytest.mark.parametrize("first_zone, second_zone", [
    # The second process's sessions are ahead: a lease in local time would look run out to it,
    # and it would send the held mail a second time.
    ("-05:00", "+05:00"),
    # Behind: a lease in local time would look ten hours longer to it.
    ("+05:00", "-05:00"),
])
def test_two_processes_whose_sessions_are_in_other_zones_agree_on_leases(private_mariadb, recorder, gate,
                                                                         tmp_path, first_zone, second_zone):
    """Each process's database sessions take the zone the database has when they connect, as on
    the nodes of a cluster set to different zones: every time in the outbox must be UTC."""
    database = private_mariadb.fresh_database("outbox_zones")
    feeds(recorder, database)
    gate.set("stalled")
    servers = []
    try:
        private_mariadb.execute(f"SET GLOBAL time_zone = '{first_zone}'")
        (tmp_path / "first").mkdir()
        servers.append(launch_auth_server(tmp_path / "first", database, gate, **FAST_POLL))
        held = unique_email("zone-held")
        assert register(servers[0], held).status_code == 201
        wait_until(lambda: gate.held == 1, 15, "the first process holds its mail at the server")
        # The lease runs five minutes from now in UTC; the mail was queued and due now in UTC.
        assert 240 <= utc_offset(database, "lease_expires_at", held) <= 300
        assert -60 <= utc_offset(database, "created_at", held) <= 0
        assert -60 <= utc_offset(database, "next_attempt_at", held) <= 0

        private_mariadb.execute(f"SET GLOBAL time_zone = '{second_zone}'")
        (tmp_path / "second").mkdir()
        servers.append(launch_auth_server(tmp_path / "second", database, gate, **FAST_POLL))
        own = unique_email("zone-own")
        assert register(servers[1], own).status_code == 201
        wait_until(lambda: gate.held == 2, 15, "the second process holds its own mail")
        # Many looks at the table later the second process has left the first one's mail alone.
        time.sleep(1)
        assert gate.connections == 2

        gate.set("open")
        settle(recorder)
        sent = collections.Counter(m.rcpt_tos[0] for m in recorder.messages)
        assert (sent[held], sent[own]) == (1, 1)
        rows = database.query("SELECT recipient, status, attempts, lease_owner, "
                              "TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(3), finished_at) AS finished "
                              "FROM orvane_mail_outbox ORDER BY id")
        assert [(r["recipient"], r["status"], r["attempts"]) for r in rows] == [(held, "sent", 1), (own, "sent", 1)]
        assert all(-60 <= r["finished"] <= 0 for r in rows), rows
        assert len({r["lease_owner"] for r in rows}) == 2
        assert [s.stop() for s in servers] == [0, 0]
    finally:
        for s in servers:
            s.kill()


def test_stop_cuts_a_stalled_exchange_short_and_the_mail_goes_out_later(database, gate, recorder,
                                                                        launch_on):
    gate.set("stalled")
    server = launch_on()
    address = unique_email("stopped")
    assert register(server, address).status_code == 201
    wait_until(lambda: gate.held >= 1, 15, "the sender is held by the stalled server")

    stopped = time.monotonic()
    assert server.stop(signal.SIGTERM) == 0
    assert time.monotonic() - stopped < SHUTDOWN_DEADLINE
    # Given back, the cut attempt not counted.
    [row] = outbox(database, address)
    assert (row["status"], row["attempts"], row["lease_expires_at"]) == ("pending", 0, None)

    gate.set("open")
    later = launch_on()
    [mail] = mails_to(recorder, address)
    assert mailed_token(mail, "verify-email")
    [row] = outbox(database, address)
    assert (row["status"], row["attempts"]) == ("sent", 1)
    assert later.stop() == 0


def test_a_mail_that_cannot_be_queued_is_logged_and_the_flow_goes_on(database, launch_on):
    server = launch_on()
    database.execute("DROP TABLE orvane_mail_outbox")
    address = unique_email("unqueued")
    assert register(server, address).status_code == 201
    wait_until(lambda: log_records(server, "Mail not queued"), 10, "the lost mail is logged")
    [record] = log_records(server, "Mail not queued")
    assert record["to"] == address
    assert "orvane_mail_outbox" in record["error"]
    assert re.search(r"[0-9a-f]{64}", server.stderr()) is None  # no token, no link
    assert server.stop() == 0


def outbox_definition(database):
    columns = database.query(
        "SELECT column_name, column_type, is_nullable, column_default, collation_name "
        "FROM information_schema.columns WHERE table_schema = %s AND table_name = 'orvane_mail_outbox' "
        "ORDER BY ordinal_position", (database.name,))
    keys = database.query(
        "SELECT index_name, seq_in_index, column_name, non_unique FROM information_schema.statistics "
        "WHERE table_schema = %s AND table_name = 'orvane_mail_outbox' ORDER BY index_name, seq_in_index",
        (database.name,))
    return columns, keys


def test_the_server_creates_the_outbox_table_as_the_schema_does(database, launch_on):
    from_schema = outbox_definition(database)
    assert from_schema[0], "db/schema.sql creates the table"
    database.execute("DROP TABLE orvane_mail_outbox")
    server = launch_on()
    assert outbox_definition(database) == from_schema
    assert server.stop() == 0
