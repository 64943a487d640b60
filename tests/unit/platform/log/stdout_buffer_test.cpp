#include "platform/log/stdout_buffer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace platform::log {
namespace {

/// Points standard output at a temporary file for the test's life.
class CapturedStdout : public testing::Test {
 protected:
  void SetUp() override {
    flushStdout();
    std::fflush(stdout);
    path_ = testing::TempDir() + "stdout_buffer_test_" + std::to_string(::getpid());
    const int fd = ::open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    saved_ = ::dup(STDOUT_FILENO);
    ASSERT_GE(::dup2(fd, STDOUT_FILENO), 0);
    ::close(fd);
  }
  void TearDown() override {
    flushStdout();
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    std::remove(path_.c_str());
  }
  std::string written() {
    flushStdout();
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// Lines of many threads, enough to pass the hand-over size many times while the writer also
// collects partial buffers: each arrives once, whole, and in its thread's order.
TEST_F(CapturedStdout, EveryLineOnceWholeAndInItsThreadsOrder) {
  constexpr int kThreads = 8;
  constexpr int kLines = 20000;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        writeStdout("thread " + std::to_string(t) + " line " + std::to_string(i) +
                    " padding padding padding\n");
    });
  }
  for (auto& th : threads)
    th.join();

  std::istringstream lines(written());
  std::map<int, int> next;
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d padding padding padding", &t, &i), 2)
        << line;
    ASSERT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(CapturedStdout, FlushWritesAPartialBufferAtOnce) {
  writeStdout("one short line\n");
  EXPECT_EQ(written(), "one short line\n");
}

}  // namespace
}  // namespace platform::log
