// The editable script file and the advisory lock on Windows.

#include <algorithm>
#include <string>
#include <utility>

#include "platform/editable.h"
#include "platform/win32.h"
#include "platform/win32_calls.h"

namespace kobl::platform {

namespace {

using win32::to_handle;

void close_quietly(std::intptr_t handle) {
  if (win32::is_handle(handle)) ::CloseHandle(to_handle(handle));
}

bool set_length(HANDLE file, std::uint64_t length) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(length);
  return ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
         win32::calls().set_end_of_file(file);
}

bool write_from(HANDLE file, const std::string& content, std::size_t from) {
  return win32::write_all_at(file, content.data() + from, content.size() - from, from);
}

// The lock covers one byte far beyond any real end, so that it keeps no one
// from reading or writing the file itself (the encoder writes its pass log).
constexpr DWORD lock_offset_high = 0x40000000;

OVERLAPPED lock_range() {
  OVERLAPPED range{};
  range.OffsetHigh = lock_offset_high;
  return range;
}

}  // namespace

// --- EditableFile -----------------------------------------------------------

std::optional<EditableFile> EditableFile::open(const std::string& path) {
  HANDLE file = win32::open_file(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return std::nullopt;
  }
  return EditableFile(win32::from_handle(file));
}

EditableFile::EditableFile(EditableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

EditableFile& EditableFile::operator=(EditableFile&& other) noexcept {
  if (this != &other) {
    close_quietly(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

EditableFile::~EditableFile() { close_quietly(handle_); }

std::optional<std::string> EditableFile::read_all() {
  std::string content;
  char block[65536];
  for (;;) {
    DWORD got = 0;
    if (!win32::read_at(to_handle(handle_), block, sizeof block, content.size(), got))
      return std::nullopt;
    if (got == 0) return content;
    content.append(block, got);
  }
}

// Growing first makes a full disk fail before any byte changes; a write, a
// cut or a flush that fails later puts the old bytes and length back.
Status EditableFile::rewrite(const std::string& old_content, const std::string& new_content,
                             std::size_t from) {
  const HANDLE file = to_handle(handle_);
  from = std::min({from, old_content.size(), new_content.size()});
  if (new_content.size() > old_content.size() && !set_length(file, new_content.size())) {
    const Status reason = Status::last_error();
    set_length(file, old_content.size());
    return reason;
  }
  if (write_from(file, new_content, from) && set_length(file, new_content.size()) &&
      win32::calls().flush_file_buffers(file))
    return {};
  const Status reason = Status::last_error();
  write_from(file, old_content, from);
  set_length(file, old_content.size());
  return reason;
}

// --- FileLock ---------------------------------------------------------------

std::optional<FileLock> FileLock::try_lock(const std::string& path, Status* error) {
  return take(path, true, error);
}

std::optional<FileLock> FileLock::try_lock_shared(const std::string& path, Status* error) {
  return take(path, false, error);
}

std::optional<FileLock> FileLock::take(const std::string& path, bool exclusive, Status* error) {
  HANDLE file = win32::open_file(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) {
    if (error != nullptr) *error = Status::last_error();
    return std::nullopt;
  }
  OVERLAPPED range = lock_range();
  const DWORD mode = exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (::LockFileEx(file, mode | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range))
    return FileLock(win32::from_handle(file));
  const DWORD code = ::GetLastError();
  ::CloseHandle(file);
  if (error != nullptr)
    *error = code == ERROR_LOCK_VIOLATION ? Status::failure(0, "held by another process")
                                          : win32::failure(code);
  return std::nullopt;
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    close_quietly(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

// A file deleted while open lingers, delete-pending, and keeps its folder
// from being renamed: the lock is dropped first, then the file goes (one
// that another run has opened meanwhile stays until that run ends).
void FileLock::remove(const std::string& path) {
  if (handle_ == -1) return;
  close_quietly(std::exchange(handle_, -1));
  static_cast<void>(::DeleteFileA(path.c_str()));
}

// Closing the handle drops the lock; so does the system when we die.
FileLock::~FileLock() { close_quietly(handle_); }

}  // namespace kobl::platform
