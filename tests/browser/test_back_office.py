"""The back office in a real browser: Debian's chromium, driven by playwright-core from the front
end's own packages (tests/browser/journey.mjs), against the real server, a real MariaDB database
with the sample products, the development mail catcher and the OpenAI stand-in. The journey
saves a screenshot of every page it passes into build/screenshots/."""

import base64
import http.server
import threading

from conftest import (
    ROOT, fresh_screenshots, free_port, mail_env, require_browser, run_browser_script, server_env)
from openai_standin import http_error, silent, translated

JOURNEY = ROOT / "tests" / "browser" / "journey.mjs"
# The journey's own bound is JOURNEY_SECONDS; this one also covers a browser that hangs.
JOURNEY_SECONDS = 150

# The Polish usage of product 3 as stored before the server checked markup for script: it is
# still served, and must not run either.
LEGACY_POLISH_USAGE = '<p>Myj ręcznie.</p><img src="/missing.png" alt="" onerror="window.pwned = 1"/>'



# A product image of another site, which the previews load only once the person asks.
IMAGE_PATH = "/deska.png"
PNG = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=")


class ImageHost:
    """A site serving one image on loopback and counting the requests for it; GET /count tells."""

    def __init__(self):
        self.requests = 0
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path == "/count":
                    body, kind = str(host.requests).encode(), "text/plain"
                else:
                    host.requests += 1
                    body, kind = PNG, "image/png"
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def with_image(description, images):
    """The English description with an image of `images`, which its translation keeps."""
    return description + f'<p><img src="{images}{IMAGE_PATH}" alt="Deska"/></p>'


def row(database, product, lang):
    rows = database.query(
        "SELECT * FROM ps_product_lang WHERE id_product = %s AND id_shop = 1 AND id_lang = %s", (product, lang))
    assert len(rows) == 1, (product, lang, rows)
    return rows[0]


def test_sign_up_edit_translate_and_sign_out_in_a_browser(sample_database, start_server, mail_catcher, openai, tmp_path):
    require_browser()
    images = ImageHost()
    sample_database.execute("UPDATE ps_product_lang SET description = %s WHERE id_product = 3 AND id_shop = 1 "
                            "AND id_lang = 1", (with_image(row(sample_database, 3, 1)["description"], images.url),))
    original = row(sample_database, 3, 1)
    sample_database.execute(
        "INSERT INTO ps_product_lang (id_product, id_shop, id_lang, description, description_short, "
        "link_rewrite, meta_description, meta_keywords, meta_title, name, available_now, available_later, "
        "delivery_in_stock, delivery_out_stock, `usage`) VALUES (3, 1, 2, '', '', '', '', '', '', '', '', '', "
        "'', '', %s)", (LEGACY_POLISH_USAGE,))

    # The first translation job is cancelled while it waits, the second fails at OpenAI, the
    # third brings the texts.
    openai.script(silent(30), http_error(500), translated())
    port = free_port()
    base = f"http://127.0.0.1:{port}"
    server = start_server(port=port, env=server_env(
        sample_database, "browser-test-secret-5d2c", openai, jobs=True, base_url=base,
        **mail_env(mail_catcher),
        EMAIL_ADMIN="admin@example.test",
        # A failed request fails its item at once, so the failure shows without retries.
        TRANSLATION_JOBS_ATTEMPTS="1",
    ))

    screenshots = fresh_screenshots("*.png")
    try:
        run_browser_script(JOURNEY, server, tmp_path, JOURNEY_SECONDS, what="journey",
                           MAIL_DIR=str(mail_catcher.folder), IMAGES_URL=images.url)
    finally:
        images.stop()

    # What the browser saved is what the database holds.
    english = row(sample_database, 3, 1)
    assert english["name"] == "Bamboo Cutting Board XL"
    # Typed in the formatted editor: a double space and Shift+Enter, which the browser writes
    # as &nbsp; and <br>; stored as the strict check wants them.
    short = english["description_short"]
    assert short.startswith("<p>Large bamboo cutting board with a juice groove.") and short.endswith("Oiled<br/>twice daily</p>"), short
    assert "&#160;" in short and "&nbsp;" not in short, short
    # Made bold with the toolbar, written as the shop's texts write it.
    assert "<strong>Dry upright.</strong>" in english["usage"], english["usage"]
    # The refused markup never reached the row.
    assert english["description"] == original["description"]

    polish = row(sample_database, 3, 2)
    # The job translated the English texts as saved last; the stand-in marks its translations.
    assert polish["name"] == "[pl] Bamboo Cutting Board XL"
    assert polish["description"] == "<p>[pl] " + english["description"][len("<p>"):], polish["description"]
    assert f'<img src="{images.url}{IMAGE_PATH}" alt="Deska"/>' in polish["description"]
    # Rejected in the review: the row keeps what it had, script and all.
    assert polish["usage"] == LEGACY_POLISH_USAGE
    # Rejected in the review, so left as the row had it.
    assert polish["meta_description"] == ""
    # Read-only values are never sent; the row had no friendly URL, so the save made one from
    # the name.
    assert polish["link_rewrite"] == "pl-bamboo-cutting-board-xl"
    # Three one-product jobs: cancelled (its request may still wait, and stores nothing), over
    # with its item failed at OpenAI, and reviewed.
    jobs = sample_database.query("SELECT j.id, j.state, i.state AS item, i.last_error FROM orvane_translation_jobs j "
                                 "JOIN orvane_translation_job_items i ON i.job_id = j.id ORDER BY j.id")
    assert [j["state"] for j in jobs] == ["cancelled", "done", "done"]
    assert [j["item"] for j in jobs[1:]] == ["failed", "done"] and "OpenAI answered 500" in jobs[1]["last_error"]
    assert sample_database.scalar("SELECT COUNT(*) FROM orvane_translation_proposals WHERE job_id <> %s",
                                  (jobs[2]["id"],)) == 0
    decided = {p["field"]: p["state"] for p in sample_database.query(
        "SELECT field, state FROM orvane_translation_proposals ORDER BY id")}
    assert decided["usage"] == decided["meta_description"] == "rejected" and decided["name"] == "accepted"

    served = [r for r in openai.recorded() if not r.problems]
    assert len(served) == 3 and all(r.input.startswith("Translate to pl ") for r in served)

    names = sorted(p.name for p in screenshots.glob("*.png"))
    # Numbered in the journey's order; the first and the tablet's must be there.
    assert "01-sign-in.png" in names and any(n.endswith("-tablet-product.png") for n in names), names
