/*
 * Times each request, settles its error and prints one aligned line once the rest of the chain has
 * returned. The handler collects views of the request and response into a LogEntry, appendLogLine
 * lays them out in columns, and the finished line goes to standard output in one call. The time of
 * day comes from a text that a background thread refreshes, while the latency is measured on the
 * steady clock, which changes of the system time do not affect. Requests on all threads share the
 * column width and the colour choice, both settled before the first line is written.
 */
#include "app/delivery/middleware/logger.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/core/duration.hpp"
#include "platform/core/text.hpp"
#include "platform/http/context.hpp"
#include "platform/log/stdout_buffer.hpp"

namespace middleware {
namespace {

/// How often the logged time of day is refreshed; lines may lag the clock by up to this much.
constexpr std::chrono::milliseconds kClockTick{500};
constexpr size_t kMinPathWidth = 15;

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kYellow = "\x1b[33m";
constexpr std::string_view kBlue = "\x1b[34m";
constexpr std::string_view kMagenta = "\x1b[35m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kWhite = "\x1b[37m";

/// The time of day as "HH:MM:SS", packed into one word so readers never see half an update.
class Clock final {
 public:
  Clock() {
    // Fills the word before the thread starts, so a reader never meets the initial zero.
    refresh();
    std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(kClockTick);
        refresh();
      }
    }).detach();
  }

  std::string text() const {
    // Relaxed order is enough: the word is the whole message, and no other data is published with
    // it.
    const std::uint64_t packed = packed_.load(std::memory_order_relaxed);
    std::string out(8, ' ');
    std::memcpy(out.data(), &packed, 8);
    return out;
  }

 private:
  void refresh() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::uint64_t packed = 0;
    // Exactly the eight characters of "HH:MM:SS", without the terminating zero; text() copies them
    // back in the same byte order.
    std::memcpy(&packed, buf, 8);
    packed_.store(packed, std::memory_order_relaxed);
  }

  std::atomic<std::uint64_t> packed_{0};
};

const Clock& clock() {
  // Never destroyed: its refresh thread runs for the life of the process.
  static const auto* instance = new Clock();
  return *instance;
}

// Counts characters, not bytes, so that non-ASCII text does not shift the columns after it.
size_t displayWidth(std::string_view s) {
  return platform::utf8Characters(s);
}

void padLeft(std::string& out, std::string_view s, size_t width) {
  const size_t w = displayWidth(s);
  if (w < width) out.append(width - w, ' ');
  out.append(s);
}

void padRight(std::string& out, std::string_view s, size_t width) {
  out.append(s);
  const size_t w = displayWidth(s);
  if (w < width) out.append(width - w, ' ');
}

// Codes outside 200 to 499 are red, so a 1xx status looks like a server error.
std::string_view statusColour(int status) {
  if (status >= 200 && status < 300) return kGreen;
  if (status >= 300 && status < 400) return kBlue;
  if (status >= 400 && status < 500) return kYellow;
  return kRed;
}

std::string_view methodColour(std::string_view method) {
  if (method == "GET") return kCyan;
  if (method == "POST") return kGreen;
  if (method == "PUT") return kYellow;
  if (method == "DELETE") return kRed;
  if (method == "PATCH") return kWhite;
  if (method == "HEAD") return kMagenta;
  if (method == "OPTIONS") return kBlue;
  return {};
}

/// The status right-aligned in three columns, as printf's "%3d" writes it.
void appendStatus(std::string& out, int status) {
  std::array<char, 16> digits{};
  auto* const end = std::to_chars(digits.data(), digits.data() + digits.size(), status).ptr;
  const auto length = static_cast<size_t>(end - digits.data());
  // 7 gets two spaces, 404 none, and a longer number is written whole.
  if (length < 3) out.append(3 - length, ' ');
  out.append(digits.data(), length);
}

}  // namespace

void appendLogLine(std::string& out, const LogEntry& e, size_t pathWidth, bool colour) {
  out.reserve(out.size() + 128 + pathWidth + e.error.size());
  out.append(e.time).append(" | ");
  if (colour) out.append(statusColour(e.status));
  appendStatus(out, e.status);
  if (colour) out.append(kReset);
  out.append(" | ");
  padLeft(out, platform::formatDuration(e.latency), 13);
  out.append(" | ");
  padLeft(out, e.ip, 15);
  out.append(" | ");
  const std::string_view mc = colour ? methodColour(e.method) : std::string_view{};
  // The colour codes go around the padded text, not into it, because the padding would count their
  // characters as width.
  if (!mc.empty()) out.append(mc);
  padRight(out, e.method, 7);
  if (!mc.empty()) out.append(kReset);
  out.append(" | ");
  padRight(out, e.path, pathWidth);
  out.push_back(' ');
  if (!e.error.empty()) {
    out.append(" | ");
    if (colour) {
      out.append(kRed).append(e.error).append(kReset);
    } else {
      out.append(e.error);
    }
  }
  out.push_back('\n');
}

std::string formatLogLine(const LogEntry& e, size_t pathWidth, bool colour) {
  std::string out;
  appendLogLine(out, e, pathWidth, colour);
  return out;
}

bool logColours() {
  if (::isatty(STDOUT_FILENO) == 0) return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  const char* noColour = std::getenv("NO_COLOR");
  return !(noColour != nullptr && std::string_view(noColour) == "1");
}

platform::http::Handler Logger(const platform::http::Router& router) {
  struct Shared {
    std::once_flag widthOnce;  // the path column width is computed by the first request only
    size_t pathWidth = kMinPathWidth;
    bool colour = false;
  };
  // A once_flag can be neither copied nor moved; behind a shared_ptr, copies of the handler use
  // the same flag and width.
  auto shared = std::make_shared<Shared>();
  shared->colour = logColours();
  (void)clock();
  return [shared, &router](platform::http::Context& ctx) -> platform::Status {
    // At the first request, not at set-up, so routes added in between count towards the width;
    // call_once also makes the write visible to the other threads.
    std::call_once(shared->widthOnce,
                   [&] { shared->pathWidth = std::max(kMinPathWidth, router.longestRoutePath()); });
    const auto start = std::chrono::steady_clock::now();
    const platform::Status st = ctx.next();
    std::string errorText;
    if (!st) {
      errorText = st.error().text();
      // Runs before the latency and the status are read, so both take in the error answer.
      ctx.handleError(st.error());
    }
    const auto latency = std::chrono::steady_clock::now() - start;
    const std::string time = clock().text();
    // The entry holds only views, so `time` and `errorText` are named locals that outlive its use.
    const LogEntry entry{time,         ctx.response().status,
                         latency,      ctx.request().remoteAddr,
                         ctx.method(), ctx.path(),
                         errorText};
    // Formatted into this thread's buffer and copied out by writeStdout before anything else
    // can run on the thread.
    thread_local std::string line;
    // Clearing keeps the capacity, so later lines of the thread can reuse the memory.
    line.clear();
    appendLogLine(line, entry, shared->pathWidth, shared->colour);
    platform::log::writeStdout(line);
    // The error is already answered; passing it on would hand it to an outer handler again.
    return platform::okStatus();
  };
}

}  // namespace middleware
