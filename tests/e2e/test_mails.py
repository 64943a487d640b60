"""The three mails as the SMTP server receives them from the account flows: the HTML documents of
the verification, reset and administrator mails element by element, escaping of every inserted
value, the links made from APP_BASE_URL (unsafe ones made inert in the button only), and the
flows going on when there is no administrator address, mail is off or the SMTP server is gone."""

import html
import re
import secrets

import pytest
import requests

from auth_helpers import (ADMIN, ADMIN_SUBJECT, BASE_URL, SENDER, customer, delivered, escape, html_events,
                          launch_auth_server, mails_to, post, register, sha256_hex, signup, start, text, unique_email)
from conftest import free_port

STYLE_SELECTORS = [".container", ".email-wrapper", ".email-header", ".email-header h1",
                   ".email-body", ".email-body p", ".button", ".email-footer", ".link-container"]


@pytest.fixture(scope="module")
def server(fresh_db, smtp, tmp_path_factory):
    s = launch_auth_server(tmp_path_factory.mktemp("mails"), fresh_db, smtp)
    yield s
    assert s.stop() == 0


def mail_with(smtp, address, subject):
    found = [m for m in mails_to(smtp, address) if m.subject == subject]
    assert len(found) == 1, [m.subject for m in mails_to(smtp, address)]
    return found[0]


def admin_notice(smtp, address):
    found = [m for m in mails_to(smtp, ADMIN) if escape(address) in m.body]
    assert len(found) == 1, len(found)
    assert found[0].subject == ADMIN_SUBJECT
    return found[0]


def split_document(mail):
    """Checks the frame every mail shares and returns (title, style text, footer text, the events
    inside the email body div)."""
    body = mail.body
    assert body.startswith('<!doctype html><html><head><meta charset="utf-8">'), body[:80]
    assert body.endswith("</body></html>"), body[-80:]
    without_style = re.sub(r"<style>.*?</style>", "<style></style>", body, flags=re.S)
    assert not re.search(r">\s+<", without_style), "white space between elements"

    events = html_events(body)
    assert events[:6] == [start("html"), start("head"), start("meta", charset="utf-8"),
                          start("meta", name="viewport",
                                content="width=device-width, initial-scale=1.0"),
                          start("title"), events[5]]
    title = events[5]
    assert events[6:8] == ["/title", start("style")]
    style = events[8]
    assert events[9:17] == ["/style", "/head",
                            start("body", style="margin:0;padding:0;background:#f4f4f4;"),
                            start("div", class_="container"), start("div", class_="email-wrapper"),
                            start("div", class_="email-header"), start("h1"), events[16]]
    heading = events[16]
    assert events[17:20] == ["/h1", "/div", start("div", class_="email-body")]
    footer = events[-7]
    assert events[-10:] == ["/div", start("div", class_="email-footer"), start("p"), footer, "/p",
                            "/div", "/div", "/div", "/body", "/html"], events[-10:]
    inner = events[20:-10]
    assert footer.startswith("\u00a9"), footer
    assert re.search(r"&(copy|#169|#xa9);", body, re.I), "copyright sign as an entity"
    for selector in STYLE_SELECTORS + ["body"]:
        assert re.search(r"(^|\})\s*" + re.escape(selector) + r"\s*\{", style), selector
    return title, heading, footer, inner


def link_of(mail):
    """The link as the link box shows it, unescaped."""
    return html.unescape(mail.link_box())


def button(href, label):
    return [start("div", style="text-align: center;"), start("a", href=href, class_="button"), label,
            "/a", "/div"]


# --- the documents ---

@pytest.mark.parametrize("lang", ["en", "pl"])
def test_verification_mail(server, smtp, fresh_db, lang):
    address = unique_email("verify")
    assert register(server, address, lang=lang).status_code == 201
    t = lambda key: text(fresh_db, lang, f"email.{key}")  # noqa: E731
    mail = mail_with(smtp, address, t("email_verification_subject"))
    link = link_of(mail)
    assert re.fullmatch(rf"{re.escape(BASE_URL)}/{lang}/verify-email\?token=[0-9a-f]{{64}}", link)
    assert mail.link_box() == escape(link)

    title, heading, footer, inner = split_document(mail)
    assert title == heading == t("email_verification_title")
    assert footer.endswith(" " + t("email_footer")), footer
    assert inner == [
        start("p"), t("email_greeting"), "/p",
        start("p"), t("email_verification_message1"), "/p",
        *button(link, t("email_verify_button")),
        start("p"), t("email_or_copy"), "/p",
        start("div", class_="link-container"), link, "/div",
        start("p"), start("strong"), t("email_verification_note"), "/strong", "/p",
        start("p"), t("email_ignore"), "/p",
    ]


