#include "app/service/translationJobsService/job_workers.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <set>
#include <utility>

#include "app/service/productDescriptionService/openai_answer.hpp"
#include "app/service/translationJobsService/apply.hpp"
#include "app/service/translationJobsService/glossary_service.hpp"
#include "app/service/translationJobsService/item_fields.hpp"
#include "app/service/translationJobsService/proposal_checks.hpp"
#include "app/service/translationJobsService/translation_jobs_service.hpp"
#include "app/utils/responseErrors/response_errors.hpp"
#include "platform/core/jitter.hpp"
#include "platform/core/text.hpp"
#include "platform/crypto/crypto.hpp"
#include "platform/httpclient/client.hpp"
#include "platform/log/log.hpp"
#include "platform/mysql/retry.hpp"

namespace translationJobsService {
namespace {

using Clock = std::chrono::steady_clock;
using platform::mysql::Param;
using platform::mysql::Row;
using std::chrono::milliseconds;

static_assert(config::kMaxTranslationJobsConcurrency * 2 <=
                  static_cast<std::int64_t>(productDescriptionService::kOpenAIConcurrency),
              "the workers must leave room for the one-product translations");

/// The longest wait between two failed requests of one item.
constexpr milliseconds kBackoffCap{60000};
/// How long before the shutdown deadline the calls in flight are abandoned: curl notices within
/// a second, and the item is then given back.
constexpr std::chrono::seconds kAbandonMargin{3};
/// Items a claim looks at; it tries them in random order so that processes claiming at the
/// same moment mostly try different rows.
constexpr std::uint64_t kCandidates = 32;
/// The longest pause between two claims while the database cannot be reached.
constexpr milliseconds kLongestOutagePause{30000};
/// How often the outcome of an item is written before the worker gives up on recording it (the
/// lease then runs out and another worker does the item again), and the pause between tries.
constexpr int kRecordTries = 3;
constexpr milliseconds kRecordPause{200};
/// The longest error an item keeps, as its column holds it.
constexpr std::size_t kMaxError = 500;
/// The random part of a lease owner's name, in bytes.
constexpr std::size_t kOwnerRandomBytes = 6;
/// How long the glossary entries read for a job's target language are used before they are read
/// again; a new job always reads them afresh.
constexpr std::chrono::seconds kGlossaryFresh{10};

// Leases are in UTC in every statement, whatever a connection's time zone: a change of the
// session's zone (or daylight saving time) would otherwise lapse or stretch every lease.
// The claim's candidates come from the indexes, never from a scan of the items' history: the
// active jobs by their state, each one's queued items by (job_id, state), and the leases that
// ran out by (state, lease_expires). EXPLAIN over 50,000 done items and a few queued ones shows
// the keys idx_orvane_translation_jobs_state, idx_orvane_translation_job_items_job_state and
// idx_orvane_translation_job_items_claim, reading only the rows they name.
constexpr std::string_view kActiveJobs =
    "SELECT id FROM orvane_translation_jobs WHERE state IN ('queued', 'running') ORDER BY id";
constexpr std::string_view kQueuedOfJob =
    "SELECT id FROM orvane_translation_job_items WHERE job_id = ? AND state = 'queued' LIMIT ?";
constexpr std::string_view kLapsed =
    "SELECT i.id FROM orvane_translation_job_items i JOIN orvane_translation_jobs j "
    "ON j.id = i.job_id WHERE i.state = 'running' AND i.lease_expires < UTC_TIMESTAMP(3) AND "
    "j.state IN ('queued', 'running') LIMIT ?";
// Only one process's UPDATE finds the row still claimable: affected rows 1 means it is ours.
constexpr std::string_view kClaim =
    "UPDATE orvane_translation_job_items SET state = 'running', lease_owner = ?, "
    "lease_expires = UTC_TIMESTAMP(3) + INTERVAL ? SECOND, attempts = attempts + 1, updated_at = "
    "NOW(3) "
    "WHERE id = ? AND (state = 'queued' OR (state = 'running' AND lease_expires < "
    "UTC_TIMESTAMP(3))) AND "
    "job_id IN (SELECT id FROM orvane_translation_jobs WHERE state IN ('queued', 'running'))";
constexpr std::string_view kClaimed =
    "SELECT job_id, product_id, target_lang_id, attempts FROM orvane_translation_job_items "
    "WHERE id = ?";
constexpr std::string_view kJobStarted =
    "UPDATE orvane_translation_jobs SET state = 'running', started_at = COALESCE(started_at, "
    "NOW(3)), updated_at = NOW(3) WHERE id = ? AND state = 'queued'";
constexpr std::string_view kJobRead =
    "SELECT shop_id, source_lang_id, fields, mode, apply, state FROM orvane_translation_jobs "
    "WHERE id = ?";
constexpr std::string_view kJobState = "SELECT state FROM orvane_translation_jobs WHERE id = ?";
constexpr std::string_view kJobStateLocked =
    "SELECT state FROM orvane_translation_jobs WHERE id = ? FOR UPDATE";
// The ids in parentheses follow.
// Each lease name belongs to one item, so the two lists match pairwise. The ids in parentheses
// follow, then the lease names in parentheses.
constexpr std::string_view kRenewHeld =
    "UPDATE orvane_translation_job_items SET lease_expires = UTC_TIMESTAMP(3) + INTERVAL ? SECOND "
    "WHERE state = 'running' AND id IN ";
constexpr std::string_view kRenewOne =
    "UPDATE orvane_translation_job_items SET lease_expires = UTC_TIMESTAMP(3) + INTERVAL ? SECOND "
    "WHERE id = ? AND lease_owner = ? AND state = 'running'";
constexpr std::string_view kFinish =
    "UPDATE orvane_translation_job_items SET state = ?, last_error = ?, lease_owner = NULL, "
    "lease_expires = NULL, updated_at = NOW(3) WHERE id = ? AND lease_owner = ? AND "
    "state = 'running'";
// The first parameter is 1 when the attempt cut short is not counted (no call of it was
// answered), 0 when it stays counted. An item of a job cancelled meanwhile ends cancelled: the
// cancel took only the items that were queued then.
constexpr std::string_view kGiveBack =
    "UPDATE orvane_translation_job_items SET state = IF(job_id IN (SELECT id FROM "
    "orvane_translation_jobs WHERE state = 'cancelled'), 'cancelled', 'queued'), "
    "lease_owner = NULL, "
    "lease_expires = NULL, attempts = IF(attempts > 0, attempts - ?, 0), updated_at = NOW(3) "
    "WHERE id = ? AND lease_owner = ? AND state = 'running'";
constexpr std::string_view kCountAttempt =
    "UPDATE orvane_translation_job_items SET attempts = attempts + 1, updated_at = NOW(3) "
    "WHERE id = ? AND lease_owner = ? AND state = 'running'";
constexpr std::string_view kJobDone =
    "UPDATE orvane_translation_jobs SET state = 'done', finished_at = NOW(3), updated_at = NOW(3) "
    "WHERE id = ? AND state IN ('queued', 'running') AND NOT EXISTS (SELECT 1 FROM "
    "orvane_translation_job_items i WHERE i.job_id = ? AND i.state IN ('queued', 'running'))";
constexpr std::string_view kJobsDone =
    "UPDATE orvane_translation_jobs j SET state = 'done', finished_at = NOW(3), "
    "updated_at = NOW(3) WHERE j.state IN ('queued', 'running') AND NOT EXISTS (SELECT 1 FROM "
    "orvane_translation_job_items i WHERE i.job_id = j.id AND i.state IN ('queued', 'running'))";
// Items of a cancelled job that a process left running when it died, or queued after the cancel.
constexpr std::string_view kCancelOrphans =
    "UPDATE orvane_translation_job_items SET state = 'cancelled', lease_owner = NULL, "
    "lease_expires = NULL, updated_at = NOW(3) WHERE (state = 'queued' OR (state = 'running' AND "
    "lease_expires < UTC_TIMESTAMP(3))) AND job_id IN (SELECT id FROM orvane_translation_jobs "
    "WHERE "
    "state = 'cancelled')";
constexpr std::string_view kPauseJob =
    "UPDATE orvane_translation_jobs SET state = 'paused', stop_reason = ?, updated_at = NOW(3) "
    "WHERE id = ? AND state IN ('queued', 'running')";
constexpr std::string_view kPauseAll =
    "UPDATE orvane_translation_jobs SET state = 'paused', stop_reason = ?, updated_at = NOW(3) "
    "WHERE state IN ('queued', 'running')";
constexpr std::string_view kResumeBudget =
    "UPDATE orvane_translation_jobs SET state = IF(started_at IS NULL, 'queued', 'running'), "
    "stop_reason = NULL, updated_at = NOW(3) WHERE state = 'paused' AND stop_reason = ?";
constexpr std::string_view kUsageToday =
    "SELECT COALESCE(SUM(tokens_in + tokens_out), 0) FROM orvane_translation_usage "
    "WHERE day = UTC_DATE()";
constexpr std::string_view kItemTokens =
    "UPDATE orvane_translation_job_items SET tokens_in = tokens_in + ?, "
    "tokens_out = tokens_out + ? WHERE id = ?";
constexpr std::string_view kJobTokens =
    "UPDATE orvane_translation_jobs SET tokens_in = tokens_in + ?, tokens_out = tokens_out + ?, "
    "updated_at = NOW(3) WHERE id = ?";
constexpr std::string_view kDayTokens =
    "INSERT INTO orvane_translation_usage (day, tokens_in, tokens_out, requests) "
    "VALUES (UTC_DATE(), ?, ?, 1) ON DUPLICATE KEY UPDATE tokens_in = tokens_in + "
    "VALUES(tokens_in), tokens_out = tokens_out + VALUES(tokens_out), requests = requests + 1";
constexpr std::string_view kProvenance =
    "SELECT field, source_digest FROM orvane_translation_provenance WHERE product_id = ? AND "
    "shop_id = ? AND lang_id = ?";
constexpr std::string_view kTargetPresent =
    "SELECT 1 FROM ps_product_lang WHERE id_product = ? AND id_shop = ? AND id_lang = ?";
constexpr std::string_view kInsertProposal =
    "INSERT INTO orvane_translation_proposals (item_id, job_id, product_id, shop_id, lang_id, "
    "field, text, source_digest, target_digest, model, created_at, state, warnings) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NOW(3), 'pending', ?)";

std::string leaseOwner() {
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  auto random = platform::crypto::randomHex(kOwnerRandomBytes);
  // Short enough that the claim's number fits the column's 64 characters.
  std::string owner = std::string(host).substr(0, 20);
  owner.append(":").append(std::to_string(::getpid())).append(":");
  owner.append(random ? *random : std::string("0"));
  return owner;
}

std::int64_t ticks(Clock::time_point t) {
  return t.time_since_epoch().count();
}

// `text` cut to `kMaxError` bytes at a character boundary.
std::string storable(std::string text) {
  if (text.size() <= kMaxError) return text;
  std::size_t end = kMaxError;
  while (end > 0 && platform::isUtf8Continuation(text[end]))
    --end;
  text.resize(end);
  return text;
}

// "field: reason; field: reason", in the order of the map.
std::string fieldErrors(const std::map<std::string, std::string, std::less<>>& failed) {
  std::string out;
  for (const auto& [field, reason] : failed) {
    if (!out.empty()) out += "; ";
    out.append(field).append(": ").append(reason);
  }
  return out;
}

bool isMarkupField(std::string_view name) {
  return std::any_of(model::kMarkupProductTextFields.begin(), model::kMarkupProductTextFields.end(),
                     [&](const model::ProductTextField& f) { return f.Column == name; });
}

// The entries of `glossary` that occur in the source texts of `fields`, each once, in the
// glossary's order.
std::vector<GlossaryEntry> glossaryOf(const std::vector<GlossaryEntry>& glossary,
                                      const model::ProductDescription& source,
                                      const std::vector<std::string>& fields) {
  std::set<std::uint64_t> seen;
  for (const std::string& field : fields) {
    const std::string& text = source.*productDescriptionService::updatableMember(field);
    for (const GlossaryEntry& e : entriesIn(glossary, visibleText(text, isMarkupField(field))))
      seen.insert(e.ID);
  }
  std::vector<GlossaryEntry> out;
  for (const GlossaryEntry& e : glossary) {
    if (seen.contains(e.ID)) out.push_back(e);
  }
  return out;
}

// What a transfer that got no answer is called in an item's error.
std::string transferReason(const platform::Error& err) {
  if (err.is(platform::async::ErrPoolBusy)) return "too many requests to OpenAI in flight";
  const std::string& text = err.text();
  if (text.find("timed out") != std::string::npos || text.find("Timeout") != std::string::npos) {
    return "timed out";
  }
  return "the connection to OpenAI failed";
}

}  // namespace

JobWorkers::JobWorkers(platform::mysql::Pool& db, WorkerParts parts,
                       config::TranslationJobsConfig settings)
    : db_(db),
      parts_(std::move(parts)),
      settings_(settings),
      owner_(leaseOwner()),
      gate_(settings.RequestsPerMinute, settings.TokensPerMinute),
      abandonAt_(std::numeric_limits<std::int64_t>::max()) {}

JobWorkers::~JobWorkers() {
  (void)stop(Clock::now() + kAbandonMargin + std::chrono::seconds(2));
  if (keeper_.joinable()) keeper_.join();
  for (auto& [serial, t] : workers_) {
    if (t.joinable()) t.join();
  }
}

void JobWorkers::start() {
  const std::lock_guard lock(mu_);
  keeper_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "job keeper");
    keep();
  });
  platform::log::print("Translation job workers started: " + std::to_string(concurrency()) +
                       " as " + owner_);
}

