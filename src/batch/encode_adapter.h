#pragma once
// The runner's only door to the encode layer's command line, trim and output
// check functions, so that a change of their signatures is one edit here.

#include <optional>
#include <string>
#include <vector>

#include "encode/avs_trim.h"
#include "encode/build_command.h"
#include "jobs/eclitem.h"
#include "platform/platform.h"

namespace kobl::batch {

struct PassCommand {
  platform::ProcessCommand process;
  std::string shown;  // the line as the window logs it
};

// The window's line for the pass, with `pass_log` as its pass log file.
PassCommand pass_command(const eclitem& item, int pass, const EncoderTexts& texts,
                         const std::string& pass_log);

// A widened trim and the note that lets a later start put it back should
// this program be killed before it does.
struct Widening {
  std::optional<TrimWidening> change;  // only a changed script is put back
  std::string note_path;               // empty: no note was written
  std::string problem;                 // empty when the script is as it should be
};
// `note_path`: where to note the widening (the settings folder's note of
// this item); empty notes nothing.
Widening widen_trim(const eclitem& item, const std::string& note_path);
// Empty when the script was put back (its note then goes).
std::string put_back_trim(const eclitem& item, const Widening& widening);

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

// Short items (encode_last below 10) get an empty placeholder when the
// encoder wrote nothing, as in the window; a failed pass does not fail them.
bool is_placeholder_item(const eclitem& item);
void make_placeholder(const eclitem& item);

}  // namespace kobl::batch
