#include "platform/log/stdout_buffer.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::log {
namespace {

constexpr size_t kFlushAt = size_t{64} * 1024;
constexpr std::chrono::milliseconds kFlushEvery{200};
/// Written-out text waiting for the writer beyond this makes the threads that log wait for it,
/// so a stalled output bounds memory instead of growing without end.
constexpr size_t kMaxPending = size_t{16} * 1024 * 1024;

void writeAll(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

struct Buffer {
  std::mutex mu;  // guards data; held while a chunk of it is queued, so chunks keep their order
  std::string data;
};

/// The per-thread buffers and the one thread that writes them out. Threads that log never call
/// write(2) themselves: a file system that is slow to take the bytes (writeback throttling, a
/// full pipe) then delays only the writer, not the request threads.
class Registry final {
 public:
  Registry() {
    std::thread([this] { run(); }).detach();
  }

  std::shared_ptr<Buffer> add() {
    auto buffer = std::make_shared<Buffer>();
    std::lock_guard lock(mu_);
    buffers_.push_back(buffer);
    return buffer;
  }

  /// Queues the whole of `b`'s text; called with `b.mu` held, so it never waits.
  void queueLocked(Buffer& b) {
    if (b.data.empty()) return;
    std::string chunk;
    chunk.reserve(kFlushAt + 4096);
    chunk.swap(b.data);
    std::lock_guard lock(mu_);
    pendingBytes_ += chunk.size();
    pending_.push_back(std::move(chunk));
    workCv_.notify_one();
  }

  /// Waits while the writer is far behind; called with no buffer's lock held.
  void waitForSpace() {
    std::unique_lock lock(mu_);
    spaceCv_.wait(lock, [this] { return pendingBytes_ < kMaxPending; });
  }

  /// Everything buffered so far, written out before this returns.
  void flushAll() {
    std::lock_guard writing(writeMu_);
    collect();
    writeBatch(takePending());
  }

 private:
  void run() {
    for (;;) {
      {
        std::unique_lock lock(mu_);
        workCv_.wait_for(lock, kFlushEvery, [this] { return !pending_.empty(); });
      }
      std::lock_guard writing(writeMu_);
      auto batch = takePending();
      if (batch.empty()) {
        collect();
        batch = takePending();
      }
      writeBatch(batch);
    }
  }

  /// Queues what every thread has buffered.
  void collect() {
    std::vector<std::shared_ptr<Buffer>> all;
    {
      std::lock_guard lock(mu_);
      all = buffers_;
    }
    for (const auto& b : all) {
      std::lock_guard lock(b->mu);
      queueLocked(*b);
    }
  }

  std::deque<std::string> takePending() {
    std::lock_guard lock(mu_);
    std::deque<std::string> out;
    out.swap(pending_);
    pendingBytes_ = 0;
    spaceCv_.notify_all();
    return out;
  }

  static void writeBatch(const std::deque<std::string>& batch) {
    for (const auto& chunk : batch)
      writeAll(chunk);
  }

  std::mutex writeMu_;  // held while a batch is taken and written, so batches keep their order
  std::mutex mu_;       // guards buffers_, pending_ and pendingBytes_
  std::condition_variable workCv_;
  std::condition_variable spaceCv_;
  std::vector<std::shared_ptr<Buffer>> buffers_;
  std::deque<std::string> pending_;
  size_t pendingBytes_ = 0;
};

Registry& registry() {
  // Never destroyed: its writer thread runs for the life of the process.
  static auto* instance = new Registry();
  return *instance;
}

Buffer& threadBuffer() {
  thread_local std::shared_ptr<Buffer> mine = registry().add();
  return *mine;
}

}  // namespace

void writeStdout(std::string_view text) {
  Buffer& b = threadBuffer();
  {
    std::lock_guard lock(b.mu);
    b.data.append(text);
    if (b.data.size() < kFlushAt) return;
    registry().queueLocked(b);
  }
  registry().waitForSpace();
}

void flushStdout() {
  registry().flushAll();
}

}  // namespace platform::log