std::size_t JobWorkers::concurrency() const {
  return static_cast<std::size_t>(std::max<std::int64_t>(1, settings_.Concurrency));
}

void JobWorkers::startWorkers() {
  std::vector<std::thread> ended;
  {
    const std::lock_guard lock(mu_);
    for (const std::uint64_t serial : ended_) {
      ended.push_back(std::move(workers_.at(serial)));
      workers_.erase(serial);
    }
    ended_.clear();
    while (!stopping_.load() && running_ < concurrency()) {
      ++running_;
      const std::uint64_t serial = ++workerSerial_;
      workers_.emplace(serial, std::thread([this, serial] {
                         // Named for top -H and the like, and for the tests that count them.
                         pthread_setname_np(pthread_self(), "job worker");
                         work();
                         {
                           const std::lock_guard done(mu_);
                           --running_;
                           ended_.push_back(serial);
                         }
                         changed_.notify_all();
                       }));
    }
  }
  // Each has left work() and given up the lock: the joins end at once.
  for (auto& t : ended)
    t.join();
}

void JobWorkers::requestStop(std::chrono::steady_clock::time_point deadline) {
  std::int64_t at = ticks(deadline - kAbandonMargin);
  std::int64_t seen = abandonAt_.load();
  while (at < seen && !abandonAt_.compare_exchange_weak(seen, at)) {
  }
  {
    const std::lock_guard lock(mu_);
    stopping_.store(true);
  }
  changed_.notify_all();
  gate_.wakeAll();
}

