/*
 * Tables of markup that checkMarkupSafety must accept or refuse, grouped by the way script or
 * foreign content could get into a page. Each table goes through expectVerdicts, which first makes
 * sure that a text is well-formed and then compares the verdict with the expected start of the
 * reason. Most tables use an empty policy, under which iframes are refused outright; the iframe
 * table uses a policy with two listed hosts. The last test covers how such a policy is built from
 * configured host names.
 */
#include "app/service/productDescriptionService/markup_safety.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/service/productDescriptionService/xhtml.hpp"

namespace productDescriptionService {
namespace {

struct Case {
  const char* name;
  std::string text;
  // Empty: the text is safe; otherwise the start of the reason.
  std::string refusal;
};

// The second name is given in mixed case on purpose: the policy stores it in lower case, and the
// iframe table matches it against an address written in yet another case.
const MarkupPolicy kVideoHosts = markupPolicyFrom({"www.youtube.com", "Player.Vimeo.com"});

// The ASSERT macros return from the function they stand in, so this helper must return void, and a
// fatal failure skips the remaining cases of its table but not the other tests.
void expectVerdicts(const std::vector<Case>& cases, const MarkupPolicy& policy) {
  for (const Case& c : cases) {
    // Every case is well-formed: the safety check only sees texts the markup check passed.
    ASSERT_TRUE(isValidXHTML(c.text)) << c.name;
    const auto st = checkMarkupSafety(c.text, policy);
    if (c.refusal.empty()) {
      EXPECT_TRUE(st.ok()) << c.name << ": " << st.error().text();
    } else {
      ASSERT_FALSE(st.ok()) << c.name;
      // Only the start is compared, so a case may leave out the byte offset when the place is not
      // its point.
      EXPECT_TRUE(st.error().text().starts_with(c.refusal)) << c.name << ": " << st.error().text();
    }
  }
}

// Element names are compared without regard to case and reported in lower case. The offset is that
// of the tag in bytes: the paragraph before the first script takes 3 + 1 + 4 = 8. SVG and MathML
// are refused as a whole at their outer element, because their content can set addresses
// indirectly, as the animation that writes href shows. A prefixed name such as x:script is a
// different element and passes.
TEST(CheckMarkupSafety, RefusesScriptAndEmbeddedDocuments) {
  expectVerdicts(
      {
          {"ScriptElement", "<p>a</p><script>alert(1)</script>", "<script> element at byte 8"},
          {"ScriptUpperCase", "<SCRIPT>alert(1)</SCRIPT>", "<script> element"},
          {"ScriptMixedCase", "<p><ScRiPt>alert(1)</ScRiPt></p>", "<script> element at byte 3"},
          {"SelfClosingScript", "<script src=\"https://evil.example/x.js\"/>", "<script> element"},
          {"StyleElement", "<style>body{display:none}</style>", "<style> element"},
          {"ObjectElement", "<object data=\"x.swf\"></object>", "<object> element"},
          {"EmbedElement", "<embed src=\"x.swf\"/>", "<embed> element"},
          {"AppletElement", "<applet code=\"X\"></applet>", "<applet> element"},
          {"FrameSet", "<frameset><frame src=\"x\"/></frameset>", "<frameset> element"},
          {"IframeWithoutAllowedHosts", "<iframe src=\"https://www.youtube.com/embed/x\"></iframe>",
           "<iframe> element"},
          {"BaseAddress", "<base href=\"https://evil.example/\"/>", "<base> element"},
          {"StyleSheetLink", R"(<link rel="stylesheet" href="x.css"/>)", "<link> element"},
          {"MetaRefresh", R"(<meta http-equiv="refresh" content="0;url=x"/>)", "<meta> element"},
          {"Svg", "<svg><script>alert(1)</script></svg>", "<svg> element"},
          {"SvgAnimatesHref", R"(<svg><a><set attributeName="href" to="javascript:x"/></a></svg>)",
           "<svg> element"},
          {"MathMl", "<math href=\"javascript:alert(1)\"><mi>x</mi></math>", "<math> element"},
          {"NamespacedNameIsNotScript", "<x:script>text</x:script>", ""},
      },
      {});
}

TEST(CheckMarkupSafety, RefusesEventHandlersAndScriptAddresses) {
  // An address is judged as a browser would read it: character references are decoded, leading
  // spaces skipped, tabs and line breaks inside the scheme dropped and case ignored, so
  // jav&#10;ascr&#13;ipt: counts as javascript:. In a srcset each candidate between commas is
  // judged, not just the first. A slash before the colon means there is no scheme, so
  // ./javascript:x is a relative path. Attributes that hold no address, such as title, may contain
  // the same text, and a handler name must begin with "on", not merely contain it.
  expectVerdicts(
      {
          {"ImgOnError", "<p><img src=\"x\" onerror=\"alert(document.domain)\"/></p>",
           "event-handler attribute onerror at byte 3"},
          {"UpperCaseHandler", "<p ONCLICK=\"x()\">a</p>", "event-handler attribute onclick"},
          {"HandlerAfterRepeatedAttribute", "<a title=\"a\" title=\"b\" onMouseOver=\"x()\">a</a>",
           "event-handler attribute onmouseover"},
          {"JavascriptHref", "<a href=\"javascript:alert(1)\">a</a>",
           "javascript: address in href"},
          {"MixedCaseScheme", "<a href=\"JaVaScRiPt:alert(1)\">a</a>", "javascript: address"},
          {"LeadingSpaces", "<a href=\"  javascript:alert(1)\">a</a>", "javascript: address"},
          {"LeadingEncodedSpaceAndNewline", "<a href=\"&#32;&#10;javascript:alert(1)\">a</a>",
           "javascript: address"},
          {"TabInsideScheme", "<a href=\"java\tscript:alert(1)\">a</a>", "javascript: address"},
          {"EncodedTabInsideScheme", "<a href=\"java&#x09;script:alert(1)\">a</a>",
           "javascript: address"},
          {"EncodedNewlinesInsideScheme", "<a href=\"jav&#10;ascr&#13;ipt:alert(1)\">a</a>",
           "javascript: address"},
          {"DecimalReferences",
           "<a "
           "href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)\">a</a>",
           "javascript: address"},
          {"HexReferencesWithZeros", "<a href=\"&#x000006A;avascript&#x3A;alert(1)\">a</a>",
           "javascript: address"},
          {"VbscriptSrc", "<img src=\"vbscript:msgbox(1)\"/>", "vbscript: address in src"},
          {"FormAction", "<form action=\"javascript:x\"><p>a</p></form>", "javascript: address"},
          {"ButtonFormAction", "<button formaction=\"javascript:x\">a</button>",
           "javascript: address in formaction"},
          {"XlinkHref", "<a xlink:href=\"javascript:x\">a</a>",
           "javascript: address in xlink:href"},
          {"SrcsetSecondCandidate", R"(<img src="a.png" srcset="a.png 1x,javascript:x 2x"/>)",
           "javascript: address in srcset"},
          {"SrcdocAnywhere", "<p srcdoc=\"&lt;script&gt;x&lt;/script&gt;\">a</p>",
           "srcdoc attribute"},
          {"JavascriptAsRelativeIsNoScheme", "<a href=\"./javascript:x\">a</a>", ""},
          {"SchemeLikeTextInTitle", R"(<a href="/x" title="javascript: the book">a</a>)", ""},
          {"OnlyPrefixOn", "<p data-one=\"1\">a</p>", ""},
      },
      {});
}

// Three things must agree for a data: address to pass: the element is img, the attribute is one of
// its image sources, and the type is a raster format. SVG is refused although it is an image,
// because it can carry script. The element named image is refused too, even with a PNG, as are a
// link's href and a video's poster. The scheme is recognised after decoding, so d&#97;ta: counts
// as data:.
TEST(CheckMarkupSafety, AllowsDataAddressesOnlyForRasterImages) {
  expectVerdicts(
      {
          {"PngImage", "<img src=\"data:image/png;base64,iVBORw0KGgo=\"/>", ""},
          {"JpegImageMixedCase", "<img src=\"DATA:Image/JPEG;base64,/9j/\"/>", ""},
          {"ImageSrcset", R"(<img src="a.png" srcset="data:image/webp;base64,AAAA 2x"/>)", ""},
          {"SvgImage", "<img src=\"data:image/svg+xml,&lt;svg/&gt;\"/>", "data: address in src"},
          {"HtmlInImage", "<img src=\"data:text/html,&lt;script&gt;x&lt;/script&gt;\"/>",
           "data: address in src"},
          {"ImageTypeInLink", "<a href=\"data:image/png;base64,AAAA\">a</a>",
           "data: address in href"},
          {"ImageElementAlias", "<image src=\"data:image/png;base64,AAAA\"/>",
           "data: address in src"},
          {"VideoPoster", "<video poster=\"data:image/png;base64,AAAA\"></video>",
           "data: address in poster"},
          {"EncodedScheme", "<img src=\"d&#97;ta:text/html,x\"/>", "data: address in src"},
      },
      {});
}

TEST(CheckMarkupSafety, RefusesScriptInStyleAttributes) {
  expectVerdicts(
      {
          {"PlainStyle", "<p style=\"text-align:center; color: #333\">a</p>", ""},
          {"BackgroundImage", "<p style=\"background:url(https://cdn.example/a.png)\">a</p>", ""},
          {"Expression", "<p style=\"width: expression(alert(1))\">a</p>", "script in a style"},
          {"ExpressionSplitByComment", "<p style=\"width: expr/**/ession(alert(1))\">a</p>",
           "script in a style"},
          {"ExpressionUpperCaseSpaced", "<p style=\"width:EXPRESSION (alert(1))\">a</p>",
           "script in a style"},
          {"JavascriptUrl", "<p style=\"background:url( javascript:alert(1) )\">a</p>",
           "script in a style"},
          {"CssEscape", "<p style=\"background:url(\\6a avascript:x)\">a</p>", "script in a style"},
          {"Binding", "<p style=\"-moz-binding:url(x.xml#y)\">a</p>", "script in a style"},
          {"EncodedColon", "<p style=\"background:url(javascript&#58;x)\">a</p>",
           "script in a style"},
      },
      {});
}

// Constructs that XML and HTML end in different places, so that what the markup check reads as
// text or a comment the shop's HTML parser reads as an element.
TEST(CheckMarkupSafety, RefusesWhatHtmlReadsAsOtherMarkup) {
  // HTML ends a comment that starts with <!--> or <!---> right there, while XML reads on to the
  // next -->, so the image after it would be live. HTML also treats CDATA sections and processing
  // instructions as comments that stop at the first '>', which is why they pass without one
  // inside. In textarea, title, noscript and xmp the HTML parser may not recognise comments, so a
  // closing tag inside a comment ends the element; plaintext never ends at all. These elements are
  // therefore refused by name.
  expectVerdicts(
      {
          {"AbruptComment", "<p>a</p><!--><img src=\"x\" onerror=\"alert(1)\">-->",
           "comment that HTML closes at once at byte 8"},
          {"AbruptCommentWithDash", "<p>a</p><!---><img src=x onerror=alert(1)>-->",
           "comment that HTML closes at once"},
          {"OrdinaryComment", "<p>a</p><!-- <img src=x onerror=alert(1)> -->", ""},
          {"EmptyComment", "<p>a</p><!---->", ""},
          {"CdataWithGreaterThan", "<p><![CDATA[><img src=x onerror=alert(1)>]]></p>",
           "'>' inside a CDATA section at byte 3"},
          {"CdataWithoutGreaterThan", "<p><![CDATA[a < b]]></p>", ""},
          {"ProcessingInstructionWithGreaterThan", "<p><?x > <img src=x onerror=alert(1)> ?></p>",
           "'>' inside a processing instruction"},
          {"Declaration", R"(<?xml version="1.0" encoding="UTF-8"?><p>a</p>)", ""},
          {"DoctypeSubsetWithGreaterThan",
           "<!DOCTYPE x [<!ENTITY a \"><img src=x onerror=alert(1)>\">]><p>a</p>",
           "'>' inside a document type declaration"},
          {"PlainDoctype", "<!DOCTYPE html><p>a</p>", ""},
          {"CommentInTextarea",
           "<textarea><!--</textarea><img src=x onerror=alert(1)>--></textarea>",
           "<textarea> element"},
          {"CommentInTitle", "<title><!--</title><img src=x onerror=alert(1)>--></title>",
           "<title> element"},
          {"CommentInNoscript",
           "<noscript><!--</noscript><img src=x onerror=alert(1)>--></noscript>",
           "<noscript> element"},
          {"Xmp", "<xmp><!--</xmp><img src=x onerror=alert(1)>--></xmp>", "<xmp> element"},
          {"Plaintext", "<plaintext>a</plaintext>", "<plaintext> element"},
      },
      {});
}

TEST(CheckMarkupSafety, AllowsIframesOnlyOfListedHttpsHosts) {
  // HTML ignores the slash of a self-closing iframe and takes what follows as its content, up to a
  // closing tag. It reads that content as plain text, so a closing tag inside a comment would end
  // the frame early. Hence an explicit closing tag is required with nothing but blanks before it.
  expectVerdicts(
      {
          {"ListedHost",
           "<p><iframe src=\"https://www.youtube.com/embed/abc\" width=\"560\" height=\"315\" "
           "allowfullscreen=\"allowfullscreen\"></iframe></p>",
           ""},
          {"ListedHostOtherCase", "<iframe src=\"HTTPS://PLAYER.vimeo.com/video/1\"> </iframe>",
           ""},
          {"HostEndsAtQuery", "<iframe src=\"https://www.youtube.com?v=1\"></iframe>", ""},
          {"PlainHttp", "<iframe src=\"http://www.youtube.com/embed/abc\"></iframe>",
           "<iframe> of a host not allowed"},
          {"OtherHost", "<iframe src=\"https://evil.example/\"></iframe>",
           "<iframe> of a host not allowed"},
          {"ListedHostAsUserInformation",
           "<iframe src=\"https://www.youtube.com@evil.example/\"></iframe>",
           "<iframe> of a host not allowed"},
          {"ListedHostAsSubdomain",
           "<iframe src=\"https://www.youtube.com.evil.example/\"></iframe>",
           "<iframe> of a host not allowed"},
          {"BackslashEndsHost", R"(<iframe src="https://www.youtube.com\@evil.example"></iframe>)",
           ""},
          {"WithPort", "<iframe src=\"https://www.youtube.com:8443/\"></iframe>",
           "<iframe> of a host not allowed"},
          {"ProtocolRelative", "<iframe src=\"//www.youtube.com/embed/abc\"></iframe>",
           "<iframe> of a host not allowed"},
          {"NoSource", "<iframe></iframe>", "<iframe> of a host not allowed"},
          {"SecondSourceElsewhere",
           R"(<iframe src="https://www.youtube.com/" src="https://evil.example/"></iframe>)",
           "<iframe> of a host not allowed"},
          {"JavascriptSource", "<iframe src=\"javascript:alert(1)\"></iframe>",
           "javascript: address in src"},
          {"Srcdoc",
           "<iframe src=\"https://www.youtube.com/\" srcdoc=\"&lt;script&gt;x&lt;/script&gt;\">"
           "</iframe>",
           "srcdoc attribute"},
          {"SelfClosing", "<p><iframe src=\"https://www.youtube.com/embed/a\"/></p>",
           "self-closing <iframe>"},
          {"CommentInside",
           "<iframe src=\"https://www.youtube.com/embed/a\"><!--</iframe><img src=x "
           "onerror=alert(1)>--></iframe>",
           "content inside <iframe>"},
          {"ElementInside", "<iframe src=\"https://www.youtube.com/embed/a\"><p>x</p></iframe>",
           "content inside <iframe>"},
          {"TextInside", "<iframe src=\"https://www.youtube.com/embed/a\">x</iframe>",
           "content inside <iframe>"},
          {"MarkupAfterFrame",
           "<iframe src=\"https://www.youtube.com/embed/a\"></iframe><p>After</p>", ""},
      },
      kVideoHosts);
}

// Guards against refusing too much: relative addresses, mailto: and tel: links, numeric references
// and a table cell's background must all pass. Tags inside an ordinary comment, as word processors
// leave them, are not judged as elements.
TEST(CheckMarkupSafety, AcceptsOrdinaryProductMarkup) {
  expectVerdicts(
      {
          {"ShopDescription",
           "<h2>Oak table</h2>\n<p>Made of <em>solid</em> oak &amp; finished with oil.</p>\n"
           "<ul>\n  <li>Length: 180&#160;cm</li>\n</ul>\n<p><a href=\"https://shop.example/"
           "care?lang=en&amp;page=2\" target=\"_blank\" rel=\"noopener\">Care guide</a> or "
           "<a href=\"mailto:care@shop.example\">write</a>, <a href=\"tel:+48123\">call</a></p>"
           "<p><img src=\"https://cdn.example/oak.jpg\" alt=\"Oak\" width=\"300\"/></p>",
           ""},
          {"RelativeAddresses", R"(<p><a href="/oak">Oak</a><img src="img/oak.png"/></p>)", ""},
          {"Table", "<table><tr><td background=\"https://cdn.example/b.png\">a</td></tr></table>",
           ""},
          {"WordComment", "<!--[if gte mso 9]><xml><o:Settings/></xml><![endif]--><p>a</p>", ""},
      },
      {});
}

TEST(MarkupPolicyFrom, KeepsBareHostNamesLowerCased) {
  std::vector<std::string> ignored;
  // An entry with a scheme, port or path could never equal a bare host, so it is left out of the
  // policy and handed back unchanged through the optional second argument. Both lists keep the
  // order of the input.
  const MarkupPolicy policy = markupPolicyFrom({"www.YouTube.com", "https://player.vimeo.com",
                                                "a.example:443", "x.example/path", "ok-1.example"},
                                               &ignored);
  EXPECT_EQ(policy.IframeHosts, (std::vector<std::string>{"www.youtube.com", "ok-1.example"}));
  EXPECT_EQ(ignored, (std::vector<std::string>{"https://player.vimeo.com", "a.example:443",
                                               "x.example/path"}));
}

}  // namespace
}  // namespace productDescriptionService
