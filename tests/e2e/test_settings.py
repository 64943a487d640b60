"""GET /api/v1/settings: the installation's public settings in the translated envelope, with the
defaults, with configured values, and with texts missing."""

import re

import pytest
import requests

from conftest import launch_server
from test_languages import EN_OK, PL_OK, Snapshot, add_language, delete_text, reload

PASSWORD_REGEX = r"^(?=.*[a-z])(?=.*[A-Z])(?=.*\d).{10,}$"
RFC3339 = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)"

KEY_ORDER = {
    "app": ["name", "environment", "base_url", "password_regex"],
    "server": ["port", "host"],
    "auth": ["jwt_expiration", "refresh_expiration"],
    "features": ["email_enabled", "oauth_google"],
    "version": ["version", "commit", "build_date"],
}


@pytest.fixture(scope="module")
def server(fresh_db, tmp_path_factory):
    add_language(fresh_db, 3, "Deutsch", "de")  # a language without any text
    # Nothing but the database and the port: the host is left to its default.
    s = launch_server(tmp_path_factory.mktemp("settings"), {**fresh_db.env(), "SERVER_HOST": None})
    yield s
    assert s.stop() == 0


def settings(server, **params):
    r = requests.get(server.url("/api/v1/settings"), params=params, timeout=15)
    assert r.status_code == 200
    return r.json()


def assert_layout(body):
    assert list(body) == ["message", "items", "count"]
    assert list(body["items"]) == list(KEY_ORDER)
    for section, keys in KEY_ORDER.items():
        assert list(body["items"][section]) == keys, section
    assert body["count"] == 0


def test_defaults(server):
    body = settings(server)
    assert_layout(body)
    items = body["items"]
    version = items.pop("version")
    assert body["message"] == EN_OK
    assert items == {
        "app": {"name": "Brevando", "environment": "development", "base_url": "http://localhost:5173",
                "password_regex": PASSWORD_REGEX},
        "server": {"port": server.port, "host": "0.0.0.0"},
        "auth": {"jwt_expiration": 0, "refresh_expiration": 0},
        "features": {"email_enabled": False, "oauth_google": False},
    }
    assert all(isinstance(v, str) for v in version.values())
    assert re.fullmatch(RFC3339, version["build_date"]), version


@pytest.mark.parametrize("password, accepted", [
    ("Abcdefgh12", True),
    ("Abcdefgh1", False),  # nine characters
    ("abcdefgh12", False),
    ("ABCDEFGH12", False),
    ("Abcdefghij", False),
])
def test_password_regex_is_usable_by_clients(server, password, accepted):
    pattern = settings(server)["items"]["app"]["password_regex"]
    assert bool(re.search(pattern, password)) is accepted


@pytest.mark.parametrize("lang_id, message", [
    ("2", PL_OK),
    ("1", EN_OK),
    ("3", "message_ok"),  # the language has no text for the message
])
def test_message_is_translated_into_the_request_language(server, lang_id, message):
    body = settings(server, lang_id=lang_id)
    assert_layout(body)
    assert body["message"] == message


def test_a_deleted_message_text_gives_the_key_with_the_full_payload(server, fresh_db):
    snapshot = Snapshot(fresh_db)
    try:
        delete_text(fresh_db, 1, "message_ok")
        reload(server)
        body = settings(server)
        assert_layout(body)
        assert body["message"] == "message_ok"
        assert body["items"]["app"]["name"] == "Brevando"
    finally:
        snapshot.restore()
        reload(server)


@pytest.mark.parametrize("env, expected", [
    ({"OAUTH_GOOGLE_CLIENT_ID": "client.example"},
     {"features": {"email_enabled": False, "oauth_google": True}}),
    ({"EMAIL_ENABLED": "true"},
     {"features": {"email_enabled": True, "oauth_google": False}}),
    ({"AUTH_JWT_SECRET": "s3cret", "AUTH_JWT_EXPIRATION": "900", "AUTH_REFRESH_EXPIRATION": "604800"},
     {"auth": {"jwt_expiration": 900, "refresh_expiration": 604800}}),
    ({"APP_NAME": "", "APP_ENVIRONMENT": "production", "APP_BASE_URL": "https://admin.example.test"},
     {"app": {"name": "", "environment": "production", "base_url": "https://admin.example.test",
              "password_regex": PASSWORD_REGEX}}),
])
def test_configured_values_are_reflected(start_server, fresh_db, env, expected):
    server = start_server(env={**fresh_db.env(), **env})
    body = settings(server)
    assert_layout(body)
    for section, values in expected.items():
        assert body["items"][section] == values
    assert body["items"]["server"] == {"port": server.port, "host": "127.0.0.1"}
    assert server.stop() == 0
