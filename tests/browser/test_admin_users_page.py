"""The administrators' users page in a real browser (tests/browser/admin_users.mjs): an account
waiting for approval sees so on the product page; the address the administrator notice links
to leads through sign-in to the page, where the administrator approves, deactivates (after a
confirmation), reactivates, promotes and demotes that account, mails a confirmation link to
another one, and finally signs out everywhere. The database then holds what the page did."""

import uuid

from conftest import (
    ROOT, add_account, fresh_screenshots, mail_env, require_browser, run_browser_script, server_env)

SCRIPT = ROOT / "tests" / "browser" / "admin_users.mjs"
SECONDS = 120
PASSWORD = "Admin2024page"


def test_an_administrator_manages_accounts_in_a_browser(sample_database, start_server, mail_catcher,
                                                        tmp_path):
    require_browser()
    server = start_server(env={
        # The accounts here live at example.test, which the test servers otherwise approve.
        "AUTH_APPROVED_DOMAINS": "approved-elsewhere.test",
        **server_env(sample_database, "browser-admin-secret-81f0"),
        **mail_env(mail_catcher),
    })
    tag = uuid.uuid4().hex[:8]
    # Made after the server started, so none of them is approved.
    admin = f"chief-{tag}@example.test"
    waiting = f"waiting-{tag}@example.test"
    unconfirmed = f"unconfirmed-{tag}@example.test"
    add_account(sample_database, admin, PASSWORD, role="admin", first_name="Iza", last_name="Szefowa")
    waiting_id = add_account(sample_database, waiting, PASSWORD)
    add_account(sample_database, unconfirmed, PASSWORD, email_verified=0, email_verification_token="0" * 64)

    fresh_screenshots("admin-*.png")
    run_browser_script(SCRIPT, server, tmp_path, SECONDS, MAIL_DIR=str(mail_catcher.folder), ADMIN_EMAIL=admin,
                       WAITING_EMAIL=waiting, UNCONFIRMED_EMAIL=unconfirmed, PASSWORD=PASSWORD)

    [row] = sample_database.query(
        "SELECT c.role, c.is_active, a.approved_by FROM orvane_customers c "
        "JOIN orvane_account_access a ON a.customer_id = c.id WHERE c.id = %s", (waiting_id,))
    admin_id = sample_database.scalar("SELECT id FROM orvane_customers WHERE email = %s", (admin,))
    assert row == {"role": "user", "is_active": 1, "approved_by": admin_id}
    # Signed out everywhere: no refresh token of the administrator is left.
    assert sample_database.scalar("SELECT COUNT(*) FROM orvane_refresh_tokens WHERE customer_id = %s",
                                  (admin_id,)) == 0
