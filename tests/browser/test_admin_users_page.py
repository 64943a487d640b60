"""The administrators' users page in a real browser (tests/browser/admin_users.mjs): an account
waiting for approval sees so on the product page; the address the administrator notice links
to leads through sign-in to the page, where the administrator approves, deactivates (after a
confirmation), reactivates, promotes and demotes that account, mails a confirmation link to
another one, and finally signs out everywhere. The database then holds what the page did."""

import os
import shutil
import subprocess
import uuid
import warnings

from conftest import ROOT, chromium_path

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

SCRIPT = ROOT / "tests" / "browser" / "admin_users.mjs"
SCREENSHOTS = ROOT / "build" / "screenshots"
ENTRY_PAGE = ROOT / "assets" / "public" / "dist" / "index.html"
SECONDS = 120
PASSWORD = "Admin2024page"


def add_account(database, email, **columns):
    values = {"email": email, "first_name": "Ola", "last_name": "Konto", "is_active": 1,
              "email_verified": 1,
              "password": crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 4)),
              **columns}
    database.execute(f"INSERT INTO orvane_customers ({', '.join(values)}) "
                     f"VALUES ({', '.join(['%s'] * len(values))})", tuple(values.values()))
    return database.scalar("SELECT id FROM orvane_customers WHERE email = %s", (email,))


def test_an_administrator_manages_accounts_in_a_browser(sample_database, start_server, mail_catcher,
                                                        tmp_path):
    browser = chromium_path()
    assert browser, "chromium is not installed (scripts/install-deps.sh installs it)"
    assert shutil.which("node"), "node is not installed (scripts/install-deps.sh installs it)"
    assert b"/static/" in ENTRY_PAGE.read_bytes(), "the front end is not built: run scripts/frontend.sh"
    server = start_server(env={
        # The accounts here live at example.test, which the test servers otherwise approve.
        "AUTH_APPROVED_DOMAINS": "approved-elsewhere.test",
        **sample_database.env(),
        "APP_BASE_URL": "http://127.0.0.1",
        "AUTH_JWT_SECRET": "browser-admin-secret-81f0",
        "AUTH_JWT_EXPIRATION": "900",
        "AUTH_REFRESH_EXPIRATION": "3600",
        "EMAIL_ENABLED": "true",
        "EMAIL_SMTP_HOST": "127.0.0.1",
        "EMAIL_SMTP_PORT": str(mail_catcher.port),
        "EMAIL_SMTP_USER": "browser",
        "EMAIL_SMTP_PASSWORD": "test",
    })
    tag = uuid.uuid4().hex[:8]
    # Made after the server started, so none of them is approved.
    admin = f"chief-{tag}@example.test"
    waiting = f"waiting-{tag}@example.test"
    unconfirmed = f"unconfirmed-{tag}@example.test"
    add_account(sample_database, admin, role="admin", first_name="Iza", last_name="Szefowa")
    waiting_id = add_account(sample_database, waiting)
    add_account(sample_database, unconfirmed, email_verified=0, email_verification_token="0" * 64)

    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    for old in SCREENSHOTS.glob("admin-*.png"):
        old.unlink()
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(tmp_path),
        "BREVANDO_URL": server.base,
        "MAIL_DIR": str(mail_catcher.folder),
        "SCREENSHOT_DIR": str(SCREENSHOTS),
        "CHROMIUM": browser,
        "ADMIN_EMAIL": admin,
        "WAITING_EMAIL": waiting,
        "UNCONFIRMED_EMAIL": unconfirmed,
        "PASSWORD": PASSWORD,
        "JOURNEY_SECONDS": str(SECONDS),
    }
    # BREVANDO_API_ANSWERS=<folder> records the API's answers (see answers.mjs).
    if os.environ.get("BREVANDO_API_ANSWERS"):
        env["API_ANSWERS"] = os.environ["BREVANDO_API_ANSWERS"]
    try:
        run = subprocess.run(["node", str(SCRIPT)], env=env, cwd=tmp_path, capture_output=True,
                             text=True, timeout=SECONDS + 30)
    except subprocess.TimeoutExpired as err:
        raise AssertionError(f"the browser run hung:\n{err.stdout}\n{err.stderr}") from err
    print(run.stdout)
    assert run.returncode == 0, (
        f"the browser run failed:\n{run.stdout}\n{run.stderr}\n--- server log ---\n{server.stderr()[-4000:]}")

    [row] = sample_database.query(
        "SELECT c.role, c.is_active, a.approved_by FROM orvane_customers c "
        "JOIN orvane_account_access a ON a.customer_id = c.id WHERE c.id = %s", (waiting_id,))
    admin_id = sample_database.scalar("SELECT id FROM orvane_customers WHERE email = %s", (admin,))
    assert row == {"role": "user", "is_active": 1, "approved_by": admin_id}
    # Signed out everywhere: no refresh token of the administrator is left.
    assert sample_database.scalar("SELECT COUNT(*) FROM orvane_refresh_tokens WHERE customer_id = %s",
                                  (admin_id,)) == 0
