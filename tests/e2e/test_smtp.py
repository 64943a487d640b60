"""Mail delivery against real SMTP servers (aiosmtpd, see smtp_server.py): the message form, the
transparency of the data, authentication and when credentials may go out, STARTTLS with
certificate checks, the HELO fallback, refusals before connecting and the time limit. Every mail
is sent by the support program send_mail, which runs the server's own mail service."""

import socket

import pytest

from smtp_fixtures import mail_env

USER = ("mailer", "s3cret")
FULL_EXCHANGE = ["EHLO", "AUTH", "MAIL", "RCPT", "DATA", "QUIT"]


def split_message(data):
    """(header fields as a list of (name, value), body) of received message bytes."""
    head, sep, body = data.partition(b"\r\n\r\n")
    assert sep, data
    fields = []
    for line in head.split(b"\r\n"):
        name, colon, value = line.partition(b": ")
        assert colon, line
        fields.append((name.decode(), value.decode()))
    return fields, body


def ipv6_loopback_available():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


@pytest.mark.parametrize("enabled", [None, "false"])
def test_switched_off_mail_is_refused_without_connecting(smtp_server, send_mail, enabled):
    server = smtp_server(auth=USER)
    r = send_mail(mail_env(server, EMAIL_ENABLED=enabled))
    assert (r.returncode, r.output) == (1, "email service is disabled")
    assert server.connections == 0


def test_message_has_exactly_the_five_header_fields_with_defaults(smtp_server, send_mail):
    server = smtp_server(auth=USER)
    r = send_mail(mail_env(server), to="anna@example.com", subject="Welcome", body="<p>Hi</p>")
    assert r.returncode == 0, r.output

    [message] = server.messages
    assert message.mail_from == "noreply@brevando.local"
    assert message.rcpt_tos == ["anna@example.com"]
    fields, body = split_message(message.data)
    assert sorted(fields) == sorted([
        ("From", "Brevando <noreply@brevando.local>"),
        ("To", "anna@example.com"),
        ("Subject", "Welcome"),
        ("MIME-Version", "1.0"),
        ("Content-Type", "text/html; charset=utf-8"),
    ])
    assert body == b"<p>Hi</p>\r\n"
    [session] = server.sessions
    assert session.commands == FULL_EXCHANGE
    assert session.greetings == [("EHLO", "localhost")]


def test_sender_name_address_and_subject_go_out_unencoded(smtp_server, send_mail):
    server = smtp_server(auth=USER)
    env = mail_env(server, EMAIL_FROM="shop@example.org", EMAIL_FROM_NAME="Sklep Łódź")
    r = send_mail(env, subject="Zażółć gęślą jaźń")
    assert r.returncode == 0, r.output
    [message] = server.messages
    assert message.mail_from == "shop@example.org"
    fields, _ = split_message(message.data)
    assert ("From", "Sklep Łódź <shop@example.org>") in fields
    assert ("Subject", "Zażółć gęślą jaźń") in fields


def test_body_lines_with_full_stops_and_bare_line_feeds_arrive_intact(smtp_server, send_mail):
    server = smtp_server(auth=USER)
    body = "first\n.\n.leading dot\n..two dots\nbare LF\r\nCRLF kept\n\nlast ."
    r = send_mail(mail_env(server), body=body)
    assert r.returncode == 0, r.output
    [message] = server.messages
    _, received = split_message(message.data)
    assert received == (b"first\r\n.\r\n.leading dot\r\n..two dots\r\nbare LF\r\nCRLF kept\r\n"
                        b"\r\nlast .\r\n")


@pytest.mark.parametrize("credentials", [USER, ("", "")], ids=["configured", "empty"])
def test_auth_plain_sends_the_configured_credentials(smtp_server, send_mail, credentials):
    server = smtp_server(auth=credentials)
    r = send_mail(mail_env(server, EMAIL_SMTP_USER=credentials[0],
                           EMAIL_SMTP_PASSWORD=credentials[1]))
    assert r.returncode == 0, r.output
    [session] = server.sessions
    assert session.commands == FULL_EXCHANGE
    assert (session.auth_mechanism, session.auth_login, session.auth_password) == (
        "PLAIN", credentials[0].encode(), credentials[1].encode())
    assert server.messages[0].login == credentials[0].encode()


def test_refused_credentials_fail_with_the_servers_reply(smtp_server, send_mail):
    server = smtp_server(auth=USER)
    r = send_mail(mail_env(server, EMAIL_SMTP_PASSWORD="wrong"))
    assert r.returncode == 1
    assert r.output.startswith("failed to send email: ")
    assert "535" in r.output and "credentials invalid" in r.output
    assert "wrong" not in r.output + r.stderr
    assert server.messages == []