platform::Status JobWorkers::stop(std::chrono::steady_clock::time_point deadline) {
  requestStop(deadline);
  bool ended = false;
  {
    std::unique_lock lock(mu_);
    ended = changed_.wait_until(lock, deadline, [this] { return running_ == 0; });
    keeperStop_ = true;
  }
  changed_.notify_all();
  keeperWake_.notify_all();
  if (!ended) return platform::Error::make("the translation job workers did not stop in time");
  // The keeper starts no worker once the stop was asked for, so the set is final after it.
  if (keeper_.joinable()) keeper_.join();
  for (auto& [serial, t] : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
  ended_.clear();
  return platform::okStatus();
}

bool JobWorkers::abandoned() const {
  return ticks(Clock::now()) >= abandonAt_.load();
}

void JobWorkers::rest(milliseconds pause) {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, pause, [this] { return stopping_.load(); });
}

void JobWorkers::keep() {
  const auto renewEvery = std::max<milliseconds>(
      milliseconds(100), std::chrono::duration_cast<milliseconds>(settings_.Lease) / 3);
  const auto lookEvery = std::max<milliseconds>(milliseconds(10), settings_.Poll);
  auto renewAt = Clock::now() + renewEvery;
  auto lookAt = Clock::now();
  int outages = 0;
  std::unique_lock lock(mu_);
  while (!keeperStop_) {
    keeperWake_.wait_until(lock, std::min(renewAt, lookAt), [this] { return keeperStop_; });
    if (keeperStop_) break;
    const bool look = Clock::now() >= lookAt && running_ < concurrency() && !stopping_.load();
    lock.unlock();
    if (Clock::now() >= renewAt) {
      renewHeld();
      renewAt = Clock::now() + renewEvery;
    }
    if (look) {
      milliseconds pause = lookEvery;
      if (!lookForWork()) {
        ++outages;
        for (int i = 1; i < outages && pause < kLongestOutagePause; ++i)
          pause *= 2;
        pause = std::min(pause, kLongestOutagePause);
      } else {
        outages = 0;
      }
      lookAt = Clock::now() + pause;
    } else if (Clock::now() >= lookAt) {
      // Every worker is busy: the next look waits for the poll, as a busy worker's would.
      lookAt = Clock::now() + lookEvery;
    }
    lock.lock();
  }
}

