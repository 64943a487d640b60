"""The markup check of product texts, POST /api/v1/restricted/product-description/check-markup:
the verdict of the save's own checks on one text, with the place of a refusal."""

import pytest

from test_product_descriptions import BASE, Client, message, new_product, put_row, sign_in, start, stored

CHECK = f"{BASE}/check-markup"


@pytest.fixture(scope="module")
def server(fresh_db, tmp_path_factory):
    s = start(tmp_path_factory, fresh_db, "markup-check",
              PRODUCT_HTML_IFRAME_HOSTS="www.youtube.com")
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def client(server, fresh_db):
    return Client(server, sign_in(server, fresh_db))


# text -> (reason, line, column), or None when the text passes.
CASES = [
    ("<p>Fine</p>", None),
    ("<p>Zażółć <strong>gęślą</strong></p>\n<ul><li>jaźń</li></ul>", None),
    ('<iframe src="https://www.youtube.com/embed/x"></iframe>', None),
    ("plain text", ("no element", None, None)),
    ("", ("no element", None, None)),
    ("<p>one</p>\n<p>two <script>x()</script></p>", ("<script> element", 2, 8)),
    # Columns count characters, not bytes.
    ("<p>żółw <b onclick=\"x()\">y</b></p>", ("event-handler attribute onclick", 1, 9)),
    ("<p>a\r\n<a href=\"javascript:x()\">y</a></p>", (None, 2, 1)),
    ('<iframe src="https://evil.example/"></iframe>', ("<iframe> of a host not allowed", 1, 1)),
    ("<p>Dry <b>upright</p>", (None, 1, 18)),
    ("<p>&nbsp;</p>", (None, 1, 4)),
    ("<ul>\n  <li>one\n</ul>", (None, 3, 1)),
]


@pytest.mark.parametrize("text, expected", CASES)
def test_the_check_answers_the_verdict_with_its_place(client, fresh_db, text, expected):
    r = client.request("POST", CHECK, json={"text": text})
    assert r.status_code == 200, r.text
    answer = r.json()
    if expected is None:
        assert answer == {"ok": True}
        return
    reason, line, column = expected
    assert answer["ok"] is False
    assert answer["error"] == message(fresh_db, "error.err_invalid_html")
    if reason is not None:
        assert answer["reason"] == reason
    else:
        assert answer["reason"] and " at byte " not in answer["reason"]
    assert (answer["line"], answer["column"]) == (line, column)
    if line is not None:
        assert 0 <= answer["offset"] <= len(text.encode())


@pytest.mark.parametrize("text", [case[0] for case in CASES])
def test_the_check_agrees_with_the_save(client, fresh_db, text):
    product = new_product()
    put_row(fresh_db, product, description="<p>before</p>")
    verdict = client.request("POST", CHECK, json={"text": text}).json()
    saved = client.save(product, {"description": text})
    assert (saved.status_code == 200) == verdict["ok"], saved.text
    assert stored(fresh_db, product)["description"] == (text if verdict["ok"] else "<p>before</p>")


@pytest.mark.parametrize("kwargs", [
    {"json": {}},
    {"json": {"text": 5}},
    {"json": ["<p>x</p>"]},
    {"data": "not json", "headers": {"Content-Type": "application/json"}},
    {"data": "<p>x</p>", "headers": {"Content-Type": "text/plain"}},
])
def test_the_check_refuses_a_body_without_a_text(client, fresh_db, kwargs):
    r = client.request("POST", CHECK, **kwargs)
    assert r.status_code == 400, r.text
    assert r.json() == {"error": message(fresh_db, "error.err_invalid_body")}


def test_the_check_reads_a_form_too(client, fresh_db):
    r = client.request("POST", CHECK, data={"text": "<p>x"})
    assert r.status_code == 200 and r.json()["ok"] is False, r.text


def test_the_check_needs_a_signed_in_user(server, fresh_db):
    import requests
    r = requests.post(server.url(CHECK), json={"text": "<p>x</p>"}, timeout=15)
    assert r.status_code == 401, r.text
