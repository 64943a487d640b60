/*
 * Builds the SQL that stores translation jobs with one item per product and target language, and
 * reads jobs, items and proposals back. Create checks the request, counts the selection and writes
 * the job and its items in one transaction; Change updates the job conditionally and then the
 * items it concerns. Both repeat their transaction after a write conflict and finish through Get,
 * which combines Progress with ErrorSample. Rows are read by column position, so each SELECT text
 * and its reader must change together. The helpers that append SQL also append its parameters, and
 * their call order must follow the order of the placeholders.
 */
#include "app/service/translationJobsService/translation_jobs_service.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "app/db/db.hpp"
#include "app/model/product_description.hpp"
#include "app/service/translationJobsService/job_workers.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/mysql/like.hpp"
#include "platform/mysql/retry.hpp"

namespace translationJobsService {
namespace {

using platform::mysql::Param;
using platform::mysql::Row;
using platform::mysql::Transaction;

// jobFromRow reads these by position: 0 to 15 are the job's own columns, 16 to 20 the counts in
// the member order of ItemCounts. The counts come from the items at read time, not from the totals
// stored on the job. There is no WHERE clause, so callers append their own condition or order.
constexpr std::string_view kJobColumns =
    "SELECT j.id, j.created_by, j.shop_id, j.source_lang_id, j.target_lang_ids, j.fields, j.mode, "
    "j.apply, j.state, j.tokens_in, j.tokens_out, j.stop_reason, j.created_at, j.started_at, "
    "j.finished_at, j.updated_at, "
    "(SELECT COUNT(*) FROM orvane_translation_job_items i WHERE i.job_id = j.id AND "
    "i.state = 'queued'), "
    "(SELECT COUNT(*) FROM orvane_translation_job_items i WHERE i.job_id = j.id AND "
    "i.state = 'running'), "
    "(SELECT COUNT(*) FROM orvane_translation_job_items i WHERE i.job_id = j.id AND "
    "i.state = 'done'), "
    "(SELECT COUNT(*) FROM orvane_translation_job_items i WHERE i.job_id = j.id AND "
    "i.state = 'failed'), "
    "(SELECT COUNT(*) FROM orvane_translation_job_items i WHERE i.job_id = j.id AND "
    "i.state = 'cancelled') "
    "FROM orvane_translation_jobs j";

// Failed items without a recorded reason are left out, so the sample may be shorter than the
// failed count suggests. The id breaks ties between items updated in the same millisecond.
constexpr std::string_view kJobErrors =
    "SELECT product_id, target_lang_id, last_error FROM orvane_translation_job_items "
    "WHERE job_id = ? AND state = 'failed' AND last_error IS NOT NULL "
    "ORDER BY updated_at DESC, id DESC LIMIT ?";

constexpr std::string_view kJobExists = "SELECT 1 FROM orvane_translation_jobs WHERE id = ?";

// The total and the queued count are both bound to the expected number of items, since every item
// starts as queued.
constexpr std::string_view kInsertJob =
    "INSERT INTO orvane_translation_jobs (created_by, shop_id, source_lang_id, target_lang_ids, "
    "fields, mode, apply, state, items_total, items_queued, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, 'queued', ?, ?, NOW(3), NOW(3))";

// Runs only when the item insert wrote a different number of rows than the job row was given.
constexpr std::string_view kSetJobTotals =
    "UPDATE orvane_translation_jobs SET items_total = ?, items_queued = ? WHERE id = ?";

// One item per product with a text in the source language and per target language.
constexpr std::string_view kInsertItems =
    "INSERT INTO orvane_translation_job_items (job_id, product_id, target_lang_id, state, "
    "attempts, updated_at) SELECT ?, p.id_product, l.id, 'queued', 0, NOW(3) "
    "FROM ps_product_lang p JOIN orvane_language l ON l.id IN ";
// Shared by the count and the item insert so that both select by the same rule. The shop is bound
// before the language, as selectionCondition appends them.
constexpr std::string_view kSelectedProducts = " WHERE p.id_shop = ? AND p.id_lang = ?";
constexpr std::string_view kNameContains = " AND p.`name` LIKE ? ESCAPE '!'";
// The second to last character of the clause is the one between the quotes, here '!'. A different
// kLikeEscape would stop the build instead of letting patterns be escaped with one character and
// read with another.
static_assert(kNameContains.substr(kNameContains.size() - 2, 1) ==
                  std::string_view(&platform::mysql::kLikeEscape, 1),
              "the ESCAPE clause names kLikeEscape");

constexpr std::string_view kCountProducts = "SELECT COUNT(*) FROM ps_product_lang p";

constexpr std::string_view kCountActiveLanguages =
    "SELECT COUNT(*) FROM orvane_language WHERE active = 1 AND deleted_at IS NULL AND id IN ";

// Items fills JobItem from these columns by position, so their order is that of the struct's
// members.
constexpr std::string_view kItemColumns =
    "SELECT id, product_id, target_lang_id, state, attempts, last_error, tokens_in, tokens_out, "
    "updated_at FROM orvane_translation_job_items WHERE job_id = ?";

// The text of the proposal's field in the row `row` joins as (NULL when the row is missing).
std::string proposalFieldOf(std::string_view row) {
  // Column names cannot be bound as parameters, so they are written into the text from the fixed
  // field table. A field that matches no WHEN gives NULL, as the CASE has no ELSE.
  std::string sql = "CASE p.field";
  for (const model::ProductTextField& f : model::kUpdatableProductTextFields) {
    sql.append(" WHEN '").append(f.Column).append("' THEN ");
    sql.append(row).append(".`").append(f.Column).append("`");
  }
  return sql + " END";
}

// A proposal with whether its source (row s, the job's source language) and its target (row t)
// changed since it was made, by the digests `textDigest` makes: SHA-256 of the text as stored,
// a missing row or NULL read as "".
std::string proposalColumns() {
  // IFNULL wraps the whole CASE, so a row missing from the LEFT JOIN and a NULL column both become
  // an empty text. Without it SHA2 would return NULL and the comparison would be neither true nor
  // false.
  const std::string source = "IFNULL(" + proposalFieldOf("s") + ", '')";
  const std::string target = "IFNULL(" + proposalFieldOf("t") + ", '')";
  // The two change flags are columns 14 and 15, and the warnings are column 16. The left joins
  // keep a proposal in the list even when its product text is gone. With no recorded target
  // digest, the target counts as changed as soon as it holds at least one byte.
  return "SELECT p.id, p.item_id, p.product_id, p.shop_id, p.lang_id, p.field, p.text, "
         "p.source_digest, p.model, p.state, p.created_at, p.reviewed_by, p.reviewed_at, "
         "p.target_digest, SHA2(" +
         source + ", 256) <> p.source_digest, IF(p.target_digest IS NULL, OCTET_LENGTH(" + target +
         ") > 0, SHA2(" + target +
         ", 256) <> p.target_digest), p.warnings "
         "FROM orvane_translation_proposals p "
         "JOIN orvane_translation_jobs j ON j.id = p.job_id "
         "LEFT JOIN ps_product_lang s ON s.id_product = p.product_id AND s.id_shop = p.shop_id "
         "AND s.id_lang = j.source_lang_id "
         "LEFT JOIN ps_product_lang t ON t.id_product = p.product_id AND t.id_shop = p.shop_id "
         "AND t.id_lang = p.lang_id WHERE p.job_id = ?";
}

// The conditions of `filter` after `WHERE p.job_id = ?`.
std::string proposalCondition(const ProposalFilter& filter, std::vector<Param>& params) {
  // Each condition goes in together with its parameter, so `params` must already hold the job id.
  // With a state and a language set, the result is " AND p.state = ? AND p.lang_id = ?" and two
  // more parameters. The conditions use the alias p, which the count and the list query must both
  // define.
  std::string sql;
  if (filter.State) {
    sql += " AND p.state = ?";
    params.emplace_back(*filter.State);
  }
  if (filter.ProductID) {
    sql += " AND p.product_id = ?";
    params.emplace_back(*filter.ProductID);
  }
  if (filter.LangID) {
    sql += " AND p.lang_id = ?";
    params.emplace_back(*filter.LangID);
  }
  return sql;
}

// Each change is one conditional statement on the job; the items it concerns follow in the
// same transaction.
// A job the workers paused (for the daily budget or the quota, the two reasons follow) is paused
// by the person from then on: without its reason the workers no longer resume it themselves.
constexpr std::string_view kPause =
    "UPDATE orvane_translation_jobs SET state = 'paused', stop_reason = NULL, updated_at = NOW(3) "
    "WHERE id = ? AND (state IN ('queued', 'running') OR (state = 'paused' AND "
    "stop_reason IN (?, ?)))";
// A job that never started returns to 'queued', one that had started to 'running'. finished_at is
// cleared because a resumed failed job is no longer over. Failed items stay failed; only a retry
// queues them again.
constexpr std::string_view kResume =
    "UPDATE orvane_translation_jobs SET state = IF(started_at IS NULL, 'queued', 'running'), "
    "stop_reason = NULL, finished_at = NULL, updated_at = NOW(3) "
    "WHERE id = ? AND state IN ('paused', 'failed')";
// A done or already cancelled job matches no row, which Change reports as a state error. The stop
// reason is left as it was.
constexpr std::string_view kCancel =
    "UPDATE orvane_translation_jobs SET state = 'cancelled', finished_at = NOW(3), "
    "updated_at = NOW(3) WHERE id = ? AND state IN ('queued', 'running', 'paused', 'failed')";
// Only items still waiting are cancelled here; running ones keep their state and their lease.
constexpr std::string_view kCancelQueuedItems =
    "UPDATE orvane_translation_job_items SET state = 'cancelled', lease_owner = NULL, "
    "lease_expires = NULL, updated_at = NOW(3) WHERE job_id = ? AND state = 'queued'";
// MariaDB assigns left to right and later assignments see the new values, so `state` comes
// last: the others test the state the job had.
constexpr std::string_view kRetry =
    "UPDATE orvane_translation_jobs SET "
    "finished_at = IF(state IN ('failed', 'done'), NULL, finished_at), "
    "stop_reason = IF(state IN ('failed', 'done'), NULL, stop_reason), updated_at = NOW(3), "
    "state = IF(state IN ('failed', 'done'), 'queued', state) "
    "WHERE id = ? AND state <> 'cancelled' AND EXISTS (SELECT 1 FROM "
    "orvane_translation_job_items i WHERE i.job_id = ? AND i.state = 'failed')";
// Besides the state, this clears what the earlier failure left behind: the attempt count, the
// error and the lease.
constexpr std::string_view kRequeueFailedItems =
    "UPDATE orvane_translation_job_items SET state = 'queued', attempts = 0, last_error = NULL, "
    "lease_owner = NULL, lease_expires = NULL, updated_at = NOW(3) "
    "WHERE job_id = ? AND state = 'failed'";

// "(?, ?, ?)" with one placeholder per value, the values appended to `params`.
std::string placeholders(const std::vector<std::uint64_t>& values, std::vector<Param>& params) {
  // `values` must not be empty, because "()" is not a valid IN list. Create meets this: the
  // language lists have entries after validation, and product ids are only passed when there are
  // some.
  std::string sql = "(";
  for (std::size_t i = 0; i < values.size(); ++i) {
    sql += i == 0 ? "?" : ", ?";
    params.emplace_back(values[i]);
  }
  return sql + ")";
}

// Ids 3 and 5 become "3,5", which splitIDs turns back into numbers.
std::string joinIDs(const std::vector<std::uint64_t>& ids) {
  std::string out;
  for (const std::uint64_t id : ids) {
    if (!out.empty()) out += ",";
    out += std::to_string(id);
  }
  return out;
}

// For splitStoredList to return the same list, the texts must be non-empty and free of commas.
// Create passes column names from jobFields.
std::string joinTexts(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += ",";
    out += t;
  }
  return out;
}

std::vector<std::uint64_t> splitIDs(std::string_view text) {
  std::vector<std::uint64_t> out;
  for (const std::string& part : splitStoredList(text)) {
    // from_chars leaves its target untouched when it finds no number or one too large, so the zero
    // set here is what such a part yields. The part is kept as 0, not dropped.
    std::uint64_t id = 0;
    std::from_chars(part.data(), part.data() + part.size(), id);
    out.push_back(id);
  }
  return out;
}

Job jobFromRow(const Row& r) {
  Job job;
  job.ID = r.u64(0);
  job.CreatedBy = r.u64(1);
  job.ShopID = r.u64(2);
  job.SourceLangID = r.u64(3);
  job.TargetLangIDs = splitIDs(r.str(4));
  job.Fields = splitStoredList(r.str(5));
  job.Mode = r.str(6);
  job.Apply = r.str(7);
  job.State = r.str(8);
  job.TokensIn = r.u64(9);
  job.TokensOut = r.u64(10);
  job.StopReason = r.text(11);
  job.CreatedAt = r.time(12);
  job.StartedAt = r.time(13);
  job.FinishedAt = r.time(14);
  job.UpdatedAt = r.time(15);
  job.Counts = {r.u64(16), r.u64(17), r.u64(18), r.u64(19), r.u64(20)};
  return job;
}

// The selection's condition on `ps_product_lang p` after `kSelectedProducts`.
std::string selectionCondition(const NewJob& job, std::vector<Param>& params) {
  // The shop and the source language come first because the placeholders of kSelectedProducts
  // stand before those of the returned condition.
  params.emplace_back(job.ShopID);
  params.emplace_back(job.SourceLangID);
  // Ids take precedence over a search, though validation refuses a job with both. With neither, or
  // with an empty search, no condition is added and every product of the shop with a row in the
  // source language is selected.
  if (!job.ProductIDs.empty()) {
    std::string sql = " AND p.id_product IN ";
    return sql + placeholders(job.ProductIDs, params);
  }
  if (job.Search && !job.Search->empty()) {
    params.emplace_back(platform::mysql::likeContainsPattern(*job.Search));
    return std::string(kNameContains);
  }
  return "";
}

}  // namespace

