/*
 * Builds the wording of status messages as pairs, a short line for the status field and a fuller
 * one for the command log, and hands such a pair to a Display. The builders only compose strings
 * from their arguments and keep no state, so their results can be compared in a test without a
 * window. Those that end a walk also set a progress kind; the others leave it empty.
 */
#include "app/status_texts.h"

namespace kobl {

namespace {

constexpr const char* info = " info >> ";

// The log line is the status line's old whole text, without its prefix.
std::string without_info(const std::string& text) {
  // With position 0, rfind matches only at the very start, so a later " info >> " stays in the
  // text and a text without the prefix comes back unchanged.
  return text.rfind(info, 0) == 0 ? text.substr(std::string(info).size()) : text;
}

// Only 1 takes the singular: 0 gives "0 items".
std::string items(int count) { return std::to_string(count) + (count == 1 ? " item" : " items"); }

}  // namespace

void show_status(Display& display, const StatusText& text) {
  display.append_log(text.log);
  display.set_status(text.status, text.progress);
}

StatusText load_in_part_text(const JobTable& table, const LoadResult& result) {
  return {
      std::string(info) + "ecl file loaded in part: " + items(table.item_count) + " (see the log)",
      without_info(load_status_text(table, result))};
}

// item_count is taken as the items loaded before the error, so a table holding 4 reports item 5.
StatusText load_error_text(const JobTable& table, const std::string& message) {
  return {std::string(info) + "ecl file load stopped at item " +
              std::to_string(table.item_count + 1) + " (see the log)",
          without_info(load_error_status_text(table, message))};
}

StatusText put_back_text(const std::string& script_path) {
  return {std::string(info) + "put back a trim left widened (see the log)",
          "put back the trim of " + script_path + " after an interrupted run"};
}

StatusText stopped_after_error_text(int encoded, int in_range) {
  // Built once so that both forms give the same figures, such as "3 of 10".
  const std::string count = std::to_string(encoded) + " of " + std::to_string(in_range);
  return {std::string(info) + "encoding stopped after an error: " + count + " encoded",
          "encoding stopped after an error: " + count + " items encoded. Start KOBL again to " +
              "encode the rest.",
          StatusProgress{StatusProgress::Kind::stopped}};
}

StatusText stopped_text(const std::string& reason) {
  return {std::string(info) + "encoding stopped by an error (see the log)",
          "encoding stopped: " + reason, StatusProgress{StatusProgress::Kind::stopped}};
}

StatusText finished_in_part_text(int item_count) {
  // This status line goes without the " info >> " prefix that the other builders put first.
  return {"encoding finished :) but ECL loaded in part (see the log)",
          "encoding finished, but the ECL file was loaded only in part: items after item " +
              std::to_string(item_count) + " were not encoded.",
          StatusProgress{StatusProgress::Kind::finished}};
}

StatusText unsaved_settings_text(const std::string& path, const std::string& reason) {
  return {std::string(info) + "settings not saved (see the log)",
          "The settings are not saved to " + path + " (" + reason +
              "). KOBL says this once; the file stays as it was."};
}

StatusText no_settings_folder_text() {
  return {std::string(info) + "settings not saved (see the log)",
          "KOBL found no settings folder and could not make one: the settings are not saved in "
          "this run."};
}

// A plain string, as it goes into a box and has no short form.
std::string unreadable_settings_text(const std::string& path, const std::string& reason) {
  return "KOBL cannot read its settings file " + path + " (" + reason +
         "). It uses the default settings for this run and does not write that file until it "
         "is started again.";
}

}  // namespace kobl
