#pragma once
// A record of the script that a run has widened, kept beside the settings
// file for as long as the widening lasts, so that the start after a killed
// run can put the script back.

#include <cstdint>
#include <optional>
#include <string>

#include "jobs/eclitem.h"

namespace kobl {

inline constexpr const char* widened_record_name = "KOBL_Widened.txt";

struct WidenedScript {
  std::string script_path;
  std::int32_t bframes = 0;
  std::int32_t end_frame = 0;  // as widened
  long writer = 0;             // the process of the run that widened it
};

// Just before the item's script is widened: records it when the fix is going
// to move its end frame. An empty `record_path` records nothing; a record
// that cannot be written is left out. True when written.
bool record_widening(const std::string& record_path, const eclitem& item);

void remove_widened_record(const std::string& record_path);

// Empty when there is no record or it is not whole.
std::optional<WidenedScript> read_widened_record(const std::string& record_path);

// At the start: when a record is left by a run that has ended, puts its
// script back if the end frame still reads as widened (an edit made since
// wins), and removes the record. A record of another program that still runs
// is its own, and is left alone. The script's path when it was put back.
std::optional<std::string> put_back_interrupted_widening(const std::string& record_path);

}  // namespace kobl