bool isFinalJobState(std::string_view state) {
  return std::ranges::any_of(kFinalJobStates,
                             [state](std::string_view final) { return state == final; });
}

double costEstimateUSD(std::uint64_t tokensIn, std::uint64_t tokensOut, const TokenPrices& prices) {
  // Prices are per million tokens, hence the division. For example, 1234 tokens in at 0.40 and 567
  // out at 1.60 give 493.6 + 907.2 = 1400.8 millionths of a dollar, which the last step rounds to
  // 0.001401.
  const double usd = (static_cast<double>(tokensIn) * prices.InputPerMillion +
                      static_cast<double>(tokensOut) * prices.OutputPerMillion) /
                     1e6;
  return std::round(usd * 1e6) / 1e6;
}

std::vector<std::string> splitStoredList(std::string_view text) {
  std::vector<std::string> out;
  // An empty text gives an empty list and "a,b" gives two parts. An empty part between commas is
  // kept, but "a," gives only "a", because nothing is left after the comma and the loop ends.
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    out.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

platform::Result<Job> TranslationJobsService::Create(std::uint64_t userID,
                                                     const NewJob& job) const {
  // Later steps rely on this check: targets are present and distinct and differ from the source,
  // and product ids are distinct. That is what makes comparing row counts with list sizes
  // meaningful.
  if (auto st = validateNewJob(job); !st) return st.error();
  if (db_ == nullptr) return db::databaseError(db::ErrNoDatabase);

  // The source language joins the targets so that one query checks them all.
  std::vector<std::uint64_t> languages = job.TargetLangIDs;
  languages.push_back(job.SourceLangID);
  std::vector<Param> langParams;
  auto active = db_->first(std::string(kCountActiveLanguages) + placeholders(languages, langParams),
                           langParams);
  if (!active) return db::databaseError(active.error());
  // With source 1 and targets 2 and 3, the count must be 3; a lower one means some language is
  // unknown, inactive or deleted.
  if (active->u64(0) != languages.size()) return responseErrors::ErrJobUnknownLanguage;

  // This count runs before the transaction, so an impossible selection is refused without writing
  // anything.
  std::vector<Param> countParams;
  const std::string condition = selectionCondition(job, countParams);
  auto counted = db_->first(
      std::string(kCountProducts) + std::string(kSelectedProducts) + condition, countParams);
  if (!counted) return db::databaseError(counted.error());
  const std::uint64_t products = counted->u64(0);
  // The ids are distinct, so a count that differs from their number means some id has no text in
  // the source language for this shop.
  if (!job.ProductIDs.empty() && products != job.ProductIDs.size()) {
    return responseErrors::ErrJobUnknownProduct;
  }
  if (products == 0) return responseErrors::ErrJobEmptySelection;
  if (products > kMaxProducts) return responseErrors::ErrJobTooLarge;

  const std::vector<std::string> fields = jobFields(job.Fields);
  // Declared outside the transaction so that Get can use it afterwards. Each repeated run
  // overwrites it, which leaves the id from the run that succeeded.
  std::uint64_t jobID = 0;
  // The whole transaction runs again after a write conflict: the server rolled the job and its
  // items back, and the run after it counts and inserts afresh.
  auto stored = platform::mysql::retryOnConflict([&] {
    return db_->transact([&](Transaction& tx) -> platform::Status {
      // The item insert joins every selected product with every target language: 3 products and 2
      // targets make 6 rows. The product count is the one taken before the transaction.
      const std::uint64_t expected = products * job.TargetLangIDs.size();
      auto inserted = tx.exec(
          kInsertJob, {Param{userID}, Param{job.ShopID}, Param{job.SourceLangID},
                       Param{joinIDs(job.TargetLangIDs)}, Param{joinTexts(fields)}, Param{job.Mode},
                       Param{job.Apply}, Param{expected}, Param{expected}});
      if (!inserted) return db::databaseError(inserted.error());
      jobID = inserted->insertId;
      // Parameters follow the text of the statement: job id, target languages, shop, source
      // language, then product ids or the search pattern.
      std::vector<Param> params{Param{jobID}};
      std::string sql(kInsertItems);
      sql += placeholders(job.TargetLangIDs, params);
      sql += kSelectedProducts;
      sql += selectionCondition(job, params);
      auto items = tx.exec(sql, params);
      if (!items) return db::databaseError(items.error());
      if (items->affectedRows == expected) return platform::okStatus();
      // The products changed since they were counted: ids must all be there still; a search
      // takes what it finds now.
      if (!job.ProductIDs.empty()) return responseErrors::ErrJobUnknownProduct;
      if (items->affectedRows == 0) return responseErrors::ErrJobEmptySelection;
      // If 6 items were expected and a search now yields 4, the job row inserted above still says
      // 6, so both totals are set to 4.
      auto totals = tx.exec(kSetJobTotals,
                            {Param{items->affectedRows}, Param{items->affectedRows}, Param{jobID}});
      if (!totals) return db::databaseError(totals.error());
      return platform::okStatus();
    });
  });
  if (!stored) return stored.error();
  return Get(jobID);
}

platform::Result<Page<Job>> TranslationJobsService::List(const PageRequest& page) const {
  if (db_ == nullptr) return db::databaseError(db::ErrNoDatabase);
  auto counted = db_->first("SELECT COUNT(*) FROM orvane_translation_jobs");
  if (!counted) return db::databaseError(counted.error());
  Page<Job> out;
  out.Count = counted->u64(0);
  // A zero limit or an offset past the end still returns the total, without a second query. The
  // count and the page are separate statements, so jobs created in between can make them differ.
  if (page.Limit == 0 || page.Offset >= out.Count) return out;
  auto rows = db_->query(std::string(kJobColumns) + " ORDER BY j.id DESC LIMIT ? OFFSET ?",
                         {Param{page.Limit}, Param{page.Offset}});
  if (!rows) return db::databaseError(rows.error());
  out.Items.reserve(rows->size());
  for (const Row& r : *rows) {
    out.Items.push_back(jobFromRow(r));
    // The cost is not stored but worked out on each read, so a change of the configured prices
    // also changes what older jobs show.
    out.Items.back().CostEstimateUSD =
        costEstimateUSD(out.Items.back().TokensIn, out.Items.back().TokensOut, prices_);
  }
  return out;
}

platform::Result<Job> TranslationJobsService::Get(std::uint64_t jobID) const {
  // Progress goes first because it reports a missing job; ErrorSample alone cannot tell that from
  // a job without errors. They are two statements, so the counts and the errors may come from
  // slightly different moments.
  auto job = Progress(jobID);
  if (!job) return job.error();
  auto errors = ErrorSample(jobID);
  if (!errors) return errors.error();
  job->Errors = std::move(*errors);
  return job;
}

platform::Result<Job> TranslationJobsService::Progress(std::uint64_t jobID) const {
  if (db_ == nullptr) return db::databaseError(db::ErrNoDatabase);
  auto row = db_->first(std::string(kJobColumns) + " WHERE j.id = ?", {Param{jobID}});
  if (!row) {
    // `first` reports an empty result as an error, which is turned into the service's own
    // not-found error; other errors stay database errors.
    if (row.error().is(platform::mysql::ErrRecordNotFound)) return responseErrors::ErrJobNotFound;
    return db::databaseError(row.error());
  }
  Job job = jobFromRow(*row);
  job.CostEstimateUSD = costEstimateUSD(job.TokensIn, job.TokensOut, prices_);
  return job;
}

platform::Result<std::vector<ItemError>> TranslationJobsService::ErrorSample(
    std::uint64_t jobID) const {
  if (db_ == nullptr) return db::databaseError(db::ErrNoDatabase);
  // An unknown job id gives an empty list here, not an error.
  auto rows =
      db_->query(kJobErrors, {Param{jobID}, Param{static_cast<std::uint64_t>(kErrorSample)}});
  if (!rows) return db::databaseError(rows.error());
  std::vector<ItemError> errors;
  errors.reserve(rows->size());
  for (const Row& r : *rows)
    errors.push_back({r.u64(0), r.u64(1), r.str(2)});
  return errors;
}

namespace {

// `ErrJobNotFound` when there is no job `jobID`, else ok.
platform::Status jobExists(platform::mysql::Pool& db, std::uint64_t jobID) {
  auto found = db.first(kJobExists, {Param{jobID}});
  if (found) return platform::okStatus();
  if (found.error().is(platform::mysql::ErrRecordNotFound)) return responseErrors::ErrJobNotFound;
  return db::databaseError(found.error());
}

}  // namespace

platform::Result<Page<JobItem>> TranslationJobsService::Items(
    std::uint64_t jobID, const std::optional<std::string>& state, const PageRequest& page) const {
  if (db_ == nullptr) return db::databaseError(db::ErrNoDatabase);
  // Without this check an unknown job would look like a job with no items.
  if (auto st = jobExists(*db_, jobID); !st) return st.error();
  std::string condition;
  std::vector<Param> params{Param{jobID}};
  // The state is not compared with kItemStates here; a value no item has gives an empty page with
  // a count of 0.
  if (state) {
    condition = " AND state = ?";
    params.emplace_back(*state);
  }
  auto counted = db_->first(
      "SELECT COUNT(*) FROM orvane_translation_job_items WHERE job_id = ?" + condition, params);
  if (!counted) return db::databaseError(counted.error());
  Page<JobItem> out;
  out.Count = counted->u64(0);
  if (page.Limit == 0 || page.Offset >= out.Count) return out;
  // Limit and offset are added only after the count has run, because the count shares `params` and
  // has no placeholders for them.
  params.emplace_back(page.Limit);
  params.emplace_back(page.Offset);
  auto rows =
      db_->query(std::string(kItemColumns) + condition + " ORDER BY id LIMIT ? OFFSET ?", params);
  if (!rows) return db::databaseError(rows.error());
  out.Items.reserve(rows->size());
  for (const Row& r : *rows) {
    out.Items.push_back({r.u64(0), r.u64(1), r.u64(2), r.str(3), r.u64(4), r.text(5), r.u64(6),
                         r.u64(7), r.time(8)});
  }
  return out;
}

platform::Result<Page<Proposal>> TranslationJobsService::Proposals(
    std::uint64_t jobID, const PageRequest& page, const ProposalFilter& filter) const {
  if (db_ == nullptr) return db::databaseError(db::ErrNoDatabase);
  if (auto st = jobExists(*db_, jobID); !st) return st.error();
  std::vector<Param> params{Param{jobID}};
  // The job id is already in `params`, so the filter's values follow it just as the conditions
  // follow the job condition in the SQL.
  const std::string condition = proposalCondition(filter, params);
  auto counted = db_->first(
      "SELECT COUNT(*) FROM orvane_translation_proposals p WHERE p.job_id = ?" + condition, params);
  if (!counted) return db::databaseError(counted.error());
  Page<Proposal> out;
  out.Count = counted->u64(0);
  if (page.Limit == 0 || page.Offset >= out.Count) return out;
  // Built once, on the first call that gets this far, and then reused. The text depends only on
  // the fixed field table, and the language makes this initialisation safe between threads.
  static const std::string kColumns = proposalColumns();
  params.emplace_back(page.Limit);
  params.emplace_back(page.Offset);
  auto rows = db_->query(kColumns + condition + " ORDER BY p.id LIMIT ? OFFSET ?", params);
  if (!rows) return db::databaseError(rows.error());
  out.Items.reserve(rows->size());
  for (const Row& r : *rows) {
    // The values follow the member order of Proposal. ReviewedBy is left empty in this list
    // because column 11 may be NULL; it is set below only when there is a reviewer.
    Proposal p{r.u64(0), r.u64(1), r.u64(2), r.u64(3),   r.u64(4), r.str(5),  r.str(6),
               r.str(7), r.str(8), r.str(9), r.time(10), {},       r.time(12)};
    if (!r.isNull(11)) p.ReviewedBy = r.u64(11);
    p.TargetDigest = r.text(13);
    p.SourceChanged = r.boolean(14);
    p.TargetChanged = r.boolean(15);
    p.Warnings = r.text(16);
    out.Items.push_back(std::move(p));
  }
  return out;
}

platform::Result<Job> TranslationJobsService::Change(std::uint64_t jobID, Control control) const {
  if (db_ == nullptr) return db::databaseError(db::ErrNoDatabase);
  // Conditional statements in one transaction: after a write conflict it runs again on the job's
  // state as it is then.
  auto changed = platform::mysql::retryOnConflict([&] {
    return db_->transact([&](Transaction& tx) -> platform::Status {
      platform::Result<platform::mysql::ExecResult> job = platform::mysql::ExecResult{};
      switch (control) {
        case Control::Pause:
          // The two reasons fill the IN list of kPause. A first pause clears the reason, so
          // pausing the same job again matches no row and ends in a state error.
          job = tx.exec(kPause, {Param{jobID}, Param{std::string(kStopDailyBudget)},
                                 Param{std::string(kStopQuota)}});
          break;
        case Control::Resume:
          job = tx.exec(kResume, {Param{jobID}});
          break;
        case Control::Cancel:
          job = tx.exec(kCancel, {Param{jobID}});
          break;
        case Control::RetryFailed:
          // The id is bound twice, for the job and for the EXISTS on its items. A job with no
          // failed items is refused. A paused job stays paused while its failed items are queued
          // again, whereas a done or failed one becomes queued.
          job = tx.exec(kRetry, {Param{jobID}, Param{jobID}});
          break;
      }
      if (!job) return db::databaseError(job.error());
      // No affected row can mean that the job is missing or that its state refuses the change. The
      // lookup in the same transaction tells the two apart.
      if (job->affectedRows == 0) {
        auto found = tx.first(kJobExists, {Param{jobID}});
        if (found) return responseErrors::ErrJobState;
        if (found.error().is(platform::mysql::ErrRecordNotFound)) {
          return responseErrors::ErrJobNotFound;
        }
        return db::databaseError(found.error());
      }
      // Pause and Resume run no statement on the items, so this initial value stands for success
      // and the items keep their states.
      platform::Result<platform::mysql::ExecResult> items = platform::mysql::ExecResult{};
      if (control == Control::Cancel) items = tx.exec(kCancelQueuedItems, {Param{jobID}});
      // Must come after kRetry, whose condition needs at least one item still in the failed state;
      // requeuing first would make every retry look refused.
      if (control == Control::RetryFailed) items = tx.exec(kRequeueFailedItems, {Param{jobID}});
      if (!items) return db::databaseError(items.error());
      return platform::okStatus();
    });
  });
  if (!changed) return changed.error();
  // Read after the transaction has ended, so the returned job can already include later progress.
  return Get(jobID);
}

}  // namespace translationJobsService
