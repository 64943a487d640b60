/*
 * Streams the progress of one translation job as Server-Sent Events. `Events` checks the request
 * and reads the job while an ordinary error status can still be sent, then hands the stream a
 * callback that owns what it needs. That callback runs `writeJobEvents`, which polls the service
 * and writes an event when the job's JSON has changed, until the job is final, a read fails or the
 * client is gone.
 */
#include "app/delivery/web/api/restricted/translation_job_events_handler.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "app/delivery/middleware/auth/auth_middleware.hpp"
#include "app/delivery/web/api/restricted/product_description_handler.hpp"
#include "app/delivery/web/api/restricted/translation_jobs_handler.hpp"
#include "app/utils/i18n/translations_store.hpp"
#include "app/utils/responseErrors/response_errors.hpp"

namespace restricted {
namespace {

using platform::http::Context;
using Clock = std::chrono::steady_clock;
namespace jobs = translationJobsService;

/// One event: its id, name and one line of data (JSON has no raw line breaks).
std::string event(std::uint64_t id, std::string_view name, std::string_view data) {
  std::string out;
  // The fixed text takes 21 bytes, so 40 leaves room for an id of 19 digits without a second
  // allocation.
  out.reserve(data.size() + name.size() + 40);
  out.append("id: ").append(std::to_string(id)).append("\nevent: ");
  out.append(name).append("\ndata: ").append(data).append("\n\n");
  return out;
}

std::string errorData(std::string_view text) {
  return boost::json::serialize(boost::json::object{{"error", text}});
}

/// The job without its errors as JSON: what decides whether the job changed.
std::string progressKey(jobs::Job job) {
  // The copy drops its errors because a job from `Get` carries a sample, while a polled one is
  // given its sample only after a change; comparing them would report false changes. Everything
  // else `jobJson` writes counts, token totals and `updated_at` included.
  job.Errors.clear();
  return jobJson(job);
}

}  // namespace

void writeJobEvents(const jobs::TranslationJobsService& service, std::uint64_t jobID,
                    jobs::Job first, const JobEventTimings& timings, const JobEventTexts& texts,
                    platform::http::StreamWriter& out) {
  std::uint64_t sequence = 0;
  auto lastWrite = Clock::now();
  // Every write goes through here so that events and comments alike restart the keep-alive clock.
  const auto send = [&](std::string_view text) {
    lastWrite = Clock::now();
    return out.write(text);
  };

  std::string lastKey = progressKey(first);
  // No blank line follows the retry field, so it belongs to the first event's block: "retry:
  // 3000", "id: 1", "event: progress", then the data.
  std::string opening = "retry: " + std::to_string(timings.Retry.count()) + "\n";
  opening += event(++sequence, "progress", jobJson(first));
  if (!send(opening)) return;
  jobs::Job job = std::move(first);
  for (;;) {
    // Tested before sleeping, so a job that is already final gets its `progress` and `end` at
    // once. A job turning final during the watch also changes its key, so its errors were filled
    // in below before `end` repeats them.
    if (jobs::isFinalJobState(job.State)) {
      send(event(++sequence, "end", jobJson(job)));
      return;
    }
    if (!out.sleep(timings.Poll)) return;
    auto next = service.Progress(jobID);
    if (!next) {
      const bool gone = next.error().is(responseErrors::ErrJobNotFound);
      send(event(++sequence, "error", errorData(gone ? texts.NotFound : texts.Failure)));
      return;
    }
    std::string key = progressKey(*next);
    if (key != lastKey) {
      // The sample is a second read, made only when there is an event to carry it.
      auto errors = service.ErrorSample(jobID);
      if (!errors) {
        send(event(++sequence, "error", errorData(texts.Failure)));
        return;
      }
      next->Errors = std::move(*errors);
      if (!send(event(++sequence, "progress", jobJson(*next)))) return;
      lastKey = std::move(key);
    } else if (Clock::now() - lastWrite >= timings.KeepAlive) {
      // A line starting with a colon is a comment that clients skip, so it uses up no event id. It
      // is considered once per poll: with the defaults it goes out at the first wake-up 15 seconds
      // or more after the last write.
      if (!send(": keep-alive\n\n")) return;
    }
    job = std::move(*next);
  }
}

platform::Status TranslationJobEventsHandler::Events(Context& ctx) const {
  if (ctx.get(middleware::kUserIDLocal) == nullptr) {
    return responseErrors::sendError(ctx, responseErrors::ErrInvalidBody);
  }
  const auto id = parseIDQuery(ctx.query("id").value_or(""));
  if (!id || *id == 0) return responseErrors::sendError(ctx, responseErrors::ErrBadAttribute);
  auto job = service_->Get(*id);
  if (!job) return responseErrors::sendError(ctx, job.error());

  // The request's context is gone once the stream runs: its texts are taken now.
  JobEventTexts texts{responseErrors::GetErrorCode(ctx, responseErrors::ErrJobNotFound),
                      i18n::T_(ctx, responseErrors::kInternalServerErrorKey)};
  ctx.setHeader("Cache-Control", "no-cache");
  // Proxies that buffer answers (nginx) pass this one on as it comes.
  ctx.setHeader("X-Accel-Buffering", "no");
  // The callback copies the service pointer and the timings and does not refer to the handler, but
  // the service must outlive the stream. It is `mutable` because it moves `first` out, so it can
  // run only once.
  ctx.stream(200, "text/event-stream; charset=utf-8",
             [service = service_, jobID = *id, first = std::move(*job), timings = timings_,
              texts = std::move(texts)](platform::http::StreamWriter& out) mutable {
               writeJobEvents(*service, jobID, std::move(first), timings, texts, out);
             });
  return platform::okStatus();
}

void TranslationJobEventsHandler::Routes(const platform::http::Group& group) const {
  const TranslationJobEventsHandler* h = this;
  group.get("/events", [h](Context& ctx) { return h->Events(ctx); });
}

}  // namespace restricted
