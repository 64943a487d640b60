/*
 * Checks that a MemoryFile exposes its text through a descriptor and that moving passes this
 * descriptor on.
 */
#include "platform/http/memory_file.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace platform::http {
namespace {

// pread takes its own offset, so reading starts at byte 0 wherever the file position stands, and
// does not move it.
std::string readAll(int fd) {
  std::string out;
  char buf[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
}

TEST(MemoryFile, HoldsExactlyItsText) {
  // At 300 KiB the text exceeds the 64 KiB read buffer, so readAll needs several rounds.
  std::string big(size_t{300} * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>('a' + i % 26);
  for (const std::string& text : {std::string(), std::string("{\"a\":1}"), big}) {
    const MemoryFile file(text);
    ASSERT_GE(file.fd(), 0);
    EXPECT_EQ(readAll(file.fd()), text);
  }
}

TEST(MemoryFile, MovingHandsOverTheDescriptorAndClosesOnce) {
  MemoryFile a("abc");
  const int fd = a.fd();
  MemoryFile b(std::move(a));
  EXPECT_EQ(a.fd(), -1);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(b.fd(), fd);
  MemoryFile c;
  EXPECT_EQ(c.fd(), -1);
  c = std::move(b);
  // Reading still works, so neither move closed the descriptor.
  EXPECT_EQ(readAll(c.fd()), "abc");
}

}  // namespace
}  // namespace platform::http
