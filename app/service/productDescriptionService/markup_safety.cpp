#include "app/service/productDescriptionService/markup_safety.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/core/text.hpp"
#include "platform/xml/tokenizer.hpp"

namespace productDescriptionService {
namespace {

using platform::xml::Token;
using platform::xml::TokenKind;

constexpr std::array<std::string_view, 21> kRefusedElements = {
    // Run script, or restyle the whole shop page.
    "script", "style",
    // Show another document or a plug-in.
    "object", "embed", "applet", "frame", "frameset", "portal", "fencedframe",
    // Change how the rest of the page loads: its base address, style sheets, a refresh.
    "base", "link", "meta",
    // Foreign content: script elements and animated addresses of their own, and other parsing
    // rules, under which HTML and XML read the same text differently.
    "svg", "math",
    // Raw text to HTML: it ends them at the first "</name", also one inside a comment, so what
    // follows in XML's view would become markup.
    "noscript", "noembed", "noframes", "xmp", "plaintext", "textarea", "title"};

// Attributes whose value browsers follow, load or submit to as an address.
constexpr std::array<std::string_view, 23> kAddressAttributes = {
    "action",   "archive", "background", "cite",     "classid",   "codebase",
    "data",     "dynsrc",  "formaction", "href",     "icon",      "imagesrcset",
    "longdesc", "lowsrc",  "manifest",   "ping",     "poster",    "profile",
    "src",      "srcset",  "usemap",     "xml:base", "xlink:href"};

// Address attributes holding several addresses, apart by white space or commas. Splitting at
// every comma also cuts a data: address in two; its first part still names the scheme.
constexpr std::array<std::string_view, 4> kAddressListAttributes = {"archive", "imagesrcset",
                                                                    "ping", "srcset"};

// Images shown from a data: address: an img element runs no script and loads nothing else
// for these. SVG is left out: a browser that navigates to the image opens it as a document.
constexpr std::array<std::string_view, 6> kRasterImageTypes = {
    "image/png", "image/jpeg", "image/gif", "image/webp", "image/avif", "image/bmp"};

// Words of a style attribute that run script or load behaviour in some browser, written
// without white space or comments; a backslash is a CSS escape, which could spell any of them.
constexpr std::array<std::string_view, 8> kScriptedStyle = {
    "expression(", "javascript:", "vbscript:", "-moz-binding",
    "behavior:",   "behaviour:",  "@import",   "\\"};

constexpr std::string_view kCDataOpen = "<![CDATA[";
constexpr std::string_view kCDataClose = "]]>";

// Names shown in a reason are cut to this many bytes.
constexpr std::size_t kShownNameLimit = 40;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

using platform::lowerAscii;

bool isXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What URL parsers strip around an address: C0 controls and the space.
bool isControlOrSpace(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

bool isAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// A name as a reason shows it: at most kShownNameLimit bytes, cut between characters.
std::string shown(std::string_view name) {
  if (name.size() <= kShownNameLimit) return std::string(name);
  std::size_t cut = kShownNameLimit;
  while (cut > 0 && platform::isUtf8Continuation(name[cut]))
    --cut;
  return std::string(name.substr(0, cut)) + "...";
}

platform::Error refuse(std::string_view reason, std::size_t offset) {
  return platform::Error::make(std::string(reason) + " at byte " + std::to_string(offset));
}

}  // namespace

std::vector<TagAttribute> tagAttributes(const Token& tag) {
  // The tokenizer accepted the tag, so quoting and '=' are in place.
  std::vector<TagAttribute> out;
  std::string_view rest = tag.raw.substr(1 + tag.name.size());
  const auto skipSpace = [&rest] {
    while (!rest.empty() && isXmlSpace(rest.front()))
      rest.remove_prefix(1);
  };
  for (;;) {
    skipSpace();
    if (rest.empty() || rest.front() == '>' || rest.front() == '/') return out;
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return out;
    std::string_view name = rest.substr(0, equals);
    while (!name.empty() && isXmlSpace(name.back()))
      name.remove_suffix(1);
    rest.remove_prefix(equals + 1);
    skipSpace();
    if (rest.empty()) return out;
    const std::size_t close = rest.find(rest.front(), 1);
    if (close == std::string_view::npos) return out;
    out.push_back({name, rest.substr(1, close - 1)});
    rest.remove_prefix(close + 1);
  }
}

namespace {

void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string decodeReferences(std::string_view value) {
  // The tokenizer has checked every reference, so each ends with ';'.
  std::string out;
  out.reserve(value.size());
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] != '&') {
      out.push_back(value[i++]);
      continue;
    }
    const std::size_t semicolon = value.find(';', i);
    if (semicolon == std::string_view::npos) {
      out.append(value.substr(i));
      break;
    }
    const std::string_view ref = value.substr(i + 1, semicolon - i - 1);
    i = semicolon + 1;
    if (ref == "lt") {
      out.push_back('<');
    } else if (ref == "gt") {
      out.push_back('>');
    } else if (ref == "amp") {
      out.push_back('&');
    } else if (ref == "quot") {
      out.push_back('"');
    } else if (ref == "apos") {
      out.push_back('\'');
    } else if (ref.size() > 1 && ref.front() == '#') {
      const bool hex = ref[1] == 'x';
      std::uint32_t code = 0;
      for (const char c : ref.substr(hex ? 2 : 1)) {
        std::uint32_t digit = 0;
        if (isAsciiDigit(c)) {
          digit = static_cast<std::uint32_t>(c - '0');
        } else {
          digit = static_cast<std::uint32_t>(lowerAscii(c) - 'a' + 10);
        }
        // Leading zeros may be many; the tokenizer has refused values past U+10FFFF.
        code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + digit, 0x110000);
      }
      appendUtf8(out, code);
    }
  }
  return out;
}

