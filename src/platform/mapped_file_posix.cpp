// Files mapped on Linux: mmap of the whole file, read only.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/mapped_file.h"

namespace kobl::platform {

// Maps a whole file read only and owns the mapping until release() ends it. open() hands address
// and size to a MappedFile; a move passes both on and empties the source, so that one object
// unmaps them. Null data stands for an empty file or a moved-from object, and release() skips it.
std::optional<MappedFile> MappedFile::open(const std::string& path, Status* error) {
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  void* data = MAP_FAILED;
  Status status;
  if (handle < 0 || ::fstat(handle, &info) != 0) {
    status = Status::last_error();
  } else if (info.st_size > 0) {
    // mmap refuses a length of 0, so an empty file never gets here; its data stays MAP_FAILED and
    // is not used.
    data =
        ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_SHARED, handle, 0);
    if (data == MAP_FAILED) status = Status::last_error();
  }
  // Any errno is already in status, since close may change it.
  if (handle >= 0) ::close(handle);  // the mapping keeps the file
  if (!status.ok()) {
    if (error != nullptr) *error = status;
    return std::nullopt;
  }
  if (info.st_size == 0) return MappedFile(nullptr, 0);
  // The join's readers go through it once, front to back.
  ::madvise(data, static_cast<std::size_t>(info.st_size), MADV_SEQUENTIAL);
  return MappedFile(data, static_cast<std::size_t>(info.st_size));
}

void MappedFile::release() noexcept {
  if (data_ != nullptr) ::munmap(const_cast<void*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Without this test a self-move would unmap the bytes and leave the object empty.
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { release(); }

}  // namespace kobl::platform
