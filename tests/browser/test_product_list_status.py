"""The product list's status per language in a real browser (tests/browser/list_status.mjs),
against the server's own job workers and the OpenAI stand-in: a person finds the products
missing in Polish through the list's filter (kept in the address over a reload, back and
forward), translates two of them in the background in review mode, follows the job, reviews with
one name edited and one field rejected, accepts the rest, and sees the Polish badges change in
the list. Then every product the filter finds, a few hundred, goes to a second job at once: the
one without an English text is left out and said so, and the job holds all the others. Chosen
alone, that product is refused for a job from English before any job is asked for.

The catalogue: the sample products (3 and 5 have no Polish row), a few hundred English-only
products of their own, and one product whose English row is empty."""

import os
import pathlib
import shutil
import subprocess
import time
import uuid
import warnings

from conftest import ROOT, chromium_path
from openai_standin import OpenAIStandIn, silent, translated

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

SCRIPT = ROOT / "tests" / "browser" / "list_status.mjs"
SCREENSHOTS = pathlib.Path(os.environ.get("BREVANDO_SCREENSHOTS") or ROOT / "build" / "screenshots")
ENTRY_PAGE = ROOT / "assets" / "public" / "dist" / "index.html"
SECONDS = 180
PASSWORD = "Status2024list"
API_KEY = "sk-browser-list-status"
EN, PL = 1, 2
# The sample products without a Polish row: the first job's.
PRODUCTS = (3, 5)
EDITED_NAME = "Deska bambusowa duża (poprawiona)"
REJECTED_FIELD = "meta_title"
# English-only products of this test, enough for a selection of a few hundred.
BULK = range(1001, 1251)
BULK_NAME = "Crate of samples"
# A product whose English row holds no text: the filter finds it, a job from English cannot
# take it.
EMPTY = 3000
COLUMNS = ("description", "description_short", "link_rewrite", "meta_description", "meta_keywords",
           "meta_title", "name", "available_now", "available_later", "delivery_in_stock",
           "delivery_out_stock", "usage")


def add_products(database):
    rows = []
    for n in BULK:
        name = f"{BULK_NAME} {n}"
        rows.append((n, EN, f"<p>{name}, in a wooden crate.</p>", f"<p>{name}.</p>", f"crate-{n}",
                     f"{name} for the shop.", "crate, samples", name, name, "In stock", "Soon",
                     "Ships in 1-2 days", "Ships in 3 weeks", "<p>Open the crate.</p>"))
    rows.append((EMPTY, EN, *([""] * len(COLUMNS))))
    cols = ", ".join(f"`{c}`" for c in COLUMNS)
    row = f"({', '.join(['%s'] * (len(COLUMNS) + 2))}, 1)"
    database.execute(f"INSERT INTO ps_product_lang (id_product, id_lang, {cols}, id_shop) VALUES "
                     + ", ".join([row] * len(rows)), [v for r in rows for v in r])


def answering(held):
    """The stand-in's answer to each request: the products of this test are held (their job is
    cancelled before they are done), the others answered after a little latency, so that the
    job page meets the job before its end."""

    def answer(key, n, prompt):
        if held in prompt:
            return silent(30)
        return translated(latency=0.5)

    return answer


def test_the_list_finds_the_work_and_shows_its_states_change(sample_database, start_server, tmp_path):
    browser = chromium_path()
    assert browser, "chromium is not installed (scripts/install-deps.sh installs it)"
    assert shutil.which("node"), "node is not installed (scripts/install-deps.sh installs it)"
    assert b"/static/" in ENTRY_PAGE.read_bytes(), "the front end is not built: run scripts/frontend.sh"
    openai = OpenAIStandIn(api_key=API_KEY).start()
    try:
        run_journey(sample_database, start_server, openai, tmp_path)
    finally:
        openai.stop()


