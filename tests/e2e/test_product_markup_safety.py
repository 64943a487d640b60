"""The safety check of stored product HTML, through the save: markup that would run script or open
another document in the shop is refused with the invalid-markup answer (the reason goes to the
log), whether it comes from an edit or from an applied machine translation; ordinary product
markup and iframes of the hosts PRODUCT_HTML_IFRAME_HOSTS lists are stored; rows stored before
are served and kept as they are."""

import pytest

from openai_standin import OpenAIStandIn, completed
from test_product_descriptions import (API_KEY, EN, MARKUP, PL, Client, assert_error, full_row,
                                       new_product, put_row, sign_in, start, stored, tagged)

VIDEO = "https://www.youtube.com/embed/abc123"

# (markup, the start of the reason in the log)
UNSAFE = [
    ('<p><img src="x" onerror="alert(document.domain)"/></p>', "event-handler attribute onerror"),
    ("<p>a</p><script>alert(1)</script>", "<script> element"),
    ("<SCRIPT>alert(1)</SCRIPT>", "<script> element"),
    ("<style>body{display:none}</style><p>a</p>", "<style> element"),
    ('<object data="movie.swf"></object>', "<object> element"),
    ('<embed src="movie.swf"/>', "<embed> element"),
    ('<iframe src="https://evil.example/"></iframe>', "<iframe> of a host not allowed"),
    (f'<iframe src="{VIDEO.replace("https", "http")}"></iframe>', "<iframe> of a host not allowed"),
    (f'<iframe src="{VIDEO}"/><p>swallowed by the frame in HTML</p>', "self-closing <iframe>"),
    (f'<iframe src="{VIDEO}"><!--</iframe><img src=x onerror=alert(1)>--></iframe>',
     "content inside <iframe>"),
    ('<a href="javascript:alert(1)">a</a>', "javascript: address in href"),
    ('<a href="JaVa&#x09;ScRiPt&#x3A;alert(1)">a</a>', "javascript: address in href"),
    ('<a href="&#106;avascript:alert(1)">a</a>', "javascript: address in href"),
    ('<a href=" &#10; vbscript:msgbox(1)">a</a>', "vbscript: address in href"),
    ('<a href="data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==">a</a>',
     "data: address in href"),
    ('<img src="data:image/svg+xml,&lt;svg onload=alert(1)&gt;"/>', "data: address in src"),
    ('<p style="width:expression(alert(1))">a</p>', "script in a style attribute"),
    ("<p>a</p><!--><img src=x onerror=alert(1)>-->", "comment that HTML closes at once"),
    ("<p><![CDATA[><img src=x onerror=alert(1)>]]></p>", "'>' inside a CDATA section"),
    ("<textarea><!--</textarea><img src=x onerror=alert(1)>--></textarea>", "<textarea> element"),
    ("<svg><script>alert(1)</script></svg>", "<svg> element"),
]

SAFE = [
    '<h2>Oak</h2><p>Solid <em>oak</em> &amp; oil.</p><ul><li>180&#160;cm</li></ul>',
    '<p><a href="https://shop.example/care?a=1&amp;b=2" target="_blank">Care</a> '
    '<a href="mailto:care@shop.example">mail</a></p>',
    '<p><img src="https://cdn.example/oak.jpg" alt="Oak" width="300"/></p>',
    '<p><img src="data:image/png;base64,iVBORw0KGgo=" alt="dot"/></p>',
    '<p style="text-align:center;background:url(https://cdn.example/b.png)">a</p>',
    '<p title="javascript: the book">a</p><!-- <script>ignored in a comment</script> -->',
    f'<p><iframe src="{VIDEO}" width="560" height="315" allowfullscreen="allowfullscreen"></iframe></p>',
    '<p><iframe src="HTTPS://PLAYER.VIMEO.COM/video/1"> </iframe></p>',
]


@pytest.fixture(scope="module")
def openai():
    standin = OpenAIStandIn(API_KEY).start()
    yield standin
    standin.stop()


@pytest.fixture(scope="module")
def server(fresh_db, openai, tmp_path_factory):
    s = start(tmp_path_factory, fresh_db, "markup", OPENAI_API_KEY=API_KEY,
              OPENAI_BASE_URL=openai.base_url,
              PRODUCT_HTML_IFRAME_HOSTS="www.youtube.com, player.vimeo.com, https://bad.example")
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def client(server, fresh_db):
    return Client(server, sign_in(server, fresh_db))


