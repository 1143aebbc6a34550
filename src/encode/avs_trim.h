#pragma once
// Widens an AviSynth script's trim end frame by the item's B-frame count
// around its passes, and puts it back after.

#include <cstdint>
#include <optional>
#include <string>

#include "jobs/eclitem.h"

namespace kobl {

// Both throw conversion_error when the end frame is not a number (the
// script is then left unchanged); everything else that fails does nothing.
// The fix tells whether it changed the script: only then is there anything
// to put back.
bool fix_avs_trim(const eclitem& item);
void restore_avs_trim(const eclitem& item);

// The end frame of the script's trim line, found as the fix finds it; empty
// when the path is no script that the fix would edit or the end frame is no
// number.
std::optional<std::int32_t> avs_end_frame(const std::string& script_path);

// An end frame moved by `delta` as the fix and the restore move it: wrapped
// to 32 bits, so that the two always cancel out.
std::int32_t moved_end_frame(std::int32_t end_frame, std::int64_t delta);

}  // namespace kobl
