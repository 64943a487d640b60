/*
 * Turns plain text and links into the pieces of an HTML mail and nests them into one document.
 * Paragraph and Button produce markup that callers join into a body; Frame surrounds it with
 * header and footer, and Base adds the head and style sheet. Plain text is escaped where it
 * enters, while markup arguments pass through unchanged, so callers must escape whatever text they
 * put into those.
 */
#include "app/templates/layout/base.hpp"

#include <algorithm>
#include <array>

#include "platform/core/text.hpp"

namespace layout {
namespace {

// Mail clients ignore external style sheets, so the rules travel inside every document.
constexpr std::string_view kStyle =
    "body{font-family:-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Oxygen, Ubuntu, "
    "sans-serif;line-height:1.6;color:#333333;margin:0;padding:0;background-color:#f4f4f4;}"
    ".container{max-width:600px;margin:0 auto;padding:20px;}"
    ".email-wrapper{background-color:#ffffff;border-radius:8px;border:2px solid #dddddd;"
    "overflow:hidden;}"
    ".email-header{background-color:#4A90E2;color:#ffffff;padding:30px;text-align:center;}"
    ".email-header h1{margin:0;font-size:24px;font-weight:600;}"
    ".email-body{padding:30px;}"
    ".email-body p{margin:0 0 16px 0;}"
    ".button{display:inline-block;background-color:#4A90E2;color:#ffffff;padding:14px 28px;"
    "text-decoration:none;border-radius:6px;font-weight:500;margin:20px 0;}"
    ".email-footer{background-color:#f8f8f8;padding:20px 30px;text-align:center;font-size:12px;"
    "color:#666666;}"
    ".link-container{word-break:break-all;font-size:12px;color:#666666;background-color:#f8f8f8;"
    "padding:10px;border-radius:4px;margin:10px 0;}";

constexpr std::array<std::string_view, 6> kSafeSchemes = {"http", "https", "mailto",
                                                          "tel",  "ftp",   "ftps"};

// Without a colon there is no scheme, so "/admin/users" and an empty url pass. "/a?t=1:2" passes
// because "/a?t=1" holds a slash, but "page?t=1:2" is refused: "page?t=1" counts as an unlisted
// scheme.
bool hasSafeScheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  const auto scheme = url.substr(0, colon);
  // A slash first means the colon sits in a path or query of a relative link.
  if (scheme.find('/') != std::string_view::npos) return true;
  return std::ranges::any_of(kSafeSchemes, [&](std::string_view safe) {
    return platform::equalsIgnoringAsciiCase(scheme, safe);
  });
}

}  // namespace

// Works in a single pass, so the ampersands it adds are not escaped again; a second call would do
// that, turning "&lt;" into "&amp;lt;". Bytes of multi-byte characters match no case and are
// copied.
std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The scheme is judged on the raw url and escaping comes last, so callers pass the link unescaped.
std::string safeURL(std::string_view url) {
  return htmlEscape(hasSafeScheme(url) ? url : kInertURL);
}

std::string Base(std::string_view title, std::string_view bodyContent) {
  std::string out;
  // Only a size estimate: 512 leaves room for the fixed markup and title, and a longer document
  // just makes the string grow.
  out.reserve(kStyle.size() + bodyContent.size() + 512);
  out += R"(<!doctype html><html><head><meta charset="utf-8">)";
  out += R"(<meta name="viewport" content="width=device-width, initial-scale=1.0">)";
  out += "<title>";
  out += htmlEscape(title);
  out += "</title><style>";
  out += kStyle;
  out += R"(</style></head><body style="margin:0;padding:0;background:#f4f4f4;">)";
  out += bodyContent;
  out += "</body></html>";
  return out;
}

// The class names used here must match the selectors in kStyle, or the mail loses its styling.
std::string Frame(std::string_view heading, std::string_view bodyMarkup,
                  std::string_view footerMarkup) {
  std::string out;
  out += R"(<div class="container"><div class="email-wrapper"><div class="email-header"><h1>)";
  out += htmlEscape(heading);
  out += R"(</h1></div><div class="email-body">)";
  out += bodyMarkup;
  out += R"(</div><div class="email-footer"><p>)";
  out += footerMarkup;
  out += "</p></div></div></div>";
  return out;
}

std::string Paragraph(std::string_view text) {
  return "<p>" + htmlEscape(text) + "</p>";
}

// The link sits inside a double-quoted attribute; safeURL escapes quotes, so one in `href` cannot
// end it early.
std::string Button(std::string_view href, std::string_view text) {
  std::string out = R"(<div style="text-align: center;"><a href=")";
  out += safeURL(href);
  out += R"(" class="button">)";
  out += htmlEscape(text);
  out += "</a></div>";
  return out;
}

}  // namespace layout
