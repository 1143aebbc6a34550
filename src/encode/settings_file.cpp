#include "encode/settings_file.h"

#include <optional>

#include "jobs/eclitem.h"
#include "platform/platform.h"

namespace kobl {

namespace {

// The settings text as the reader sees it, ended early by a byte 255.
struct SettingsText {
  std::string text;
  bool cut = false;  // the read limit left part of the file unread
};

// A file that is there but cannot be read is never taken for a missing one:
// its settings would be replaced by the defaults at the next save.
SettingsText read_settings_text(const std::string& path) {
  // One more than the limit tells a cut text from one that just fits.
  platform::Status error;
  std::optional<std::string> text =
      platform::read_text_prefix(path, settings_read_limit + 1, &error);
  if (!text && platform::path_exists(path)) throw settings_unreadable(path, error.reason());
  SettingsText read{text.value_or("")};
  if (const auto stop = read.text.find('\xFF'); stop != std::string::npos) read.text.resize(stop);
  read.cut = read.text.size() > settings_read_limit;
  if (read.cut) read.text.resize(settings_read_limit);
  return read;
}

// The value after the first occurrence of `key`, to its line end; empty when
// the key is absent. The file is ours, so no window bounds the value; one
// that cannot be read whole is an error, never silently replaced.
std::string text_value(const std::string& key, const SettingsText& read) {
  const std::size_t found = read.text.find(key);
  if (found == std::string::npos) return {};
  const std::size_t start = found + key.size();
  const std::size_t end = read.text.find('\n', start);
  const bool unended = end == std::string::npos;
  std::string value = read.text.substr(start, unended ? std::string::npos : end - start);
  if (value.size() > max_setting_length || (unended && read.cut))
    throw settings_error("The value of " + key + " in the settings file is too long to be read " +
                         "whole (at most " + std::to_string(max_setting_length) +
                         " characters). Shorten it and start KOBL again.");
  return value;
}

std::string or_default(std::string value, const char* fallback) {
  if (value.empty()) return fallback;
  return value;
}

SettingsValues settings_from(const SettingsText& read) {
  SettingsValues values{};
  values.e_menc = or_default(text_value("mencpath=", read), default_menc_text);
  values.filter = text_value("mfilter=", read);
  values.libav = or_default(text_value("lavparam=", read), default_libav_text);
  values.range_first = key_int("first=", read.text);
  values.range_last = key_int("last=", read.text);
  if (values.range_last == -1) values.range_last = 9999;
  return values;
}

}  // namespace

settings_unreadable::settings_unreadable(const std::string& path, const std::string& reason)
    : std::runtime_error("cannot be read (" + reason + ")"), path_(path), reason_(reason) {}

std::string settings_file_path() {
  const std::string folder = platform::settings_directory();
  if (folder.empty()) return {};
  return folder + std::string(platform::path_separator()) + settings_file_name;
}

SettingsValues read_settings(const std::string& path) {
  return settings_from(read_settings_text(path));
}

SettingsValues default_settings() { return settings_from(SettingsText{}); }

// An earlier version kept its file elsewhere (Windows: the Windows directory
// or its VirtualStore copy); it is read until the first save writes ours.
std::string settings_source(const std::string& settings_path) {
  if (platform::file_exists(settings_path)) return settings_path;
  for (const std::string& earlier : platform::legacy_settings_paths())
    if (platform::file_exists(earlier)) return earlier;
  return settings_path;
}

}  // namespace kobl