bool JobWorkers::lookForWork() {
  sweep();
  if (!budgetAllows()) return true;
  auto found = candidates();
  if (!found) {
    if (!unreachable_.exchange(true)) {
      platform::log::error("Translation job items cannot be claimed",
                           {{"error", found.error().text()}});
    }
    return false;
  }
  if (unreachable_.exchange(false)) {
    platform::log::print("Translation job items can be claimed again");
  }
  if (!found->empty()) startWorkers();
  return true;
}

void JobWorkers::renewHeld() {
  std::vector<Param> params{Param{static_cast<std::int64_t>(settings_.Lease.count())}};
  std::string ids;
  std::string names;
  {
    const std::lock_guard heldLock(heldMu_);
    for (const auto& [lease, id] : held_) {
      ids += ids.empty() ? "(?" : ", ?";
      params.emplace_back(id);
    }
    for (const auto& [lease, id] : held_) {
      names += names.empty() ? "(?" : ", ?";
      params.emplace_back(lease);
    }
  }
  if (ids.empty()) return;
  // A failure is the database's; the claims log it. The leases run out meanwhile, and the items
  // go to whoever reaches the database first.
  std::string sql(kRenewHeld);
  sql.append(ids).append(") AND lease_owner IN ").append(names).append(")");
  (void)db_.exec(sql, params);
}

void JobWorkers::work() {
  // A worker ends when there is nothing for it: the keeper looks for work on the poll's timer
  // and starts workers again when it finds some, so an idle process holds no worker threads.
  while (!stopping()) {
    if (!budgetAllows()) {
      auto paused = db_.exec(kPauseAll, {Param{std::string(kStopDailyBudget)}});
      if (paused && paused->affectedRows > 0) {
        platform::log::print("Translation jobs paused: the daily token budget is spent (" +
                             std::to_string(paused->affectedRows) + " jobs)");
      }
      return;
    }
    auto claimed = claim();
    if (!claimed) {
      // The keeper's looks wait out the outage, with growing pauses.
      if (!unreachable_.exchange(true)) {
        platform::log::error("Translation job items cannot be claimed",
                             {{"error", claimed.error().text()}});
      }
      return;
    }
    if (unreachable_.exchange(false)) {
      platform::log::print("Translation job items can be claimed again");
    }
    if (!*claimed) return;
    const Claimed& item = **claimed;
    finish(item, process(item));
    const std::lock_guard lock(heldMu_);
    held_.erase(item.Lease);
  }
}

platform::Result<std::vector<std::uint64_t>> JobWorkers::candidates() {
  // Leases that ran out first (their items waited longest), then the queued items of the oldest
  // active jobs.
  auto lapsed = db_.query(kLapsed, {Param{kCandidates}});
  if (!lapsed) return lapsed.error();
  std::vector<std::uint64_t> ids;
  ids.reserve(kCandidates);
  for (const Row& r : *lapsed)
    ids.push_back(r.u64(0));
  if (ids.size() < kCandidates) {
    auto jobs = db_.query(kActiveJobs);
    if (!jobs) return jobs.error();
    for (const Row& job : *jobs) {
      if (ids.size() >= kCandidates) break;
      auto queued = db_.query(kQueuedOfJob,
                              {Param{job.u64(0)}, Param{std::uint64_t{kCandidates - ids.size()}}});
      if (!queued) return queued.error();
      for (const Row& r : *queued)
        ids.push_back(r.u64(0));
    }
  }
  // An item whose lease ran out while a worker of this process still does it (the keeper could
  // not renew it) stays with that worker: another would pay for it again.
  const std::lock_guard lock(heldMu_);
  std::erase_if(ids, [this](std::uint64_t id) {
    return std::any_of(held_.begin(), held_.end(), [id](const auto& h) { return h.second == id; });
  });
  return ids;
}

