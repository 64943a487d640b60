#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "platform/core/error.hpp"
#include "platform/http/message.hpp"

namespace platform::http {

/// String fields bound from a request body, by name.
struct Fields {
  std::map<std::string, std::string, std::less<>> values;

  /// The value bound to `name`; empty when the body did not carry it.
  [[nodiscard]] const std::string& get(std::string_view name) const;
};

/// The media type of a Content-Type value, lower-cased and without parameters ("" when empty).
std::string mediaType(std::string_view contentType);

/// Parses `body` as one JSON object; anything else (other JSON values, trailing data, invalid
/// UTF-8) is an error.
Result<boost::json::object> parseJsonObject(std::string_view body);

/// Binds the string fields `names` from the request body, decoded by its Content-Type: a JSON
/// object (application/json or application/...+json), an URL-encoded form or a multipart form.
/// Names the body does not carry (or, in JSON, carries as null) bind as empty strings; a body that
/// does not decode, a value that is not a string, and a missing or other content type are errors.
Result<Fields> bindBody(const Request& request, const std::vector<std::string_view>& names);

/// Every field of a URL-encoded or multipart form body, for endpoints that take any of several
/// names: file parts are skipped and a repeated name keeps its last value. The same errors as
/// `bindBody`; any other content type is an error.
Result<Fields> bindFormFields(const Request& request);

}  // namespace platform::http
