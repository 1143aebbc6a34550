#include "batch/scheduler.h"

#include <algorithm>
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
  if (a.empty() || b.empty()) return false;
  return platform::same_path_text(a, b) || platform::same_path_text(normal(a), normal(b));
}

}  // namespace

bool items_conflict(const ScheduledItem& a, const ScheduledItem& b) {
  return same_path(a.script, b.script) || same_path(a.output, b.output);
}

Scheduler::Scheduler(std::vector<ScheduledItem> items, int jobs)
    : waiting_(std::move(items)), jobs_(std::max(jobs, 1)) {}

bool Scheduler::may_start(std::size_t waiting_index) const {
  const ScheduledItem& candidate = waiting_[waiting_index];
  for (const auto& busy : running_)
    if (items_conflict(candidate, busy)) return false;
  for (std::size_t earlier = 0; earlier < waiting_index; ++earlier)
    if (items_conflict(candidate, waiting_[earlier])) return false;
  return true;
}

std::optional<ScheduledItem> Scheduler::next() {
  if (running() >= jobs_) return std::nullopt;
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