platform::Result<std::optional<JobWorkers::Claimed>> JobWorkers::claim() {
  auto found = candidates();
  if (!found) return found.error();
  std::vector<std::uint64_t>& ids = *found;
  std::shuffle(ids.begin(), ids.end(), platform::JitterBits{});
  for (const std::uint64_t id : ids) {
    if (stopping()) return std::optional<Claimed>{};
    std::string lease = owner_ + ":" + std::to_string(++claims_);
    auto won = db_.exec(
        kClaim,
        {Param{lease}, Param{static_cast<std::int64_t>(settings_.Lease.count())}, Param{id}});
    // A claim refused by a conflict lost to another process's claim, like one that changed no
    // row: the next candidate is tried.
    if (!won && platform::mysql::isConflict(won.error())) continue;
    if (!won) return won.error();
    if (won->affectedRows != 1) continue;
    auto row = db_.query(kClaimed, {Param{id}});
    if (!row) return row.error();
    if (row->empty()) continue;
    const Row& r = row->front();
    {
      const std::lock_guard lock(heldMu_);
      held_.emplace(lease, id);
    }
    return std::optional<Claimed>{
        Claimed{id, r.u64(0), r.u64(1), r.u64(2), r.u64(3), std::move(lease)}};
  }
  return std::optional<Claimed>{};
}

std::optional<std::string> JobWorkers::jobState(std::uint64_t jobID) {
  auto rows = db_.query(kJobState, {Param{jobID}});
  if (!rows || rows->empty()) return std::nullopt;
  return rows->front().str(0);
}

bool JobWorkers::budgetAllows() {
  if (settings_.DailyTokens <= 0) return true;
  auto used = db_.query(kUsageToday);
  // Without the database nothing is claimed either; the claim reports it.
  if (!used || used->empty()) return true;
  return used->front().u64(0) < static_cast<std::uint64_t>(settings_.DailyTokens);
}

void JobWorkers::sweep() {
  const std::int64_t now = ticks(Clock::now());
  std::int64_t last = sweptAt_.load();
  const auto every = std::chrono::duration_cast<Clock::duration>(settings_.Poll).count();
  if (now - last < every || !sweptAt_.compare_exchange_strong(last, now)) return;
  (void)db_.exec(kJobsDone);
  (void)db_.exec(kCancelOrphans);
  if (budgetAllows()) {
    auto resumed = db_.exec(kResumeBudget, {Param{std::string(kStopDailyBudget)}});
    if (resumed && resumed->affectedRows > 0) {
      platform::log::print("Translation jobs resumed: the daily token budget allows again (" +
                           std::to_string(resumed->affectedRows) + " jobs)");
    }
  }
}

platform::Result<std::vector<GlossaryEntry>> JobWorkers::glossaryFor(std::uint64_t jobID,
                                                                     std::uint64_t sourceLangID,
                                                                     std::uint64_t targetLangID) {
  const auto key = std::pair{jobID, targetLangID};
  const auto now = Clock::now();
  {
    const std::lock_guard lock(glossaryMu_);
    if (const auto kept = glossaries_.find(key);
        kept != glossaries_.end() && now - kept->second.ReadAt < kGlossaryFresh) {
      return kept->second.Entries;
    }
  }
  auto read = readGlossary(db_, sourceLangID, targetLangID);
  if (!read) return read.error();
  const std::lock_guard lock(glossaryMu_);
  std::erase_if(glossaries_,
                [&](const auto& kept) { return now - kept.second.ReadAt >= kGlossaryFresh; });
  glossaries_[key] = CachedGlossary{now, *read};
  return *read;
}

void JobWorkers::recordUsage(const Claimed& item, std::uint64_t in, std::uint64_t out) {
  // The job's and the day's rows are written by every process's calls: on a multi-primary
  // cluster two of them meet at commit. A refused run added nothing, so it runs again.
  auto recorded = platform::mysql::retryOnConflict([&] {
    return db_.transact([&](platform::mysql::Transaction& tx) -> platform::Status {
      for (const auto& [sql, id] :
           {std::pair{kItemTokens, item.ID}, std::pair{kJobTokens, item.JobID}}) {
        if (auto st = tx.exec(sql, {Param{in}, Param{out}, Param{id}}); !st) return st.error();
      }
      if (auto st = tx.exec(kDayTokens, {Param{in}, Param{out}}); !st) return st.error();
      return platform::okStatus();
    });
  });
  if (!recorded) {
    platform::log::error("Translation tokens not recorded",
                         {{"item", std::to_string(item.ID)}, {"error", recorded.error().text()}});
  }
}

