import { describe, expect, it } from "vitest";
import { linkAddressProblem, linkMarkup } from "../src/ui/link_dialog";

describe("linkAddressProblem", () => {
  it.each([
    ["https://example.com/page?x=1#top", undefined],
    ["http://example.com", undefined],
    ["HTTPS://EXAMPLE.COM", undefined],
    ["  https://example.com  ", undefined],
    ["mailto:shop@example.com", undefined],
    ["/en/contact", undefined],
    ["contact.html", undefined],
    ["../other", undefined],
    ["#section", undefined],
    ["?page=2", undefined],
    ["//example.com/x", undefined],
    ["", "empty"],
    ["   ", "empty"],
    ["https://", "incomplete"],
    ["http:example.com", "incomplete"],
    ["https:///path", "incomplete"],
    ["mailto:", "incomplete"],
    ["//", "incomplete"],
    ["javascript:alert(1)", "scheme"],
    ["JavaScript:alert(1)", "scheme"],
    ["data:text/html,<script>x</script>", "scheme"],
    ["file:///etc/passwd", "scheme"],
    ["ftp://example.com", "scheme"],
    ["tel:+48123", "scheme"],
    ["https://exa mple.com", "spaces"],
    ["java\tscript:alert(1)", "spaces"],
  ])("%j: %s", (address, problem) => {
    expect(linkAddressProblem(address)).toBe(problem);
  });
});

describe("linkMarkup", () => {
  it.each([
    [{ href: "https://a.example/", text: "A", newTab: false }, '<a href="https://a.example/">A</a>'],
    [
      { href: "https://a.example/", text: "A", newTab: true },
      '<a href="https://a.example/" target="_blank" rel="noopener noreferrer">A</a>',
    ],
    // Without a text the address is the text.
    [{ href: " /x ", text: "  ", newTab: false }, '<a href="/x">/x</a>'],
    // Quotes and angle brackets cannot leave the attribute or the text.
    [
      { href: '/q?a="b"&c', text: "<b>bold</b> & co", newTab: false },
      '<a href="/q?a=&quot;b&quot;&amp;c">&lt;b&gt;bold&lt;/b&gt; &amp; co</a>',
    ],
  ])("%j", (choice, markup) => {
    expect(linkMarkup(choice)).toBe(markup);
  });
});
