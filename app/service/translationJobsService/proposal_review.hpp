#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/service/productDescriptionService/product_description_service.hpp"
#include "app/service/translationJobsService/apply.hpp"
#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

/// A person's review of the proposals translation jobs made: accepting them into the shop's
/// texts, or rejecting them.
namespace translationJobsService {

/// The most proposals one review names, and the most a review of "all" takes in one go (the
/// rest stays pending for the next one).
inline constexpr std::size_t kMaxReviewBatch = 1000;

/// What a review does with the proposals it takes.
enum class Verdict { Accept, Reject };

/// One proposal a review names; an accepted one may carry the text a person made of it, which
/// is then what is saved.
struct NamedProposal {
  std::uint64_t ID = 0;
  std::optional<std::string> Text;
};

/// Which of a job's proposals a review takes: the named ones, or with `All` the pending ones in
/// id order (of one product and one language, and past the id `AfterID`, when they are set).
struct ReviewRequest {
  std::uint64_t JobID = 0;
  std::vector<NamedProposal> Proposals;
  bool All = false;
  std::optional<std::uint64_t> ProductID;
  std::optional<std::uint64_t> LangID;
  /// Where the review of all before this one stopped: a proposal it refused stays pending, and
  /// the next one goes on past it.
  std::optional<std::uint64_t> AfterID;
};

/// The checks of a review that need no database, all `ErrBadAttribute`: named proposals or
/// `All`, not both and not neither; at most `kMaxReviewBatch` names, none twice; a product, a
/// language or a place to go on from only with `All`; edited texts only when accepting.
platform::Status validateReviewRequest(const ReviewRequest& request, Verdict verdict);

/// What became of one proposal.
struct ReviewOutcome {
  std::uint64_t ID = 0;
  /// Why it was left pending (or was taken by another review already): a catalogue error;
  /// none when it was accepted or rejected.
  std::optional<platform::Error> Refusal;
  /// The name of the proposal's language, which the target-changed refusal names.
  std::string LangName;
};

/// A review's outcomes in the order it took the proposals.
struct ReviewResult {
  std::vector<ReviewOutcome> Outcomes;
  /// Pending proposals of the selection past the last one a review of all took, which the next
  /// one takes from there (`AfterID`: the last outcome's id).
  std::uint64_t Remaining = 0;
};

/// Accepting and rejecting proposals, and the mark a person's own save leaves on the record of
/// where a text came from.
class ProposalReview final {
 public:
  /// `db` may be null: every operation then fails with the database error. Accepted texts are
  /// written through the validated save of `texts`.
  ProposalReview(platform::mysql::Pool* db,
                 const productDescriptionService::ProductDescriptionService& texts)
      : db_(db), texts_(&texts) {}

  /// Checks `request` (`validateReviewRequest`), then `ErrJobNotFound` for an unknown job and
  /// `ErrProposalNotFound` when a named proposal is not the job's, changing nothing; else
  /// reviews each proposal on its own as `userID`. Rejecting takes a pending proposal
  /// (`ErrProposalReviewed` when it is not). Accepting takes it the same way, then refuses it
  /// and puts it back to pending when the source field no longer holds the text it was made
  /// from (`ErrProposalSourceChanged`), when the target field no longer holds the text it held
  /// then (`ErrProposalTargetChanged`), or when the save refuses (invalid markup of an edited
  /// text, the row changed meanwhile); else its text is saved with its provenance, reviewed by
  /// `userID`. A racing review of the same proposal takes it at most once.
  [[nodiscard]] platform::Result<ReviewResult> Review(std::uint64_t userID, Verdict verdict,
                                                      const ReviewRequest& request) const;

  /// Marks the provenance records of `fields` of the row `key` as reviewed by `userID`: a
  /// person saved those texts. Rows without a record stay without one.
  [[nodiscard]] platform::Status MarkReviewed(const RowKey& key,
                                              const std::vector<std::string>& fields,
                                              std::uint64_t userID) const;

 private:
  struct Stored;

  [[nodiscard]] ReviewOutcome accept(std::uint64_t userID, const Stored& proposal,
                                     const std::optional<std::string>& text) const;
  [[nodiscard]] ReviewOutcome reject(std::uint64_t userID, const Stored& proposal) const;

  platform::mysql::Pool* db_;
  const productDescriptionService::ProductDescriptionService* texts_;
};

}  // namespace translationJobsService
