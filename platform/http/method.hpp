#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::http {

/// The request methods the framework serves, in the order `Allow` headers list them. Any other
/// method is answered 501 before any handler runs.
enum class Method : std::uint8_t { Get, Head, Post, Put, Delete, Connect, Options, Trace, Patch };

inline constexpr Method kAllMethods[] = {Method::Get,     Method::Head,   Method::Post,
                                         Method::Put,     Method::Delete, Method::Connect,
                                         Method::Options, Method::Trace,  Method::Patch};

/// The method named exactly `name` (methods are case-sensitive), if it is one of ours.
std::optional<Method> parseMethod(std::string_view name);

/// The method's name as written on the wire.
std::string_view methodName(Method m);

}  // namespace platform::http
