#pragma once
// The exit status of kobl-batch, which scripts rely on.

#include <vector>

#include "batch/report.h"

namespace kobl::batch {

inline constexpr int exit_all_ok = 0;         // every item encoded and verified, or skipped
inline constexpr int exit_some_failed = 1;    // at least one item failed, the others done
inline constexpr int exit_not_started = 2;    // usage, ECL file, malformed number, no encoder
inline constexpr int exit_interrupted = 130;  // 128 + SIGINT

// `encoder_started`: some encoder ran in this batch. A batch whose encoder
// could not be started at all started nothing.
int batch_exit_code(const std::vector<ItemResult>& items, bool interrupted, bool start_failed,
                    bool encoder_started);

}  // namespace kobl::batch
