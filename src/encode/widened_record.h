#pragma once
// A note of the script that a running copy of the program has widened, kept
// beside the settings file for as long as the widening lasts, so that the
// start after a killed run can put the script back. Each copy has its own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encode/avs_trim.h"
#include "encode/file_names.h"
#include "jobs/eclitem.h"
#include "platform/platform.h"

namespace kobl {

// The one note that earlier versions shared between all copies; still read.
inline constexpr const char* legacy_widened_record_name = files::legacy_widening_note;

// The note of the copy with process id `pid`: KOBL_Widened-<pid>.txt.
std::string widened_record_name(long pid);

struct WidenedScript {
  std::string script_path;
  std::int32_t bframes = 0;
  TrimWidening widening;
  long writer = 0;              // the process of the run that widened it
  std::string writer_identity;  // platform::process_identity; empty in an earlier version's note
  std::string writer_host;      // platform::host_name; empty in an earlier version's note
};

// Just before the item's script changes: records the widening in this
// copy's note, written atomically, with the script's whole path (the
// current folder joined to a relative name). An empty `record_path`
// records nothing; a note that cannot be written says why.
platform::Status record_widening(const std::string& record_path, const eclitem& item,
                                 const TrimWidening& widening);

void remove_widened_record(const std::string& record_path);

// Empty when there is no note or it is not whole.
std::optional<WidenedScript> read_widened_record(const std::string& record_path);

// A script that the start-up put back, or tried to.
struct PutBack {
  std::string script_path;
  TrimWidening widening;
  platform::Status status;
};

// At the start, for every note in `folder` whose writer no longer runs (a
// note of another machine that shares the folder, as a network home does,
// is that machine's: its writer cannot be seen from here): puts
// its script back if the end frame still reads as widened (an edit made
// since wins) and removes the note. A note that names its script without a
// folder (an earlier version's) is applied nowhere: it comes back failed,
// with the note's path in the reason, and stays. A note whose put-back failed stays for
// the next start; the note of a copy that still runs is left alone.
std::vector<PutBack> put_back_interrupted_widenings(const std::string& folder);

}  // namespace kobl
