#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/method.hpp"
#include "platform/http/router.hpp"

namespace middleware {

/// What the cross-site check reads of a request.
struct CrossSiteRequest {
  /// A non-empty Authorization header: the auth guard then takes the token from it and never
  /// the cookie, and no page of another site can send one together with the cookies.
  bool bearer = false;
  /// The Sec-Fetch-Site header, when sent.
  std::optional<std::string_view> fetchSite;
  /// The Origin header, when sent.
  std::optional<std::string_view> origin;
  /// The Host header: the address the request was sent to.
  std::string_view host;
};

/// The origin of an http or https address as browsers write it in Origin: scheme and host in
/// lower case, the port only when it is not the scheme's default ("https://shop.example",
/// "http://127.0.0.1:3000"); nullopt for another scheme, user information or no host.
std::optional<std::string> originOf(std::string_view address);

/// Whether a request that changes state or costs money may go on: one with a bearer token;
/// one the browser marks same-origin or user-started (Sec-Fetch-Site `same-origin` or `none`);
/// one whose Origin is `ownOrigin` (the back office's, from APP_BASE_URL; may be empty) or the
/// address the request was sent to; and one with neither header, which no browser sends for
/// such a request (other programs do). Everything else came from a page of another origin.
bool mayChangeState(const CrossSiteRequest& request, std::string_view ownOrigin);

/// Whether a request changes state or costs money: every method but GET, HEAD and OPTIONS, and
/// GET and HEAD of the folded paths `costlyReads`.
bool changesStateOrCosts(platform::http::Method method, std::string_view foldedPath,
                         std::span<const std::string> costlyReads);

/// The cross-site guard: a request that `changesStateOrCosts` and may not (`mayChangeState`)
/// is answered 403 with the catalogue's cross-site text as {"error": text}. `ownOrigin` is
/// the back office's origin (see `originOf`; empty for none), `costlyReads` folded paths.
platform::http::Handler CrossSiteGuard(std::string ownOrigin, std::vector<std::string> costlyReads);

}  // namespace middleware
