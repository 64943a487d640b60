/*
 * Decides whether a request that changes or costs something may come from the page that sent it.
 * The guard first sorts by method and path and passes the other requests straight on, then gathers
 * four facts from the headers and lets mayChangeState judge them. That check compares origins as
 * plain strings, so addresses go through originOf, which gives equal ones a single spelling. The
 * guard's two settings are moved into the handler and only read afterwards, so concurrent requests
 * need no lock.
 */
#include "app/delivery/middleware/cross_site.hpp"

#include <algorithm>

#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/core/text.hpp"
#include "platform/http/context.hpp"

namespace middleware {
namespace {

using platform::lowerAscii;
using platform::trimAscii;

bool isPort(std::string_view s) {
  return !s.empty() && s.size() <= 5 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::string> originOf(std::string_view address) {
  const size_t colon = address.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = lowerAscii(address.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view authority = address.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 address holds colons of its own.
  const size_t portColon = authority.rfind(':');
  const size_t bracket = authority.rfind(']');
  // For "[::1]:3000" the last colon follows the bracket and splits off 3000; for "[::1]" it lies
  // inside, so the whole text stays the host.
  if (portColon != std::string_view::npos &&
      (bracket == std::string_view::npos || portColon > bracket)) {
    host = authority.substr(0, portColon);
    port = authority.substr(portColon + 1);
    if (!isPort(port)) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  std::string origin = scheme + "://" + lowerAscii(host);
  const std::string_view defaultPort = scheme == "http" ? "80" : "443";
  // Leading zeros name the same port: "080" is 80.
  while (port.size() > 1 && port.front() == '0')
    port.remove_prefix(1);
  if (!port.empty() && port != defaultPort) origin.append(":").append(port);
  return origin;
}

bool mayChangeState(const CrossSiteRequest& request, std::string_view ownOrigin) {
  if (request.bearer) return true;
  if (!request.fetchSite && !request.origin) return true;
  // Another value, such as same-site, does not refuse the request yet: a matching Origin below can
  // still admit it.
  if (request.fetchSite) {
    const std::string site = lowerAscii(trimAscii(*request.fetchSite));
    if (site == "same-origin" || site == "none") return true;
  }
  if (!request.origin) return false;
  const auto origin = originOf(trimAscii(*request.origin));
  if (!origin) return false;  // "null" and anything malformed
  // An exact comparison: `ownOrigin` has to be in the form originOf gives, or it never matches.
  if (!ownOrigin.empty() && *origin == ownOrigin) return true;
  // The address the request was sent to, under the scheme the page used.
  const std::string scheme = origin->substr(0, origin->find(':'));
  const auto target = originOf(scheme + "://" + std::string(trimAscii(request.host)));
  return target && *target == *origin;
}

bool changesStateOrCosts(platform::http::Method method, std::string_view foldedPath,
                         std::span<const std::string> costlyReads) {
  using platform::http::Method;
  // Comes before the path search, so a preflight for a costly read passes too.
  if (method == Method::Options) return false;
  if (method != Method::Get && method != Method::Head) return true;
  return std::find(costlyReads.begin(), costlyReads.end(), foldedPath) != costlyReads.end();
}

platform::http::Handler CrossSiteGuard(std::string ownOrigin,
                                       std::vector<std::string> costlyReads) {
  return [ownOrigin = std::move(ownOrigin),
          costlyReads = std::move(costlyReads)](platform::http::Context& ctx) -> platform::Status {
    if (!changesStateOrCosts(ctx.methodValue(), ctx.foldedPath(), costlyReads)) {
      return ctx.next();
    }
    const CrossSiteRequest request{
        !ctx.header("Authorization").value_or("").empty(),
        ctx.header("Sec-Fetch-Site"),
        ctx.header("Origin"),
        ctx.header("Host").value_or(""),
    };
    if (mayChangeState(request, ownOrigin)) return ctx.next();
    return responseErrors::sendError(ctx, responseErrors::ErrCrossSiteRequest);
  };
}

}  // namespace middleware