@pytest.mark.parametrize("lang", ["en", "pl"])
def test_reset_mail_is_in_the_accounts_language(server, smtp, fresh_db, lang):
    account = signup(server, smtp, lang=lang)
    # The request's language does not matter; the account's does.
    assert post(server, "forgot-password", {"email": account.email}, lang="pl" if lang == "en"
                else "en").status_code == 200
    t = lambda key: text(fresh_db, lang, f"email.{key}")  # noqa: E731
    mail = mail_with(smtp, account.email, t("email_password_reset_subject"))
    link = link_of(mail)
    assert re.fullmatch(rf"{re.escape(BASE_URL)}/{lang}/reset-password\?token=[0-9a-f]{{64}}", link)
    assert mail.link_box() == escape(link)

    title, heading, footer, inner = split_document(mail)
    assert title == t("email_password_reset_title")
    assert heading == t("email_greeting")
    assert footer.endswith(" " + t("email_footer")), footer
    assert inner == [
        start("p"), t("email_password_reset_message1"), "/p",
        *button(link, t("email_reset_button")),
        start("p"), t("email_or_copy"), "/p",
        start("div", class_="link-container"), link, "/div",
        start("div", class_="warning"), start("strong"), t("email_warning_title"), "/strong",
        " " + t("email_password_reset_warning"), "/div",
        start("p"), t("email_ignore_reset"), "/p",
    ]


def test_admin_notice_escapes_name_and_address(server, smtp, fresh_db):
    address = f"o'neil-{secrets.token_hex(4)}@example.test"
    first, last = "Zo\u00eb <b>", "O\"Brien & 'Co'"
    signup(server, smtp, address, first=first, last=last, lang="en")
    mail = admin_notice(smtp, address)
    assert (mail.mail_from, mail.rcpt_tos) == (SENDER, [ADMIN])
    name = f"{first} {last}"
    assert f"<p><strong>Name:</strong> {escape(name)}</p>" in mail.body
    assert "Zo\u00eb &lt;b&gt; O&#34;Brien &amp; &#39;Co&#39;" in mail.body
    assert f"<p><strong>Email:</strong> {escape(address)}</p>" in mail.body

    title, heading, footer, inner = split_document(mail)
    assert title == text(fresh_db, "pl", "email.email_admin_notification_title")  # language 2
    assert heading == "New User Registration"
    assert "rights reserved" in footer
    assert inner == [
        start("p"), "Hello Administrator,", "/p",
        start("p"), "A new user has completed their registration and requires repository access.", "/p",
        start("div", class_="info-box"), start("strong"), "User Details:", "/strong",
        start("p"), start("strong"), "Name:", "/strong", " " + name, "/p",
        start("p"), start("strong"), "Email:", "/strong", " " + address, "/p",
        "/div",
        start("p"), "Please assign the appropriate repositories to this user in the admin panel.", "/p",
        *button(f"{BASE_URL}/admin/users", "Go to Admin Panel"),
    ]


def test_translated_texts_are_escaped(server, smtp, fresh_db):
    component = fresh_db.scalar("SELECT id FROM orvane_components WHERE name = 'email'")
    original = text(fresh_db, "en", "email.email_greeting")
    changed = "Hi <you> & \"them\" 'all'"

    def store(value):
        fresh_db.execute("UPDATE orvane_translations SET data = %s WHERE lang_id = 1 AND "
                         "component_id = %s AND `key` = 'email_greeting'", (value, component))
        r = requests.get(server.url("/api/v1/translations/reload"), timeout=15)
        assert r.status_code == 200, r.text

    store(changed)
    try:
        address = unique_email("escape")
        assert register(server, address).status_code == 201
        mail = mail_with(smtp, address, text(fresh_db, "en", "email.email_verification_subject"))
        assert f"<p>{escape(changed)}</p>" in mail.body
        assert "Hi &lt;you&gt; &amp; &#34;them&#34; &#39;all&#39;" in mail.body
    finally:
        store(original)


# --- links from APP_BASE_URL ---

