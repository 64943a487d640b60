#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

/// How long the texts of the shop's product texts table may be.
namespace productDescriptionService {

/// New texts of a save, by field name.
using Updates = std::map<std::string, std::string, std::less<>>;

/// The most a column holds, as the database counts it.
struct FieldLimit {
  /// Characters (code points), as the catalogue gives the column's length. For TEXT types the
  /// catalogue gives their size in bytes here.
  std::size_t Characters = 0;
  /// For TEXT types in a UTF-8 character set, the bytes the column holds, which is what limits
  /// them; none for other columns, where the characters are the limit.
  std::optional<std::size_t> Bytes;
};

/// Column name → its limit.
using FieldLimits = std::map<std::string, FieldLimit, std::less<>>;

/// The limits of the eight updatable columns and of `link_rewrite`, read from the database's own
/// catalogue (shops differ). A column the catalogue gives no length for, or that the table
/// lacks, is absent.
platform::Result<FieldLimits> readFieldLimits(platform::mysql::Pool& db);

/// A text longer than its column holds.
struct TooLongText {
  std::string Field;
  /// The text's length and the column's limit, both in characters or both in bytes.
  std::size_t Length = 0;
  std::size_t Limit = 0;
  /// Whether the two count bytes (a TEXT column's limit) rather than characters.
  bool InBytes = false;
};

/// The first text of `updates`, in field-name order, that its column in `limits` cannot hold:
/// more characters (code points of UTF-8; a stray continuation byte counts as none) than
/// `Characters`, or more bytes than `Bytes`. Fields without a limit are not checked.
std::optional<TooLongText> findTooLongText(const Updates& updates, const FieldLimits& limits);

}  // namespace productDescriptionService
