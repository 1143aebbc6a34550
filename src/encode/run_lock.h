#pragma once
// The locks that keep runs of one item apart, on this machine and on others
// that share the folder: an item's pass log stands for the item, a chunk's
// for the chunk. A whole or chunked run and a join hold the item's alone;
// stages of its chunks share it, and each holds its chunk's alone. One
// place makes every refusal's text.

#include <optional>
#include <string>
#include <variant>

#include "platform/platform.h"

namespace kobl {

enum class LockUse { sole, shared };

// Locks `path` (created when missing). The refusal says who holds it, by
// `what` ("this item", "chunk 2 of this item"), or why it cannot be opened.
std::variant<platform::FileLock, std::string> lock_run(const std::string& path, LockUse use,
                                                       const std::string& what);

// A lock for reading a chunk's pass-1 log that no run writes now; empty
// when the log is missing. The refusal names the stage to wait for.
std::variant<std::optional<platform::FileLock>, std::string> lock_finished_pass_log(
    const std::string& path, int chunk);

}  // namespace kobl
