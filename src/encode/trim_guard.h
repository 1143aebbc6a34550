#pragma once
// The one owner of an AviSynth script's trim while an item runs: widened
// with its note just before the script changes, put back after the passes,
// put back at once when the program must end, and (widened_record.h) put
// back at the next start when a run was killed.

#include <mutex>
#include <optional>
#include <string>

#include "encode/avs_trim.h"
#include "jobs/eclitem.h"
#include "platform/platform.h"

namespace kobl {

// The script an item run has widened now, with its note; shared with a
// thread that may have to put it back itself (a closing window whose worker
// hangs).
class WidenedTrim {
 public:
  // Widens the item's trim, noting it in `note_path` (empty: no note) just
  // before the script changes. Throws as fix_avs_trim does; the script is
  // then unchanged and no note is left.
  void widen(const eclitem& item, const std::string& note_path);
  // Puts back what widen changed; nothing when it changed nothing. A script
  // that cannot be written stays widened with its note (the next start puts
  // it back). Throws conversion_error when the end frame is no number (the
  // note goes then: nothing can be put back).
  platform::Status put_back();
  // The widening still in place, if any (for the failure's text).
  std::optional<TrimWidening> widening() const;
  // Puts back whatever is widened, ignoring every error.
  void put_back_now() noexcept;
  // The same, and ends the program at once with code 0, the lock still held
  // so that no other thread can widen again (see platform::exit_now).
  [[noreturn]] void put_back_and_end() noexcept;

 private:
  platform::Status put_back_locked();
  mutable std::mutex mutex_;
  const eclitem* item_ = nullptr;  // the widened item, while widened
  TrimWidening widening_;
  std::string note_path_;
};

}  // namespace kobl
