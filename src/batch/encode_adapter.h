#pragma once
// What kobl-batch needs of the encode layer beside the item engine: its own
// note names, the start's put-back of notes, the check of --resume.

#include <optional>
#include <string>
#include <vector>

#include "jobs/eclitem.h"
#include "platform/platform.h"

namespace kobl::batch {

// A note name of this program's own for `item` (1-based): digits only, as
// the start-up's put-back wants, and too long to be any process id.
std::string widening_note_name(int item);

// The start-up's put-back of scripts left widened by a killed run; one
// sentence for each script it put back or could not.
std::vector<std::string> put_back_left_widenings(const std::string& settings_folder);

// The window's check of a finished item's output after two passes that
// ended well: present, not empty, and holding the pictures the item asked
// for (a short item: present). Empty when it passes.
std::optional<std::string> output_problem(const eclitem& item);

}  // namespace kobl::batch
