// A replacing file writer on Windows: a temporary beside the file, flushed
// and moved over it.

#include <utility>

#include "platform/file_writer.h"
#include "platform/process.h"
#include "platform/temporary_name.h"
#include "platform/win32.h"
#include "platform/win32_calls.h"

namespace kobl::platform {

// Writes to a temporary file and moves it over the target once it is whole. The constructor
// creates it, write() extends it, and commit() flushes, closes and moves it. status_ links these
// steps: the first failure skips the later ones, and commit() or the destructor then deletes the
// temporary.
ReplacingFileWriter::ReplacingFileWriter(std::string path)
    : path_(std::move(path)), temporary_(temporary_path(path_)) {
  const HANDLE file = win32::open_file(temporary_, GENERIC_WRITE, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) {
    status_ = Status::last_error();
    return;
  }
  handle_ = win32::from_handle(file);
}

ReplacingFileWriter::~ReplacingFileWriter() {
  if (!committed_) close_and_remove();
}

void ReplacingFileWriter::write(std::string_view bytes) {
  if (!status_ || committed_) return;
  if (!win32::write_all_at(win32::to_handle(handle_), bytes.data(), bytes.size(), size_)) {
    status_ = Status::last_error();
    return;
  }
  // Counts only a piece written in full: after pieces of 10 and 5 bytes the next one starts at
  // offset 15.
  size_ += bytes.size();
}

Status ReplacingFileWriter::commit() {
  if (committed_) return status_;
  if (status_ && !win32::calls().flush_file_buffers(win32::to_handle(handle_)))
    status_ = Status::last_error();
  if (status_ && !::CloseHandle(win32::to_handle(std::exchange(handle_, -1))))
    status_ = Status::last_error();
  // Write-through makes the call return only once the move has reached the disk.
  if (status_ && !::MoveFileExA(temporary_.c_str(), path_.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    status_ = Status::last_error();
  committed_ = status_.ok();
  if (!committed_) close_and_remove();
  return status_;
}

void ReplacingFileWriter::close_and_remove() {
  // After a commit that failed in the move, handle_ is already -1 and only the delete is left.
  if (win32::is_handle(handle_)) ::CloseHandle(win32::to_handle(std::exchange(handle_, -1)));
  ::DeleteFileA(temporary_.c_str());
}

}  // namespace kobl::platform
