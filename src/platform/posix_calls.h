#pragma once
// The system calls of the process functions go through this table, so that a
// test can inject what a real run cannot produce on demand (an interrupted
// wait, a refused start). Only platform code and its tests include this.

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

namespace kobl::platform::posix {

struct Calls {
  decltype(&::posix_spawn) spawn = &::posix_spawn;
  decltype(&::waitpid) waitpid = &::waitpid;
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

}  // namespace kobl::platform::posix
