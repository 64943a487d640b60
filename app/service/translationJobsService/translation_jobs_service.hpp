#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.hpp"
#include "platform/core/time.hpp"
#include "platform/mysql/pool.hpp"

/// Translation jobs: a selection of products taken into several languages in the background.
/// This layer stores jobs and their items and changes their states; it knows nothing of HTTP.
namespace translationJobsService {

/// The most target languages one job may name.
inline constexpr std::size_t kMaxTargetLanguages = 20;
/// The most products one job may cover, named by id or found by a search.
inline constexpr std::size_t kMaxProducts = 10000;

/// What a job does with a field that already has a text in the target language.
inline constexpr std::string_view kModeFillEmpty = "fill-empty";
inline constexpr std::string_view kModeStale = "stale";
inline constexpr std::string_view kModeOverwrite = "overwrite";
/// What a job does with its results.
inline constexpr std::string_view kApplyReview = "review";
inline constexpr std::string_view kApplyApply = "apply";

/// The states of an item, in the order the job's counts list them.
inline constexpr std::string_view kItemStates[] = {"queued", "running", "done", "failed",
                                                   "cancelled"};

/// A job as a request asks for it, before anything is looked up.
struct NewJob {
  std::uint64_t ShopID = 0;
  std::uint64_t SourceLangID = 0;
  std::vector<std::uint64_t> TargetLangIDs;
  /// The products by id; empty when `Search` chooses them.
  std::vector<std::uint64_t> ProductIDs;
  /// The products whose name in the source language contains this text ("" : every product of
  /// the shop), as the product search finds them.
  std::optional<std::string> Search;
  /// Column names of translatable fields; empty means all of them.
  std::vector<std::string> Fields;
  std::string Mode = std::string(kModeFillEmpty);
  std::string Apply = std::string(kApplyReview);
};

/// The checks of a new job that need no database: targets present, distinct, none equal to the
/// source, within `kMaxTargetLanguages` (else `ErrJobSameLanguage`, `ErrBadAttribute` or
/// `ErrJobTooLarge`); a selection by ids or by a search, not both, ids within `kMaxProducts`
/// (`ErrJobEmptySelection`, `ErrBadAttribute`, `ErrJobTooLarge`); known fields, mode and apply
/// (`ErrBadAttribute`). Duplicate product ids are refused too: they name no item twice.
platform::Status validateNewJob(const NewJob& job);

/// The fields a job translates: `requested` in column order, or every translatable field when
/// it is empty. Assumes `validateNewJob` passed.
std::vector<std::string> jobFields(const std::vector<std::string>& requested);

/// The parts of a list a job row stores comma-separated (its fields, its target languages).
std::vector<std::string> splitStoredList(std::string_view text);

/// How many of a job's items are in each state.
struct ItemCounts {
  std::uint64_t Queued = 0;
  std::uint64_t Running = 0;
  std::uint64_t Done = 0;
  std::uint64_t Failed = 0;
  std::uint64_t Cancelled = 0;
  [[nodiscard]] std::uint64_t total() const { return Queued + Running + Done + Failed + Cancelled; }
};

/// One failed item's reason, as a job shows a sample of them.
struct ItemError {
  std::uint64_t ProductID = 0;
  std::uint64_t TargetLangID = 0;
  std::string Error;
};

/// A stored job with its item counts (computed from the items).
struct Job {
  std::uint64_t ID = 0;
  std::uint64_t CreatedBy = 0;
  std::uint64_t ShopID = 0;
  std::uint64_t SourceLangID = 0;
  std::vector<std::uint64_t> TargetLangIDs;
  std::vector<std::string> Fields;
  std::string Mode;
  std::string Apply;
  std::string State;
  ItemCounts Counts;
  std::uint64_t TokensIn = 0;
  std::uint64_t TokensOut = 0;
  /// What the tokens cost at the configured prices, in US dollars.
  double CostEstimateUSD = 0;
  std::optional<std::string> StopReason;
  std::optional<platform::TimePoint> CreatedAt;
  std::optional<platform::TimePoint> StartedAt;
  std::optional<platform::TimePoint> FinishedAt;
  std::optional<platform::TimePoint> UpdatedAt;
  /// Up to `kErrorSample` reasons of failed items; filled for one job only.
  std::vector<ItemError> Errors;
};

/// How many item errors one job shows.
inline constexpr std::size_t kErrorSample = 5;

/// The states a job does not leave by itself: it ended (a failed job may still be resumed or its
/// failed items retried by hand).
inline constexpr std::string_view kFinalJobStates[] = {"done", "cancelled", "failed"};
/// True for one of `kFinalJobStates`.
bool isFinalJobState(std::string_view state);

/// One item: one product into one target language.
struct JobItem {
  std::uint64_t ID = 0;
  std::uint64_t ProductID = 0;
  std::uint64_t TargetLangID = 0;
  std::string State;
  std::uint64_t Attempts = 0;
  std::optional<std::string> LastError;
  std::uint64_t TokensIn = 0;
  std::uint64_t TokensOut = 0;
  std::optional<platform::TimePoint> UpdatedAt;
};

/// One field's translation an item produced, waiting for review or reviewed.
struct Proposal {
  std::uint64_t ID = 0;
  std::uint64_t ItemID = 0;
  std::uint64_t ProductID = 0;
  std::uint64_t ShopID = 0;
  std::uint64_t LangID = 0;
  std::string Field;
  std::string Text;
  std::string SourceDigest;
  std::string Model;
  std::string State;
  std::optional<platform::TimePoint> CreatedAt;
  std::optional<std::uint64_t> ReviewedBy;
  std::optional<platform::TimePoint> ReviewedAt;
  /// `textDigest` of the target field's text when the proposal was made; none for a proposal
  /// made before it was recorded.
  std::optional<std::string> TargetDigest;
  /// Whether the source field's text, read with the proposal, is no longer the one it was made
  /// from.
  bool SourceChanged = false;
  /// Whether the target field's text, read with the proposal, is no longer the one it held when
  /// the proposal was made (without a recorded digest: whether it holds any text).
  bool TargetChanged = false;
  /// What the checks found that did not refuse the text (the glossary's), as `warningsJson`
  /// keeps it; none when they found nothing.
  std::optional<std::string> Warnings;
};

/// The states of a proposal.
inline constexpr std::string_view kProposalStates[] = {"pending", "accepted", "rejected"};

/// Which of a job's proposals a list shows: each set member narrows it.
struct ProposalFilter {
  std::optional<std::string> State;
  std::optional<std::uint64_t> ProductID;
  std::optional<std::uint64_t> LangID;
};

/// A page of a list, and how many entries there are in all.
template <class T>
struct Page {
  std::vector<T> Items;
  std::uint64_t Count = 0;
};

/// Where a page starts and how long it is.
struct PageRequest {
  std::uint64_t Limit = 20;
  std::uint64_t Offset = 0;
};

/// A state change a person asks of a job.
enum class Control { Pause, Resume, Cancel, RetryFailed };

/// The prices of the model's tokens, in US dollars per million.
struct TokenPrices {
  double InputPerMillion = 0.40;
  double OutputPerMillion = 1.60;
};

/// What `tokensIn` and `tokensOut` cost at `prices`, in US dollars, rounded to a millionth.
double costEstimateUSD(std::uint64_t tokensIn, std::uint64_t tokensOut, const TokenPrices& prices);

/// Makes the job tables that are missing.
platform::Status ensureTables(platform::mysql::Pool* db);

/// The jobs: creating them with their items, reading them and changing their states.
class TranslationJobsService final {
 public:
  /// `db` may be null: every operation then fails with the database error.
  /// Jobs report their cost at `prices`.
  explicit TranslationJobsService(platform::mysql::Pool* db, TokenPrices prices = {})
      : db_(db), prices_(prices) {}