JobWorkers::Answer JobWorkers::call(const Claimed& item, const std::string& prompt, int& failures) {
  // About four characters a token, and an answer about as long as the texts asked for.
  const double estimate = static_cast<double>(prompt.size()) / 2.0 + 16.0;
  while (true) {
    if (failures > 0) {
      // A retry: a person may have paused or cancelled the job meanwhile.
      const auto state = jobState(item.JobID);
      if (state == "cancelled") return {false, {}, {End::Cancelled, {}}};
      if (state != "running" && state != "queued") return {false, {}, {End::GiveBack, {}}};
    }
    if (!gate_.enter(estimate, [this] { return stopping(); })) {
      return {false, {}, {End::GiveBack, {}}};
    }
    auto answer = parts_.Client.Send(
        prompt, [this] { return abandoned(); },
        std::chrono::duration_cast<milliseconds>(settings_.RequestTimeout));
    std::string reason;
    bool waitGiven = false;
    if (!answer) {
      gate_.correct(estimate, 0);
      if (answer.error().is(platform::httpclient::ErrAbandoned)) {
        return {false, {}, {End::GiveBack, {}}};
      }
      reason = transferReason(answer.error());
    } else {
      const auto usage = productDescriptionService::readUsage(answer->body);
      if (usage) {
        recordUsage(item, usage->InputTokens, usage->OutputTokens);
        gate_.correct(estimate, static_cast<double>(usage->InputTokens + usage->OutputTokens));
      } else {
        gate_.correct(estimate, 0);
      }
      const long status = answer->status;
      if (status >= 200 && status <= 299) {
        auto output = productDescriptionService::readResponseOutput(status, answer->body);
        if (output) return {true, std::move(*output), {}};
        reason = "OpenAI's answer was not a completed response";
      } else if (status == 429) {
        if (productDescriptionService::isInsufficientQuota(answer->body)) {
          auto paused = db_.exec(kPauseJob, {Param{std::string(kStopQuota)}, Param{item.JobID}});
          if (paused && paused->affectedRows > 0) {
            platform::log::error("Translation job paused: the OpenAI quota is exhausted",
                                 {{"job", std::to_string(item.JobID)}});
          }
          return {false, {}, {End::GiveBack, {}}};
        }
        reason = "OpenAI answered 429";
        if (const auto wait =
                productDescriptionService::retryWait(answer->headers, platform::now())) {
          gate_.pauseUntil(Clock::now() + *wait);
          waitGiven = true;
        }
      } else if (status >= 500) {
        reason = "OpenAI answered " + std::to_string(status);
      } else {
        std::string text = "OpenAI answered " + std::to_string(status);
        if (auto code = productDescriptionService::readErrorCode(answer->body)) {
          text += " (" + *code + ")";
        }
        return {false, {}, {End::Failed, text}};
      }
    }
    ++failures;
    platform::log::error("Translation request failed", {{"item", std::to_string(item.ID)},
                                                        {"attempt", std::to_string(failures)},
                                                        {"error", reason}});
    if (failures >= settings_.Attempts) {
      return {false, {}, {End::Failed, reason + ", " + std::to_string(failures) + " attempts"}};
    }
    (void)db_.exec(kCountAttempt, {Param{item.ID}, Param{item.Lease}});
    const milliseconds pause = backoffDelay(settings_.Backoff, kBackoffCap, failures);
    if (waitGiven) {
      // The gate holds every request of the process as long as the API asked.
      continue;
    }
    rest(pause);
    if (stopping()) return {false, {}, {End::GiveBack, {}}};
  }
}

