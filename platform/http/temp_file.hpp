#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/error.hpp"

namespace platform::http {

/// An unnamed file in the system's temporary folder ($TMPDIR, else /tmp) that request bodies
/// too large to hold in memory while they arrive are written to. It has no name from the start,
/// so it disappears with its descriptor, also when the process ends abruptly.
class TempFile final {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  /// Opens a new empty file; an error when the folder does not take one.
  Status open();
  /// Appends `bytes`; an error (the disk is full, for example) leaves the file unusable.
  Status append(std::string_view bytes);
  /// Replaces `out` with the whole content.
  Status readAll(std::string& out) const;
  /// Closes the file (its content is gone); it may be opened again.
  void close();

  [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::size_t size_ = 0;
};

}  // namespace platform::http
