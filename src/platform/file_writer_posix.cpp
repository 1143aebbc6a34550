// A replacing file writer on Linux: a temporary beside the file, fsync,
// rename.

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "platform/file_writer.h"
#include "platform/posix_calls.h"
#include "platform/temporary_name.h"

namespace kobl::platform {

// Builds the new content in a temporary file and puts it in place with a single rename. Pieces
// passed to write() land at offset size_, and commit() then syncs, closes and renames. The first
// failure stays in status_ and skips the steps after it; a writer destroyed uncommitted removes
// the temporary.
ReplacingFileWriter::ReplacingFileWriter(std::string path)
    : path_(std::move(path)), temporary_(temporary_path(path_)) {
  handle_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (handle_ < 0) status_ = Status::last_error();
}

ReplacingFileWriter::~ReplacingFileWriter() {
  if (!committed_) close_and_remove();
}

void ReplacingFileWriter::write(std::string_view bytes) {
  if (!status_ || committed_) return;
  if (!posix::write_all_at(static_cast<int>(handle_), bytes.data(), bytes.size(),
                           static_cast<off_t>(size_))) {
    status_ = Status::last_error();
    return;
  }
  size_ += bytes.size();
}

Status ReplacingFileWriter::commit() {
  if (committed_) return status_;
  // Synced before the rename, so that after a crash the name does not lead to content that never
  // reached the disk.
  if (status_ && posix::calls().fsync(static_cast<int>(handle_)) != 0)
    status_ = Status::last_error();
  // handle_ is given up before the result is known, so close_and_remove() cannot close the same
  // descriptor twice.
  if (status_ && ::close(static_cast<int>(std::exchange(handle_, -1))) != 0)
    status_ = Status::last_error();
  if (status_ && posix::calls().rename(temporary_.c_str(), path_.c_str()) != 0)
    status_ = Status::last_error();
  committed_ = status_.ok();
  if (!committed_) close_and_remove();
  return status_;
}

void ReplacingFileWriter::close_and_remove() {
  if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
  ::unlink(temporary_.c_str());
}

}  // namespace kobl::platform
