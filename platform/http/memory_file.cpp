/*
 * Copies a text into an anonymous file and owns its descriptor, with -1 meaning no file; a move
 * hands the descriptor on, so that one object closes it.
 */
#include "platform/http/memory_file.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform::http {

MemoryFile::MemoryFile(std::string_view content) {
  const int fd = ::memfd_create("response-body", MFD_CLOEXEC);
  if (fd < 0) return;
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return;
    }
    done += static_cast<size_t>(n);
  }
  // Set only after the last byte is written, so a partial file is never exposed. The file offset
  // now stands at the end, so a reader must give its own.
  fd_ = fd;
}

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) ::close(fd_);
}

MemoryFile::MemoryFile(MemoryFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

}  // namespace platform::http
