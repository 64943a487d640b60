/*
 * Writes the response headers that restrict what a browser does with an answer, and computes the
 * hashes by which a policy can allow a page's own inline scripts. NoSniff works as middleware,
 * while setPageHeaders is called with a policy, into which the results of inlineScriptHashes can
 * go. The HTML is searched as plain text, not parsed.
 */
#include "app/delivery/middleware/security_headers.hpp"

#include "platform/core/text.hpp"
#include "platform/crypto/crypto.hpp"

namespace middleware {
namespace {

size_t findCaseInsensitive(std::string_view s, std::string_view needle, size_t from) {
  for (size_t i = from; i + needle.size() <= s.size(); ++i) {
    if (platform::startsWithIgnoringAsciiCase(s.substr(i), needle)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

platform::http::Handler NoSniff() {
  return [](platform::http::Context& ctx) -> platform::Status {
    ctx.setHeader("X-Content-Type-Options", "nosniff");
    return ctx.next();
  };
}

void setPageHeaders(platform::http::Context& ctx, std::string_view policy) {
  ctx.setHeader("Content-Security-Policy", policy);
  ctx.setHeader("X-Frame-Options", "DENY");
  ctx.setHeader("Referrer-Policy", "same-origin");
}

std::vector<std::string> inlineScriptHashes(std::string_view html) {
  std::vector<std::string> hashes;
  size_t at = 0;
  for (;;) {
    const size_t open = findCaseInsensitive(html, "<script", at);
    if (open == std::string_view::npos) return hashes;
    const size_t tagEnd = html.find('>', open);
    // An unfinished tag or a missing end tag stops the scan and keeps the hashes found so far.
    if (tagEnd == std::string_view::npos) return hashes;
    const size_t close = findCaseInsensitive(html, "</script", tagEnd + 1);
    if (close == std::string_view::npos) return hashes;
    const std::string_view tag = html.substr(open, tagEnd - open);
    // The leading space keeps `data-src=` from counting as `src=`.
    if (findCaseInsensitive(tag, " src=", 0) == std::string_view::npos) {
      // Spaces and line breaks belong to the hash, so the script has to be sent exactly as it was
      // hashed.
      const std::string_view text = html.substr(tagEnd + 1, close - tagEnd - 1);
      hashes.push_back("'sha256-" + platform::crypto::base64Encode(platform::crypto::sha256(text)) +
                       "'");
    }
    at = close + 1;
  }
}

}  // namespace middleware
