#include "batch/encode_adapter.h"

#include <cstdio>
#include <utility>

#include "encode/output_check.h"
#include "encode/widened_record.h"

namespace kobl::batch {

PassCommand pass_command(const eclitem& item, int pass, const EncoderTexts& texts,
                         const std::string& pass_log) {
  const CommandLine line = build_command(item, pass, texts, pass_log);
  return {line.process(), line.log_text()};
}

Widening widen_trim(const eclitem& item, const std::string& note_path) {
  Widening widening;
  const auto note = [&](const TrimWidening& change) {
    if (record_widening(note_path, item, change)) widening.note_path = note_path;
  };
  try {
    widening.change = fix_avs_trim(item, note);
  } catch (const std::exception& error) {
    widening.problem = "the trim of " + item.name + " cannot be widened: " + error.what();
  }
  if (!widening.change) remove_widened_record(std::exchange(widening.note_path, {}));
  return widening;
}

// A script that cannot be written keeps its note, for the next start.
std::string put_back_trim(const eclitem& item, const Widening& widening) {
  if (!widening.change) return {};
  platform::Status status;
  try {
    status = restore_avs_trim(item, widening.change->original_text);
  } catch (const conversion_error& error) {
    remove_widened_record(widening.note_path);
    return "the trim of " + item.name + " cannot be put back: " + error.what();
  }
  if (!status) return put_back_failure_text(item.name, *widening.change, status.reason());
  remove_widened_record(widening.note_path);
  return {};
}

// "KOBL_Widened-1" + the process id in 10 digits + the item in 3: longer
// than any process id, on every system.
std::string widening_note_name(int item) {
  std::string name = widened_record_name(1);
  char digits[32];
  std::snprintf(digits, sizeof digits, "%010ld%03d", platform::current_process_id(), item);
  return name.insert(name.rfind('.'), digits);
}

std::vector<std::string> put_back_left_widenings(const std::string& settings_folder) {
  std::vector<std::string> sentences;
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

bool is_placeholder_item(const eclitem& item) { return item.encode_last < 10; }

void make_placeholder(const eclitem& item) { kobl::make_placeholder(item); }

}  // namespace kobl::batch
