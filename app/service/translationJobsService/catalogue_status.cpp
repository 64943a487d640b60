/*
 * Works out the state of each translatable field of a shop's products per active language, and
 * pages through the products that match a search and state filters. The rules exist twice:
 * `fieldState` applies them in memory to one page's rows, and the filter builders express them in
 * SQL so that the database can count and page. A change to one side has to be made on the other.
 * `Read` grows one FROM clause and its parameters in step, uses it for the count and the page's
 * ids, then loads texts and provenance for those ids and folds them into statuses.
 */
#include "app/service/translationJobsService/catalogue_status.hpp"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "app/db/db.hpp"
#include "app/service/translationJobsService/apply.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/mysql/like.hpp"

namespace translationJobsService {
namespace {

using platform::mysql::Param;

// The order of this list fixes the column order of the texts query and the index of a field in
// `Texts` and `FieldStates`.
constexpr const auto& kFields = model::kUpdatableProductTextFields;

// The products of a shop: every id with a row in any language, with the name condition after
// it when there is a query.
constexpr std::string_view kShopProducts =
    "SELECT pl.id_product FROM ps_product_lang pl WHERE pl.id_shop = ?";
constexpr std::string_view kOneProduct = " AND pl.id_product = ?";
constexpr std::string_view kAfterProduct = " AND pl.id_product > ?";
// A product has one row per language; grouping makes it count once and gives the HAVING below all
// its rows to search.
constexpr std::string_view kByProduct = " GROUP BY pl.id_product";
// The SUM counts the product's rows whose name matches, so a single match in any language is
// enough.
constexpr std::string_view kAnyNameContains =
    " HAVING SUM(IFNULL(pl.`name`, '') LIKE ? ESCAPE '!') > 0";
// The clause ends in `!') > 0`, seven characters from the escape character to the end, hence
// `size() - 7`. Changing that tail means changing the offset.
static_assert(kAnyNameContains.substr(kAnyNameContains.size() - 7, 1) ==
                  std::string_view(&platform::mysql::kLikeEscape, 1),
              "the ESCAPE clause names kLikeEscape");

// The text of the provenance record's field in the row `alias`.
std::string fieldOf(std::string_view alias) {
  // Gives for example "CASE v.field WHEN 'name' THEN t.`name` ... END" for the alias "t". There is
  // no ELSE, so a record naming an unknown field yields NULL, which callers turn into an empty
  // text.
  std::string sql = "CASE v.field";
  for (const model::ProductTextField& f : kFields) {
    sql.append(" WHEN '").append(f.Column).append("' THEN ");
    sql.append(alias).append(".`").append(f.Column).append("`");
  }
  return sql + " END";
}

// `textDigest` of an expression's text, made by the database.
std::string digestOf(const std::string& text) {
  // SHA2 with 256 returns lower-case hex, the same form as `textDigest`, so the two can be
  // compared as strings. IFNULL makes NULL hash like the empty text.
  return "SHA2(CONVERT(IFNULL(" + text + ", '') USING utf8mb4), 256)";
}

// The records of product `pr` in one language with their target row `t`, the job `j` and the
// job's source row `s`; the shop and the language are its two parameters.
std::string recordsWith(bool jobRequired) {
  // The source row is always a LEFT JOIN, so a missing one reads as empty text. The last condition
  // drops fields whose target text is empty, because `Missing` comes before every other state; it
  // also drops records of unknown fields.
  return std::string("SELECT 1 FROM orvane_translation_provenance v ") +
         (jobRequired ? "JOIN" : "LEFT JOIN") +
         " orvane_translation_jobs j ON j.id = v.job_id "
         "JOIN ps_product_lang t ON t.id_product = v.product_id AND t.id_shop = v.shop_id "
         "AND t.id_lang = v.lang_id "
         "LEFT JOIN ps_product_lang s ON s.id_product = v.product_id AND s.id_shop = v.shop_id "
         "AND s.id_lang = j.source_lang_id "
         "WHERE v.product_id = pr.id_product AND v.shop_id = ? AND v.lang_id = ? AND " +
         "IFNULL(" + fieldOf("t") + ", '') <> ''";
}

// A field of the language is missing: no row, or a row with an empty text.
std::string missingFilter() {
  // The inner query finds a row in which every field is filled. NOT EXISTS therefore holds both
  // when the row is absent and when one field of it is empty. It takes the shop and then the
  // language as parameters.
  std::string sql =
      " AND NOT EXISTS (SELECT 1 FROM ps_product_lang x WHERE x.id_product = pr.id_product "
      "AND x.id_shop = ? AND x.id_lang = ?";
  for (const model::ProductTextField& f : kFields) {
    sql.append(" AND IFNULL(x.`").append(f.Column).append("`, '') <> ''");
  }
  return sql + ")";
}

// The `Stale` rule in SQL. The job is required because without it the source language, and so the
// text to compare with, is unknown.
std::string staleFilter() {
  return " AND EXISTS (" + recordsWith(true) + " AND v.source_digest <> " + digestOf(fieldOf("s")) +
         ")";
}

// A field in state `Machine`: not stale, not edited, not reviewed.
std::string unreviewedFilter() {
  // The job is optional here: a record without one cannot be stale and still counts. Likewise a
  // record without a target digest cannot be shown to be edited, so NULL passes.
  return " AND EXISTS (" + recordsWith(false) +
         " AND v.reviewed_by IS NULL AND (j.id IS NULL OR v.source_digest = " +
         digestOf(fieldOf("s")) +
         ") AND (v.target_digest IS NULL OR v.target_digest = " + digestOf(fieldOf("t")) + "))";
}

// "(?, ?, ...)" over `ids`, appended to `params`.
std::string idList(const std::vector<std::uint64_t>& ids, std::vector<Param>& params) {
  // For the ids 7 and 9 this gives "(?, ?)" and appends 7 and 9. The list has to follow every
  // placeholder already bound in `params`, and `ids` must not be empty, since "()" is not valid in
  // an IN condition.
  std::string sql = "(";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    sql += i == 0 ? "?" : ", ?";
    params.emplace_back(ids[i]);
  }
  return sql + ")";
}

// Returns `kFields.size()` for a column that is not in the list; callers must test for it before
// using the result as an index.
std::size_t fieldIndex(std::string_view column) {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].Column == column) return i;
  }
  return kFields.size();
}

