#pragma once
// A file made in pieces that replaces an existing one only when whole.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace kobl::platform {

// Writes a new file under a temporary name beside `path` (named per
// process) and renames it over `path` in commit(). Until then, and after
// any failure, the file at `path` (or its absence) stays as it was; the
// temporary is removed when a writer that was not committed ends.
class ReplacingFileWriter {
 public:
  explicit ReplacingFileWriter(std::string path);
  ~ReplacingFileWriter();
  ReplacingFileWriter(const ReplacingFileWriter&) = delete;
  ReplacingFileWriter& operator=(const ReplacingFileWriter&) = delete;

  // The first failure so far (the temporary could not be made, a write).
  const Status& status() const { return status_; }
  // Appends the bytes; nothing more is written after a failure or the commit.
  void write(std::string_view bytes);
  // Flushes the file to the disk, closes it and renames it over `path`; a
  // second commit changes nothing.
  Status commit();

 private:
  void close_and_remove();

  std::string path_;
  std::string temporary_;
  std::intptr_t handle_ = -1;
  std::uint64_t size_ = 0;
  Status status_;
  bool committed_ = false;
};

}  // namespace kobl::platform
