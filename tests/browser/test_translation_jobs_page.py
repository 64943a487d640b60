"""Translation jobs in a real browser (tests/browser/jobs.mjs): a person selects products of the
list, translates them into Polish in review mode, follows the job to its end, and reviews the
proposals with one name edited and one field rejected, accepting the rest. The database then
holds what the review decided: the edited text, nothing for the rejected field, the proposals
for the others, and every proposal reviewed by that person."""

import hashlib
import os
import pathlib
import shutil
import subprocess
import threading
import time
import uuid
import warnings

from conftest import ROOT, chromium_path

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

SCRIPT = ROOT / "tests" / "browser" / "jobs.mjs"
# Screenshots go where BREVANDO_SCREENSHOTS says, else beside the build.
SCREENSHOTS = pathlib.Path(os.environ.get("BREVANDO_SCREENSHOTS") or ROOT / "build" / "screenshots")
ENTRY_PAGE = ROOT / "assets" / "public" / "dist" / "index.html"
SECONDS = 150
PASSWORD = "Jobs2024review"
# The sample products without a Polish text, by their English names.
PRODUCTS = {3: "Bamboo Cutting Board XL", 5: None}
EDITED_NAME = "Deska bambusowa XL (poprawiona)"
# The second job's products: one whose item waits, one whose item fails.
HELD, FAILING = 1, 4
FAILURE = "The answer changed the tags of the description."
WAIT_SECONDS = 1.5
FIELDS = ["description", "description_short", "meta_description", "meta_title", "name",
          "available_now", "available_later", "usage"]
HTML = {"description", "description_short", "usage"}
# A field whose proposal is made as if a person had written a Polish text meanwhile: the review
# flags it, and the server refuses to accept it.
CHANGED = (5, "meta_description")


def digest(text):
    return hashlib.sha256((text or "").encode()).hexdigest()


def proposed(field, product):
    text = f"PL {field} {product}"
    return f"<p>{text}</p>" if field in HTML else text


class Translator:
    """Does the workers' part for the jobs the browser makes: each queued item of a job that is
    queued or running becomes a proposal per field of the job, made from the source row as it
    is, and the job is done once no item waits; the items of `held` products wait forever and
    those of `failing` ones fail with FAILURE."""

    def __init__(self, database, held, failing):
        self.database = database
        self.held = held
        self.failing = failing
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.wait(0.2):
            for item in self.database.query(
                    "SELECT i.id, i.job_id, i.product_id, i.target_lang_id, j.shop_id, j.source_lang_id, "
                    "j.fields FROM orvane_translation_job_items i JOIN orvane_translation_jobs j "
                    "ON j.id = i.job_id WHERE i.state = 'queued' AND j.state IN ('queued', 'running') "
                    # Items wait a while, so that the job page meets the job before its end.
                    "AND i.updated_at < NOW(3) - INTERVAL %s SECOND "
                    "ORDER BY i.id", (WAIT_SECONDS,)):
                if item["product_id"] in self.failing:
                    self.fail(item)
                elif item["product_id"] not in self.held:
                    self.translate(item)

    def fail(self, item):
        self.database.execute("UPDATE orvane_translation_job_items SET state = 'failed', attempts = attempts + 1, "
                              "last_error = %s WHERE id = %s", (FAILURE, item["id"]))
        self.database.execute("UPDATE orvane_translation_jobs SET state = 'running', "
                              "started_at = COALESCE(started_at, NOW(3)), updated_at = NOW(3) WHERE id = %s",
                              (item["job_id"],))

    def translate(self, item):
        fields = item["fields"].split(",") if item["fields"] else FIELDS
        source = self.database.query(
            "SELECT * FROM ps_product_lang WHERE id_product = %s AND id_shop = %s AND id_lang = %s",
            (item["product_id"], item["shop_id"], item["source_lang_id"]))[0]
        target = self.database.query(
            "SELECT * FROM ps_product_lang WHERE id_product = %s AND id_shop = %s AND id_lang = %s",
            (item["product_id"], item["shop_id"], item["target_lang_id"]))
        for field in fields:
            self.database.execute(
                "INSERT INTO orvane_translation_proposals (item_id, job_id, product_id, shop_id, lang_id, "
                "field, text, source_digest, target_digest, model) VALUES "
                "(%s, %s, %s, %s, %s, %s, %s, %s, %s, 'stand-in')",
                (item["id"], item["job_id"], item["product_id"], item["shop_id"], item["target_lang_id"],
                 field, proposed(field, item["product_id"]), digest(source[field]),
                 digest("Opis, który ktoś napisał" if (item["product_id"], field) == CHANGED
                        else target[0][field] if target else "")))
        self.database.execute("UPDATE orvane_translation_job_items SET state = 'done', attempts = 1, "
                              "tokens_in = 120, tokens_out = 80 WHERE id = %s", (item["id"],))
        self.database.execute(
            "UPDATE orvane_translation_jobs SET state = IF((SELECT COUNT(*) FROM "
            "orvane_translation_job_items WHERE job_id = %s AND state = 'queued') = 0, 'done', 'running'), "
            "tokens_in = tokens_in + 120, tokens_out = tokens_out + 80, "
            "started_at = COALESCE(started_at, NOW(3)), finished_at = NOW(3), updated_at = NOW(3) "
            "WHERE id = %s", (item["job_id"], item["job_id"]))