// `kStatesWorstFirst` has to hold every state: one left out would give an index past the end of
// `Counts`.
std::size_t stateIndex(FieldState state) {
  return static_cast<std::size_t>(
      std::find(kStatesWorstFirst.begin(), kStatesWorstFirst.end(), state) -
      kStatesWorstFirst.begin());
}

// A provenance record as read, with its job's source language.
struct Record {
  ProvenanceFacts Facts;
  // Kept beside the facts because `SourceText` can only be filled in once the product's texts are
  // looked up.
  std::optional<std::uint64_t> SourceLangID;
};

using Texts = std::array<std::string, kFields.size()>;

}  // namespace

std::string_view stateName(FieldState state) {
  switch (state) {
    case FieldState::Missing:
      return "missing";
    case FieldState::Stale:
      return "stale";
    case FieldState::Machine:
      return "machine";
    case FieldState::Edited:
      return "edited";
    case FieldState::Reviewed:
      return "reviewed";
    case FieldState::Present:
      return "present";
  }
  return "present";
}

// The order of the tests is the rule. A reviewed text whose source has since changed is `Stale`,
// not `Reviewed`, and one that also differs from what the machine wrote is still `Stale`.
FieldState fieldState(const FieldFacts& facts) {
  if (!facts.Text || facts.Text->empty()) return FieldState::Missing;
  if (!facts.Provenance) return FieldState::Present;
  const ProvenanceFacts& p = *facts.Provenance;
  // Without a known source text the stale test is skipped; an empty source text, by contrast, is
  // hashed and compared.
  if (p.SourceText && textDigest(*p.SourceText) != p.SourceDigest) return FieldState::Stale;
  if (p.TargetDigest && textDigest(*facts.Text) != *p.TargetDigest) return FieldState::Edited;
  return p.Reviewed ? FieldState::Reviewed : FieldState::Machine;
}

