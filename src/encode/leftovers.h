#pragma once
// What runs that ended without finishing (killed, a machine that went down)
// left behind for an item: the chunks' outputs, scripts, pass logs and pipes,
// the item's own pass log, and files half written under a temporary name.
// Removed at the start of a run that encodes the item again, so that nothing
// stays for good; nothing of a run that still lives, here or on another
// machine that shares the folder, is touched.

#include <string>
#include <vector>

#include "jobs/eclitem.h"

namespace kobl {

// For item `number`, which no run holds now (the caller holds its lock and
// removes the item's own pass log with it): every other leftover removed;
// the path of each, for the run's lines.
std::vector<std::string> remove_item_leftovers(const eclitem& item, int number);

// Files in `folder` half written under a temporary name by a program of
// this machine that has ended; the path of each removed.
std::vector<std::string> remove_dead_temporaries(const std::string& folder);

}  // namespace kobl
