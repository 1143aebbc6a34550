#pragma once
// The window's status-line texts of our own. The status field holds about
// 60 characters at the design's font (a test measures each text at its
// widest), so each comes in two forms: a short one for the status line and
// the whole story for the command log. The texts that the window has always
// shown (" info >> ecl file loaded. Found N items.", the pass texts,
// "encoding finished :)") are not among them and stay as they are.

#include <optional>
#include <string>

#include "app/display.h"
#include "jobs/ecl_loader.h"

namespace kobl {

struct StatusText {
  std::string status;  // fits the status field
  std::string log;     // the whole text, for the command log
  // What `status` says of the walk, for the texts that end one.
  std::optional<StatusProgress> progress = std::nullopt;
};

// The log line first, so that a status line that points to it finds it.
void show_status(Display& display, const StatusText& text);

// The load of the ECL file: cut short (the items before stay loaded), or
// stopped by an error at an item.
StatusText load_in_part_text(const JobTable& table, const LoadResult& result);
StatusText load_error_text(const JobTable& table, const std::string& message);
// A trim that a killed run left widened has been put back.
StatusText put_back_text(const std::string& script_path);
// The end of a batch: stopped after an item failed, stopped by an error of
// the run itself, or finished with a load that was cut short.
StatusText stopped_after_error_text(int encoded, int in_range);
StatusText stopped_text(const std::string& reason);
StatusText finished_in_part_text(int item_count);
// A save of the settings file failed (told once a run).
StatusText unsaved_settings_text(const std::string& path, const std::string& reason);

// No settings folder could be named or made: nothing is saved in this run.
StatusText no_settings_folder_text();

// The box at the start for a settings file that exists but cannot be read.
std::string unreadable_settings_text(const std::string& path, const std::string& reason);

}  // namespace kobl
