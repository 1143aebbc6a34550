// Files edited in place and advisory locks on Linux.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/editable.h"
#include "platform/posix_calls.h"
#include "platform/status.h"

namespace kobl::platform {

namespace posix {

// The table is built on the first call and handed out by reference, so an entry changed through it
// affects every later call made through the table.
Calls& calls() {
  static Calls table;
  return table;
}

// A short write carries on from where it stopped: with 10 bytes at offset 100, a pwrite that takes
// 4 is followed by one for 6 bytes at 104. On false, errno holds the reason and part of the data
// may already be in the file.
bool write_all_at(int handle, const char* data, std::size_t size, off_t offset) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n =
        calls().pwrite(handle, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A pwrite that returns 0 sets no errno, and callers build their Status from errno, so a
      // reason is supplied here.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace posix

namespace {

void close_quietly(std::intptr_t handle) {
  if (handle >= 0) ::close(static_cast<int>(handle));
}

bool handle_is(int handle, mode_t kind) {
  struct stat info {};
  return ::fstat(handle, &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

// An undo after a failure that is reported already: its own failure would
// add nothing. (A fortified build warns on a plain void cast.)
void truncate_for_undo(decltype(&::ftruncate) truncate, int handle, off_t size) {
  const int saved = errno;
  if (truncate(handle, size) != 0) errno = saved;
}

// posix_fallocate reports its error as its result, not in errno.
Status reserve(int handle, std::size_t old_size, std::size_t new_size) {
  // A shorter or equal content needs no space, and posix_fallocate rejects a length of zero.
  if (new_size <= old_size) return {};
  // Growing from 1000 to 1500 bytes reserves 500 at offset 1000, which also makes the file 1500
  // bytes long.
  const int error = posix::calls().fallocate(handle, static_cast<off_t>(old_size),
                                             static_cast<off_t>(new_size - old_size));
  if (error == 0) return {};
  errno = error;
  Status status = Status::last_error();
  // A failed reservation may have lengthened the file part way, so it is cut back to the old
  // length.
  truncate_for_undo(posix::calls().ftruncate, handle, static_cast<off_t>(old_size));
  return status;
}

}  // namespace

std::optional<EditableFile> EditableFile::open(const std::string& path) {
  const int handle = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (handle < 0) return std::nullopt;
  // Checked on the open descriptor, not the path, so the file tested is the one that will be
  // edited.
  if (!handle_is(handle, S_IFREG)) {
    ::close(handle);
    return std::nullopt;
  }
  return EditableFile(handle);
}

EditableFile::EditableFile(EditableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

EditableFile& EditableFile::operator=(EditableFile&& other) noexcept {
  // Without this test a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    close_quietly(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

EditableFile::~EditableFile() { close_quietly(handle_); }

std::optional<std::string> EditableFile::read_all() {
  const int handle = static_cast<int>(handle_);
  std::string content;
  char buffer[65536];
  for (;;) {
    // The offset is the amount read so far, so the descriptor's own position plays no part and
    // each call starts at byte 0.
    const ssize_t n = ::pread(handle, buffer, sizeof buffer, static_cast<off_t>(content.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

// Running out of space can only happen while the space is reserved, before
// any byte changed. Any later failure puts the old bytes back, which fit in
// the space the file already had.
Status EditableFile::rewrite(const std::string& old_content, const std::string& new_content,
                             std::size_t from) {
  const int handle = static_cast<int>(handle_);
  // Keeps the size subtractions below from wrapping around. With old length 10, new length 6 and
  // `from` 8, it becomes 6: nothing is written and the file is just cut.
  from = std::min({from, old_content.size(), new_content.size()});
  if (Status reserved = reserve(handle, old_content.size(), new_content.size()); !reserved)
    return reserved;
  const auto& calls = posix::calls();
  if (posix::write_all_at(handle, new_content.data() + from, new_content.size() - from,
                          static_cast<off_t>(from)) &&
      calls.ftruncate(handle, static_cast<off_t>(new_content.size())) == 0 &&
      calls.fsync(handle) == 0)
    return {};
  // Taken before the undo, whose own calls may overwrite errno.
  Status failed = Status::last_error();
  if (posix::write_all_at(handle, old_content.data() + from, old_content.size() - from,
                          static_cast<off_t>(from)))
    truncate_for_undo(::ftruncate, handle, static_cast<off_t>(old_content.size()));
  return failed;
}

std::optional<FileLock> FileLock::try_lock(const std::string& path, Status* error) {
  return take(path, true, error);
}

std::optional<FileLock> FileLock::try_lock_shared(const std::string& path, Status* error) {
  return take(path, false, error);
}

namespace {

// Whether the path still names the file of `handle`: a holder that removed
// it (FileLock::remove) leaves a lock on a file nobody else can find.
bool still_named(int handle, const std::string& path) {
  // Device and inode together identify a file; a path that is gone or names a newly created file
  // gives false.
  struct stat held {
  }, named{};
  return ::fstat(handle, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

std::optional<FileLock> FileLock::take(const std::string& path, bool exclusive, Status* error) {
  // Between open and flock the previous holder may unlink the file, leaving this lock on a
  // nameless one; the next try opens or creates the file now at the path.
  for (int tries = 0; tries < 100; ++tries) {
    const int handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (handle < 0) {
      if (error) *error = Status::last_error();
      return std::nullopt;
    }
    // flock belongs to the open file, not the process, so a second exclusive lock taken within
    // this program is refused as well.
    if (::flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      // Read before close, which may change errno.
      const bool held = errno == EWOULDBLOCK;
      if (error)
        *error = held ? Status::failure(0, "held by another process") : Status::last_error();
      ::close(handle);
      return std::nullopt;
    }
    if (still_named(handle, path)) return FileLock(handle);
    ::close(handle);
  }
  if (error) *error = Status::failure(0, "held by another process");
  return std::nullopt;
}

void FileLock::remove(const std::string& path) {
  // The descriptor stays open, so the lock on the unlinked file lasts until this object is
  // destroyed or assigned over.
  if (handle_ >= 0) static_cast<void>(::unlink(path.c_str()));
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    close_quietly(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileLock::~FileLock() { close_quietly(handle_); }

}  // namespace kobl::platform