namespace {

// An address as a URL parser reads it: references decoded, leading and trailing controls and
// spaces dropped, tabs and line breaks anywhere removed.
std::string addressOf(std::string_view value) {
  const std::string decoded = decodeReferences(value);
  std::string_view s = decoded;
  while (!s.empty() && isControlOrSpace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && isControlOrSpace(s.back()))
    s.remove_suffix(1);
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// The lower-case scheme of an address; empty for a relative one.
std::string schemeOf(std::string_view address) {
  if (address.empty() || !isAsciiAlpha(address.front())) return {};
  for (std::size_t i = 1; i < address.size(); ++i) {
    const char c = address[i];
    if (c == ':') return lowerAscii(address.substr(0, i));
    if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

bool isRasterImage(std::string_view dataAddress) {
  std::string_view type = dataAddress.substr(std::string_view("data:").size());
  type = type.substr(0, type.find_first_of(";,"));
  while (!type.empty() && isControlOrSpace(type.front()))
    type.remove_prefix(1);
  while (!type.empty() && isControlOrSpace(type.back()))
    type.remove_suffix(1);
  return listed(kRasterImageTypes, lowerAscii(type));
}

// Why `address` in `attribute` of `element` (both lower-case) may not be stored; nullopt
// when it may.
std::optional<std::string> addressProblem(std::string_view element, std::string_view attribute,
                                          std::string_view address) {
  const std::string scheme = schemeOf(address);
  if (scheme == "javascript" || scheme == "vbscript") {
    return scheme + ": address in " + std::string(attribute);
  }
  if (scheme == "data") {
    const bool image = element == "img" && (attribute == "src" || attribute == "srcset");
    if (image && isRasterImage(address)) return std::nullopt;
    return "data: address in " + std::string(attribute);
  }
  return std::nullopt;
}

bool scriptedStyle(std::string_view value) {
  const std::string css = lowerAscii(decodeReferences(value));
  std::string squeezed;
  squeezed.reserve(css.size());
  for (std::size_t i = 0; i < css.size();) {
    if (css.compare(i, 2, "/*") == 0) {
      const std::size_t end = css.find("*/", i + 2);
      i = end == std::string::npos ? css.size() : end + 2;
      continue;
    }
    if (!isControlOrSpace(css[i])) squeezed.push_back(css[i]);
    ++i;
  }
  return std::any_of(kScriptedStyle.begin(), kScriptedStyle.end(), [&](std::string_view word) {
    return squeezed.find(word) != std::string::npos;
  });
}

// An https address whose host is one the policy lists, exactly: no user information, no port,
// nothing percent-encoded. Browsers end the host at '/', '?', '#' and also '\'.
bool allowedFrameAddress(std::string_view address, const MarkupPolicy& policy) {
  constexpr std::string_view kHttps = "https://";
  if (address.size() < kHttps.size() || lowerAscii(address.substr(0, kHttps.size())) != kHttps) {
    return false;
  }
  const std::string_view rest = address.substr(kHttps.size());
  const std::string host = lowerAscii(rest.substr(0, rest.find_first_of("/?#\\")));
  return !host.empty() && std::find(policy.IframeHosts.begin(), policy.IframeHosts.end(), host) !=
                              policy.IframeHosts.end();
}

// A processing instruction or a doctype holds a '>' before its own last one, where HTML, which
// ends both at their first '>', reads on as markup.
bool endsEarlyInHtml(std::string_view raw) {
  return raw.substr(0, raw.size() - 1).find('>') != std::string_view::npos;
}

class Checker final {
 public:
  explicit Checker(const MarkupPolicy& policy) : policy_(&policy) {}

  platform::Status token(const Token& t) {
    if (inFrame_ && !frameMayHold(t)) return refuse("content inside <iframe>", t.offset);
    switch (t.kind) {
      case TokenKind::StartTag:
        return startTag(t);
      case TokenKind::EndTag:
        inFrame_ = false;
        return platform::okStatus();
      case TokenKind::Comment:
        if (t.raw.starts_with("<!-->") || t.raw.starts_with("<!--->")) {
          return refuse("comment that HTML closes at once", t.offset);
        }
        return platform::okStatus();
      case TokenKind::CData:
        // HTML reads "<![CDATA[" as a comment up to the first '>'.
        if (t.raw.substr(kCDataOpen.size(), t.raw.size() - kCDataOpen.size() - kCDataClose.size())
                .find('>') != std::string_view::npos) {
          return refuse("'>' inside a CDATA section", t.offset);
        }
        return platform::okStatus();
      case TokenKind::ProcessingInstruction:
      case TokenKind::XmlDeclaration:
        if (endsEarlyInHtml(t.raw)) return refuse("'>' inside a processing instruction", t.offset);
        return platform::okStatus();
      case TokenKind::Doctype:
        if (endsEarlyInHtml(t.raw)) {
          return refuse("'>' inside a document type declaration", t.offset);
        }
        return platform::okStatus();
      case TokenKind::Text:
      case TokenKind::End:
        return platform::okStatus();
    }
    return platform::okStatus();
  }

 private:
  // HTML reads an iframe's content as raw text up to "</iframe", so only white space may stand
  // there; the end tag is then the iframe's own.
  static bool frameMayHold(const Token& t) {
    if (t.kind == TokenKind::EndTag) return true;
    return t.kind == TokenKind::Text &&
           std::all_of(t.raw.begin(), t.raw.end(), [](char c) { return isXmlSpace(c); });
  }

  platform::Status startTag(const Token& t) {
    const std::string element = lowerAscii(t.name);
    if (listed(kRefusedElements, element)) return refuse("<" + element + "> element", t.offset);
    const bool frame = element == "iframe";
    if (frame && policy_->IframeHosts.empty()) return refuse("<iframe> element", t.offset);
    bool frameSource = false;
    for (const TagAttribute& a : tagAttributes(t)) {
      const std::string name = lowerAscii(a.name);
      if (name.starts_with("on")) {
        return refuse("event-handler attribute " + shown(name), t.offset);
      }
      if (name == "srcdoc") return refuse("srcdoc attribute", t.offset);
      if (name == "style" && scriptedStyle(a.value)) {
        return refuse("script in a style attribute", t.offset);
      }
      if (!listed(kAddressAttributes, name)) continue;
      const std::string address = addressOf(a.value);
      if (listed(kAddressListAttributes, name)) {
        if (auto problem = listProblem(element, name, address)) return refuse(*problem, t.offset);
        continue;
      }
      if (auto problem = addressProblem(element, name, address)) {
        return refuse(*problem, t.offset);
      }
      if (frame && name == "src") {
        if (!allowedFrameAddress(address, *policy_)) {
          return refuse("<iframe> of a host not allowed", t.offset);
        }
        frameSource = true;
      }
    }
    if (frame) {
      if (!frameSource) return refuse("<iframe> of a host not allowed", t.offset);
      // HTML does not close an iframe at "/>": the rest of the text would be its raw content.
      if (t.selfClosing) return refuse("self-closing <iframe>", t.offset);
      inFrame_ = true;
    }
    return platform::okStatus();
  }

  static std::optional<std::string> listProblem(std::string_view element, std::string_view name,
                                                std::string_view addresses) {
    std::size_t i = 0;
    while (i < addresses.size()) {
      const std::size_t end = addresses.find_first_of(" \t\n\r\f,", i);
      const std::string_view piece =
          addresses.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
      if (auto problem = addressProblem(element, name, piece)) return problem;
      if (end == std::string_view::npos) break;
      i = end + 1;
    }
    return std::nullopt;
  }

  const MarkupPolicy* policy_;
  bool inFrame_ = false;
};

}  // namespace

MarkupPolicy markupPolicyFrom(const std::vector<std::string>& hosts,
                              std::vector<std::string>* ignored) {
  MarkupPolicy policy;
  for (const std::string& entry : hosts) {
    const bool bare = !entry.empty() && std::all_of(entry.begin(), entry.end(), [](char c) {
      return isAsciiAlpha(c) || isAsciiDigit(c) || c == '-' || c == '.';
    });
    if (bare) {
      policy.IframeHosts.push_back(lowerAscii(entry));
    } else if (ignored != nullptr) {
      ignored->push_back(entry);
    }
  }
  return policy;
}

platform::Status checkMarkupSafety(std::string_view text, const MarkupPolicy& policy) {
  platform::xml::Tokenizer tokenizer(text);
  Checker checker(policy);
  for (;;) {
    auto token = tokenizer.next();
    if (!token) return token.error();
    if (token->kind == TokenKind::End) return platform::okStatus();
    if (auto st = checker.token(*token); !st) return st;
  }
}

}  // namespace productDescriptionService
