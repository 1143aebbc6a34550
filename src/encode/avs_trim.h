#pragma once
// Widens an AviSynth script's trim end frame by the item's B-frame count
// around its passes, and puts it back after.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "jobs/eclitem.h"
#include "platform/platform.h"

namespace kobl {

// A script that could not be written; it holds what it held before the write.
class script_write_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a widening changed: the end frame's text as it stood ("100", " 100",
// "0100") and the value written in its place.
struct TrimWidening {
  std::string original_text;
  std::int32_t widened_end_frame = 0;
  bool operator==(const TrimWidening&) const = default;
};

// Widens the end frame by `bframes`. An end frame of 0 or less (the clip's
// end, a frame count), one that would become 0 or less, an unmoved value and
// a trim line that would pass the line limit are left alone. `before_write`
// is called just before the script changes. Throws conversion_error when the
// end frame is no number and script_write_error when the write failed; the
// script is then unchanged. Everything else that fails does nothing.
std::optional<TrimWidening> fix_avs_trim(
    const eclitem& item, const std::function<void(const TrimWidening&)>& before_write = {});

// Lowers the end frame by `bframes`; when that gives the value of
// `original_text`, that text itself goes back, byte for byte (otherwise the
// plain decimal form). Throws conversion_error when the end frame is no
// number; a failed write leaves the script unchanged and is returned.
platform::Status restore_avs_trim(const eclitem& item, const std::string& original_text = {});

// Whether the source `name` counts as an AviSynth script: ".avs" in it
// after its first character, as the window has always read it.
bool is_avisynth_script(const std::string& name);

// Why a file that counts as a script by its name is not edited (larger
// than 1 MiB, or holding a NUL byte: no script); empty for every other file.
std::optional<std::string> script_left_alone(const std::string& path);

// The end frame of the script's trim line, found as the fix finds it; empty
// when the path is no script that the fix would edit or the end frame is no
// number.
std::optional<std::int32_t> avs_end_frame(const std::string& script_path);

// An end frame moved by `delta` as the fix and the restore move it: wrapped
// to 32 bits, so that the two always cancel out.
std::int32_t moved_end_frame(std::int32_t end_frame, std::int64_t delta);

// What the user is told when a widened script could not be put back.
std::string put_back_failure_text(const std::string& script_path, const TrimWidening& widening,
                                  const std::string& reason);

}  // namespace kobl
