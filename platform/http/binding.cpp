/*
 * Decodes a request body into named string fields, choosing a JSON, URL-encoded or multipart
 * decoder by the media type. A decoder stops with an error at the first malformed piece it meets,
 * so callers never get partly bound fields. For multipart bodies, findDelimiter cuts out the
 * parts, parsePartHeaders reads each part's disposition, and parseParameters serves both that
 * header and the boundary in Content-Type. The decoders finish through `completed`, which fills in
 * requested names that were not bound.
 */
#include "platform/http/binding.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/core/text.hpp"
#include "platform/http/headers.hpp"
#include "platform/http/query.hpp"
#include "platform/json/parse.hpp"

namespace platform::http {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

// A multipart boundary is 1 to 70 characters (RFC 2046).
constexpr size_t kMaxBoundaryLength = 70;

// CR and LF do not count as blanks, so skipping blanks never runs past the end of a line.
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The `name=value` parameters of a header value, after its first ';'. Values are tokens or
// quoted strings with backslash escapes; names come back lower-cased. A parameter that breaks
// this form, or a name given twice, makes the whole header unusable.
std::optional<Parameters> parseParameters(std::string_view headerValue) {
  Parameters params;
  const size_t semicolon = headerValue.find(';');
  // No ';' gives an empty list, not nullopt: callers must tell "no parameters" from "unusable
  // header".
  if (semicolon == std::string_view::npos) return params;
  const std::string_view text = headerValue.substr(semicolon + 1);
  size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < text.size() && isBlank(text[i]))
      ++i;
  };
  while (true) {
    skipBlanks();
    if (i == text.size()) return params;
    // Empty parameters are passed over, so `a=1;;b=2` and a trailing ';' are accepted.
    if (text[i] == ';') {
      ++i;
      continue;
    }
    const size_t nameStart = i;
    while (i < text.size() && isTokenChar(text[i]))
      ++i;
    std::string name = lowerAscii(text.substr(nameStart, i - nameStart));
    skipBlanks();
    // Blanks around '=' are allowed, but a name without '=' is not.
    if (name.empty() || i == text.size() || text[i] != '=') return std::nullopt;
    ++i;
    skipBlanks();
    std::string value;
    if (i < text.size() && text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < text.size() && !closed) {
        char c = text[i++];
        // The character after a backslash is taken literally, so `"a\"b"` gives a"b and does not
        // end at the inner quote. An escaped CR or LF still reaches the line break check below. A
        // backslash as the last character has nothing to escape and fails.
        if (c == '\\') {
          if (i == text.size()) return std::nullopt;
          c = text[i++];
        } else if (c == '"') {
          closed = true;
          continue;
        }
        if (c == '\r' || c == '\n') return std::nullopt;
        value.push_back(c);
      }
      if (!closed) return std::nullopt;
    } else {
      const size_t valueStart = i;
      while (i < text.size() && isTokenChar(text[i]))
        ++i;
      value = text.substr(valueStart, i - valueStart);
      // An unquoted value must have at least one character; an empty value has to be written as
      // `""`.
      if (value.empty()) return std::nullopt;
    }
    skipBlanks();
    // Only ';' or the end may follow a value, so `a="1" b=2` is refused rather than read as two
    // parameters.
    if (i < text.size() && text[i] != ';') return std::nullopt;
    // Names are already lower-cased here, so `Name=a; name=b` counts as a repeat.
    for (const auto& [seen, unused] : params) {
      if (seen == name) return std::nullopt;
    }
    params.emplace_back(std::move(name), std::move(value));
  }
}

