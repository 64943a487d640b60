import { describe, expect, it } from "vitest";
import { normaliseMarkup } from "../src/markup";

describe("normaliseMarkup", () => {
  it.each([
    ["named entity to numeric", "<p>50&nbsp;ml &ndash; &copy;</p>", "<p>50&#160;ml &#8211; &#169;</p>"],
    ["Polish letter entities", "<p>&Zdot;&oacute;&lstrok;w</p>", "<p>&#379;&#243;&#322;w</p>"],
    ["names are case-sensitive", "<p>&Aacute;&aacute;</p>", "<p>&#193;&#225;</p>"],
    ["XML's five stay", "<p>&amp;&lt;&gt;&quot;&apos;</p>", "<p>&amp;&lt;&gt;&quot;&apos;</p>"],
    ["numeric references stay", "<p>&#160;&#x2013;&#X41;</p>", "<p>&#160;&#x2013;&#X41;</p>"],
    ["unknown name shows literally", "<p>&bogus;</p>", "<p>&amp;bogus;</p>"],
    ["bare ampersand", "<p>Tom & Jerry &nbsp</p>", "<p>Tom &amp; Jerry &amp;nbsp</p>"],
    ["void element closed", "<p>a<br>b</p>", "<p>a<br/>b</p>"],
    ["void element with attributes", '<img src="a.png" alt="x">', '<img src="a.png" alt="x"/>'],
    ["void element in upper case", "<P>a<BR>b</P>", "<P>a<BR/>b</P>"],
    ["already self-closing", "<br/><br /><hr>", "<br/><br /><hr/>"],
    ["non-void element untouched", "<p>a</p><div></div>", "<p>a</p><div></div>"],
    [
      "references in attribute values",
      '<a href="/x?a=1&b=2" title="&laquo;go&raquo;">x</a>',
      '<a href="/x?a=1&amp;b=2" title="&#171;go&#187;">x</a>',
    ],
    ["quoted > inside a void tag", '<img alt="a > b" src="c">', '<img alt="a > b" src="c"/>'],
    ["comment left alone", "<!-- &nbsp; <br> --><p>x</p>", "<!-- &nbsp; <br> --><p>x</p>"],
    ["CDATA left alone", "<p><![CDATA[&nbsp;<br>]]></p>", "<p><![CDATA[&nbsp;<br>]]></p>"],
    ["end tags left alone", "<p>x</P>", "<p>x</P>"],
    ["unclosed element kept for the server to refuse", "<p>broken <b>text</p>", "<p>broken <b>text</p>"],
    ["stray less-than kept", "<p>1 < 2</p>", "<p>1 < 2</p>"],
    ["unterminated tag kept", '<p>x</p><img src="a', '<p>x</p><img src="a'],
    [
      "plain UTF-8 untouched",
      "<p>Zażółć gęślą jaźń – 60\u00a0°C</p>",
      "<p>Zażółć gęślą jaźń – 60\u00a0°C</p>",
    ],
    ["empty", "", ""],
  ])("%s", (_name, input, expected) => {
    expect(normaliseMarkup(input)).toBe(expected);
  });

  it("is idempotent on what a browser editor writes", () => {
    const edited = '<p>One&nbsp;<b>two</b><br></p><ul><li>a &amp; b</li></ul><p><img src="x.png"></p>';
    const once = normaliseMarkup(edited);
    expect(once).toBe('<p>One&#160;<b>two</b><br/></p><ul><li>a &amp; b</li></ul><p><img src="x.png"/></p>');
    expect(normaliseMarkup(once)).toBe(once);
  });
});
