/*
 * Takes the file locks that keep runs apart; each result is either the lock or a text saying why
 * it was refused. A refused sole lock leads to a second, shared attempt that tells who holds the
 * file.
 */
#include "encode/run_lock.h"

namespace kobl {

namespace {

// Held alone by another, or shared by stages: which one, for the refusal.
bool held_by_stages(const std::string& path) {
  // Shared locks go together but not with a sole one, so getting one here points to stages.
  return platform::FileLock::try_lock_shared(path).has_value();
}

}  // namespace

std::variant<platform::FileLock, std::string> lock_run(const std::string& path, LockUse use,
                                                       const std::string& what) {
  platform::Status error;
  auto lock = use == LockUse::sole ? platform::FileLock::try_lock(path, &error)
                                   : platform::FileLock::try_lock_shared(path, &error);
  if (lock) return std::move(*lock);
  // Code 0 means that the lock is held elsewhere, not that opening failed.
  if (error.code() != 0) return "cannot open the pass log " + path + " (" + error.reason() + ")";
  if (use == LockUse::sole && held_by_stages(path))
    return "--stage runs of " + what + " are running in this folder (they hold " + path +
           "): let them end first";
  return "another KOBL batch is encoding " + what + " in this folder (it holds " + path + ")";
}

std::variant<std::optional<platform::FileLock>, std::string> lock_finished_pass_log(
    const std::string& path, int chunk) {
  // A missing log is an empty lock, not a refusal.
  if (!platform::file_exists(path)) return std::nullopt;
  if (auto lock = platform::FileLock::try_lock_shared(path)) return lock;
  return "the pass-1 log " + path + " is being written: pass 1 of chunk " + std::to_string(chunk) +
         " is running (--stage pass1); run this stage once it has ended";
}

}  // namespace kobl