@pytest.mark.parametrize("field", MARKUP)
@pytest.mark.parametrize("markup, reason", UNSAFE)
def test_unsafe_markup_is_refused_and_nothing_is_written(client, server, fresh_db, field, markup, reason):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    before = stored(fresh_db, product)
    r = client.save(product, {field: markup, "name": "Changed name"})
    assert_error(r, 400, fresh_db, "err_invalid_html")
    assert stored(fresh_db, product) == before
    expected = f"Product description save refused: {field}: {reason}"
    assert any(expected in line for line in server.stderr().splitlines()), server.stderr()[-2000:]


@pytest.mark.parametrize("markup", SAFE)
def test_safe_markup_is_stored_unchanged(client, fresh_db, markup):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    for field in MARKUP:
        r = client.save(product, {field: markup})
        assert r.status_code == 200, (field, r.text)
        assert stored(fresh_db, product)[field] == markup


def test_the_refusal_is_translated_and_the_same_for_forms(client, fresh_db):
    product = new_product()
    put_row(fresh_db, product, **full_row(product))
    markup = UNSAFE[0][0]
    assert_error(client.save(product, {"usage": markup}, headers={"Accept-Language": "pl"}), 400,
                 fresh_db, "err_invalid_html", iso="pl")
    assert_error(client.save(product, data={"usage": markup}), 400, fresh_db, "err_invalid_html")
    assert_error(client.save(product, files=[("usage", (None, markup))]), 400, fresh_db,
                 "err_invalid_html")
    assert stored(fresh_db, product)["usage"] == full_row(product)["usage"]


def test_a_setting_entry_that_is_no_host_name_is_named_at_start(server):
    assert '"https://bad.example" is no host name' in server.stderr()


def test_an_applied_translation_is_checked_like_an_edit(client, fresh_db, openai):
    product = new_product()
    source = full_row(product)
    put_row(fresh_db, product, **source)
    translated = {f: f"<p>pl {f}</p>" if f in MARKUP else f"pl {f}" for f in
                  ("description", "description_short", "meta_description", "meta_title", "name",
                   "available_now", "available_later", "usage")}
    translated["description"] = '<p>Dąb</p><img src="x" onerror="alert(1)"/>'
    openai.reply(completed([tagged(translated)]))
    proposal = client.translate(product, EN, PL)
    assert proposal.status_code == 200, proposal.text
    assert proposal.json()["description"] == translated["description"]
    # The front end saves the accepted fields into the target language's row.
    assert_error(client.save(product, {k: proposal.json()[k] for k in translated}, lang=PL), 400,
                 fresh_db, "err_invalid_html")
    assert stored(fresh_db, product, lang=PL) is None
    fine = {k: v for k, v in translated.items() if k != "description"}
    assert client.save(product, fine, lang=PL).status_code == 200
    assert stored(fresh_db, product, lang=PL)["usage"] == translated["usage"]


def test_rows_stored_before_are_served_and_kept_as_they_are(client, fresh_db):
    product = new_product()
    old = "<p>old</p><script>legacy()</script>"
    put_row(fresh_db, product, **{**full_row(product), "description": old})
    r = client.get(product)
    assert (r.status_code, r.json()["description"]) == (200, old)
    # A save of other fields leaves the old markup alone.
    assert client.save(product, {"name": "Renamed", "usage": "<p>new usage</p>"}).status_code == 200
    row = stored(fresh_db, product)
    assert (row["description"], row["name"], row["usage"]) == (old, "Renamed", "<p>new usage</p>")


def test_without_the_setting_no_iframe_is_stored(tmp_path_factory, fresh_db):
    s = start(tmp_path_factory, fresh_db, "markup-default")
    try:
        c = Client(s, sign_in(s, fresh_db))
        product = new_product()
        put_row(fresh_db, product, **full_row(product))
        assert_error(c.save(product, {"description": f'<iframe src="{VIDEO}"></iframe>'}), 400,
                     fresh_db, "err_invalid_html")
        assert stored(fresh_db, product)["description"] == full_row(product)["description"]
    finally:
        assert s.stop() == 0
