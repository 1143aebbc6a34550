#include "encode/done_record.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

namespace kobl {

namespace {

// A record holds two paths and four short values; anything longer is none.
constexpr std::size_t max_record_size = 8192;

std::string whole_path(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

// FNV-1a: a short, stable file name for any path.
std::string name_for(const std::string& path) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char byte : path) hash = (hash ^ byte) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.txt", static_cast<unsigned long long>(hash));
  return name;
}

// The output's path from the batch's folder, in the form every system
// writes ("out/x.m2v"): the same after the folder has moved with its
// outputs. Empty where there is none (another drive).
std::string path_from(const std::string& folder, const std::string& output) {
  return std::filesystem::path(whole_path(output))
      .lexically_relative(whole_path(folder))
      .generic_string();
}

std::string record_text(const std::string& path, const platform::FileStamp& stamp,
                        const std::string& relative) {
  return path + "\n" + stamp.identity + "\n" + std::to_string(stamp.size) + "\n" +
         std::to_string(stamp.modified_ns) + "\n" + platform::host_name() + "\n" + relative + "\n";
}

std::string record_in(const std::string& folder, const std::string& key) {
  const std::string separator(platform::path_separator());
  return folder + separator + done_record_folder + separator + name_for(key);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream input(text);
  for (std::string line; std::getline(input, line);) lines.push_back(line);
  return lines;
}

// The file's own number, without the device or volume: the part that a
// shared folder shows alike on every machine that mounts it.
std::string file_number(const std::string& identity) {
  return identity.substr(identity.rfind(':') + 1);
}

// Another machine sees a network share under a device number of its own,
// so a record made there vouches by the file's number alone. A record of an
// earlier version names no machine: it was made here.
bool same_file(const std::string& recorded, const std::string& identity,
               const std::string& machine) {
  if (machine.empty() || machine == platform::host_name()) return recorded == identity;
  return file_number(recorded) == file_number(identity);
}

// A record's lines: path, identity, size and time, then the machine and the
// path from the folder, each added by a later version (five and six lines);
// none when the file is no record.
std::optional<std::vector<std::string>> record_lines(const std::string& path) {
  const auto text = platform::read_text_prefix(path, max_record_size);
  if (!text || text->empty() || text->back() != '\n') return std::nullopt;
  auto lines = lines_of(*text);
  if (lines.size() < 4 || lines.size() > 6) return std::nullopt;
  return lines;
}

bool same_stamp(const std::vector<std::string>& lines, const platform::FileStamp& stamp) {
  return lines[2] == std::to_string(stamp.size) && lines[3] == std::to_string(stamp.modified_ns) &&
         same_file(lines[1], stamp.identity, lines.size() >= 5 ? lines[4] : std::string());
}

}  // namespace

std::string done_record_path(const std::string& folder, const std::string& output) {
  return record_in(folder, whole_path(output));
}

// Under two names: by the whole path, and by the path from the folder, by
// which it is found once the folder has moved with its outputs.
platform::Status record_done(const std::string& folder, const std::string& output) {
  const auto stamp = platform::file_stamp(output);
  if (!stamp) return platform::Status::failure(-1, output + " cannot be read");
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder) / done_record_folder, error);
  if (error) return platform::Status::failure(error.value(), error.message());
  const std::string relative = path_from(folder, output);
  const std::string text = record_text(whole_path(output), *stamp, relative);
  platform::Status whole = platform::replace_text_file(done_record_path(folder, output), text);
  if (!whole || relative.empty()) return whole;
  return platform::replace_text_file(record_in(folder, relative), text);
}

void forget_done(const std::string& folder, const std::string& output) {
  static_cast<void>(platform::remove_file(done_record_path(folder, output)));
  if (const std::string relative = path_from(folder, output); !relative.empty())
    static_cast<void>(platform::remove_file(record_in(folder, relative)));
}

bool vouched_done(const std::string& folder, const std::string& output) {
  const auto stamp = platform::file_stamp(output);
  if (!stamp) return false;
  if (const auto lines = record_lines(done_record_path(folder, output));
      lines && (*lines)[0] == whole_path(output) && same_stamp(*lines, *stamp))
    return true;
  const std::string relative = path_from(folder, output);
  if (relative.empty()) return false;
  const auto lines = record_lines(record_in(folder, relative));
  return lines && lines->size() == 6 && (*lines)[5] == relative && same_stamp(*lines, *stamp);
}

}  // namespace kobl
