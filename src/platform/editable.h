#pragma once
// Files edited in place, and advisory locks.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/status.h"

namespace kobl::platform {

// An existing file opened for reading and writing, byte for byte: never
// created, never truncated on open, shared with other readers and writers.
class EditableFile {
 public:
  // Empty optional when the path names no regular file that can be opened
  // for both reading and writing.
  static std::optional<EditableFile> open(const std::string& path);

  EditableFile(EditableFile&& other) noexcept;
  EditableFile& operator=(EditableFile&& other) noexcept;
  EditableFile(const EditableFile&) = delete;
  EditableFile& operator=(const EditableFile&) = delete;
  ~EditableFile();

  // The whole content; empty optional on a read error.
  std::optional<std::string> read_all();

  // Turns the file's content from `old_content` into `new_content`, of which
  // the bytes before `from` are the same. Space for a longer content is
  // taken before any byte changes; a write that fails part way puts the old
  // bytes back. On failure the file holds `old_content`, byte for byte.
  Status rewrite(const std::string& old_content, const std::string& new_content, std::size_t from);

 private:
  explicit EditableFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE on Windows
};

// An advisory lock that the system drops when the program ends in any way.
// Held as long as the object lives.
class FileLock {
 public:
  // Locks `path` (created when missing, never truncated). Empty optional
  // when another process holds it or it cannot be opened; `error`, when
  // given, tells which (a code of 0 means held by another).
  static std::optional<FileLock> try_lock(const std::string& path, Status* error = nullptr);
  // The same, shared: held by any number of processes at once, never
  // beside an exclusive lock.
  static std::optional<FileLock> try_lock_shared(const std::string& path, Status* error = nullptr);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Removes the locked file `path` while the lock is held, so that no lock
  // file stays once its use has ended; a run that opened it meanwhile
  // notices and takes a new one. Windows drops the lock first, as a file
  // removed while open would linger.
  void remove(const std::string& path);

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  static std::optional<FileLock> take(const std::string& path, bool exclusive, Status* error);
  std::intptr_t handle_ = -1;
};

}  // namespace kobl::platform