def run_journey(database, start_server, openai, tmp_path):
    add_products(database)
    server = start_server(env={
        **database.env(),
        "APP_BASE_URL": "http://127.0.0.1",
        "AUTH_JWT_SECRET": "browser-list-status-secret-51c2",
        "AUTH_JWT_EXPIRATION": "900",
        "AUTH_REFRESH_EXPIRATION": "3600",
        "OPENAI_API_KEY": API_KEY,
        "OPENAI_BASE_URL": openai.base_url,
        "TRANSLATION_JOBS_WORKERS": "true",
        "TRANSLATION_JOBS_POLL_MS": "100",
        "TRANSLATION_JOBS_BACKOFF_MS": "50",
        # A held request times out and is asked again until its job is cancelled.
        "TRANSLATION_JOBS_REQUEST_TIMEOUT_SECONDS": "2",
        "TRANSLATION_JOBS_ATTEMPTS": "50",
    })
    email = f"lister-{uuid.uuid4().hex[:8]}@example.test"
    database.execute(
        "INSERT INTO orvane_customers (email, first_name, last_name, is_active, email_verified, password) "
        "VALUES (%s, 'Lena', 'Lista', 1, 1, %s)",
        (email, crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 4))))
    names = {p: database.scalar("SELECT name FROM ps_product_lang WHERE id_product = %s AND id_shop = 1 "
                                "AND id_lang = %s", (p, EN)) for p in PRODUCTS}
    openai.script(answering(BULK_NAME))
    # Products 3 and 5, the crates and the empty one: every product without a Polish row.
    missing_in_polish = len(PRODUCTS) + len(BULK) + 1

    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    for old in SCREENSHOTS.glob("list-*.png"):
        old.unlink()
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(tmp_path),
        "BREVANDO_URL": server.base,
        "SCREENSHOT_DIR": str(SCREENSHOTS),
        "CHROMIUM": chromium_path(),
        "EMAIL": email,
        "PASSWORD": PASSWORD,
        "PRODUCTS": "|".join(f"{p}:{names[p]}" for p in PRODUCTS),
        "EDITED_NAME": EDITED_NAME,
        "REJECTED_FIELD": REJECTED_FIELD,
        "MISSING": str(missing_in_polish),
        "EMPTY": str(EMPTY),
        "JOURNEY_SECONDS": str(SECONDS),
    }
    if os.environ.get("BREVANDO_API_ANSWERS"):
        env["API_ANSWERS"] = os.environ["BREVANDO_API_ANSWERS"]
    started = time.monotonic()
    try:
        run = subprocess.run(["node", str(SCRIPT)], env=env, cwd=tmp_path, capture_output=True,
                             text=True, timeout=SECONDS + 30)
    except subprocess.TimeoutExpired as err:
        raise AssertionError(f"the browser run hung:\n{err.stdout}\n{err.stderr}") from err
    print(run.stdout, f"({time.monotonic() - started:.1f} s)")
    assert run.returncode == 0, (
        f"the browser run failed:\n{run.stdout}\n{run.stderr}\n--- server log ---\n{server.stderr()[-4000:]}")

    first_job, second_job = database.query(
        "SELECT id, state, mode, apply, items_total FROM orvane_translation_jobs ORDER BY id")
    # The review wrote what it decided: the edited name, nothing for the rejected field.
    first = PRODUCTS[0]
    row = database.query("SELECT name, meta_title FROM ps_product_lang WHERE id_product = %s AND id_shop = 1 "
                         "AND id_lang = %s", (first, PL))
    assert row == [{"name": EDITED_NAME, REJECTED_FIELD: ""}]
    assert first_job["apply"] == "review"
    # The second job took every product the filter found but the one without an English text.
    items = database.query("SELECT DISTINCT product_id FROM orvane_translation_job_items WHERE job_id = %s",
                           (second_job["id"],))
    assert sorted(i["product_id"] for i in items) == sorted([*PRODUCTS, *BULK])
    assert second_job["items_total"] == len(PRODUCTS) + len(BULK)
    assert second_job["state"] == "cancelled"
    # Nothing of the cancelled job reached the crates' Polish rows.
    assert database.scalar("SELECT COUNT(*) FROM ps_product_lang WHERE id_lang = %s AND id_product >= %s",
                           (PL, BULK[0])) == 0

    shots = sorted(p.name for p in SCREENSHOTS.glob("list-*.png"))
    for name in ("-laptop-filtered", "-tablet-filtered", "-laptop-states-changed", "-tablet-states-changed"):
        assert any(name in n for n in shots), (name, shots)
