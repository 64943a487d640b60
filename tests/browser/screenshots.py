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
import shutil
import subprocess
import time
import uuid
import warnings

import pytest
import requests

from conftest import ROOT, chromium_path
from openai_standin import OpenAIStandIn, translated

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

SCRIPT = ROOT / "tests" / "browser" / "screenshots.mjs"
ENTRY_PAGE = ROOT / "assets" / "public" / "dist" / "index.html"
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


def test_every_screen_at_laptop_and_tablet_widths(sample_database, start_server, tmp_path):
    folder = os.environ.get("BREVANDO_SCREENSHOT_DIR")
    if not folder:
        pytest.skip("BREVANDO_SCREENSHOT_DIR names no folder for the screenshots")
    shots = pathlib.Path(folder).resolve()
    shots.mkdir(parents=True, exist_ok=True)
    assert chromium_path(), "chromium is not installed (scripts/install-deps.sh installs it)"
    assert shutil.which("node"), "node is not installed (scripts/install-deps.sh installs it)"
    assert b"/static/" in ENTRY_PAGE.read_bytes(), "the front end is not built: run scripts/frontend.sh"
    openai = OpenAIStandIn(api_key=API_KEY).start()
    try:
        openai.reply(translated())
        take_screenshots(sample_database, start_server, openai, tmp_path, shots)
    finally:
        openai.stop()


def take_screenshots(database, start_server, openai, tmp_path, shots):
    server = start_server(env={
        **database.env(),
        "APP_BASE_URL": "http://127.0.0.1",
        "AUTH_JWT_SECRET": "browser-screens-secret-7d04",
        "AUTH_JWT_EXPIRATION": "900",
        "AUTH_REFRESH_EXPIRATION": "3600",
        "OPENAI_API_KEY": API_KEY,
        "OPENAI_BASE_URL": openai.base_url,
        "TRANSLATION_JOBS_WORKERS": "true",
        "TRANSLATION_JOBS_POLL_MS": "100",
    })
    email = f"screens-{uuid.uuid4().hex[:8]}@example.test"
    database.execute(
        "INSERT INTO orvane_customers (email, first_name, last_name, role, is_active, email_verified, "
        "password) VALUES (%s, 'Iza', 'Zrzut', 'admin', 1, 1, %s)",
        (email, crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 4))))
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

    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(tmp_path),
        "BREVANDO_URL": server.base,
        "SCREENSHOT_DIR": str(shots),
        "CHROMIUM": chromium_path(),
        "EMAIL": email,
        "PASSWORD": PASSWORD,
        "PRODUCT": str(PRODUCTS[0]),
        "JOB": str(job),
        "JOURNEY_SECONDS": str(SECONDS),
    }
    try:
        run = subprocess.run(["node", str(SCRIPT)], env=env, cwd=tmp_path, capture_output=True,
                             text=True, timeout=SECONDS + 30)
    except subprocess.TimeoutExpired as err:
        raise AssertionError(f"the browser run hung:\n{err.stdout}\n{err.stderr}") from err
    print(run.stdout)
    assert run.returncode == 0, (
        f"the browser run failed:\n{run.stdout}\n{run.stderr}\n--- server log ---\n{server.stderr()[-4000:]}")