  /// Checks `job`, looks up its languages (active ones only, else `ErrJobUnknownLanguage`) and
  /// products (ids without a text in the source language: `ErrJobUnknownProduct`; a search that
  /// finds nothing: `ErrJobEmptySelection`, more than `kMaxProducts`: `ErrJobTooLarge`) and
  /// stores the job with one queued item per product and target language, all in one
  /// transaction.
  [[nodiscard]] platform::Result<Job> Create(std::uint64_t userID, const NewJob& job) const;
  /// The jobs, newest first.
  [[nodiscard]] platform::Result<Page<Job>> List(const PageRequest& page) const;
  /// One job with a sample of its item errors; `ErrJobNotFound` when there is none.
  [[nodiscard]] platform::Result<Job> Get(std::uint64_t jobID) const;
  /// One job's state, counts and totals without its errors, in one statement, for those who
  /// watch a job change; `ErrJobNotFound` when there is none.
  [[nodiscard]] platform::Result<Job> Progress(std::uint64_t jobID) const;
  /// The newest `kErrorSample` reasons of a job's failed items.
  [[nodiscard]] platform::Result<std::vector<ItemError>> ErrorSample(std::uint64_t jobID) const;
  /// A job's items in id order, those in `state` only when it is set.
  [[nodiscard]] platform::Result<Page<JobItem>> Items(std::uint64_t jobID,
                                                      const std::optional<std::string>& state,
                                                      const PageRequest& page) const;
  /// A job's proposals in id order, those `filter` names only, each with whether its source or
  /// target text changed since it was made.
  [[nodiscard]] platform::Result<Page<Proposal>> Proposals(std::uint64_t jobID,
                                                           const PageRequest& page,
                                                           const ProposalFilter& filter = {}) const;
  /// Changes the job's state when its present state allows it (else `ErrJobState`), with its
  /// items where the change concerns them, and returns the job as it is then.
  [[nodiscard]] platform::Result<Job> Change(std::uint64_t jobID, Control control) const;

 private:
  platform::mysql::Pool* db_;
  TokenPrices prices_;
};

}  // namespace translationJobsService
