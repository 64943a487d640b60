#pragma once

#include <string_view>

namespace platform::http {

/// A text kept in an anonymous in-memory file (memfd), for large response bodies shared between
/// many responses: the server sends such a body with sendfile(2), so the kernel hands the file's
/// pages to the socket instead of copying the text out of process memory for every response.
class MemoryFile final {
 public:
  MemoryFile() = default;
  /// A file holding `content`; an empty one (`fd() < 0`) when the system refuses.
  explicit MemoryFile(std::string_view content);
  ~MemoryFile();
  MemoryFile(MemoryFile&& other) noexcept;
  MemoryFile& operator=(MemoryFile&& other) noexcept;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  /// The descriptor, open for reading, or -1.
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace platform::http