BASES = [
    # base URL, whether the buttons keep the link
    ("http://localhost:5173/", True),          # no slash handling: a double slash follows
    ("HTTPS://shop.example.test", True),       # schemes compare without case
    ("/app", True),                            # no colon: no scheme
    ("/go:there", True),                       # a slash before the colon: no scheme
    ("http://localhost:5173/x?a=1&b='c'", True),
    ("localhost:5173", False),                 # "localhost" reads as a scheme
    ("javascript:alert(1)//", False),
    ("data:text/html,hi", False),
]


@pytest.mark.parametrize("base, safe", BASES, ids=[b[0] for b in BASES])
def test_links_follow_the_base_url_and_unsafe_ones_are_inert(fresh_db, smtp, tmp_path_factory, base,
                                                             safe):
    s = launch_auth_server(tmp_path_factory.mktemp("base-url"), fresh_db, smtp, APP_BASE_URL=base)
    try:
        address = unique_email("base")
        assert register(s, address).status_code == 201
        [verification] = mails_to(smtp, address)
        link = link_of(verification)
        token = link.rpartition("token=")[2]
        assert link == f"{base}/en/verify-email?token={token}"
        assert post(s, "complete-registration", {"token": token}).status_code == 201
        assert post(s, "forgot-password", {"email": address}).status_code == 200
        reset = mails_to(smtp, address)[-1]
        reset_link = link_of(reset)
        assert reset_link == f"{base}/en/reset-password?token={reset_link.rpartition('token=')[2]}"

        pairs = [(verification, link), (reset, reset_link),
                 (admin_notice(smtp, address), f"{base}/admin/users")]
        for mail, target in pairs:
            [href] = mail.hrefs()
            if safe:
                assert href == escape(target)
            else:
                assert html.unescape(href).startswith("about:invalid"), href
        for mail, target in pairs[:2]:
            assert mail.link_box() == escape(target)
    finally:
        assert s.stop() == 0


# --- when mail cannot or must not go out ---

def confirm_without_mail(server, database, address):
    """Completes a registration whose mail never arrived, by storing a known token's digest."""
    token = secrets.token_hex(32)
    database.execute("UPDATE orvane_customers SET email_verification_token = %s WHERE email = %s",
                     (sha256_hex(token), address))
    return post(server, "complete-registration", {"token": token})


def test_no_admin_address_means_no_notice(fresh_db, smtp, tmp_path_factory):
    s = launch_auth_server(tmp_path_factory.mktemp("no-admin"), fresh_db, smtp, EMAIL_ADMIN="")
    try:
        before = len(delivered(smtp))
        address = unique_email("noadmin")
        assert register(s, address).status_code == 201
        [verification] = mails_to(smtp, address)
        token = link_of(verification).rpartition("token=")[2]
        assert post(s, "complete-registration", {"token": token}).status_code == 201
        assert len(delivered(smtp)) == before + 1
    finally:
        assert s.stop() == 0


@pytest.mark.parametrize("case, overrides, outcome", [
    ("mail unset", {"EMAIL_ENABLED": None}, []),
    ("mail off", {"EMAIL_ENABLED": "false"}, []),
    # Queued, tried until the (short) give-up time, then given up, both mails.
    ("server gone", {"EMAIL_SMTP_PORT": "CLOSED", "EMAIL_RETRY_INITIAL": "100ms",
                     "EMAIL_GIVE_UP_AFTER": "1s"}, ["failed", "failed"]),
])
def test_flows_go_on_without_mail(fresh_database, smtp, tmp_path_factory, case, overrides, outcome):
    # A database of its own: the module's other servers would deliver mail queued in theirs.
    fresh_db = fresh_database("mail_off")
    overrides = {k: (str(free_port()) if v == "CLOSED" else v) for k, v in overrides.items()}
    s = launch_auth_server(tmp_path_factory.mktemp("mail-off"), fresh_db, smtp, **overrides)
    try:
        connections = smtp.connections
        address = unique_email("nomail")
        assert register(s, address).status_code == 201
        assert len(customer(fresh_db, address)) == 1
        r = confirm_without_mail(s, fresh_db, address)
        assert r.status_code == 201, r.text
        assert customer(fresh_db, address)[0]["email_verified"] == 1
        assert post(s, "forgot-password", {"email": address}).status_code == 200
        # The reset token is stored although its mail was lost.
        assert customer(fresh_db, address)[0]["password_reset_token"]
        assert mails_to(smtp, address) == []
        assert smtp.connections == connections
        assert [r["status"] for r in fresh_db.query(
            "SELECT status FROM orvane_mail_outbox WHERE recipient = %s ORDER BY id", (address,))] == outcome
    finally:
        assert s.stop() == 0
