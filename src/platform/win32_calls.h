#pragma once
// The writing calls of the file functions go through this table, so that a
// test can inject what a real run cannot produce on demand (a full disk part
// way through a write, a failing flush). Only platform code and its tests include this.

#include "platform/win32.h"

namespace kobl::platform::win32 {

struct Calls {
  decltype(&::WriteFile) write_file = &::WriteFile;
  decltype(&::SetEndOfFile) set_end_of_file = &::SetEndOfFile;
  decltype(&::FlushFileBuffers) flush_file_buffers = &::FlushFileBuffers;
};

// The table in use; the real calls unless a test replaced them.
Calls& calls();

// Replaces the table for one scope and puts the previous one back after.
class ScopedCalls {
 public:
  explicit ScopedCalls(const Calls& replacement) : saved_(calls()) { calls() = replacement; }
  ~ScopedCalls() { calls() = saved_; }
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;

 private:
  Calls saved_;
};

}  // namespace kobl::platform::win32
