/*
 * Turns a request path or a file name into a filled response: the file is opened through a cache
 * shared by all threads, then answered with bytes from memory or with a path to stream.
 * staticFiles cleans the path before joining it to the root, because joinPath only concatenates.
 * answerFile chooses between 304 and a full answer by comparing dates. The cache is the one piece
 * of mutable shared state and does its own locking, so handlers can run in parallel.
 */
#include "platform/http/static_files.hpp"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/http/context.hpp"
#include "platform/http/query.hpp"

namespace platform::http {
namespace {

/// Files above this size are streamed from disk on every request instead of kept in memory.
constexpr std::int64_t kMaxCachedFileSize = std::int64_t{8} * 1024 * 1024;

// Copies are cheap because they share content, and a response that holds it stays valid after the
// cache entry is replaced or cleared.
struct FileInfo {
  std::shared_ptr<const std::string> content;  // null for files streamed from disk
  std::string path;
  std::time_t modified = 0;
  std::int64_t size = 0;
};

/// Opened files, each kept for a few seconds; shared by all requests.
class FileCache final {
 public:
  /// The regular file at `path`, or nullopt when it is missing, unreadable or not a file.
  std::optional<FileInfo> open(const std::string& path) {
    // Taken before the load, so the time spent reading counts against the entry's lifetime.
    const auto now = std::chrono::steady_clock::now();
    {
      std::shared_lock lock(mu_);
      const auto it = entries_.find(path);
      if (it != entries_.end() && now < it->second.expires) return it->second.info;
    }
    // Runs with no lock held, so a slow disk doesn't stall other requests. Two requests that miss
    // together both read the file, and the later one overwrites the entry. Failures aren't stored,
    // so a file created a moment later is found by the next request.
    auto info = load(path);
    if (!info) return std::nullopt;
    std::unique_lock lock(mu_);
    // An expired entry stays until its path is loaded again or this clears the whole map. The test
    // comes before the insert, so the map can reach 4097 entries.
    if (entries_.size() > kMaxEntries) entries_.clear();
    entries_[path] = Entry{*info, now + std::chrono::seconds(kFileCacheSeconds)};
    return info;
  }

 private:
  static constexpr size_t kMaxEntries = 4096;
  struct Entry {
    FileInfo info;
    std::chrono::steady_clock::time_point expires;
  };

  static std::optional<FileInfo> load(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileInfo info;
    info.path = path;
    info.modified = st.st_mtime;
    info.size = st.st_size;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    if (st.st_size <= kMaxCachedFileSize) {
      std::string data(static_cast<size_t>(st.st_size), '\0');
      in.read(data.data(), st.st_size);
      // A file that shrank between stat and read is refused, since the rest of data would be zero
      // bytes.
      if (in.gcount() != st.st_size) return std::nullopt;
      info.content = std::make_shared<const std::string>(std::move(data));
    }
    return info;
  }

