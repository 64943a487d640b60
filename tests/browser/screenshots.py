"""Screenshots of every screen (tests/browser/screenshots.mjs) at a laptop's and a tablet's
width, for a look at the pages and for the notes of a change. Not a test of its own: `make test`
leaves it out (its name does not start with test_), and `make screenshots DIR=<folder>` runs it,
with the folder in BREVANDO_SCREENSHOT_DIR.

It starts the server with its job workers and the OpenAI stand-in, makes an administrator, two
glossary terms (one that the stand-in's proposals keep, one they break) and a job in review mode
over two products without a Polish text, waits for the job to finish, and lets the browser visit
the screens."""

import os
import pathlib
import time
import uuid

import pytest
import requests

from conftest import ROOT, add_account, require_browser, run_browser_script, server_env
from openai_standin import translated

SCRIPT = ROOT / "tests" / "browser" / "screenshots.mjs"
SECONDS = 120
PASSWORD = "Screens2024shots"
API_KEY = "sk-browser-screens"
EN, PL = 1, 2
# Sample products without a Polish text; the first is opened in the editor.
PRODUCTS = [3, 5]
JOB_SECONDS = 60


def signed_in(base, email):
    """A session of the API by bearer token, as scripts use it."""
    r = requests.post(f"{base}/api/v1/public/auth/login", json={"email": email, "password": PASSWORD},
                      timeout=10)
    r.raise_for_status()
    session = requests.Session()
    session.headers["Authorization"] = f"Bearer {r.json()['access_token']}"
    return session


def test_every_screen_at_laptop_and_tablet_widths(sample_database, start_server, standin, tmp_path):
    folder = os.environ.get("BREVANDO_SCREENSHOT_DIR")
    if not folder:
        pytest.skip("BREVANDO_SCREENSHOT_DIR names no folder for the screenshots")
    shots = pathlib.Path(folder).resolve()
    shots.mkdir(parents=True, exist_ok=True)
    require_browser()
    openai = standin(API_KEY)
    openai.reply(translated())
    take_screenshots(sample_database, start_server, openai, tmp_path, shots)


def take_screenshots(database, start_server, openai, tmp_path, shots):
    server = start_server(env=server_env(database, "browser-screens-secret-7d04", openai, jobs=True))
    email = f"screens-{uuid.uuid4().hex[:8]}@example.test"
    add_account(database, email, PASSWORD, first_name="Iza", last_name="Zrzut", role="admin")
    api = signed_in(server.base, email)
    jobs = f"{server.base}/api/v1/restricted/translation-jobs"
    for entry in ({"term": "bamboo", "translation": "bambus"},
                  {"term": "FSC", "translation": None, "do_not_translate": True, "case_sensitive": True}):
        r = api.post(f"{jobs}/glossary", json={"source_lang_id": EN, "target_lang_id": PL, **entry}, timeout=10)
        assert r.status_code == 201, r.text
    r = api.post(jobs, json={"shop_id": 1, "source_lang_id": EN, "target_lang_ids": [PL],
                             "product_ids": PRODUCTS, "mode": "fill-empty", "apply": "review"}, timeout=10)
    assert r.status_code == 201, r.text
    job = r.json()["job"]["id"]
    deadline = time.monotonic() + JOB_SECONDS
    while api.get(f"{jobs}/job", params={"id": job}, timeout=10).json()["job"]["state"] != "done":
        assert time.monotonic() < deadline, "the job did not finish"
        time.sleep(0.2)

    run_browser_script(SCRIPT, server, tmp_path, SECONDS, screenshots=shots, EMAIL=email, PASSWORD=PASSWORD,
                       PRODUCT=str(PRODUCTS[0]), JOB=str(job))
