#pragma once
// The system calls that can fail in ways a test cannot provoke on demand (an
// interrupted wait, a refused start, a full disk) go through this table, so
// that a test can inject them. Only platform code and its tests include this.

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kobl::platform::posix {

struct Calls {
  decltype(&::posix_spawn) spawn = &::posix_spawn;
  decltype(&::waitpid) waitpid = &::waitpid;
  decltype(&::pwrite) pwrite = &::pwrite;
  decltype(&::ftruncate) ftruncate = &::ftruncate;
  decltype(&::posix_fallocate) fallocate = &::posix_fallocate;
  decltype(&::fsync) fsync = &::fsync;
  decltype(&::rename) rename = &::rename;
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

// Writes all of `size` bytes at `offset`, going on after EINTR and short
// writes. False with errno set when the system refused.
bool write_all_at(int handle, const char* data, std::size_t size, off_t offset);

}  // namespace kobl::platform::posix