// Starts from the last index, `Present`, and lowers it with each worse state. Two missing and six
// machine fields give the counts 2, 0, 6, 0, 0, 0 and the worst index 0, `Missing`.
LanguageSummary summarize(const FieldStates& states) {
  LanguageSummary summary;
  std::size_t worst = kStatesWorstFirst.size() - 1;
  for (const FieldState s : states) {
    const std::size_t i = stateIndex(s);
    ++summary.Counts[i];
    worst = std::min(worst, i);
  }
  summary.Worst = kStatesWorstFirst[worst];
  return summary;
}

platform::Result<StatusPage> CatalogueStatus::Read(const StatusQuery& query) const {
  if (db_ == nullptr || langs_ == nullptr) return db::databaseError(db::ErrNoDatabase);
  StatusPage page;
  auto active = langs_->GetActive();
  if (!active) return db::databaseError(active.error());
  page.Languages = std::move(*active);
  const auto isActive = [&](std::uint64_t id) {
    return std::any_of(page.Languages.begin(), page.Languages.end(),
                       [&](const model::Language& l) { return l.ID == id; });
  };
  // The listed language is wrapped in an optional so that it can share the loop with the filters;
  // filters that are not set are skipped.
  for (const auto& lang :
       {std::optional(query.LangID), query.MissingIn, query.StaleIn, query.UnreviewedIn}) {
    if (lang && !isActive(*lang)) return responseErrors::ErrJobUnknownLanguage;
  }

  // Placeholders are bound by position, so each piece of SQL added to `from` must push its
  // parameters at the same moment.
  std::vector<Param> params{Param{query.ShopID}};
  std::string from = "FROM (" + std::string(kShopProducts);
  if (query.ProductID) {
    from += kOneProduct;
    params.emplace_back(*query.ProductID);
  }
  if (query.AfterProductID) {
    from += kAfterProduct;
    params.emplace_back(*query.AfterProductID);
  }
  from += kByProduct;
  if (!query.Query.empty()) {
    from += kAnyNameContains;
    params.emplace_back(platform::mysql::likeContainsPattern(query.Query));
  }
  // WHERE TRUE lets every filter begin with AND, whether or not another precedes it.
  from += ") pr WHERE TRUE";
  // Each filter text holds exactly two placeholders, the shop and then the language.
  const auto filter = [&](const std::optional<std::uint64_t>& lang, const std::string& sql) {
    if (!lang) return;
    from += sql;
    params.emplace_back(query.ShopID);
    params.emplace_back(*lang);
  };
  filter(query.MissingIn, missingFilter());
  filter(query.StaleIn, staleFilter());
  filter(query.UnreviewedIn, unreviewedFilter());

  auto counted = db_->first("SELECT COUNT(*) " + from, params);
  if (!counted) return db::databaseError(counted.error());
  page.Count = counted->u64(0);
  // A limit of 0 asks for the count alone; the page then carries the languages and count without
  // items.
  if (query.Limit == 0 || query.Offset >= page.Count) return page;

  // Added only after the count has run, as that statement has no placeholders for them.
  params.emplace_back(query.Limit);
  params.emplace_back(query.Offset);
  auto idRows = db_->query(
      "SELECT pr.id_product " + from + " ORDER BY pr.id_product LIMIT ? OFFSET ?", params);
  if (!idRows) return db::databaseError(idRows.error());
  std::vector<std::uint64_t> ids;
  ids.reserve(idRows->size());
  for (const auto& r : *idRows)
    ids.push_back(r.u64(0));
  // Products can disappear between the count and this query, and the id lists below need at least
  // one id.
  if (ids.empty()) return page;

  // Every row of the page's products in the shop, in any language.
  std::string rowsSql = "SELECT id_product, id_lang";
  for (const model::ProductTextField& f : kFields) {
    rowsSql.append(", `").append(f.Column).append("`");
  }
  std::vector<Param> rowParams{Param{query.ShopID}};
  rowsSql += " FROM ps_product_lang WHERE id_shop = ? AND id_product IN " + idList(ids, rowParams);
  auto rows = db_->query(rowsSql, rowParams);
  if (!rows) return db::databaseError(rows.error());
  // Ordered by product and then language, which the name fallback below relies on.
  std::map<std::pair<std::uint64_t, std::uint64_t>, Texts> texts;
  for (const auto& r : *rows) {
    Texts& t = texts[{r.u64(0), r.u64(1)}];
    for (std::size_t i = 0; i < kFields.size(); ++i)
      t[i] = r.str(2 + i);
  }

  std::vector<Param> recordParams{Param{query.ShopID}};
  auto records = db_->query(
      "SELECT v.product_id, v.lang_id, v.field, v.source_digest, v.target_digest, "
      "v.reviewed_by IS NOT NULL, j.source_lang_id FROM orvane_translation_provenance v "
      "LEFT JOIN orvane_translation_jobs j ON j.id = v.job_id WHERE v.shop_id = ? AND "
      "v.product_id IN " +
          idList(ids, recordParams),
      recordParams);
  if (!records) return db::databaseError(records.error());
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::size_t>, Record> recordOf;
  for (const auto& r : *records) {
    const std::size_t field = fieldIndex(r.str(2));
    // Records of fields outside the list are ignored, as they are in the SQL filters.
    if (field == kFields.size()) continue;
    Record record;
    record.Facts.SourceDigest = r.str(3);
    record.Facts.TargetDigest = r.text(4);
    record.Facts.Reviewed = r.str(5) == "1";
    // NULL when the LEFT JOIN found no job; the source language then stays unknown and the field
    // cannot become stale.
    if (!r.isNull(6)) record.SourceLangID = r.u64(6);
    recordOf.emplace(std::tuple(r.u64(0), r.u64(1), field), std::move(record));
  }

  // Looked up among the active languages only, so an inactive default is not used for names.
  std::optional<std::uint64_t> defaultLang;
  for (const model::Language& l : page.Languages) {
    if (l.IsDefault) defaultLang = l.ID;
  }
  constexpr std::size_t kName = [] {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (kFields[i].Column == "name") return i;
    }
    return kFields.size();
  }();
  static_assert(kName < kFields.size());

  for (const std::uint64_t id : ids) {
    ProductStatus product;
    product.ProductID = id;
    // The pointer refers into `texts`, which must not change while it is in use.
    const auto nameIn = [&](std::uint64_t lang) -> const std::string* {
      const auto it = texts.find({id, lang});
      if (it == texts.end() || it->second[kName].empty()) return nullptr;
      return &it->second[kName];
    };
    const std::string* name = nameIn(query.LangID);
    std::uint64_t nameLang = query.LangID;
    if (name == nullptr && defaultLang) {
      name = nameIn(*defaultLang);
      nameLang = *defaultLang;
    }
    if (name == nullptr) {
      // Starts at the product's lowest language id and stops at the next product. Inactive
      // languages take part too, because the rows were read without a language condition.
      for (auto it = texts.lower_bound({id, 0}); it != texts.end() && it->first.first == id; ++it) {
        if (!it->second[kName].empty()) {
          name = &it->second[kName];
          nameLang = it->first.second;
          break;
        }
      }
    }
    if (name != nullptr) {
      product.Name = *name;
      product.NameLangID = nameLang;
    }

    for (const model::Language& lang : page.Languages) {
      LanguageStatus status;
      status.LangID = lang.ID;
      const auto row = texts.find({id, lang.ID});
      for (std::size_t f = 0; f < kFields.size(); ++f) {
        FieldFacts facts;
        // Without a row the text stays unset, which makes all fields of this language `Missing`.
        if (row != texts.end()) facts.Text = row->second[f];
        if (const auto rec = recordOf.find({id, lang.ID, f}); rec != recordOf.end()) {
          facts.Provenance = rec->second.Facts;
          if (rec->second.SourceLangID) {
            // The source language need not be active, as `texts` holds the product's rows in every
            // language.
            const auto source = texts.find({id, *rec->second.SourceLangID});
            facts.Provenance->SourceText = source == texts.end() ? "" : source->second[f];
          }
        }
        status.Fields[f] = fieldState(facts);
      }
      status.Summary = summarize(status.Fields);
      product.Languages.push_back(status);
    }
    page.Items.push_back(std::move(product));
  }
  return page;
}

}  // namespace translationJobsService