// The returned pointer refers into `params` and is valid only while that list lives unchanged;
// null means the name is absent.
const std::string* findParameter(const Parameters& params, std::string_view name) {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

bool isRequested(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Every requested name ends up present, so `Fields` answers for all of them alike.
Fields completed(Fields fields, const std::vector<std::string_view>& names) {
  // try_emplace leaves a bound value alone and adds an empty string only where the name is
  // missing.
  for (const std::string_view name : names)
    fields.values.try_emplace(std::string(name));
  return fields;
}

Result<Fields> bindJson(std::string_view body, const std::vector<std::string_view>& names) {
  auto object = parseJsonObject(body);
  if (!object) return object.error();
  Fields fields;
  for (const std::string_view name : names) {
    const auto* const it = object->find(name);
    // A null member is treated like an absent one; `completed` later gives both an empty string.
    if (it == object->end() || it->value().is_null()) continue;
    // Only requested members get this far, so a number or array under another name does not fail
    // the body.
    if (!it->value().is_string()) {
      return Error::make("json member \"" + std::string(name) + "\" is not a string");
    }
    const boost::json::string& text = it->value().get_string();
    fields.values.insert_or_assign(std::string(name), std::string(text.data(), text.size()));
  }
  return completed(std::move(fields), names);
}

// With `everyField`, every name of the form is kept and a repeated one keeps its last value;
// otherwise only the requested names, each with its first value.
Result<Fields> bindUrlEncoded(std::string_view body, const std::vector<std::string_view>& names,
                              bool everyField = false) {
  Fields fields;
  for (const auto& [rawKey, rawValue] : splitPairs(body)) {
    auto key = percentDecode(rawKey, true);
    auto value = percentDecode(rawValue, true);
    // Decoding comes before the name filter, because the raw key may itself be escaped. A bad
    // escape therefore fails the whole body even in a pair nobody asked for.
    if (!key || !value) return Error::make("malformed percent escape in form body");
    if (everyField) {
      fields.values.insert_or_assign(std::move(*key), std::move(*value));
    } else if (isRequested(names, *key)) {
      fields.values.try_emplace(std::move(*key), std::move(*value));
    }
  }
  return completed(std::move(fields), names);
}

// One delimiter line of a multipart body: `begin` is where the preceding part's content ends
// (its CRLF belongs to the delimiter), `end` where the next part starts.
struct Delimiter {
  size_t begin = 0;
  size_t end = 0;
  bool closing = false;
};

// The next "--boundary" at the very start of the body or after a CRLF. Such text followed by
// anything but "--" or blanks and CRLF is content that merely starts like the boundary.
std::optional<Delimiter> findDelimiter(std::string_view body, std::string_view dashBoundary,
                                       size_t from) {
  const std::string lineStart = "\r\n" + std::string(dashBoundary);
  size_t at = from;
  while (true) {
    size_t afterBoundary = 0;
    size_t begin = 0;
    // The first delimiter may open the body without a CRLF before it. With boundary `b`, the body
    // "--b\r\nX\r\n--b--" gives begin 0 and end 5 (3 for "--b", 2 for CRLF). Searching on from 5
    // finds the CRLF at 6, so the part is the single byte X at 5.
    if (at == 0 && body.starts_with(dashBoundary)) {
      afterBoundary = dashBoundary.size();
    } else {
      begin = body.find(lineStart, at);
      if (begin == std::string_view::npos) return std::nullopt;
      afterBoundary = begin + lineStart.size();
    }
    const std::string_view rest = body.substr(afterBoundary);
    // The closing delimiter ends at the body's end, so anything written after it is ignored.
    if (rest.starts_with("--")) return Delimiter{begin, body.size(), true};
    size_t i = 0;
    while (i < rest.size() && isBlank(rest[i]))
      ++i;
    if (rest.substr(i).starts_with("\r\n")) return Delimiter{begin, afterBoundary + i + 2, false};
    // Going on one byte further guarantees progress, and since `at` is now above 0 the
    // start-of-body case cannot match again.
    at = begin + 1;
  }
}

// What the disposition tells about a part; `name` stays unset when the parameter is missing or
// empty.
struct Part {
  std::optional<std::string> name;
  bool isFile = false;
};

// Reads a part's header block, which holds only CRLF-separated "Name: value" lines (a line that
// starts with a blank continues the previous one), for its form-data disposition.
Result<Part> parsePartHeaders(std::string_view block) {
  std::vector<Header> headers;
  while (!block.empty()) {
    const size_t crlf = block.find("\r\n");
    const std::string_view line = block.substr(0, crlf);
    block = crlf == std::string_view::npos ? std::string_view{} : block.substr(crlf + 2);
    // The line was cut at the first CRLF, so a CR or LF still in it stands alone.
    if (line.find_first_of("\r\n") != std::string_view::npos) {
      return Error::make("bare line break in multipart part header");
    }
    // A continuation is joined with one space: "form-data;" followed by a line holding a blank and
    // `name="a"` becomes `form-data; name="a"`. On the first line there is nothing to continue,
    // which is an error.
    if (!line.empty() && isBlank(line.front())) {
      if (headers.empty()) return Error::make("malformed multipart part header");
      headers.back().value += " " + std::string(trimAscii(line));
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
      return Error::make("malformed multipart part header");
    }
    headers.push_back(
        {std::string(line.substr(0, colon)), std::string(trimAscii(line.substr(colon + 1)))});
  }
  // Names are compared without regard to case, and the first match wins if the header is repeated.
  const auto disposition = std::find_if(headers.begin(), headers.end(), [](const Header& h) {
    return equalsIgnoringAsciiCase(h.name, "Content-Disposition");
  });
  if (disposition == headers.end()) return Error::make("multipart part without disposition");
  const std::string_view value = disposition->value;
  if (!equalsIgnoringAsciiCase(trimAscii(value.substr(0, value.find(';'))), "form-data")) {
    return Error::make("multipart part is not form-data");
  }
  const auto params = parseParameters(value);
  if (!params) return Error::make("malformed multipart part disposition");
  Part part;
  if (const std::string* name = findParameter(*params, "name"); name && !name->empty()) {
    part.name = *name;
  }
  // The mere presence of either parameter marks a file, so even `filename=""` keeps the part out
  // of the fields.
  part.isFile = findParameter(*params, "filename") || findParameter(*params, "filename*");
  return part;
}

Result<Fields> bindMultipart(std::string_view body, std::string_view contentType,
                             const std::vector<std::string_view>& names, bool everyField = false) {
  const auto params = parseParameters(contentType);
  if (!params) return Error::make("malformed content type parameters");
  const std::string* boundary = findParameter(*params, "boundary");
  // parseParameters accepts a quoted value that is empty, too long or ends in a space, so the
  // boundary's own rules are checked here.
  if (!boundary || boundary->empty() || boundary->size() > kMaxBoundaryLength ||
      boundary->back() == ' ') {
    return Error::make("missing or invalid multipart boundary");
  }
  const std::string dashBoundary = "--" + *boundary;
  auto delimiter = findDelimiter(body, dashBoundary, 0);
  // Text before the first delimiter is ignored, since only the delimiter's `end` is used from this
  // one.
  if (!delimiter) return Error::make("multipart body without delimiter");
  Fields fields;
  while (!delimiter->closing) {
    const size_t partStart = delimiter->end;
    // Each round pairs two delimiters: the part runs from the end of one to the beginning of the
    // next. Running out of delimiters before a closing one means the body was cut short, and the
    // fields gathered so far are dropped.
    delimiter = findDelimiter(body, dashBoundary, partStart);
    if (!delimiter) return Error::make("multipart body without closing delimiter");
    const std::string_view part = body.substr(partStart, delimiter->begin - partStart);
    // A part that starts with CRLF has an empty header block.
    const size_t headersEnd = part.starts_with("\r\n") ? 0 : part.find("\r\n\r\n");
    if (headersEnd == std::string_view::npos) return Error::make("multipart part without headers");
    const auto headers = parsePartHeaders(part.substr(0, headersEnd));
    if (!headers) return headers.error();
    if (!headers->name) return Error::make("multipart part without a name");
    // Skipping happens after the header checks, so a file part or an unrequested part with bad
    // headers or no name still fails the body.
    if (headers->isFile || (!everyField && !isRequested(names, *headers->name))) continue;
    const size_t contentStart = headersEnd == 0 ? 2 : headersEnd + 4;
    if (everyField) {
      fields.values.insert_or_assign(*headers->name, std::string(part.substr(contentStart)));
    } else {
      fields.values.try_emplace(*headers->name, part.substr(contentStart));
    }
  }
  return completed(std::move(fields), names);
}

}  // namespace

const std::string& Fields::get(std::string_view name) const {
  // A static empty string lets a missing name be answered by reference; a found value's reference
  // lasts only as long as its entry in `values`.
  static const std::string kEmpty;
  const auto it = values.find(name);
  return it == values.end() ? kEmpty : it->second;
}

std::string mediaType(std::string_view contentType) {
  // Without a ';', find gives npos and substr keeps the whole value. "Text/HTML ; charset=utf-8"
  // becomes "text/html".
  return lowerAscii(trimAscii(contentType.substr(0, contentType.find(';'))));
}

Result<boost::json::object> parseJsonObject(std::string_view body) {
  auto value = json::parse(body);
  if (!value) return Error::make("invalid json: " + value.error().text());
  if (!value->is_object()) return Error::make("json body is not an object");
  return std::move(value->get_object());
}

Result<Fields> bindBody(const Request& request, const std::vector<std::string_view>& names) {
  const auto contentType = request.headers.get("Content-Type");
  if (!contentType) return Error::make("missing content type");
  const std::string type = mediaType(*contentType);
  // The size test refuses "application/+json", which has nothing before the suffix, while
  // "application/vnd.api+json" passes.
  if (type == "application/json" || (type.starts_with("application/") && type.ends_with("+json") &&
                                     type.size() > std::string_view("application/+json").size())) {
    return bindJson(request.body, names);
  }
  if (type == "application/x-www-form-urlencoded") return bindUrlEncoded(request.body, names);
  // The original header value is passed on, not the lower-cased `type`, because the parameters
  // were cut from `type` and the boundary must match the body exactly.
  if (type == "multipart/form-data") return bindMultipart(request.body, *contentType, names);
  return Error::make("unsupported content type \"" + type + "\"");
}

Result<Fields> bindFormFields(const Request& request) {
  const auto contentType = request.headers.get("Content-Type");
  if (!contentType) return Error::make("missing content type");
  const std::string type = mediaType(*contentType);
  // With no names requested, `completed` adds nothing: a field the form lacks is absent from
  // `values`, though `get` still answers with an empty string.
  if (type == "application/x-www-form-urlencoded") return bindUrlEncoded(request.body, {}, true);
  if (type == "multipart/form-data") return bindMultipart(request.body, *contentType, {}, true);
  return Error::make("not a form body: \"" + type + "\"");
}

}  // namespace platform::http
