#pragma once
// Shared fixtures: a scratch folder, whole-file helpers and a Display that
// records what the core shows.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/form.h"
#include "jobs/eclitem.h"

namespace kobl::test {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The current folder for one scope, put back after: an encoder started
// there leaves its pass log (or a core file) in the scratch folder.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~CurrentFolder() { std::filesystem::current_path(saved_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path saved_;
};

// An item that names only a script and its B-frame count: what the trim
// widening reads.
inline eclitem script_item(const std::string& name, std::int32_t bframes) {
  eclitem item;
  item.name = name;
  item.bframes = bframes;
  return item;
}

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// One call made on the display, in order.
struct DisplayCall {
  std::string kind;  // status, frames, log, message, close, set_text
  std::string text;
  std::string caption;  // message caption, or the field name of set_text
  std::optional<StatusProgress> progress = std::nullopt;  // a status's values
  bool operator==(const DisplayCall&) const = default;
};
// For GoogleTest's failure messages.
void PrintTo(const DisplayCall& call, std::ostream* out);

// Records every call; safe to call from any thread. Field texts start as
// given and change only through set_text.
class RecordingDisplay : public Form {
 public:
  void set_status(const std::string& text,
                  const std::optional<StatusProgress>& progress = std::nullopt) override;
  void set_frames(const std::string& text) override;
  void append_log(const std::string& line) override;
  void show_message(const std::string& text, const std::string& caption) override;
  void close_program() override;
  std::string text(Field field) override;
  void set_text(Field field, const std::string& text) override;

  std::vector<DisplayCall> calls() const;
  std::vector<DisplayCall> calls_of(const std::string& kind) const;

 private:
  void record(DisplayCall call);
  mutable std::mutex mutex_;
  std::vector<DisplayCall> calls_;
  std::map<Field, std::string> texts_;
};

const char* field_name(Field field);

}  // namespace kobl::test
