#pragma once
// A whole file read in place: its bytes mapped into memory rather than
// copied, so that a stream of gigabytes costs page cache, not memory.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace kobl::platform {

class MappedFile {
 public:
  // The file's bytes, read only; empty optional (with the reason in
  // `error`) when it cannot be opened or mapped. An empty file maps to no bytes.
  static std::optional<MappedFile> open(const std::string& path, Status* error = nullptr);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedFile(const void* data, std::size_t size) : data_(data), size_(size) {}
  void release() noexcept;
  const void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kobl::platform
