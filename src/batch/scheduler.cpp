/*
 * Decides which waiting items may run side by side, so that no two running items share a script or
 * an output file. Keys for both files are taken once at construction; next() then hands out items
 * until it returns nothing, and finished() must be called for each to free its slot and its files.
 */
#include "batch/scheduler.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/platform.h"

namespace kobl::batch {

namespace {

// Relative paths are the encoder's, which runs in our current folder: "x.m2v"
// and that folder's full path to it are one file.
std::string normal(const std::string& path) {
  std::error_code no_folder;
  const auto full = std::filesystem::absolute(path, no_folder);
  return (no_folder ? std::filesystem::path(path) : full).lexically_normal().string();
}

bool same_path(const std::string& a, const std::string& b) {
  // An empty path means the item has no such file, so two empty ones do not clash.
  if (a.empty() || b.empty()) return false;
  return platform::same_path_text(a, b) || platform::same_path_text(normal(a), normal(b));
}

bool same_key(const std::string& a, const std::string& b) { return !a.empty() && a == b; }

}  // namespace

std::string file_key(const std::string& path) {
  if (path.empty()) return {};
  // An existing file is known by its identity, so two spellings or links that lead to it give one
  // key. A file not there yet is known by its folder's identity and its name.
  if (const auto identity = platform::file_identity(path)) return "file " + *identity;
  const std::filesystem::path full(normal(path));
  const auto folder = platform::file_identity(full.parent_path().string());
  // An empty key means unknown: same_key matches it with nothing, which leaves the decision to the
  // path comparison.
  if (!folder) return {};
  std::string name = full.filename().string();
  // Windows compares names without regard to case.
  if (platform::same_path_text("A", "a"))
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return "in " + *folder + " " + name;
}

bool items_conflict(const ScheduledItem& a, const ScheduledItem& b) {
  return same_path(a.script, b.script) || same_path(a.output, b.output);
}

Scheduler::Scheduler(std::vector<ScheduledItem> items, int jobs)
    : waiting_(std::move(items)), jobs_(std::max(jobs, 1)) {
  for (const auto& item : waiting_)
    keys_[item.number] = {file_key(item.script), file_key(item.output)};
}

bool Scheduler::conflict(const ScheduledItem& a, const ScheduledItem& b) const {
  if (items_conflict(a, b)) return true;
  const Keys& x = keys_.at(a.number);
  const Keys& y = keys_.at(b.number);
  return same_key(x.script, y.script) || same_key(x.output, y.output);
}

bool Scheduler::may_start(std::size_t waiting_index) const {
  const ScheduledItem& candidate = waiting_[waiting_index];
  for (const auto& busy : running_)
    if (conflict(candidate, busy)) return false;
  // Items that clash keep their order: if 2 waits for 1, and 3 clashes only with 2, then 3 waits
  // too.
  for (std::size_t earlier = 0; earlier < waiting_index; ++earlier)
    if (conflict(candidate, waiting_[earlier])) return false;
  return true;
}

std::optional<ScheduledItem> Scheduler::next() {
  if (running() >= jobs_) return std::nullopt;
  // A blocked item does not hold up the rest: with two jobs, and 1 and 2 sharing an output, 1 and
  // 3 start first.
  for (std::size_t i = 0; i < waiting_.size(); ++i) {
    if (!may_start(i)) continue;
    ScheduledItem item = waiting_[i];
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
    running_.push_back(item);
    return item;
  }
  return std::nullopt;
}

void Scheduler::finished(int number) {
  std::erase_if(running_, [number](const ScheduledItem& item) { return item.number == number; });
}

}  // namespace kobl::batch
