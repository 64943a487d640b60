// libFuzzer target for URL-encoded and multipart form bodies and the Content-Type values that
// pick between them.
//
// Input: "<Content-Type>\n<body>" (the body may hold CR LF line ends, as multipart bodies do).
//
// Invariants: a media type is lower case, trimmed and without parameters; binding named fields
// yields exactly the names asked for, and for a form it agrees with binding every field (a name
// sent once has one value); the pairs of the input, written as a form body with `formEncode` or
// as a multipart body (with a boundary they do not contain and names quoted with escapes), bind
// back to the same fields, last value winning; a file part is never bound.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/http/binding.hpp"
#include "platform/http/query.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using fuzz::require;
using platform::http::Fields;
using platform::http::Request;

Request request(std::string contentType, std::string body) {
  Request r;
  r.method = "POST";
  r.headers.set("Content-Type", std::move(contentType));
  r.body = std::move(body);
  return r;
}

void checkMediaType(std::string_view contentType) {
  const std::string type = platform::http::mediaType(contentType);
  require(type == fuzz::lowerAscii(type));
  require(type.find(';') == std::string::npos);
  require(type.empty() || (type.front() != ' ' && type.front() != '\t' && type.back() != ' ' &&
                           type.back() != '\t'));
  require(platform::http::mediaType(fuzz::upperAscii(contentType)) == type);
}

void checkBinding(std::string_view contentType, std::string_view body) {
  const Request r = request(std::string(contentType), std::string(body));
  const auto every = platform::http::bindFormFields(r);
  const std::vector<std::string_view> asked = {"email", "password", "lang_id", "name", ""};
  const auto named = platform::http::bindBody(r, asked);
  if (named) {
    require(named->values.size() == asked.size());
    for (const auto& [name, value] : named->values) {
      require(std::find(asked.begin(), asked.end(), name) != asked.end());
    }
  }
  if (!every) return;
  // bindBody decodes the same forms; it keeps a name's first value where bindFormFields keeps
  // its last, so they agree on names sent once.
  require(named.ok());
  std::vector<std::string_view> all;
  for (const auto& [name, value] : every->values)
    all.push_back(name);
  const auto again = platform::http::bindBody(r, all);
  require(again.ok() && again->values.size() == every->values.size());
  for (const auto& [name, value] : named->values) {
    const auto it = every->values.find(name);
    if (it == every->values.end()) require(value.empty());
  }
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::map<std::string, std::string, std::less<>> lastWins(const Pairs& pairs) {
  std::map<std::string, std::string, std::less<>> out;
  for (const auto& [name, value] : pairs)
    out.insert_or_assign(name, value);
  return out;
}

void checkUrlEncodedRoundTrip(const Pairs& pairs) {
  std::string body;
  for (const auto& [name, value] : pairs) {
    if (!body.empty()) body += "&";
    body += platform::http::formEncode(name) + "=" + platform::http::formEncode(value);
  }
  const auto bound =
      platform::http::bindFormFields(request("application/x-www-form-urlencoded", body));
  require(bound.ok());
  require(bound->values == lastWins(pairs));
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

void checkMultipartRoundTrip(const Pairs& pairs, std::string_view seed) {
  Pairs kept;
  for (const auto& [name, value] : pairs) {
    // A part needs a non-empty name, and a quoted string cannot carry a line break.
    if (!name.empty() && name.find_first_of("\r\n") == std::string::npos) {
      kept.emplace_back(name, value);
    }
  }
  // A boundary of 1 to 70 characters (RFC 2046 bchars) that no value contains.
  std::string boundary = "b";
  for (const char c : seed.substr(0, 60)) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '\'' || c == '(' || c == ')' ||
        c == '+' || c == '_' || c == ',' || c == '-' || c == '.' || c == '/' || c == ':' ||
        c == '=' || c == '?') {
      boundary.push_back(c);
    }
  }
  for (const auto& [name, value] : kept) {
    if ((value + "\r\n").find("--" + boundary) != std::string::npos) return;
  }
  std::string body = "preamble\r\n";
  for (const auto& [name, value] : kept) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=" + quoted(name) + "\r\n";
    body += "Content-Type: text/plain\r\n\r\n" + value + "\r\n";
  }
  // A file part between them, which is never bound.
  body += "--" + boundary + " \t\r\ncontent-disposition: Form-Data; filename=\"f.txt\"; name=" +
          quoted(kept.empty() ? "file" : kept.front().first) + "\r\n\r\nfile bytes\r\n";
  body += "--" + boundary + "--\r\nepilogue";
  const bool token = boundary.find_first_of("(),/:=?") == std::string::npos;
  const std::string contentType =
      "multipart/form-data; charset=utf-8; boundary=" + (token ? boundary : quoted(boundary));
  const auto bound = platform::http::bindFormFields(request(contentType, body));
  require(bound.ok());
  require(bound->values == lastWins(kept));
  const auto quotedBoundary = platform::http::bindFormFields(
      request("Multipart/Form-Data;boundary=" + quoted(boundary), body));
  require(quotedBoundary.ok() && quotedBoundary->values == bound->values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body = fuzz::asText(data, size);
  const std::string_view contentType = fuzz::takeUntil(body, '\n');
  checkMediaType(contentType);
  checkBinding(contentType, body);

  // The input's '&'-separated pairs, raw, as the fields of forms built here.
  Pairs pairs;
  for (const std::string_view pair : fuzz::split(body, '&')) {
    std::string_view value = pair;
    const std::string_view name = fuzz::takeUntil(value, '=');
    pairs.emplace_back(name, value);
  }
  checkUrlEncodedRoundTrip(pairs);
  checkMultipartRoundTrip(pairs, contentType);
  return 0;
}
