#pragma once
// Helpers shared by the *_win32.cpp files; only platform code includes this.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/status.h"

namespace kobl::platform::win32 {

// Bytes in the ANSI code page, in which names reach the program, as UTF-16.
inline std::wstring wide_text(const std::string& text) {
  std::wstring result(text.size(), L'\0');
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           result.data(), static_cast<int>(result.size()));
  result.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return result;
}

// One owned HANDLE, closed once; null and INVALID_HANDLE_VALUE mean none.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset(HANDLE handle = nullptr) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The interface keeps handles as integers, so that it needs no windows.h.
inline HANDLE to_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
inline std::intptr_t from_handle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }
inline bool is_handle(std::intptr_t value) {
  return value != -1 && value != 0;  // -1: moved from or never opened
}

// The system's text for an error code, without the trailing line end.
std::string error_text(DWORD code);

// A failure with the code and its text.
inline Status failure(DWORD code) {
  return Status::failure(static_cast<int>(code), error_text(code));
}

// Opens an existing file or folder's entry as CreateFileA does; every file of
// ours is opened shared, so that the encoder and editors may use it too.
inline HANDLE open_file(const std::string& path, DWORD access, DWORD disposition,
                        DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, flags, nullptr);
}

// With a console of our own an encoder starts in a process group of its
// own, so that a Ctrl+Break can ask it alone to stop.
inline bool have_console() { return ::GetConsoleWindow() != nullptr || ::GetConsoleCP() != 0; }

// Positional transfers on a synchronous handle; true when every byte moved.
bool read_at(HANDLE file, char* buffer, DWORD size, std::uint64_t offset, DWORD& got);
bool write_all_at(HANDLE file, const char* bytes, std::size_t size, std::uint64_t offset);

}  // namespace kobl::platform::win32
