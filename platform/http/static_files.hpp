#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.hpp"
#include "platform/http/router.hpp"

namespace platform::http {

/// How long an opened file may be served from memory before it is read from disk again.
inline constexpr int kFileCacheSeconds = 10;

/// Cleans a request path for looking up a file below a directory: backslashes count as slashes,
/// percent-escapes are decoded until none remain, then the path is normalised as a rooted path
/// ("." and repeated slashes collapse, ".." never climbs above the root). nullopt for a malformed
/// escape, or a backslash or NUL byte brought forth by decoding.
std::optional<std::string> cleanStaticPath(std::string_view rawPath);

/// The content type for a file name, by its extension.
std::string_view contentTypeFor(std::string_view fileName);

/// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string formatHttpDate(std::time_t when);
/// Parses an HTTP date in any of its three historic forms.
std::optional<std::time_t> parseHttpDate(std::string_view text);

/// Settings of a static-file handler.
struct StaticOptions {
  std::string root;          ///< directory the files lie in
  std::string routePrefix;   ///< path prefix of the route, cut off before lookup ("" for "/*")
  std::string cacheControl;  ///< Cache-Control value for sent files; empty for none
};

/// A handler for GET and HEAD that sends the file (or a directory's index.html) the request path
/// names below `root`; with no such file it resets the response and hands the request on.
Handler staticFiles(StaticOptions options);

/// Sends the file `fileName` of directory `root` with its content type and Last-Modified,
/// answering 304 to a fresh If-Modified-Since. A missing or unreadable file gives the 404 error
/// "sendfile: file <fileName> not found".
Status sendFile(Context& ctx, const std::string& root, const std::string& fileName);

}  // namespace platform::http