  std::shared_mutex mu_;  // guards entries_
  std::unordered_map<std::string, Entry> entries_;
};

FileCache& fileCache() {
  static FileCache cache;
  return cache;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Adds a slash only when rel lacks one: "www" and "/a.css" give "www/a.css". An empty root means
// the working directory.
std::string joinPath(const std::string& root, std::string_view rel) {
  std::string out = root.empty() ? std::string(".") : root;
  if (!rel.empty() && rel.front() != '/') out.push_back('/');
  out.append(rel);
  return out;
}

void answerFile(Context& ctx, const FileInfo& file, std::string_view nameForType,
                const std::string& cacheControl) {
  Response& res = ctx.response();
  res.resetBody();
  res.headers.set("Last-Modified", formatHttpDate(file.modified));
  if (!cacheControl.empty()) res.headers.set("Cache-Control", cacheControl);
  if (const auto ims = ctx.header("If-Modified-Since")) {
    // Both sides are whole seconds, so a client that echoes Last-Modified compares equal and gets
    // 304. That answer keeps the two headers set above but gets no type or body. A date that can't
    // be parsed is ignored and the file is sent.
    if (const auto since = parseHttpDate(*ims); since && *since >= file.modified) {
      res.status = 304;
      return;
    }
  }
  res.headers.set("Content-Type", std::string(contentTypeFor(nameForType)));
  if (file.content) {
    res.sharedBody = file.content;
  } else {
    res.filePath = file.path;
  }
}

std::string_view lastSegment(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string> cleanStaticPath(std::string_view rawPath) {
  std::string p(rawPath);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  // Repeats so that nested escapes are resolved before ".." is handled below: "%252e%252e" becomes
  // "%2e%2e", then "..". A literal percent sign can't get through, as "%25" decodes to "%", which
  // the next round finds malformed.
  while (p.find('%') != std::string::npos) {
    auto decoded = percentDecode(p, false);
    if (!decoded) return std::nullopt;
    p = std::move(*decoded);
    if (p.find('\\') != std::string::npos || p.find('\0') != std::string::npos) return std::nullopt;
  }
  // Covers a path without a percent sign, which skips the loop and its check.
  if (p.find('\0') != std::string::npos) return std::nullopt;

  // These views point into p, which must not change from here on. For "/a/./b//../c" the list
  // gains a and b, loses b at "..", then gains c, giving "/a/c".
  std::vector<std::string_view> segments;
  std::string_view rest(p);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(seg);
  }
  std::string out;
  for (const auto seg : segments)
    out.append("/").append(seg);
  if (out.empty()) out = "/";
  return out;
}

std::string_view contentTypeFor(std::string_view fileName) {
  static const std::unordered_map<std::string_view, std::string_view> kTypes = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain; charset=utf-8"},
      {"xml", "text/xml; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"mp3", "audio/mpeg"},
  };
  // Cut to the last segment first, so a dot in a folder name doesn't count: "v1.2/README" has no
  // extension, while "app.min.JS" yields "js".
  const std::string_view name = lastSegment(fileName);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto it = kTypes.find(ext);
  return it == kTypes.end() ? std::string_view("application/octet-stream") : it->second;
}

std::string formatHttpDate(std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::optional<std::time_t> parseHttpDate(std::string_view text) {
  static constexpr const char* kFormats[] = {
      "%a, %d %b %Y %H:%M:%S GMT",  // IMF-fixdate
      "%A, %d-%b-%y %H:%M:%S GMT",  // RFC 850
      "%a %b %e %H:%M:%S %Y",       // asctime
  };
  const std::string s(text);
  for (const char* format : kFormats) {
    std::tm tm{};
    const char* end = strptime(s.c_str(), format, &tm);
    // The whole text must match, so trailing characters reject a format. timegm reads the fields
    // as UTC, where mktime would apply the local time zone.
    if (end != nullptr && *end == '\0') return timegm(&tm);
  }
  return std::nullopt;
}

Handler staticFiles(StaticOptions options) {
  return [opts = std::move(options)](Context& ctx) -> Status {
    const Method m = ctx.methodValue();
    if (m != Method::Get && m != Method::Head) return ctx.next();
    std::string_view rel = ctx.path();
    // Cut by length alone without comparing the text, so the route has to match this prefix
    // already.
    if (!opts.routePrefix.empty() && rel.size() >= opts.routePrefix.size()) {
      rel.remove_prefix(opts.routePrefix.size());
    }
    const auto clean = cleanStaticPath(rel);
    if (clean) {
      std::string full = joinPath(opts.root, *clean);
      // For the root path this gives "www//index.html", which the file system treats as a single
      // slash.
      if (isDirectory(full)) full = joinPath(full, "index.html");
      if (const auto file = fileCache().open(full)) {
        answerFile(ctx, *file, full, opts.cacheControl);
        return okStatus();
      }
    }
    ctx.response().resetBody();
    return ctx.next();
  };
}

// A directory also ends in the 404, because the cache accepts regular files only. The empty last
// argument to answerFile leaves Cache-Control unset.
Status sendFile(Context& ctx, const std::string& root, const std::string& fileName) {
  const std::string full = joinPath(root, fileName);
  const auto file = fileCache().open(full);
  if (!file) return Error::http(404, "sendfile: file " + fileName + " not found");
  answerFile(ctx, *file, fileName, "");
  return okStatus();
}

}  // namespace platform::http
