#include "encode/trim_guard.h"

#include <utility>

#include "encode/widened_record.h"

namespace kobl {

void WidenedTrim::widen(const eclitem& item, const std::string& note_path) {
  std::lock_guard lock(mutex_);
  bool noted = false;
  // A widening that no note records would stay for good after a kill.
  const auto note = [&](const TrimWidening& change) {
    const platform::Status written = record_widening(note_path, item, change);
    if (!written)
      throw script_write_error("could not write the note " + note_path + " (" + written.reason() +
                               "), so the trim of " + item.name +
                               " is not widened. The script is unchanged.");
    noted = !note_path.empty();
  };
  try {
    const auto change = fix_avs_trim(item, note);
    if (change) {
      item_ = &item;
      widening_ = *change;
      note_path_ = noted ? note_path : std::string();
      return;
    }
  } catch (...) {
    if (noted) remove_widened_record(note_path);
    throw;
  }
  if (noted) remove_widened_record(note_path);
}

platform::Status WidenedTrim::put_back() {
  std::lock_guard lock(mutex_);
  return put_back_locked();
}

std::optional<TrimWidening> WidenedTrim::widening() const {
  std::lock_guard lock(mutex_);
  if (item_ == nullptr) return std::nullopt;
  return widening_;
}

void WidenedTrim::put_back_now() noexcept {
  std::lock_guard lock(mutex_);
  try {
    static_cast<void>(put_back_locked());
  } catch (...) {
  }
}

void WidenedTrim::put_back_and_end() noexcept {
  mutex_.lock();
  try {
    static_cast<void>(put_back_locked());
  } catch (...) {
  }
  platform::exit_now(0);
}

// The note goes unless the write failed; an end frame that is no number
// any more (edited since) cannot be put back, so its note goes too.
platform::Status WidenedTrim::put_back_locked() {
  const eclitem* item = std::exchange(item_, nullptr);
  if (item == nullptr) return {};
  platform::Status status;
  try {
    status = restore_avs_trim(*item, widening_.original_text);
  } catch (...) {
    remove_widened_record(note_path_);
    throw;
  }
  if (status) remove_widened_record(note_path_);
  return status;
}

}  // namespace kobl
