#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "app/service/translationJobsService/translation_jobs_service.hpp"
#include "platform/core/error.hpp"
#include "platform/http/context.hpp"
#include "platform/http/router.hpp"
#include "platform/http/stream.hpp"

namespace restricted {

/// How a job's event stream paces itself.
struct JobEventTimings {
  /// How often the job is read (one statement each time).
  std::chrono::milliseconds Poll{1000};
  /// The longest silence before a comment line tells the client (and any proxy) that the stream
  /// is alive.
  std::chrono::milliseconds KeepAlive{15'000};
  /// The reconnection delay the stream asks of EventSource clients.
  std::chrono::milliseconds Retry{3000};
};

/// What a job's event stream sends besides the job itself, in the language of its request.
struct JobEventTexts {
  std::string NotFound;  ///< the job was removed while it was watched
  std::string Failure;   ///< the database could not be asked
};

/// Writes the event stream of job `jobID` to `out`, starting from `first` (the job as read when
/// the request came, with its error sample): a `progress` event with it at once (with the
/// `retry` field), then one whenever the job's state, counts or totals change, a keep-alive
/// comment after `timings.KeepAlive` without an event, and `end` once the job is in a final
/// state; an `error` event when the job cannot be read any more. Returns when the stream ends or
/// the client is gone. Each event has an `id`, its number on this stream: a new stream always
/// starts with the job as it is, so a client's Last-Event-ID is ignored.
void writeJobEvents(const translationJobsService::TranslationJobsService& service,
                    std::uint64_t jobID, translationJobsService::Job first,
                    const JobEventTimings& timings, const JobEventTexts& texts,
                    platform::http::StreamWriter& out);

/// The live progress of a translation job below /api/v1/restricted/translation-jobs, as
/// Server-Sent Events. The plain read for those who poll is GET /job of the jobs' handler, whose
/// job is the same JSON as the events' data.
class TranslationJobEventsHandler final {
 public:
  explicit TranslationJobEventsHandler(
      const translationJobsService::TranslationJobsService& service, JobEventTimings timings = {})
      : service_(&service), timings_(timings) {}

  /// Registers the routes on `group`.
  void Routes(const platform::http::Group& group) const;

  /// GET /events?id: the job's event stream (text/event-stream); a bad id (400) or an unknown
  /// job (404) is answered as the other job routes answer it.
  platform::Status Events(platform::http::Context& ctx) const;

 private:
  const translationJobsService::TranslationJobsService* service_;
  JobEventTimings timings_;
};

}  // namespace restricted
