/*
 * Checks the event stream of a translation job, chunk by chunk, against a writer that records
 * instead of sending. The writer's budgets of writes and sleeps decide when the client goes, and a
 * service without a database makes the first reread fail, so each case ends after at most one
 * wait.
 */
#include "app/delivery/web/api/restricted/translation_job_events_handler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/delivery/web/api/restricted/translation_jobs_handler.hpp"

namespace restricted {
namespace {

namespace jobs = translationJobsService;

/// Records what a stream writes; `writes` and `sleeps` say how many of each succeed (the client
/// goes, or the server stops, at the next one).
class RecordingWriter final : public platform::http::StreamWriter {
 public:
  RecordingWriter(int writes, int sleeps) : writesLeft_(writes), sleepsLeft_(sleeps) {}

  bool write(std::string_view chunk) override {
    // A refused chunk is not recorded, so `written` holds only what the client got.
    if (writesLeft_-- <= 0) return false;
    written.emplace_back(chunk);
    return true;
  }
  bool sleep(std::chrono::milliseconds /*duration*/) override {
    // Counted before the outcome is known: a wait cut short by a leaving client still makes
    // `slept` 1.
    ++slept;
    return sleepsLeft_-- > 0;
  }
  bool clientGone() override { return writesLeft_ <= 0; }

  std::vector<std::string> written;
  int slept = 0;

 private:
  int writesLeft_;
  int sleepsLeft_;
};

jobs::Job jobIn(std::string state) {
  jobs::Job job;
  job.ID = 7;
  job.State = std::move(state);
  job.Counts.Queued = 2;
  job.Errors.push_back({11, 2, "the answer was cut short"});
  return job;
}

// The blank line at the end is what closes an event in the server-sent events format.
std::string event(int id, const std::string& name, const std::string& data) {
  return "id: " + std::to_string(id) + "\nevent: " + name + "\ndata: " + data + "\n\n";
}

// With no database, every read of the job fails as a database outage does.
TEST(WriteJobEvents, EventsFollowTheJobAndTheStreamEndsAsItShould) {
  const jobs::TranslationJobsService service(nullptr);
  const JobEventTimings timings{std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                                std::chrono::milliseconds(2500)};
  const JobEventTexts texts{"gone", "try again"};
  const std::string running = jobJson(jobIn("running"));
  const std::string done = jobJson(jobIn("done"));
  // The retry hint and the first event are expected in a single write, hence one string; 2500 is
  // the third of the timings above.
  const std::string opening = "retry: 2500\n" + event(1, "progress", running);

  struct Case {
    const char* name;
    std::string state;
    int writes;
    int sleeps;
    std::vector<std::string> written;
    int slept;
  };
  const Case cases[] = {
      {"a read that fails is an error event, then the end",
       "running",
       10,
       10,
       {opening, event(2, "error", R"({"error":"try again"})")},
       1},
      {"a job that has ended gets progress and end, without a wait",
       "done",
       10,
       10,
       {"retry: 2500\n" + event(1, "progress", done), event(2, "end", done)},
       0},
      {"a client gone during the wait ends the stream", "running", 10, 0, {opening}, 1},
      {"a client gone before the first event gets nothing more", "running", 0, 10, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingWriter out(c.writes, c.sleeps);
    // The first event comes from the job passed in, so a job already done ends without any read
    // from the service.
    writeJobEvents(service, 7, jobIn(c.state), timings, texts, out);
    EXPECT_EQ(out.written, c.written);
    EXPECT_EQ(out.slept, c.slept);
  }
}

}  // namespace
}  // namespace restricted
