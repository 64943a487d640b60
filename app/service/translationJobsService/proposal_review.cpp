/*
 * Applies a person's verdict to stored proposals. A review is validated, its job looked up and its
 * proposals loaded in one query before any of them changes; then each is accepted or rejected on
 * its own, so one refusal does not stop the others. The state column in the database settles
 * races: a proposal is taken by a conditional update first, and an accept that fails afterwards
 * hands it back. Accepting compares digests of the source and target texts with the recorded ones
 * before it saves. The class keeps no state between calls beyond its two pointers.
 */
#include "app/service/translationJobsService/proposal_review.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "app/db/db.hpp"
#include "app/model/product_description.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/log/log.hpp"
#include "platform/mysql/retry.hpp"

namespace translationJobsService {

using platform::mysql::Param;
using platform::mysql::Row;

/// A proposal as a review reads it, with what it needs of its job and language.
struct ProposalReview::Stored {
  std::uint64_t ID = 0;
  RowKey Key;
  std::string Field;
  std::string Text;
  // Digest of the source text the proposal was made from; accept compares it with the source field
  // as it reads now.
  std::string SourceDigest;
  /// None for a proposal made before the target's text was recorded.
  std::optional<std::string> TargetDigest;
  std::string Model;
  std::uint64_t JobID = 0;
  // Comes from the job, not the proposal: together with the product and shop of `Key` it gives the
  // source row.
  std::uint64_t SourceLangID = 0;
  // Empty when the language has no row any more.
  std::string LangName;
};

namespace {

// Review reads these columns by position, 0 to 11, so a change of their order must be made there
// too. The left join keeps a proposal whose language row is gone. The text ends in a WHERE
// condition so that further ones can be appended with AND.
constexpr std::string_view kStoredColumns =
    "SELECT p.id, p.product_id, p.shop_id, p.lang_id, p.field, p.text, p.source_digest, "
    "p.target_digest, p.model, p.job_id, j.source_lang_id, COALESCE(l.name, '') "
    "FROM orvane_translation_proposals p "
    "JOIN orvane_translation_jobs j ON j.id = p.job_id "
    "LEFT JOIN orvane_language l ON l.id = p.lang_id WHERE p.job_id = ?";

constexpr std::string_view kJobExists = "SELECT 1 FROM orvane_translation_jobs WHERE id = ?";

// Taking a proposal is one conditional statement: of two reviews of the same proposal only the
// first finds it pending.
constexpr std::string_view kTakeForAccept =
    "UPDATE orvane_translation_proposals SET state = 'accepted', reviewed_by = ?, "
    "reviewed_at = NOW(3) WHERE id = ? AND state = 'pending'";
constexpr std::string_view kTakeForReject =
    "UPDATE orvane_translation_proposals SET state = 'rejected', reviewed_by = ?, "
    "reviewed_at = NOW(3) WHERE id = ? AND state = 'pending'";
// An accept that was refused after it took the proposal gives it back, unless something else
// has changed it since.
constexpr std::string_view kPutBack =
    "UPDATE orvane_translation_proposals SET state = 'pending', reviewed_by = NULL, "
    "reviewed_at = NULL WHERE id = ? AND state = 'accepted' AND reviewed_by = ?";

// Ends at IN: the caller appends the list from `placeholders`, whose values follow the four
// parameters bound here.
constexpr std::string_view kMarkReviewed =
    "UPDATE orvane_translation_provenance SET reviewed_by = ? "
    "WHERE product_id = ? AND shop_id = ? AND lang_id = ? AND field IN ";

// "(?, ?, ?)" with one placeholder per value, the values appended to `params`.
template <class T>
std::string placeholders(const std::vector<T>& values, std::vector<Param>& params) {
  // An empty list would give "()", which MySQL does not accept. Review's validation and the early
  // return in MarkReviewed keep empty lists away.
  std::string sql = "(";
  for (std::size_t i = 0; i < values.size(); ++i) {
    sql += i == 0 ? "?" : ", ?";
    params.emplace_back(values[i]);
  }
  return sql + ")";
}

// The conditions of a review of "all" after `WHERE p.job_id = ?`.
std::string allCondition(const ReviewRequest& request, std::vector<Param>& params) {
  // Used both to pick the proposals and to count what remains, so both see the same selection.
  // Each condition adds its parameter right as it adds its placeholder, because binding goes by
  // position.
  std::string sql = " AND p.state = 'pending'";
  if (request.ProductID) {
    sql += " AND p.product_id = ?";
    params.emplace_back(*request.ProductID);
  }
  if (request.LangID) {
    sql += " AND p.lang_id = ?";
    params.emplace_back(*request.LangID);
  }
  if (request.AfterID) {
    sql += " AND p.id > ?";
    params.emplace_back(*request.AfterID);
  }
  return sql;
}

bool isMarkupField(std::string_view field) {
  return std::any_of(model::kMarkupProductTextFields.begin(), model::kMarkupProductTextFields.end(),
                     [&](const model::ProductTextField& f) { return f.Column == field; });
}

// The text of `field` in the row `key`: "" when the row is missing.
platform::Result<std::string> fieldText(
    const productDescriptionService::ProductDescriptionService& texts, const RowKey& key,
    std::string model::ProductDescription::*member) {
  auto row = texts.GetProductDescription(key.ProductID, key.ShopID, key.LangID);
  if (row) return std::string((*row).*member);
  // A missing row counts as an empty text, so the digest comparison decides about it; other errors
  // go to the caller.
  if (row.error().is(platform::mysql::ErrRecordNotFound)) return std::string();
  return row.error();
}

}  // namespace

platform::Status validateReviewRequest(const ReviewRequest& request, Verdict verdict) {
  // True in both bad cases: `All` with names (true == true) and neither of them (false == false).
  if (request.All == !request.Proposals.empty()) return responseErrors::ErrBadAttribute;
  if (request.Proposals.size() > kMaxReviewBatch) return responseErrors::ErrBadAttribute;
  if (!request.All && (request.ProductID || request.LangID || request.AfterID)) {
    return responseErrors::ErrBadAttribute;
  }
  std::set<std::uint64_t> seen;
  for (const NamedProposal& p : request.Proposals) {
    // A repeated id would also make the count of loaded rows fall short of the names in Review,
    // which would then report a proposal as not found.
    if (!seen.insert(p.ID).second) return responseErrors::ErrBadAttribute;
    if (p.Text && verdict == Verdict::Reject) return responseErrors::ErrBadAttribute;
  }
  return platform::okStatus();
}

platform::Result<ReviewResult> ProposalReview::Review(std::uint64_t userID, Verdict verdict,
                                                      const ReviewRequest& request) const {
  if (auto st = validateReviewRequest(request, verdict); !st) return st.error();
  if (db_ == nullptr) return db::databaseError(db::ErrNoDatabase);
  if (auto found = db_->first(kJobExists, {Param{request.JobID}}); !found) {
    if (found.error().is(platform::mysql::ErrRecordNotFound)) {
      return responseErrors::ErrJobNotFound;
    }
    return db::databaseError(found.error());
  }

  // The job id fills the placeholder that ends kStoredColumns, so it must stay first.
  std::vector<Param> params{Param{request.JobID}};
  std::string sql(kStoredColumns);
  if (request.All) {
    sql += allCondition(request, params);
    sql += " ORDER BY p.id LIMIT ?";
    params.emplace_back(static_cast<std::uint64_t>(kMaxReviewBatch));
  } else {
    std::vector<std::uint64_t> ids;
    ids.reserve(request.Proposals.size());
    for (const NamedProposal& p : request.Proposals)
      ids.push_back(p.ID);
    sql += " AND p.id IN " + placeholders(ids, params);
  }
  auto rows = db_->query(sql, params);
  if (!rows) return db::databaseError(rows.error());
  // Ordered by id, which gives a review of all its ascending order and makes the last key the
  // place to go on from.
  std::map<std::uint64_t, Stored> stored;
  for (const Row& r : *rows) {
    Stored s{r.u64(0),  {r.u64(1), r.u64(2), r.u64(3)},
             r.str(4),  r.str(5),
             r.str(6),  r.text(7),
             r.str(8),  r.u64(9),
             r.u64(10), r.str(11)};
    stored.emplace(s.ID, std::move(s));
  }
  // The query is bound to the job, so an id of another job yields no row: three names and two rows
  // end the review here, before anything has been changed.
  if (!request.All && stored.size() != request.Proposals.size()) {
    return responseErrors::ErrProposalNotFound;
  }

  ReviewResult result;
  result.Outcomes.reserve(stored.size());
  const auto review = [&](const Stored& p, const std::optional<std::string>& text) {
    result.Outcomes.push_back(verdict == Verdict::Accept ? accept(userID, p, text)
                                                         : reject(userID, p));
  };
  if (request.All) {
    for (const auto& [id, p] : stored)
      review(p, std::nullopt);
    if (stored.empty()) return result;
    ReviewRequest rest = request;
    // Counting starts past the last id taken, so proposals refused and put back to pending in this
    // run are left out. After a run over 4, 7 and 9 in which 7 was refused, only pending ids above
    // 9 count.
    rest.AfterID = stored.rbegin()->first;
    std::vector<Param> left{Param{request.JobID}};
    std::string count = "SELECT COUNT(*) FROM orvane_translation_proposals p WHERE p.job_id = ?";
    count += allCondition(rest, left);
    auto remaining = db_->first(count, left);
    // The reviews are done: a failed count only leaves the client to ask again.
    if (remaining) result.Remaining = remaining->u64(0);
  } else {
    // Follows the order of the request, not of the ids. `at` finds each one, since the names are
    // distinct and as many rows were loaded.
    for (const NamedProposal& named : request.Proposals)
      review(stored.at(named.ID), named.Text);
  }
  return result;
}

ReviewOutcome ProposalReview::reject(std::uint64_t userID, const Stored& proposal) const {
  ReviewOutcome out{proposal.ID, std::nullopt, proposal.LangName};
  // Conditional on the proposal still pending: run again after a conflict, a loser takes none.
  auto taken = platform::mysql::retryOnConflict([&] {
    return db_->exec(kTakeForReject, {Param{userID}, Param{proposal.ID}});
  });
  if (!taken) {
    out.Refusal = db::databaseError(taken.error());
  } else if (taken->affectedRows == 0) {
    // No row matched, so the proposal was no longer pending when the update ran.
    out.Refusal = responseErrors::ErrProposalReviewed;
  }
  return out;
}

ReviewOutcome ProposalReview::accept(std::uint64_t userID, const Stored& proposal,
                                     const std::optional<std::string>& text) const {
  ReviewOutcome out{proposal.ID, std::nullopt, proposal.LangName};
  // Taken before any text is read, so that a racing review finds it no longer pending and stops at
  // the row count below.
  auto taken = platform::mysql::retryOnConflict([&] {
    return db_->exec(kTakeForAccept, {Param{userID}, Param{proposal.ID}});
  });
  if (!taken) {
    out.Refusal = db::databaseError(taken.error());
    return out;
  }
  if (taken->affectedRows == 0) {
    out.Refusal = responseErrors::ErrProposalReviewed;
    return out;
  }
  // Every failure after the take must leave through here; a plain return would leave the proposal
  // marked accepted with nothing saved. When putting it back fails, that is only logged, and the
  // caller still gets the original reason.
  const auto refuse = [&](const platform::Error& why) {
    if (auto back = db_->exec(kPutBack, {Param{proposal.ID}, Param{userID}}); !back) {
      platform::log::error(
          "Refused proposal not put back to pending",
          {{"proposal", std::to_string(proposal.ID)}, {"error", back.error().text()}});
    }
    out.Refusal = why;
    return out;
  };

  const auto member = productDescriptionService::updatableMember(proposal.Field);
  if (member == nullptr) return refuse(responseErrors::ErrBadField);
  const RowKey sourceKey{proposal.Key.ProductID, proposal.Key.ShopID, proposal.SourceLangID};
  auto source = fieldText(*texts_, sourceKey, member);
  if (!source) return refuse(db::databaseError(source.error()));
  // The translation belongs to the source text it was made from; a source edited since gives
  // another digest and refuses it, even when a person supplied the text.
  if (textDigest(*source) != proposal.SourceDigest) {
    return refuse(responseErrors::ErrProposalSourceChanged);
  }

  // The save below expects the row as it is read here, so a save by someone else in between
  // refuses it instead of being overwritten. A missing row is made empty first, once nothing
  // else stands in the way, so that there is a version to expect: two accepts that both found
  // it missing would otherwise both write.
  const RowKey& key = proposal.Key;
  // A person's edited text replaces the proposed one, also when it is empty; the digests checked
  // are still those of the stored proposal.
  const std::string saved = text.value_or(proposal.Text);
  // Without a recorded target text only an empty target is safe to fill.
  const auto unchanged = [&](const std::string& current) {
    return proposal.TargetDigest ? textDigest(current) == *proposal.TargetDigest : current.empty();
  };
  auto target = texts_->GetVersionedProductDescription(key.ProductID, key.ShopID, key.LangID);
  if (!target && target.error().is(platform::mysql::ErrRecordNotFound)) {
    // A missing row is treated as an empty text: it passes when no digest was recorded or when the
    // recorded one is that of the empty text.
    if (!unchanged("")) return refuse(responseErrors::ErrProposalTargetChanged);
    // Checked before the row is created, so that refused markup does not leave an empty row
    // behind.
    if (isMarkupField(proposal.Field)) {
      if (auto finding = texts_->CheckMarkup(saved)) {
        platform::log::print("Proposal " + std::to_string(proposal.ID) +
                             " not accepted: " + proposal.Field + ": " + finding->Reason);
        return refuse(platform::Error::wrap(proposal.Field + ": invalid markup: %w",
                                            responseErrors::ErrInvalidHTML));
      }
    }
    // A row another save made meanwhile is as good: the read below decides.
    (void)texts_->SaveProductDescription(key.ProductID, key.ShopID, key.LangID, {});
    target = texts_->GetVersionedProductDescription(key.ProductID, key.ShopID, key.LangID);
  }
  if (!target) return refuse(target.error());
  // Covers a row that was there from the start as well as one just made, which another save may
  // have filled before the second read.
  if (!unchanged(target->Row.*member)) return refuse(responseErrors::ErrProposalTargetChanged);
  const productDescriptionService::SavePrecondition precondition{false, {target->Version}};

  const AppliedField field{proposal.Field, saved, proposal.SourceDigest};
  const AppliedBy by{proposal.Model, proposal.JobID, userID};
  // An error that says only that the provenance was not recorded still counts as accepted: the
  // proposal is not put back and the outcome carries no refusal.
  if (auto applied = applyFields(*texts_, *db_, key, {field}, by, precondition);
      !applied && !applied.error().is(ErrProvenanceNotRecorded)) {
    if (applied.error().is(responseErrors::ErrInvalidHTML)) {
      platform::log::print("Proposal " + std::to_string(proposal.ID) +
                           " not accepted: " + applied.error().text());
    }
    return refuse(applied.error());
  }
  return out;
}

platform::Status ProposalReview::MarkReviewed(const RowKey& key,
                                              const std::vector<std::string>& fields,
                                              std::uint64_t userID) const {
  // Comes before the database check, so an empty list succeeds even without a database.
  if (fields.empty()) return platform::okStatus();
  if (db_ == nullptr) return db::databaseError(db::ErrNoDatabase);
  std::vector<Param> params{Param{userID}, Param{key.ProductID}, Param{key.ShopID},
                            Param{key.LangID}};
  // `placeholders` appends the field names behind the four parameters above, in the order the
  // statement binds them.
  const std::string sql = std::string(kMarkReviewed) + placeholders(fields, params);
  if (auto marked = db_->exec(sql, params); !marked) return db::databaseError(marked.error());
  return platform::okStatus();
}

}  // namespace translationJobsService
