#include "app/service/productDescriptionService/product_description_service.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/db/db.hpp"
#include "app/service/productDescriptionService/link_rewrite.hpp"
#include "app/service/productDescriptionService/xhtml.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/mysql/like.hpp"
#include "platform/mysql/retry.hpp"

namespace productDescriptionService {
namespace {

using platform::mysql::Param;
using PD = model::ProductDescription;

// `usage` is a reserved word of MySQL, so every column is written quoted.
constexpr std::string_view kSelectRow =
    "SELECT `id_product`, `id_shop`, `id_lang`, `description`, `description_short`, "
    "`link_rewrite`, `meta_description`, `meta_keywords`, `meta_title`, `name`, "
    "`available_now`, `available_later`, `delivery_in_stock`, `delivery_out_stock`, `usage` "
    "FROM ps_product_lang WHERE id_product = ? AND id_shop = ? AND id_lang = ? LIMIT 1";

// The row's version as `VersionedProductDescription` defines it. HEX makes every column plain
// ASCII, so the commas cannot occur inside a part and no collation or character set of the
// columns enters the digest; NULL becomes 'N', which HEX never writes.
constexpr std::string_view kRowDigest =
    "SHA2(CONCAT_WS(',', IFNULL(HEX(`description`), 'N'), IFNULL(HEX(`description_short`), 'N'), "
    "IFNULL(HEX(`link_rewrite`), 'N'), IFNULL(HEX(`meta_description`), 'N'), "
    "IFNULL(HEX(`meta_keywords`), 'N'), IFNULL(HEX(`meta_title`), 'N'), "
    "IFNULL(HEX(`name`), 'N'), IFNULL(HEX(`available_now`), 'N'), "
    "IFNULL(HEX(`available_later`), 'N'), IFNULL(HEX(`delivery_in_stock`), 'N'), "
    "IFNULL(HEX(`delivery_out_stock`), 'N'), IFNULL(HEX(`usage`), 'N')), 256)";

constexpr std::string_view kRowExists =
    "SELECT 1 FROM ps_product_lang WHERE id_product = ? AND id_shop = ? AND id_lang = ? LIMIT 1";

constexpr std::string_view kInsertEmptyRow =
    "INSERT INTO ps_product_lang (`id_product`, `id_shop`, `id_lang`, `description`, "
    "`description_short`, `link_rewrite`, `meta_description`, `meta_keywords`, `meta_title`, "
    "`name`, `available_now`, `available_later`, `delivery_in_stock`, `delivery_out_stock`, "
    "`usage`) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr std::string_view kKeyCondition = " WHERE id_product = ? AND id_shop = ? AND id_lang = ?";

// The row a failed save had added, while it is still as it was added: a row that another save
// has filled meanwhile stays.
constexpr std::string_view kDeleteEmptyRow =
    "DELETE FROM ps_product_lang WHERE id_product = ? AND id_shop = ? AND id_lang = ? AND "
    "`description` = '' AND `description_short` = '' AND `link_rewrite` = '' AND "
    "`meta_description` = '' AND `meta_keywords` = '' AND `meta_title` = '' AND `name` = '' AND "
    "`available_now` = '' AND `available_later` = '' AND `delivery_in_stock` = '' AND "
    "`delivery_out_stock` = '' AND `usage` = ''";

constexpr size_t kTextColumns = model::kProductTextFields.size();
// `fromRow` reads the texts after the three key columns.
constexpr size_t kFirstTextColumn = 3;

// Whether `sql` names every text column, quoted, in the order of the field table: the statements
// are written out for reading, and the rows they read and write are laid out by the table.
constexpr bool namesTextColumnsInOrder(std::string_view sql) {
  size_t from = 0;
  for (const model::ProductTextField& f : model::kProductTextFields) {
    size_t at = sql.find(f.Column, from);
    while (at != std::string_view::npos &&
           (at == 0 || sql[at - 1] != '`' || at + f.Column.size() >= sql.size() ||
            sql[at + f.Column.size()] != '`')) {
      at = sql.find(f.Column, at + 1);
    }
    if (at == std::string_view::npos) return false;
    from = at + f.Column.size();
  }
  return true;
}
static_assert(namesTextColumnsInOrder(kSelectRow));
static_assert(namesTextColumnsInOrder(kRowDigest));
static_assert(namesTextColumnsInOrder(kInsertEmptyRow));
static_assert(namesTextColumnsInOrder(kDeleteEmptyRow));
static_assert(!namesTextColumnsInOrder("`description_short`, `description`"));

using platform::mysql::kLikeEscape;
constexpr std::string_view kSearchFrom = " FROM ps_product_lang WHERE id_shop = ? AND id_lang = ?";
constexpr std::string_view kNameContains = " AND `name` LIKE ? ESCAPE '!'";
static_assert(kNameContains.substr(kNameContains.size() - 2, 1) ==
                  std::string_view(&kLikeEscape, 1),
              "the ESCAPE clause names kLikeEscape");
constexpr std::string_view kCountMatches = "SELECT COUNT(*)";
constexpr std::string_view kSelectMatches = "SELECT `id_product`, `id_shop`, `id_lang`, `name`";
constexpr std::string_view kPageOfMatches = " ORDER BY `id_product` LIMIT ? OFFSET ?";

// The catalogue's invalid-markup error with the field and the reason in its text, for the log.
platform::Error invalidHTML(std::string_view field, const platform::Error& reason) {
  // Neither part holds "%w": field names are fixed and reasons name XML names and offsets.
  return platform::Error::wrap(std::string(field) + ": " + reason.text() + ": %w",
                               responseErrors::ErrInvalidHTML);
}

using db::databaseError;

std::vector<Param> keyParams(std::uint64_t productID, std::uint64_t shopID, std::uint64_t langID) {
  return {Param{productID}, Param{shopID}, Param{langID}};
}

// `kSelectRow` with the row's version as the sixteenth column.
std::string selectVersionedRow() {
  constexpr std::string_view kFrom = " FROM ps_product_lang";
  std::string sql(kSelectRow);
  sql.insert(sql.find(kFrom), std::string(", ") + std::string(kRowDigest));
  return sql;
}

// The condition a precondition adds to a statement over one row, with its parameters.
std::string preconditionSql(const SavePrecondition& precondition, std::vector<Param>& params) {
  if (precondition.AnyVersion) return "";
  // No version at all matches no row.
  if (precondition.Versions.empty()) return " AND FALSE";
  std::string sql = std::string(" AND ") + std::string(kRowDigest) + " IN (";
  for (size_t i = 0; i < precondition.Versions.size(); ++i) {
    sql += i == 0 ? "?" : ", ?";
    params.emplace_back(precondition.Versions[i]);
  }
  return sql + ")";
}

PD fromRow(const platform::mysql::Row& r) {
  PD p;
  p.ProductID = r.u64(0);
  p.ShopID = r.u64(1);
  p.LangID = r.u64(2);
  for (size_t i = 0; i < kTextColumns; ++i) {
    p.*model::kProductTextFields[i].Member = r.str(kFirstTextColumn + i);
  }
  return p;
}

// A catalogue error about `tooLong`, with the field and the lengths in its text for the log.
platform::Error tooLongError(const TooLongText& tooLong) {
  const std::string unit = tooLong.InBytes ? " bytes" : " characters";
  return platform::Error::wrap(
      tooLong.Field + ": " + std::to_string(tooLong.Length) + unit + ", at most " +
          std::to_string(tooLong.Limit) + ": %w",
      tooLong.InBytes ? responseErrors::ErrTextTooLongBytes : responseErrors::ErrTextTooLong);
}

// The UPDATE of the named columns of the row `key`; `params` gets the values and the key. With
// `linkRewrite`, a row whose `link_rewrite` is empty gets it, and a row with one keeps its own.
// More conditions may follow.
std::string updateStatement(const Updates& updates, const std::vector<Param>& key,
                            std::vector<Param>& params,
                            const std::optional<std::string>& linkRewrite = std::nullopt) {
  // Column names come from the fixed list only; the request's keys merely select from it.
  std::string sql = "UPDATE ps_product_lang SET ";
  bool first = true;
  for (const model::ProductTextField& field : model::kUpdatableProductTextFields) {
    const auto it = updates.find(field.Column);
    if (it == updates.end()) continue;
    if (!first) sql += ", ";
    first = false;
    sql.append("`").append(field.Column).append("` = ?");
    params.emplace_back(it->second);
  }
  if (linkRewrite) {
    if (!first) sql += ", ";
    sql += "`link_rewrite` = IF(IFNULL(`link_rewrite`, '') = '', ?, `link_rewrite`)";
    params.emplace_back(*linkRewrite);
  }
  sql += kKeyCondition;
  params.insert(params.end(), key.begin(), key.end());
  return sql;
}

}  // namespace

std::string PD::*updatableMember(std::string_view field) {
  for (const model::ProductTextField& f : model::kUpdatableProductTextFields) {
    if (f.Column == field) return f.Member;
  }
  return nullptr;
}

platform::Status validateUpdates(const Updates& updates, const MarkupPolicy& policy) {
  for (const auto& [field, value] : updates) {
    if (updatableMember(field) == nullptr) return responseErrors::ErrBadField;
  }
  for (const model::ProductTextField& field : model::kMarkupProductTextFields) {
    const auto it = updates.find(field.Column);
    if (it == updates.end()) continue;
    auto st = checkXHTML(it->second);
    if (st) st = checkMarkupSafety(it->second, policy);
    if (!st) return invalidHTML(field.Column, st.error());
  }
  return platform::okStatus();
}

std::pair<bool, std::string> GetStringInBetween(std::string_view str, std::string_view start,
                                                std::string_view end) {
  const size_t from = str.find(start);
  if (from == std::string_view::npos) return {false, ""};
  const std::string_view rest = str.substr(from + start.size());
  const size_t to = rest.find(end);
  if (to == std::string_view::npos) return {false, ""};
  return {true, std::string(rest.substr(0, to))};
}

platform::Result<model::ProductDescription> ProductDescriptionService::GetProductDescription(
    std::uint64_t productID, std::uint64_t shopID, std::uint64_t langID) const {
  if (db_ == nullptr) return databaseError(db::ErrNoDatabase);
  auto row = db_->first(kSelectRow, keyParams(productID, shopID, langID));
  if (!row) return databaseError(row.error());
  return fromRow(*row);
}

platform::Result<VersionedProductDescription>
ProductDescriptionService::GetVersionedProductDescription(std::uint64_t productID,
                                                          std::uint64_t shopID,
                                                          std::uint64_t langID) const {
  if (db_ == nullptr) return databaseError(db::ErrNoDatabase);
  static const std::string kSelectVersioned = selectVersionedRow();
  auto row = db_->first(kSelectVersioned, keyParams(productID, shopID, langID));
  if (!row) return databaseError(row.error());
  return VersionedProductDescription{fromRow(*row), row->str(15)};
}

platform::Result<ProductSearchPage> ProductDescriptionService::SearchProductDescriptions(
    const ProductSearch& search) const {
  if (db_ == nullptr) return databaseError(db::ErrNoDatabase);
  std::string condition(kSearchFrom);
  std::vector<Param> params{Param{search.ShopID}, Param{search.LangID}};
  // Without a query every row counts, also one whose name is NULL.
  if (!search.Query.empty()) {
    condition += kNameContains;
    params.emplace_back(platform::mysql::likeContainsPattern(search.Query));
  }

  auto counted = db_->first(std::string(kCountMatches) + condition, params);
  if (!counted) return databaseError(counted.error());
  ProductSearchPage page;
  page.Count = counted->u64(0);
  if (search.Limit == 0 || search.Offset >= page.Count) return page;

  params.emplace_back(search.Limit);
  params.emplace_back(search.Offset);
  auto rows =
      db_->query(std::string(kSelectMatches) + condition + std::string(kPageOfMatches), params);
  if (!rows) return databaseError(rows.error());
  page.Items.reserve(rows->size());
  for (const auto& r : *rows) {
    page.Items.push_back({r.u64(0), r.u64(1), r.u64(2), r.str(3)});
  }
  return page;
}

platform::Status ProductDescriptionService::SaveProductDescription(
    std::uint64_t productID, std::uint64_t shopID, std::uint64_t langID, const Updates& updates,
    const std::optional<SavePrecondition>& precondition) const {
  if (auto st = validateUpdates(updates, policy_); !st) return st;
  if (db_ == nullptr) return databaseError(db::ErrNoDatabase);
  auto limits = GetFieldLimits();
  if (!limits) return limits.error();
  if (const auto tooLong = findTooLongText(updates, *limits)) return tooLongError(*tooLong);

  // The friendly URL a row without one gets from the saved name.
  std::optional<std::string> linkRewrite;
  if (const auto name = updates.find("name"); name != updates.end()) {
    const auto cap = limits->find("link_rewrite");
    linkRewrite =
        linkRewriteFromName(name->second, cap == limits->end() ? 0 : cap->second.Characters);
  }

  const std::vector<Param> key = keyParams(productID, shopID, langID);
  if (precondition) return saveIfUnchanged(key, updates, *precondition, linkRewrite);
  bool addedRow = false;
  if (auto exists = db_->first(kRowExists, key); !exists) {
    if (!exists.error().is(platform::mysql::ErrRecordNotFound)) {
      return databaseError(exists.error());
    }
    std::vector<Param> row = key;
    row.insert(row.end(), kTextColumns, Param{std::string()});
    if (auto inserted = db_->exec(kInsertEmptyRow, row); !inserted) {
      return databaseError(inserted.error());
    }
    addedRow = true;
  }
  if (updates.empty()) return platform::okStatus();

  std::vector<Param> params;
  std::string sql = updateStatement(updates, key, params, linkRewrite);
  // Sets the named columns to given values: the same row however often it runs.
  if (auto updated = platform::mysql::retryOnConflict([&] { return db_->exec(sql, params); });
      !updated) {
    // A refused save leaves nothing behind: the empty row it added goes again. (The two
    // statements share no transaction; when this one fails too, the row stays as it was added.)
    if (addedRow) (void)db_->exec(kDeleteEmptyRow, key);
    return databaseError(updated.error());
  }
  return platform::okStatus();
}

platform::Result<FieldLimits> ProductDescriptionService::GetFieldLimits() const {
  if (db_ == nullptr) return databaseError(db::ErrNoDatabase);
  // Held while reading, so that the first saves at once read the catalogue once.
  const std::scoped_lock lock(limits_->Mutex);
  if (limits_->Limits) return *limits_->Limits;
  auto read = readFieldLimits(*db_);
  if (!read) return databaseError(read.error());
  limits_->Limits = *read;
  return std::move(*read);
}

platform::Result<std::optional<TooLongText>> ProductDescriptionService::FindTooLongText(
    const Updates& updates) const {
  auto limits = GetFieldLimits();
  if (!limits) return limits.error();
  return findTooLongText(updates, *limits);
}

platform::Status ProductDescriptionService::saveIfUnchanged(
    const std::vector<platform::mysql::Param>& key, const Updates& updates,
    const SavePrecondition& precondition, const std::optional<std::string>& linkRewrite) const {
  std::vector<Param> params;
  if (updates.empty()) {
    params = key;
    const std::string condition = preconditionSql(precondition, params);
    auto found =
        db_->first(std::string(kRowExists).insert(kRowExists.find(" LIMIT"), condition), params);
    if (found) return platform::okStatus();
    if (found.error().is(platform::mysql::ErrRecordNotFound)) return responseErrors::ErrRowChanged;
    return databaseError(found.error());
  }
  // The comparison sits in the UPDATE's own WHERE: the row is locked while it is compared and
  // written, so of two saves naming the same version only the first finds it.
  std::string sql = updateStatement(updates, key, params, linkRewrite);
  sql += preconditionSql(precondition, params);
  // After a write conflict the comparison is made again on the row as it is then.
  auto updated = platform::mysql::retryOnConflict([&] { return db_->exec(sql, params); });
  if (!updated) return databaseError(updated.error());
  // The connection counts matched rows, so a save of the texts already there counts too.
  if (updated->affectedRows == 0) return responseErrors::ErrRowChanged;
  return platform::okStatus();
}

}  // namespace productDescriptionService
