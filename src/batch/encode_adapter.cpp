/*
 * Ties the batch to the encode layer: it makes note names from this process's id and an item
 * number, words each put-back of a widened script as a sentence, and runs the output check as if
 * both passes had just ended well.
 */
#include "batch/encode_adapter.h"

#include "encode/file_names.h"
#include "encode/output_check.h"
#include "encode/widened_record.h"

namespace kobl::batch {

std::string widening_note_name(int item) {
  return files::item_widening_note(platform::current_process_id(), item);
}

std::vector<std::string> put_back_left_widenings(const std::string& settings_folder) {
  std::vector<std::string> sentences;
  // A failed put-back is worded too, with its reason, so no script is passed over in silence.
  for (const PutBack& put_back : put_back_interrupted_widenings(settings_folder))
    sentences.push_back(put_back.status
                            ? "The trim of " + put_back.script_path +
                                  " was left widened by a run that ended; it is put back."
                            : put_back_failure_text(put_back.script_path, put_back.widening,
                                                    put_back.status.reason()));
  return sentences;
}

// Both passes ended well: what is left is the window's check of the file.
std::optional<std::string> output_problem(const eclitem& item) {
  const platform::ProcessEnd ended_well{true, 0, 0};
  return kobl::output_problem(item, {ended_well, ended_well});
}

}  // namespace kobl::batch
