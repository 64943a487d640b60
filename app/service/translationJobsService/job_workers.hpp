#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/config/config.hpp"
#include "app/service/langsService/lang_service.hpp"
#include "app/service/productDescriptionService/markup_safety.hpp"
#include "app/service/productDescriptionService/product_description_service.hpp"
#include "app/service/productDescriptionService/translate.hpp"
#include "app/service/translationJobsService/glossary.hpp"
#include "app/service/translationJobsService/pacing.hpp"
#include "platform/core/error.hpp"
#include "platform/mysql/pool.hpp"

/// The workers that do the items of the translation jobs, inside every server process.
namespace translationJobsService {

/// What `JobWorkers` needs besides the database.
struct WorkerParts {
  const productDescriptionService::ProductDescriptionService* Texts = nullptr;
  const langsService::LangService* Langs = nullptr;
  productDescriptionService::OpenAIClient Client;
  productDescriptionService::MarkupPolicy Policy;
};

/// The stop reasons the workers give a job they pause.
inline constexpr std::string_view kStopDailyBudget = "daily budget reached";
inline constexpr std::string_view kStopQuota = "OpenAI quota exhausted";

/// Threads of their own (never the HTTP I/O threads) that claim queued items of queued and
/// running jobs, one at a time each, and do them: one Responses API call per item asking for
/// the fields its job's mode chose, one more call for the fields whose proposal failed a check,
/// then proposals stored (`review`) or texts written with their provenance (`apply`).
///
/// An item is claimed with a conditional UPDATE that only one worker can win, under a lease in
/// the name of that claim (`owner` and the claim's number): a keeper thread renews the leases of
/// the items its workers hold every third of their length, so a lease runs out only when its
/// process died, lost the database, or could not write an item's outcome, and then any other
/// process takes the item over; every write of an outcome requires the claim's own lease, so the
/// worker that lost it writes nothing. Any number of processes on one database share the jobs this
/// way, and nothing needs a lock beyond one row's.
///
/// Requests pass the process's `Gate` (requests and tokens a minute, the pause after a 429).
/// 429s, 5xx answers, time-outs and broken connections are retried with back-off up to the
/// attempts setting; an exhausted quota pauses the job; the daily budget pauses every running
/// job until the next UTC day.
class JobWorkers final {
 public:
  JobWorkers(platform::mysql::Pool& db, WorkerParts parts, config::TranslationJobsConfig settings);
  /// Stops and joins the threads if they still run.
  ~JobWorkers();
  JobWorkers(const JobWorkers&) = delete;
  JobWorkers& operator=(const JobWorkers&) = delete;

  /// Starts the keeper, which starts the worker threads (one per request in flight) when there
  /// is work; they end once there is none, so an idle process runs only the keeper.
  void start();
  /// No new claims from now on; the calls in flight go on until shortly before `deadline`, then
  /// they are abandoned and give their items back. Returns at once.
  void requestStop(std::chrono::steady_clock::time_point deadline);
  /// `requestStop(deadline)`, then waits for the threads until `deadline`; an error when one
  /// still runs then.
  platform::Status stop(std::chrono::steady_clock::time_point deadline);

  /// The start of the name this process's leases carry: host, process id and a random part.
  /// Each claim adds a number of its own, so that every claim's lease is told apart, even from
  /// another claim of the same item by the same process.
  [[nodiscard]] const std::string& owner() const { return owner_; }

  /// One claimed item, as a worker reads it.
  struct Claimed {
    std::uint64_t ID = 0;
    std::uint64_t JobID = 0;
    std::uint64_t ProductID = 0;
    std::uint64_t TargetLangID = 0;
    std::uint64_t Attempts = 0;
    /// The claim's own lease name: every write of the item's outcome requires it.
    std::string Lease;
  };

 private:
  /// How one item ends.
  enum class End { Done, Failed, Cancelled, GiveBack };
  struct Outcome {
    End Kind = End::Done;
    std::string Error;
    /// Whether the item's end is written already (with the proposals it stored).
    bool Recorded = false;
    /// For a give-back: whether a call of this claim was answered, so the attempt stays counted.
    bool Paid = false;
  };
  /// What one call brought back.
  struct Answer {
    bool Ok = false;
    std::string Output;
    Outcome Stop;
  };

  void work();
  // The keeper: renews the held leases every third of their length, and while fewer workers
  // than the concurrency run, looks for work on the poll's timer and starts them.
  void keep();
  // One look of the keeper: the sweep, then workers when there is an item to claim and the
  // budget allows. False when the database could not be asked.
  bool lookForWork();
  void renewHeld();
  // Starts workers up to the concurrency (none once the stop was asked for), and joins those
  // that ended.
  void startWorkers();
  std::size_t concurrency() const;
  bool stopping() const { return stopping_.load(); }
  bool abandoned() const;
  // Sleeps for `pause` unless the stop comes first.
  void rest(std::chrono::milliseconds pause);

  // The items a claim may try: lapsed leases first, then queued items of the active jobs, none
  // that a worker of this process holds.
  platform::Result<std::vector<std::uint64_t>> candidates();
  platform::Result<std::optional<Claimed>> claim();
  Outcome process(const Claimed& item);
  Answer call(const Claimed& item, const std::string& prompt, int& failures);
  void finish(const Claimed& item, const Outcome& outcome);
  void recordUsage(const Claimed& item, std::uint64_t in, std::uint64_t out);
  std::optional<std::string> jobState(std::uint64_t jobID);
  bool budgetAllows();
  void sweep();
  // The glossary entries of a job's language pair, read once for the job and target language and
  // kept for a short while.
  platform::Result<std::vector<GlossaryEntry>> glossaryFor(std::uint64_t jobID,
                                                           std::uint64_t sourceLangID,
                                                           std::uint64_t targetLangID);

  platform::mysql::Pool& db_;
  WorkerParts parts_;
  const config::TranslationJobsConfig settings_;
  const std::string owner_;
  Gate gate_;

  std::atomic<bool> stopping_{false};
  // Steady-clock ticks after which calls in flight are abandoned; max while there is no stop.
  std::atomic<std::int64_t> abandonAt_;
  // Set while claiming fails, so that a database outage is logged once.
  std::atomic<bool> unreachable_{false};
  // The last time the keeper swept the jobs, in steady-clock ticks.
  std::atomic<std::int64_t> sweptAt_{0};

  // The claims this process's workers hold now, lease name to item: the keeper renews these
  // leases only, so an item whose outcome could not be written is let go when its lease runs
  // out; and no worker claims an item a worker of this process still does.
  std::mutex heldMu_;  // guards held_
  std::map<std::string, std::uint64_t, std::less<>> held_;
  // Numbers the claims of this process.
  std::atomic<std::uint64_t> claims_{0};

  struct CachedGlossary {
    std::chrono::steady_clock::time_point ReadAt;
    std::vector<GlossaryEntry> Entries;
  };
  std::mutex glossaryMu_;  // guards glossaries_
  // By (job, target language).
  std::map<std::pair<std::uint64_t, std::uint64_t>, CachedGlossary> glossaries_;

  // Guards running_, keeperStop_, workers_, ended_ and workerSerial_; wakes the resting threads.
  std::mutex mu_;
  std::condition_variable changed_;
  std::condition_variable keeperWake_;
  std::size_t running_ = 0;
  bool keeperStop_ = false;
  std::thread keeper_;
  // The workers by their number; those in ended_ have left work() and wait to be joined.
  std::map<std::uint64_t, std::thread> workers_;
  std::vector<std::uint64_t> ended_;
  std::uint64_t workerSerial_ = 0;
};

}  // namespace translationJobsService