def test_a_selection_is_translated_in_the_background_and_reviewed(sample_database, start_server, tmp_path):
    browser = chromium_path()
    assert browser, "chromium is not installed (scripts/install-deps.sh installs it)"
    assert shutil.which("node"), "node is not installed (scripts/install-deps.sh installs it)"
    assert b"/static/" in ENTRY_PAGE.read_bytes(), "the front end is not built: run scripts/frontend.sh"
    server = start_server(env={
        **sample_database.env(),
        "APP_BASE_URL": "http://127.0.0.1",
        "AUTH_JWT_SECRET": "browser-jobs-secret-3b7e",
        "AUTH_JWT_EXPIRATION": "900",
        "AUTH_REFRESH_EXPIRATION": "3600",
    })
    email = f"reviewer-{uuid.uuid4().hex[:8]}@example.test"
    sample_database.execute(
        "INSERT INTO orvane_customers (email, first_name, last_name, is_active, email_verified, password) "
        "VALUES (%s, 'Ewa', 'Recenzja', 1, 1, %s)",
        (email, crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 4))))
    reviewer = sample_database.scalar("SELECT id FROM orvane_customers WHERE email = %s", (email,))
    names = {p: sample_database.scalar("SELECT name FROM ps_product_lang WHERE id_product = %s AND id_shop = 1 "
                                       "AND id_lang = 1", (p,)) for p in (*PRODUCTS, HELD, FAILING)}
    assert sample_database.scalar("SELECT COUNT(*) FROM ps_product_lang WHERE id_product IN (3, 5) "
                                  "AND id_lang = 2") == 0

    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    for old in SCREENSHOTS.glob("jobs-*.png"):
        old.unlink()
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(tmp_path),
        "BREVANDO_URL": server.base,
        "SCREENSHOT_DIR": str(SCREENSHOTS),
        "CHROMIUM": browser,
        "EMAIL": email,
        "PASSWORD": PASSWORD,
        "PRODUCTS": "|".join(names[p] for p in sorted(PRODUCTS)),
        "EDITED_NAME": EDITED_NAME,
        "CONTROLLED": f"{names[HELD]}|{names[FAILING]}",
        "FAILURE": FAILURE,
        "CHANGED": f"{names[CHANGED[0]]}|{CHANGED[1]}",
        "JOURNEY_SECONDS": str(SECONDS),
    }
    # BREVANDO_API_ANSWERS=<folder> records the API's answers (see answers.mjs).
    if os.environ.get("BREVANDO_API_ANSWERS"):
        env["API_ANSWERS"] = os.environ["BREVANDO_API_ANSWERS"]
    polish_before = sample_database.query("SELECT * FROM ps_product_lang WHERE id_product IN (%s, %s) "
                                          "AND id_lang = 2 ORDER BY id_product", (HELD, FAILING))
    translator = Translator(sample_database, held={HELD}, failing={FAILING})
    started = time.monotonic()
    try:
        run = subprocess.run(["node", str(SCRIPT)], env=env, cwd=tmp_path, capture_output=True,
                             text=True, timeout=SECONDS + 30)
    except subprocess.TimeoutExpired as err:
        raise AssertionError(f"the browser run hung:\n{err.stdout}\n{err.stderr}") from err
    finally:
        translator.stop.set()
        translator.thread.join(timeout=10)
    print(run.stdout, f"({time.monotonic() - started:.1f} s)")
    assert run.returncode == 0, (
        f"the browser run failed:\n{run.stdout}\n{run.stderr}\n--- server log ---\n{server.stderr()[-4000:]}")

    first, second = sorted(PRODUCTS)
    rows = {p: sample_database.query("SELECT * FROM ps_product_lang WHERE id_product = %s AND id_shop = 1 "
                                     "AND id_lang = 2", (p,)) for p in PRODUCTS}
    assert all(len(r) == 1 for r in rows.values()), rows
    # Edited before it was accepted, rejected by its key, and the rest as proposed.
    assert rows[first][0]["name"] == EDITED_NAME
    assert rows[first][0]["meta_title"] == ""
    assert rows[CHANGED[0]][0][CHANGED[1]] == ""
    for product in PRODUCTS:
        for field in FIELDS:
            if (product, field) in ((first, "name"), (first, "meta_title"), CHANGED):
                continue
            assert rows[product][0][field] == proposed(field, product), (product, field)
    states = sample_database.query("SELECT field, product_id, state, reviewed_by FROM "
                                   "orvane_translation_proposals ORDER BY id")
    # The second job changed nothing: it was cancelled with one item waiting and one failed.
    assert sample_database.query("SELECT * FROM ps_product_lang WHERE id_product IN (%s, %s) AND id_lang = 2 "
                                 "ORDER BY id_product", (HELD, FAILING)) == polish_before
    [second_job] = sample_database.query("SELECT id, state, mode FROM orvane_translation_jobs WHERE id = "
                                         "(SELECT MAX(id) FROM orvane_translation_jobs)")
    assert (second_job["state"], second_job["mode"]) == ("cancelled", "overwrite")
    assert sorted((i["product_id"], i["state"], i["attempts"]) for i in sample_database.query(
        "SELECT product_id, state, attempts FROM orvane_translation_job_items WHERE job_id = %s",
        (second_job["id"],))) == [(HELD, "cancelled", 0), (FAILING, "failed", 1)]
    assert len(states) == len(FIELDS) * len(PRODUCTS)
    assert all(s["reviewed_by"] == reviewer for s in states), states
    assert [(s["product_id"], s["field"]) for s in states if s["state"] == "rejected"] == [
        (first, "meta_title"), CHANGED]
    assert second in {s["product_id"] for s in states if s["state"] == "accepted"}

    shots = sorted(p.name for p in SCREENSHOTS.glob("jobs-*.png"))
    assert any("-tablet-review" in n for n in shots) and any("-laptop-job-done" in n for n in shots), shots
