// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { isSafeImage, isSafeLink, isSafeStyle, sanitizedBody } from "../src/ui/sanitize";

/** The markup that stays of `html`, and whether anything went. */
function sanitized(html: string): { html: string; dropped: boolean } {
  const { body, dropped } = sanitizedBody(html);
  return { html: body.innerHTML, dropped };
}

describe("sanitizedBody", () => {
  // Texts as shops write them: they must reach the formatted view exactly as they are.
  it.each([
    [
      "paragraphs and emphasis",
      "<p>Made of <strong>bamboo</strong>, <em>oiled</em> and <b>b</b> <i>i</i>.</p>",
    ],
    ["lists", '<ul class="features"><li>One</li><li>Two<ol start="3" type="a"><li>x</li></ol></li></ul>'],
    ["headings and breaks", "<h3>Care</h3><p>Wash by hand.<br>Dry upright.</p><hr>"],
    [
      "links",
      '<p><a href="https://example.com/care" title="Care" target="_blank" rel="noopener">care</a></p>',
    ],
    [
      "relative, fragment and mail links",
      '<a href="/en/care">a</a><a href="#size">b</a><a href="mailto:shop@example.com">c</a>',
    ],
    ["images", '<p><img src="https://cdn.example.com/board.jpg" alt="Board" width="200" height="100"></p>'],
    ["embedded raster images", '<img src="data:image/png;base64,iVBORw0KGgo=" alt="dot">'],
    ["srcset", '<img src="a.jpg" srcset="a-2x.jpg 2x, https://cdn.example.com/a-3x.jpg 3x" alt="">'],
    [
      "tables",
      '<table border="1"><thead><tr><th scope="col">Size</th></tr></thead><tbody><tr><td colspan="2" align="center">40 cm</td></tr></tbody></table>',
    ],
    [
      "styles",
      '<p style="color: #333; font-weight: bold">Styled</p><span style="background: url(https://cdn.example.com/x.png)">bg</span>',
    ],
    ["old markup", '<center><font face="Arial" size="2" color="red">Sale</font></center>'],
    ["aria and data attributes", '<div data-sku="B-40" aria-label="board">x</div>'],
    ["comments and quotes", '<!-- kept --><blockquote cite="https://example.com">Q</blockquote>'],
    ["directions and languages", '<p dir="rtl" lang="ar">نص</p>'],
  ])("keeps %s", (_, html) => {
    expect(sanitized(html)).toEqual({ html, dropped: false });
  });

  // What could run script, open a document or act on the page, and what stays of each.
  it.each([
    ["script", "<p>a</p><script>window.pwned = 1</script>", "<p>a</p>"],
    ["script in mixed case", "<p>a</p><ScRiPt>window.pwned = 1</sCrIpT>", "<p>a</p>"],
    ["event handlers", '<img src="x.png" onerror="window.pwned = 1" alt="">', '<img src="x.png" alt="">'],
    ["event handlers in mixed case", '<p OnClick="window.pwned = 1">a</p>', "<p>a</p>"],
    ["javascript: links", '<a href="javascript:alert(1)">a</a>', "<a>a</a>"],
    ["javascript: in mixed case", '<a href="JaVaScRiPt:alert(1)">a</a>', "<a>a</a>"],
    ["javascript: behind spaces and controls", '<a href=" \u0001javascript:alert(1)">a</a>', "<a>a</a>"],
    ["javascript: with tabs and line breaks", '<a href="java\tscr\nipt:alert(1)">a</a>', "<a>a</a>"],
    ["entity-encoded javascript:", '<a href="&#106;&#x61;vascript&colon;alert(1)">a</a>', "<a>a</a>"],
    ["entity-encoded tab in the scheme", '<a href="java&#9;script:alert(1)">a</a>', "<a>a</a>"],
    ["vbscript:", '<a href="vbscript:msgbox(1)">a</a>', "<a>a</a>"],
    ["data: documents in links", '<a href="data:text/html,<script>alert(1)</script>">a</a>', "<a>a</a>"],
    ["javascript: images", '<img src="javascript:alert(1)" alt="">', '<img alt="">'],
    ["data: svg images", '<img src="data:image/svg+xml,<svg onload=alert(1)>" alt="">', '<img alt="">'],
    ["data: html images", '<img src="data:text/html;base64,PHNjcmlwdD4=" alt="">', '<img alt="">'],
    ["javascript: in srcset", '<img srcset="a.jpg 1x, javascript:alert(1) 2x" alt="">', '<img alt="">'],
    ["javascript: in cite", '<q cite="javascript:alert(1)">q</q>', "<q>q</q>"],
    ["xlink:href", '<a xlink:href="javascript:alert(1)">a</a>', "<a>a</a>"],
    ["svg", '<p>a</p><svg><a xlink:href="javascript:alert(1)"><text>x</text></a></svg>', "<p>a</p>"],
    ["svg with script", "<svg><script>alert(1)</script></svg>", ""],
    ["math", '<math><mi xlink:href="javascript:alert(1)">x</mi></math>', ""],
    ["iframes", '<iframe src="https://www.youtube.com/embed/x"></iframe><p>a</p>', "<p>a</p>"],
    ["srcdoc iframes", '<iframe srcdoc="<script>alert(1)</script>"></iframe>', ""],
    ["objects and embeds", '<object data="x.swf"></object><embed src="x.swf">', ""],
    ["forms", '<form action="https://evil.example"><input name="q"><button>go</button></form>', ""],
    ["style sheets", "<style>body { background: url(javascript:alert(1)) }</style><p>a</p>", "<p>a</p>"],
    ["links and bases", '<link rel="stylesheet" href="x.css"><base href="https://evil.example/">', ""],
    ["meta refresh", '<meta http-equiv="refresh" content="0;url=javascript:alert(1)">', ""],
    ["templates", "<template><img src=x onerror=alert(1)></template>", ""],
    ["noscript", "<noscript><p>a</p></noscript>", ""],
    ["unknown elements", "<blink>a</blink><p>b</p>", "<p>b</p>"],
    ["url(javascript:) in style", '<p style="background: url(javascript:alert(1))">a</p>', "<p>a</p>"],
    [
      "quoted url(javascript:) in style",
      "<p style=\"background: url('javascript:alert(1)')\">a</p>",
      "<p>a</p>",
    ],
    ["expression() in style", '<p style="width: expression(alert(1))">a</p>', "<p>a</p>"],
    ["escapes in style", '<p style="background: u\\72l(javascript:alert(1))">a</p>', "<p>a</p>"],
    ["comments splitting a word in style", '<p style="width: expr/**/ession(alert(1))">a</p>', "<p>a</p>"],
    ["-moz-binding", '<p style="-moz-binding: url(x.xml#x)">a</p>', "<p>a</p>"],
    ["editable content", '<p contenteditable="false">a</p>', "<p>a</p>"],
    [
      "names of images that would replace the document's properties",
      '<img name="getSelection" alt="">',
      '<img alt="">',
    ],
    [
      "the editor's own kept addresses",
      '<img data-brevando-kept-src="javascript:alert(1)" alt="">',
      '<img alt="">',
    ],
    [
      "nested in allowed elements",
      '<ul><li><p><b onmouseover="x()">a</b><script>x()</script></p></li></ul>',
      "<ul><li><p><b>a</b></p></li></ul>",
    ],
  ])("drops %s", (_, html, kept) => {
    expect(sanitized(html)).toEqual({ html: kept, dropped: true });
  });
});

