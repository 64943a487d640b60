/*
 * Runs outbound HTTP requests as blocking libcurl transfers on pool threads and gives the outcome
 * back to the caller. `perform` picks the pool and has it run `transfer`, which sets up a fresh
 * easy handle for each request, so no connection or option carries over between calls. While
 * libcurl runs, its callbacks fill one `Sink` on that thread's stack, and the contents move into
 * the `Response` only once the transfer has succeeded. The options point into the caller's
 * `Request`, which therefore has to stay alive and unchanged until `perform` returns.
 */
#include "platform/httpclient/client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/async/blocking.hpp"
#include "platform/http/query.hpp"

namespace platform::httpclient {
namespace {

/// Largest response body accepted; a peer sending more is cut off with an error.
constexpr size_t kMaxResponseBytes = size_t{16} * 1024 * 1024;

// Guards libcurl's process-wide set-up: threads that start their first transfers together wait
// here until one of them has finished it.
void initOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Tells the size limit apart from other failures, since libcurl reports a refused write only as
  // a general write error.
  bool overflow = false;
};

// Called once per piece of the body. The limit is tested before appending, so a body of exactly 16
// MiB passes, while one byte more is refused and never stored.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->body.size() + n > kMaxResponseBytes) {
    sink->overflow = true;
    // A return value other than `n` makes libcurl stop the transfer.
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

// Non-zero ends the transfer with CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* user, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/, curl_off_t /*ultotal*/,
               curl_off_t /*ulnow*/) {
  const auto* abandoned = static_cast<const std::function<bool()>*>(user);
  return (*abandoned)() ? 1 : 0;
}

// libcurl passes one whole header line per call, without a terminating NUL, hence the view with an
// explicit length.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    sink->headers.clear();  // a new response (after a redirect or 100 Continue)
    return n;
  }
  const size_t colon = line.find(':');
  // The blank line that ends the block has no colon. It is skipped but still counted as consumed,
  // because a smaller return would fail the transfer.
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  // The line still carries its line ending: "Content-Type: text/html\r\n" is stored as
  // "Content-Type" and "text/html".
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  // Repeated fields such as Set-Cookie stay separate entries, in the order received.
  sink->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

Result<Response> transfer(const Request& request) {
  // Work that waited for a thread may no longer be wanted.
  if (request.abandoned && request.abandoned()) return ErrAbandoned;
  initOnce();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return Error::make("cannot create an HTTP transfer");
  CURL* h = curl.get();
  Sink sink;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    std::string line = name;
    line.append(": ").append(value);
    // Append returns the head of the list, which is the same pointer once the list has an entry.
    // The old owner must let go before `reset`, or it would free the list just extended. On
    // failure the old list is untouched and still owned.
    curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
    if (appended == nullptr) return Error::make("cannot build the request headers");
    (void)headers.release();
    headers.reset(appended);
  }
  char errorText[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // CUSTOMREQUEST changes only the method word sent. Without NOBODY libcurl would wait for a body
  // that a HEAD response never has.
  if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  // These methods send a body even when it is empty, so the peer sees an explicit length of zero.
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
      request.method == "PATCH") {
    // libcurl keeps this pointer and does not copy the bytes. The explicit size lets the body
    // contain NUL bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(request.timeouts.connect.count()));
  // The total limit includes the time spent connecting, so a connect limit above it has no effect.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeouts.total.count()));
  // Keeps libcurl from using signals for its timeouts, which would not work with transfers on
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is handed back as the response, for example a 302 with its Location field, and the
  // caller decides whether to follow it.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  if (request.abandoned) {
    // libcurl calls this often while data moves and about once a second while nothing does.
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &request.abandoned);
    // Progress calls are off by default, so without this `onProgress` would never be asked.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    // Checked before the general message, so that the caller reads about the size limit and not
    // about a failed write.
    if (sink.overflow) return Error::make("response body larger than allowed");
    if (rc == CURLE_ABORTED_BY_CALLBACK) return ErrAbandoned;
    return Error::make(std::string(errorText[0] != '\0' ? errorText : curl_easy_strerror(rc)));
  }
  Response response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.headers = std::move(sink.headers);
  response.body = std::move(sink.body);
  return response;
}

}  // namespace

// Two kinds of failure meet here: the pool not running the task, returned from `st`, and the
// transfer's own error, carried inside `result`.
Result<Response> perform(const Request& request) {
  // Never destroyed: transfers may still run while the process ends.
  static auto* const shared = new async::BlockingPool(kOutboundThreads);
  async::BlockingPool& pool = request.pool != nullptr ? *request.pool : *shared;
  // Empty until the task fills it, and read only after `run` has reported success.
  std::optional<Result<Response>> result;
  if (auto st = pool.run([&] { result.emplace(transfer(request)); }); !st) return st.error();
  return std::move(*result);
}

std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    // Even an empty pair appends "=", so `out` is empty only before the first pair: ("", "") and
    // ("a", "1") give "=&a=1".
    if (!out.empty()) out.push_back('&');
    out.append(http::formEncode(k)).append("=").append(http::formEncode(v));
  }
  return out;
}

}  // namespace platform::httpclient
