/*
 * Deletes files that earlier encodes left behind and returns the paths that were really deleted.
 * Each search lists a folder in full against a whole-name pattern before anything is removed.
 * Chunk files go by name alone, while ".kobl-new-" temporaries must also prove to come from a
 * program that has ended.
 */
#include "encode/leftovers.h"

#include <filesystem>
#include <regex>
#include <system_error>

#include "encode/file_names.h"
#include "platform/platform.h"

namespace kobl {

namespace {

namespace fs = std::filesystem;

// Names in `folder` (pipes too) that match `pattern` whole.
std::vector<std::string> matching(const fs::path& folder, const std::regex& pattern) {
  std::vector<std::string> paths;
  std::error_code error;
  // An empty folder means the working directory, and the paths then come back as bare names. A
  // folder that cannot be read ends the loop without an exception, keeping what was found so far.
  for (fs::directory_iterator entry(folder.empty() ? fs::path(".") : folder, error), end;
       !error && entry != end; entry.increment(error))
    if (std::regex_match(entry->path().filename().string(), pattern) && !entry->is_directory(error))
      paths.push_back((folder / entry->path().filename()).string());
  return paths;
}

std::string escaped(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// A process id means something only on its own host, so a temporary from another machine, as in a
// shared folder, is kept. So is one whose name yields no owner.
bool written_by_dead_program(const std::string& name) {
  const auto owner = platform::temporary_owner(name);
  return owner && owner->host == platform::host_name() &&
         owner->pid != platform::current_process_id() && !platform::process_running(owner->pid, "");
}

void remove_each(const std::vector<std::string>& paths, std::vector<std::string>& removed) {
  for (const auto& path : paths)
    if (platform::remove_file(path)) removed.push_back(path);
}

}  // namespace

// No owner is checked for chunk files, pass logs included, so call this only when no run of the
// item still needs them.
std::vector<std::string> remove_item_leftovers(const eclitem& item, int number) {
  std::vector<std::string> removed;
  // The chunk names come from file_names.h: "kobl-<item>-<chunk>.log|.y4m";
  // ffmpeg writes a pass log's name with "-0" before its ending.
  const std::string ours = escaped(files::chunk_pass_log(number, 1));
  // For item 7 the escaped name "kobl-7-1\.log" is cut to "kobl-7". The hyphen that follows in the
  // pattern keeps item 70's files from matching.
  const std::string chunk_prefix = ours.substr(0, ours.find("-1\\.log"));
  remove_each(matching({}, std::regex(chunk_prefix + R"(-[0-9]+(-0)?\.(log|y4m))")), removed);
  if (item.vid_file.empty()) return removed;
  const fs::path output(item.vid_file);
  const std::string base = escaped(output.filename().string());
  remove_each(matching(output.parent_path(), std::regex(base + R"(\.chunk-[0-9]+\.(m2v|avs))")),
              removed);
  for (const auto& path : matching(output.parent_path(), std::regex(base + R"(\.kobl-new-.+)")))
    if (written_by_dead_program(path)) remove_each({path}, removed);
  return removed;
}

std::vector<std::string> remove_dead_temporaries(const std::string& folder) {
  std::vector<std::string> removed;
  for (const auto& path : matching(folder, std::regex(R"(.+\.kobl-new-.+)")))
    if (written_by_dead_program(path)) remove_each({path}, removed);
  return removed;
}

}  // namespace kobl
