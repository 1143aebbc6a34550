#pragma once
// A full disk, injected through the platform's call table: the next
// `failures_left` writes move half of their bytes and then fail, or the next
// changes of the length fail, or (a failing disk) the next flushes. Later calls succeed, as writes
// over bytes that the file already holds do on a full disk.

#include <windows.h>

#include "platform/win32_calls.h"

namespace kobl::test {

inline int failures_left = 0;

inline BOOL WINAPI write_half_then_fail(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                                        LPOVERLAPPED at) {
  if (failures_left == 0) return WriteFile(file, bytes, size, written, at);
  --failures_left;
  WriteFile(file, bytes, size / 2, written, at);
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

inline BOOL WINAPI fail_set_end(HANDLE file) {
  if (failures_left == 0) return SetEndOfFile(file);
  --failures_left;
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

inline BOOL WINAPI fail_flush(HANDLE file) {
  if (failures_left == 0) return FlushFileBuffers(file);
  --failures_left;
  SetLastError(ERROR_IO_DEVICE);
  return FALSE;
}

inline constexpr platform::win32::Calls short_writes{&write_half_then_fail, &SetEndOfFile,
                                                     &FlushFileBuffers};
inline constexpr platform::win32::Calls refused_lengths{&WriteFile, &fail_set_end,
                                                        &FlushFileBuffers};
inline constexpr platform::win32::Calls failed_flushes{&WriteFile, &SetEndOfFile, &fail_flush};

}  // namespace kobl::test