describe("addresses", () => {
  it.each([
    ["https://example.com", true],
    ["HTTP://example.com", true],
    ["/relative/path", true],
    ["relative", true],
    ["#fragment", true],
    ["?q=1", true],
    ["mailto:a@example.com", true],
    ["tel:+48123", false],
    ["javascript:alert(1)", false],
    [" javascript:alert(1)", false],
    ["\u0000javascript:alert(1)", false],
    ["jav\r\nascript:alert(1)", false],
    ["ftp://example.com", false],
    ["data:text/html,x", false],
  ])("link %j is safe: %s", (address, safe) => {
    expect(isSafeLink(address)).toBe(safe);
  });

  it.each([
    ["https://cdn.example.com/a.png", true],
    ["a.png", true],
    ["data:image/png;base64,AAAA", true],
    ["DATA:IMAGE/JPEG;base64,AAAA", true],
    ["data:image/webp,xyz", true],
    ["data:image/svg+xml,<svg/>", false],
    ["data:image/pngx,AAAA", false],
    ["data:text/html,x", false],
    ["javascript:alert(1)", false],
    ["blob:https://example.com/x", false],
  ])("image %j is safe: %s", (address, safe) => {
    expect(isSafeImage(address)).toBe(safe);
  });

  it.each([
    ["color: red; margin: 0 auto", true],
    ["background-image: url(https://cdn.example.com/a.png)", true],
    ['background: url("data:image/gif;base64,R0lG")', true],
    ["background: url(javascript:alert(1))", false],
    ["BACKGROUND: URL(JAVASCRIPT:alert(1))", false],
    ["background: url( 'vbscript:x' )", false],
    ["background: url(data:image/svg+xml,<svg/>)", false],
    ["behavior: url(x.htc)", false],
    ["@import 'x.css'", false],
  ])("style %j is safe: %s", (style, safe) => {
    expect(isSafeStyle(style)).toBe(safe);
  });
});
