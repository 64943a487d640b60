#pragma once

#include <string_view>

#include <boost/json/value.hpp>

#include "platform/core/error.hpp"

namespace platform::json {

/// `text` parsed as one JSON document. Never throws: a syntax error, trailing garbage, nesting
/// past the parser's depth limit or a failed allocation all come back as an error whose text is
/// the parser's reason ("syntax error", "exceeded maximum depth", ...), for callers to put after
/// their own prefix.
Result<boost::json::value> parse(std::string_view text);

}  // namespace platform::json
