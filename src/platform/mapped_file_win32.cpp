// Files mapped on Windows: a read-only file mapping of the whole file.

#include <utility>

#include "platform/mapped_file.h"
#include "platform/win32.h"

namespace kobl::platform {

// Gives a file's content as memory through a chain of file, mapping and view, of which the object
// keeps the view alone. open() stops at the first step that fails and reports its code through
// fail. The view's address also marks ownership: a move nulls it in the source, and release()
// unmaps only when it is set.
std::optional<MappedFile> MappedFile::open(const std::string& path, Status* error) {
  const auto fail = [error](DWORD code) {
    if (error != nullptr) *error = win32::failure(code);
    return std::nullopt;
  };
  HANDLE file = win32::open_file(path, GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return fail(::GetLastError());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) {
    const DWORD code = ::GetLastError();
    ::CloseHandle(file);
    return fail(code);
  }
  // CreateFileMappingA fails on a file of length 0, so an empty file gets no mapping.
  if (size.QuadPart == 0) {
    ::CloseHandle(file);
    return MappedFile(nullptr, 0);
  }
  HANDLE mapping = ::CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // Read before CloseHandle, which may overwrite the last error; it matters only when mapping is
  // null.
  const DWORD mapping_error = ::GetLastError();
  ::CloseHandle(file);  // the mapping keeps the file
  if (mapping == nullptr) return fail(mapping_error);
  // Offset 0 with length 0 maps everything from start to end.
  const void* data = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  const DWORD view_error = ::GetLastError();
  ::CloseHandle(mapping);  // the view keeps the mapping
  if (data == nullptr) return fail(view_error);
  return MappedFile(data, static_cast<std::size_t>(size.QuadPart));
}

void MappedFile::release() noexcept {
  if (data_ != nullptr) ::UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    // The old view goes first; once data_ is overwritten, nothing could unmap it.
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { release(); }

}  // namespace kobl::platform
