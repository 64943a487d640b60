#include "app/service/productDescriptionService/field_limits.hpp"

#include <charconv>
#include <vector>

#include "app/model/product_description.hpp"
#include "platform/core/text.hpp"

namespace productDescriptionService {
namespace {

constexpr std::string_view kLinkRewrite = "link_rewrite";

// The column of the field table named `name`, when it is one whose limit is read.
const model::ProductTextField* limitedField(std::string_view name) {
  for (const model::ProductTextField& f : model::kProductTextFields) {
    if (f.Column == name && (f.updatable() || f.Column == kLinkRewrite)) return &f;
  }
  return nullptr;
}

std::optional<std::size_t> parseSize(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::size_t size = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), size);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return size;
}

}  // namespace

platform::Result<FieldLimits> readFieldLimits(platform::mysql::Pool& db) {
  std::string sql =
      "SELECT COLUMN_NAME, CHARACTER_MAXIMUM_LENGTH, CHARACTER_OCTET_LENGTH, DATA_TYPE, "
      "CHARACTER_SET_NAME FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'ps_product_lang' AND COLUMN_NAME IN (";
  std::vector<platform::mysql::Param> params;
  for (const model::ProductTextField& f : model::kProductTextFields) {
    if (!f.updatable() && f.Column != kLinkRewrite) continue;
    sql.append(params.empty() ? "?" : ", ?");
    params.emplace_back(std::string(f.Column));
  }
  sql.append(")");
  auto rows = db.query(sql, params);
  if (!rows) return rows.error();
  FieldLimits limits;
  for (const platform::mysql::Row& r : *rows) {
    // Column names compare without regard to case in the catalogue; ours are lower-case.
    const model::ProductTextField* field = limitedField(platform::lowerAscii(r.str(0)));
    const auto characters = parseSize(r.text(1));
    if (field == nullptr || !characters) continue;
    FieldLimit limit{*characters, std::nullopt};
    // A TEXT column holds a number of bytes; in a UTF-8 set a character takes one to four. In a
    // set of one byte a character, the two limits are the same.
    const std::string type = platform::lowerAscii(r.str(3));
    const std::string charset = platform::lowerAscii(r.str(4));
    if (type.ends_with("text") && charset.starts_with("utf8")) limit.Bytes = parseSize(r.text(2));
    limits.emplace(std::string(field->Column), limit);
  }
  return limits;
}

std::optional<TooLongText> findTooLongText(const Updates& updates, const FieldLimits& limits) {
  for (const auto& [field, text] : updates) {
    const auto limit = limits.find(field);
    if (limit == limits.end()) continue;
    const std::size_t characters = platform::utf8Characters(text);
    if (characters > limit->second.Characters) {
      return TooLongText{field, characters, limit->second.Characters, false};
    }
    if (limit->second.Bytes && text.size() > *limit->second.Bytes) {
      return TooLongText{field, text.size(), *limit->second.Bytes, true};
    }
  }
  return std::nullopt;
}

}  // namespace productDescriptionService
