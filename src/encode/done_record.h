#pragma once
// The record that an item's output is finished: both passes ended well and
// the output passed its check. kobl-batch --resume skips only an output
// that its record vouches for: the same file (by identity, not by name),
// with the size and time of change it had when it was finished, so that
// pass 1's output, an output left by a killed run and one that another
// program has rewritten since are all encoded again. A record names the
// machine that made it: made on another machine that shares the folder, it
// vouches by the file's number without the device, which differs there.
//
// One small file per output, named by the output's whole path, in the
// folder `kobl-done` of the batch's folder (beside the pass log): items of
// one folder run by several programs never write the same record. A copy
// is named by the output's path from that folder, which it also holds, so
// that a batch folder moved with its outputs (same file system: same
// files) still finds its records. Records of earlier versions (four or
// five lines) are read as before, by the whole path.

#include <optional>
#include <string>

#include "encode/file_names.h"
#include "platform/platform.h"

namespace kobl {

inline constexpr const char* done_record_folder = files::done_records;

// The path of the record named by `output`'s whole path, below `folder`.
std::string done_record_path(const std::string& folder, const std::string& output);

// Records `output` as finished, as it stands now; written atomically.
platform::Status record_done(const std::string& folder, const std::string& output);

// Removes the record before an output is written again: until it has
// passed, it is not finished.
void forget_done(const std::string& folder, const std::string& output);

// True when a record names `output` as it stands now: by its whole path, or
// by its path from `folder`.
bool vouched_done(const std::string& folder, const std::string& output);

}  // namespace kobl
