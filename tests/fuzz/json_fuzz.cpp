// libFuzzer target for JSON request bodies: the object parse and the binding of string fields.
//
// Input: the request body.
//
// Invariants: the body parses as an object exactly when binding can start, and an object
// parsed is serialised and parsed again to an equal object; binding asks for fixed names and
// for every member of the object, and succeeds exactly when each asked member is a string, null
// or absent, giving the member's text (empty for null or absent) and nothing else; every JSON
// media type (any letter case, parameters, application/...+json) binds the same; form binding
// refuses JSON.

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/http/binding.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/json_support.hpp"

namespace {

using fuzz::require;

platform::http::Request request(std::string contentType, std::string_view body) {
  platform::http::Request r;
  r.method = "POST";
  r.headers.set("Content-Type", std::move(contentType));
  r.body = std::string(body);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::asText(data, size);
  const auto object = platform::http::parseJsonObject(body);
  // Non-finite numbers have no JSON form to write back; the server never writes one.
  if (object && fuzz::allFinite(*object)) {
    const auto again = platform::http::parseJsonObject(boost::json::serialize(*object));
    require(again.ok() && fuzz::sameJson(*again, *object));
  }

  std::vector<std::string> names = {"email", "password", "token", ""};
  if (object) {
    for (const auto& member : *object) {
      if (names.size() == 12) break;
      names.emplace_back(member.key());
    }
  }
  const std::vector<std::string_view> asked(names.begin(), names.end());

  const auto bound = platform::http::bindBody(request("application/json", body), asked);
  bool bindable = object.ok();
  if (object) {
    for (const std::string_view name : asked) {
      const auto* member = object->if_contains(name);
      if (member != nullptr && !member->is_null() && !member->is_string()) bindable = false;
    }
  }
  require(bound.ok() == bindable);
  if (bound) {
    std::size_t distinct = 0;
    for (size_t i = 0; i < asked.size(); ++i) {
      if (std::find(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(i), asked[i]) ==
          asked.begin() + static_cast<std::ptrdiff_t>(i)) {
        ++distinct;
      }
    }
    require(bound->values.size() == distinct);
    for (const std::string_view name : asked) {
      const auto* member = object->if_contains(name);
      const std::string expected = member != nullptr && member->is_string()
                                       ? std::string(member->get_string())
                                       : std::string();
      require(bound->get(name) == expected);
    }
  }

  for (const char* type : {"Application/JSON; charset=utf-8", " application/vnd.api+json ",
                           "APPLICATION/PROBLEM+JSON;q=1"}) {
    const auto same = platform::http::bindBody(request(type, body), asked);
    require(same.ok() == bound.ok());
    if (same) require(same->values == bound->values);
  }
  require(!platform::http::bindBody(request("application/+json", body), asked).ok());
  require(!platform::http::bindFormFields(request("application/json", body)).ok());
  return 0;
}
