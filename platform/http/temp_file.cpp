/*
 * Keeps bytes in a file that only its descriptor refers to, so closing the descriptor frees the
 * content. open has to succeed before append or readAll, and size_ counts the bytes written so
 * far, which tells readAll how much to fetch. Moving hands over both fields and leaves the source
 * closed.
 */
#include "platform/http/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform::http {
namespace {

std::string tempFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

/// The error of the system call that just failed.
Error systemError(std::string_view what) {
  // Saved first, since building the message could overwrite errno.
  const int err = errno;
  return Error::make("temporary body file: " + std::string(what) + ": " + std::strerror(err));
}

}  // namespace

TempFile::~TempFile() {
  close();
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Status TempFile::open() {
  close();
  const std::string dir = tempFolder();
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Only errors that can mean unnamed files aren't supported lead to the second attempt; others,
  // such as a missing folder, are reported directly.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, removed at once.
    std::string path = dir + "/brevando-body-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    // mkostemp has replaced the X's inside path, so this removes the real name while the
    // descriptor keeps the file alive.
    if (fd >= 0) ::unlink(path.c_str());
  }
  if (fd < 0) return systemError("open in " + dir);
  fd_ = fd;
  size_ = 0;
  return okStatus();
}

Status TempFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return systemError("write");
    // A write may take only part of the bytes, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
    size_ += static_cast<size_t>(n);
  }
  return okStatus();
}

Status TempFile::readAll(std::string& out) const {
  out.resize(size_);
  size_t done = 0;
  while (done < size_) {
    // pread leaves the file position alone, so a later append still writes at the end.
    const ssize_t n = ::pread(fd_, out.data() + done, size_ - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out.clear();
      return systemError("read");
    }
    done += static_cast<size_t>(n);
  }
  return okStatus();
}

void TempFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

}  // namespace platform::http
