#include "platform/log/stdout_buffer.hpp"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::log {
namespace {

constexpr size_t kFlushAt = 64 * 1024;
constexpr std::chrono::milliseconds kFlushEvery{200};

void writeAll(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

struct Buffer {
  std::mutex mu;  // guards data, and is held while it is written so chunks keep their order
  std::string data;

  void flushLocked() {
    if (data.empty()) return;
    writeAll(data);
    data.clear();
  }
};

class Registry final {
 public:
  Registry() {
    std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(kFlushEvery);
        flushAll();
      }
    }).detach();
  }

  std::shared_ptr<Buffer> add() {
    auto buffer = std::make_shared<Buffer>();
    std::lock_guard lock(mu_);
    buffers_.push_back(buffer);
    return buffer;
  }

  void flushAll() {
    std::vector<std::shared_ptr<Buffer>> all;
    {
      std::lock_guard lock(mu_);
      all = buffers_;
    }
    for (const auto& b : all) {
      std::lock_guard lock(b->mu);
      b->flushLocked();
    }
  }

 private:
  std::mutex mu_;  // guards buffers_
  std::vector<std::shared_ptr<Buffer>> buffers_;
};

Registry& registry() {
  // Never destroyed: its flusher thread runs for the life of the process.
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
  std::lock_guard lock(b.mu);
  b.data.append(text);
  if (b.data.size() >= kFlushAt) b.flushLocked();
}

void flushStdout() {
  registry().flushAll();
}

}  // namespace platform::log