JobWorkers::Outcome JobWorkers::process(const Claimed& item) {
  int failures = static_cast<int>(item.Attempts > 0 ? item.Attempts - 1 : 0);
  // Once a call was answered (and paid), giving the item back counts the attempt, and the last
  // attempt ends the item: else an item whose outcome can never be written is paid for without
  // end.
  bool paid = false;
  const auto giveBack = [&] {
    if (paid && failures + 1 >= settings_.Attempts) {
      return Outcome{End::Failed, "given up after " + std::to_string(failures + 1) + " attempts"};
    }
    Outcome back{End::GiveBack, {}};
    back.Paid = paid;
    return back;
  };
  (void)db_.exec(kJobStarted, {Param{item.JobID}});
  auto jobRows = db_.query(kJobRead, {Param{item.JobID}});
  if (!jobRows || jobRows->empty()) return giveBack();
  const Row& job = jobRows->front();
  const std::uint64_t shopID = job.u64(0);
  const std::uint64_t sourceLangID = job.u64(1);
  const std::vector<std::string> jobFields = splitStoredList(job.str(2));
  const std::string mode = job.str(3);
  const bool apply = job.str(4) == kApplyApply;
  if (job.str(5) == "cancelled") return {End::Cancelled, {}};

  if (failures >= settings_.Attempts) {
    return {End::Failed, "given up after " + std::to_string(failures) + " attempts"};
  }

  const auto* texts = parts_.Texts;
  auto source = texts->GetProductDescription(item.ProductID, shopID, sourceLangID);
  if (!source) {
    if (source.error().is(platform::mysql::ErrRecordNotFound)) {
      return {End::Failed, "the product has no text in the source language"};
    }
    return giveBack();
  }
  std::optional<productDescriptionService::VersionedProductDescription> target;
  // Looked for first: a missing target row is common (a language not translated yet), and the
  // read of a row that is not there is logged.
  auto present =
      db_.query(kTargetPresent, {Param{item.ProductID}, Param{shopID}, Param{item.TargetLangID}});
  if (!present) return giveBack();
  if (!present->empty()) {
    auto read = texts->GetVersionedProductDescription(item.ProductID, shopID, item.TargetLangID);
    if (read) {
      target = std::move(*read);
    } else if (!read.error().is(platform::mysql::ErrRecordNotFound)) {
      return giveBack();
    }
  }
  ProvenanceDigests provenance;
  if (mode == kModeStale) {
    auto rows =
        db_.query(kProvenance, {Param{item.ProductID}, Param{shopID}, Param{item.TargetLangID}});
    if (!rows) return giveBack();
    for (const Row& r : *rows)
      provenance[r.str(0)] = r.str(1);
  }
  const std::optional<model::ProductDescription> targetRow =
      target ? std::optional<model::ProductDescription>(target->Row) : std::nullopt;
  const std::vector<std::string> ask = fieldsToAsk(mode, jobFields, *source, targetRow, provenance);
  if (ask.empty()) return {End::Done, {}};

  auto language = parts_.Langs->GetLanguageById(item.TargetLangID);
  if (!language) {
    if (language.error().is(platform::mysql::ErrRecordNotFound)) {
      return {End::Failed, "the target language is unknown"};
    }
    return giveBack();
  }
  // The limits the save checks, read once by the product service.
  auto limits = texts->GetFieldLimits();
  if (!limits) return giveBack();
  const auto sizes = columnSizesOf(*limits);
  auto glossary = glossaryFor(item.JobID, sourceLangID, item.TargetLangID);
  if (!glossary) return giveBack();

  // The first call asks for every field; the second only for those whose proposal failed a
  // check, naming the reason; what fails again fails for good, the other fields go on.
  FieldTexts accepted;
  std::map<std::string, std::string, std::less<>> failed;
  std::vector<std::string> round = ask;
  FieldTexts reasons;
  for (int pass = 0; pass < 2 && !round.empty(); ++pass) {
    const std::string prompt =
        buildFieldsPrompt(language->ISOCode, *source, round, reasons,
                          glossaryBlock(glossaryOf(*glossary, *source, round)));
    Answer answer = call(item, prompt, failures);
    if (!answer.Ok) return answer.Stop.Kind == End::GiveBack ? giveBack() : answer.Stop;
    paid = true;
    const FieldTexts got = readFieldsOutput(answer.Output, round);
    std::vector<std::string> again;
    FieldTexts againReasons;
    for (const std::string& field : round) {
      const std::string& sourceText = (*source).*productDescriptionService::updatableMember(field);
      std::optional<std::string> reason;
      const auto text = got.find(field);
      if (text == got.end()) {
        reason = "the answer has no text for this field";
      } else {
        const auto size = sizes.find(field);
        reason = checkProposal(field, sourceText, text->second,
                               size == sizes.end() ? 0 : size->second, parts_.Policy);
      }
      if (!reason) {
        accepted[field] = text->second;
      } else if (pass == 0) {
        again.push_back(field);
        againReasons[field] = *reason;
      } else {
        failed[field] = *reason;
      }
    }
    round = std::move(again);
    reasons = std::move(againReasons);
  }
  if (accepted.empty()) return {End::Failed, storable(fieldErrors(failed))};
  const std::string fieldFailures = storable(fieldErrors(failed));

  // A proposal that breaks the glossary still counts, with a warning for the person who reviews
  // it; under `apply` it is not written but kept for review.
  FieldTexts warnings;
  for (const auto& [field, text] : accepted) {
    const std::string& sourceText = (*source).*productDescriptionService::updatableMember(field);
    const std::string found =
        warningsJson(checkGlossary(*glossary, sourceText, text, isMarkupField(field)));
    if (!found.empty()) warnings[field] = found;
  }

  // The row the target digests of stored proposals are taken from: as the item read it, or as
  // it was made empty before the apply below.
  std::optional<model::ProductDescription> digestRow = targetRow;
  // Stores `proposals` and ends the item, unless the job was cancelled meanwhile.
  const auto storeProposals = [&](const FieldTexts& proposals) -> Outcome {
    Outcome outcome{End::Done, fieldFailures};
    // The job's row is locked here and written by every process's calls (their tokens): on a
    // multi-primary cluster two of them meet at commit. The refused run stored nothing and the
    // item is still leased, so it runs again, rather than giving back an answer that was paid
    // for; a run that finds the lease gone stores nothing still.
    auto stored = platform::mysql::retryOnConflict([&] {
      return db_.transact([&](platform::mysql::Transaction& tx) -> platform::Status {
        outcome = {End::Done, fieldFailures};
        // Locked, so that a cancel waits for this write or this write sees the cancel.
        auto state = tx.query(kJobStateLocked, {Param{item.JobID}});
        if (!state) return state.error();
        if (!state->empty() && state->front().str(0) == "cancelled") {
          outcome = {End::Cancelled, {}};
          return platform::okStatus();
        }
        for (const auto& [field, text] : proposals) {
          const auto member = productDescriptionService::updatableMember(field);
          // A missing target row holds empty texts, as the review reads it.
          const std::string targetDigest =
              textDigest(digestRow ? std::string_view((*digestRow).*member) : std::string_view());
          const auto warning = warnings.find(field);
          auto inserted =
              tx.exec(kInsertProposal,
                      {Param{item.ID}, Param{item.JobID}, Param{item.ProductID}, Param{shopID},
                       Param{item.TargetLangID}, Param{field}, Param{text},
                       Param{textDigest((*source).*member)}, Param{targetDigest},
                       Param{std::string(productDescriptionService::kTranslationModel)},
                       warning == warnings.end() ? Param{nullptr} : Param{warning->second}});
          if (!inserted) return inserted.error();
        }
        // Only while the item is still ours: else another process does it, and this write goes.
        auto done = tx.exec(
            kFinish, {Param{"done"}, fieldFailures.empty() ? Param{nullptr} : Param{fieldFailures},
                      Param{item.ID}, Param{item.Lease}});
        if (!done) return done.error();
        if (done->affectedRows != 1) return platform::Error::make("the item's lease was lost");
        outcome.Recorded = true;
        return platform::okStatus();
      });
    });
    if (!stored) {
      platform::log::error("Translation proposals not stored",
                           {{"item", std::to_string(item.ID)}, {"error", stored.error().text()}});
      return giveBack();
    }
    return outcome;
  };
  if (!apply) return storeProposals(accepted);

  FieldTexts kept;
  for (const auto& [field, warning] : warnings) {
    kept[field] = accepted[field];
    accepted.erase(field);
  }
  if (accepted.empty()) return storeProposals(kept);

  // Apply: never over a text a person saved since the item read the row.
  if (jobState(item.JobID) == "cancelled") return {End::Cancelled, {}};
  auto ours = db_.exec(kRenewOne, {Param{static_cast<std::int64_t>(settings_.Lease.count())},
                                   Param{item.ID}, Param{item.Lease}});
  if (!ours || ours->affectedRows != 1) return giveBack();
  const RowKey key{item.ProductID, shopID, item.TargetLangID};
  productDescriptionService::SavePrecondition precondition;
  if (target) {
    precondition.Versions = {target->Version};
  } else {
    // A missing row is made empty first; a person who made it meanwhile with texts wins.
    if (auto made = texts->SaveProductDescription(key.ProductID, key.ShopID, key.LangID, {});
        !made) {
      return giveBack();
    }
    auto fresh = texts->GetVersionedProductDescription(key.ProductID, key.ShopID, key.LangID);
    if (!fresh) return giveBack();
    for (const auto& [field, text] : accepted) {
      if (!(fresh->Row.*productDescriptionService::updatableMember(field)).empty()) {
        return {End::Failed, "a person wrote the target texts meanwhile; nothing was written"};
      }
    }
    precondition.Versions = {fresh->Version};
    digestRow = fresh->Row;
  }
  std::vector<AppliedField> fields;
  for (const auto& [field, text] : accepted) {
    fields.push_back(
        {field, text, textDigest((*source).*productDescriptionService::updatableMember(field))});
  }
  const AppliedBy by{std::string(productDescriptionService::kTranslationModel), item.JobID,
                     std::nullopt};
  // Looked at again right before the save, the last moment it can be: the save runs on a
  // connection of its own, so a cancel that lands between this read and the save's statement
  // (a few milliseconds) still sees the texts written.
  if (jobState(item.JobID) == "cancelled") return {End::Cancelled, {}};
  if (auto written = applyFields(*texts, db_, key, fields, by, precondition);
      !written && !written.error().is(ErrProvenanceNotRecorded)) {
    if (written.error().is(responseErrors::ErrRowChanged)) {
      return {End::Failed, "a person changed the target texts meanwhile; nothing was written"};
    }
    platform::log::error("Translated texts not written",
                         {{"item", std::to_string(item.ID)}, {"error", written.error().text()}});
    return {End::Failed, "the texts could not be written"};
  }
  if (!kept.empty()) return storeProposals(kept);
  return {End::Done, fieldFailures};
}

