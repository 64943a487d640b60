#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/http/context.hpp"
#include "platform/http/router.hpp"

namespace middleware {

/// The Content-Security-Policy of the back office's front end, its entry page and its files:
/// script, style sheets, fonts and requests only from its own origin (no inline script); style
/// attributes, which product texts carry and the previews show; images from anywhere, since
/// the previews show a product's images when the person asks (each preview forbids them
/// otherwise); no frames, plug-ins, forms to elsewhere or base address; framed by no page.
inline constexpr std::string_view kFrontEndPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; style-src-attr 'unsafe-inline'; "
    "img-src 'self' data: https: http:; connect-src 'self'; font-src 'self'; manifest-src 'self'; "
    "form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

/// Sets `X-Content-Type-Options: nosniff` on every answer, so that no browser reads an answer
/// as another type than it is sent as.
platform::http::Handler NoSniff();

/// The headers of a page: `policy` as its Content-Security-Policy, `X-Frame-Options: DENY`
/// (for browsers without frame-ancestors) and `Referrer-Policy: same-origin`.
void setPageHeaders(platform::http::Context& ctx, std::string_view policy);

/// The CSP source expressions ('sha256-<base64>') of the inline scripts of `html`: each
/// `<script>` element without a `src` attribute, its text exactly as written.
std::vector<std::string> inlineScriptHashes(std::string_view html);

}  // namespace middleware
