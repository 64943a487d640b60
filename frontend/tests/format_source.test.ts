import { describe, expect, it } from "vitest";
import { formatSource } from "../src/ui/formatted_view";

describe("formatSource", () => {
  it.each([
    ["<p>One</p><p>Two</p>", "<p>One</p>\n<p>Two</p>"],
    [
      "<h3>Care</h3><ul><li>a</li><li>b</li></ul><p>End</p>",
      "<h3>Care</h3>\n<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n<p>End</p>",
    ],
    ['<ol class="x"><li>a</li></ol>', '<ol class="x">\n<li>a</li>\n</ol>'],
    // Inline markup, references and text stay exactly as written.
    ["<p>A <strong>b</strong>&#160;c<br/>d</p>", "<p>A <strong>b</strong>&#160;c<br/>d</p>"],
    ["<p>x</p> <p>y</p>", "<p>x</p> <p>y</p>"],
    ["plain text", "plain text"],
    // Line breaks would show in a pre block.
    ["<pre>a</pre><p>b</p>", "<pre>a</pre><p>b</p>"],
    // Already laid out: nothing doubles.
    ["<p>One</p>\n<p>Two</p>", "<p>One</p>\n<p>Two</p>"],
  ])("%j", (html, formatted) => {
    expect(formatSource(html)).toBe(formatted);
  });
});