@pytest.mark.parametrize("host", ["127.0.0.1", "localhost"])
def test_starttls_then_auth_then_message(smtp_server, send_mail, test_ca, host):
    server = smtp_server(auth=USER, tls=test_ca)
    r = send_mail(mail_env(server, EMAIL_SMTP_HOST=host, SSL_CERT_FILE=str(test_ca.ca_cert)))
    assert r.returncode == 0, r.output
    [session] = server.sessions
    # AUTH is offered only after the handshake, so the second EHLO is what allows it.
    assert session.commands == ["EHLO", "STARTTLS", "EHLO", "AUTH", "MAIL", "RCPT", "DATA", "QUIT"]
    assert session.tls and session.auth_tls
    assert (session.auth_login, session.auth_password) == (b"mailer", b"s3cret")
    [message] = server.messages
    assert message.tls


@pytest.mark.parametrize("bind, trust, expected", [
    # The system trust store does not know the test authority.
    ("127.0.0.1", False, "certificate"),
    # Trusted, but issued for localhost and 127.0.0.1 only.
    ("127.0.0.2", True, "mismatch"),
], ids=["untrusted-issuer", "other-address"])
def test_certificate_that_does_not_verify_stops_before_auth(smtp_server, send_mail, test_ca, bind,
                                                            trust, expected):
    server = smtp_server(host=bind, auth=USER, tls=test_ca)
    env = mail_env(server, SSL_CERT_FILE=str(test_ca.ca_cert) if trust else None)
    r = send_mail(env)
    assert r.returncode == 1
    assert r.output.startswith("failed to send email: ")
    assert expected in r.output
    [session] = server.sessions
    assert session.commands == ["EHLO", "STARTTLS"]
    assert not session.tls
    assert server.messages == []


def test_server_without_auth_after_ehlo_fails(smtp_server, send_mail):
    server = smtp_server()
    r = send_mail(mail_env(server))
    assert r.returncode == 1
    assert "AUTH" in r.output
    [session] = server.sessions
    assert session.commands == ["EHLO"]
    assert server.messages == []


def test_helo_only_server_is_not_asked_to_authenticate(smtp_server, send_mail):
    server = smtp_server(ehlo=False)
    r = send_mail(mail_env(server, EMAIL_SMTP_USER="mailer", EMAIL_SMTP_PASSWORD="s3cret"))
    assert r.returncode == 0, r.output
    [session] = server.sessions
    assert session.commands == ["EHLO", "HELO", "MAIL", "RCPT", "DATA", "QUIT"]
    assert session.greetings == [("EHLO", "localhost"), ("HELO", "localhost")]
    assert session.auth_mechanism is None
    [message] = server.messages
    assert message.mail_options == []


def test_credentials_never_go_in_clear_to_a_host_that_is_not_loopback_by_name(smtp_server,
                                                                               send_mail):
    # 127.0.0.2 is a loopback address, but not one of the names that may get credentials in
    # clear text.
    server = smtp_server(host="127.0.0.2", auth=USER)
    r = send_mail(mail_env(server))
    assert r.returncode == 1
    assert "without TLS" in r.output
    [session] = server.sessions
    assert "AUTH" not in session.commands
    assert session.auth_login is None
    assert server.messages == []


@pytest.mark.skipif(not ipv6_loopback_available(), reason="no IPv6 loopback")
def test_ipv6_loopback_server(smtp_server, send_mail):
    server = smtp_server(host="::1", auth=USER)
    r = send_mail(mail_env(server))
    assert r.returncode == 0, r.output
    assert server.sessions[0].commands == FULL_EXCHANGE


@pytest.mark.parametrize("to, overrides", [
    ("user@example.com\nRCPT TO:<evil@example.com>", {}),
    ("user@example.com", {"EMAIL_FROM": "noreply@brevando.local\r"}),
], ids=["recipient-LF", "sender-CR"])
def test_address_with_line_break_is_refused_before_connecting(smtp_server, send_mail, to,
                                                              overrides):
    server = smtp_server(auth=USER)
    r = send_mail(mail_env(server, **overrides), to=to)
    assert r.returncode == 1
    assert r.output.startswith("failed to send email: ")
    assert "carriage return or line feed" in r.output
    assert server.connections == 0


def test_silent_server_is_given_up_on_within_the_time_limit(silent_server, send_mail):
    r = send_mail(mail_env(silent_server, SEND_MAIL_TIMEOUT_MS="1000"), timeout=30)
    assert r.returncode == 1
    assert "timed out after 1 s" in r.output
    assert 0.9 <= r.seconds < 5
    assert silent_server.connections == 1


@pytest.mark.parametrize("smtputf8, eightbitmime, options", [
    (True, True, ["BODY=8BITMIME", "SMTPUTF8"]),
    (False, True, ["BODY=8BITMIME"]),
    (True, False, ["SMTPUTF8"]),
    (False, False, []),
])
def test_mail_from_parameters_follow_what_the_server_offers(smtp_server, send_mail, smtputf8,
                                                            eightbitmime, options):
    server = smtp_server(auth=USER, smtputf8=smtputf8, eightbitmime=eightbitmime)
    r = send_mail(mail_env(server))
    assert r.returncode == 0, r.output
    assert server.messages[0].mail_options == options