void JobWorkers::finish(const Claimed& item, const Outcome& outcome) {
  std::function<platform::Status()> record;
  if (outcome.Recorded) {
    record = [] { return platform::okStatus(); };
  } else if (outcome.Kind == End::GiveBack) {
    record = [&] {
      auto st = db_.exec(kGiveBack, {Param{std::int64_t{outcome.Paid ? 0 : 1}}, Param{item.ID},
                                     Param{item.Lease}});
      return st ? platform::okStatus() : platform::Status(st.error());
    };
  } else {
    const std::string_view state = outcome.Kind == End::Done     ? "done"
                                   : outcome.Kind == End::Failed ? "failed"
                                                                 : "cancelled";
    record = [&, state] {
      auto st = db_.exec(kFinish, {Param{std::string(state)},
                                   outcome.Error.empty() ? Param{nullptr} : Param{outcome.Error},
                                   Param{item.ID}, Param{item.Lease}});
      return st ? platform::okStatus() : platform::Status(st.error());
    };
  }
  platform::Status recorded = record();
  for (int retry = 1; !recorded && retry < kRecordTries; ++retry) {
    std::this_thread::sleep_for(kRecordPause);
    recorded = record();
  }
  if (!recorded) {
    platform::log::error("Translation item outcome not recorded",
                         {{"item", std::to_string(item.ID)}, {"error", recorded.error().text()}});
    return;
  }
  if (outcome.Kind != End::GiveBack) {
    (void)db_.exec(kJobDone, {Param{item.JobID}, Param{item.JobID}});
  }
}

}  // namespace translationJobsService
