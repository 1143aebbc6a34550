#pragma once
// Which item may start next: up to N at a time, in the file's order, and
// never two that share an AviSynth script (the trim widening of one would
// reach the other) or an output.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kobl::batch {

struct ScheduledItem {
  int number = 0;      // as numbered in the ECL file, from 1
  std::string script;  // the source when it is an AviSynth script, else empty
  std::string output;
};

// What names one file by whatever path: the file's identity when it exists,
// else its folder's identity and its name (a symbolic link, ".." or a hard
// link then give the same key). Empty when neither can be read.
std::string file_key(const std::string& path);

// Two items conflict when they share a script or an output; paths are
// compared as full paths from the current folder, after lexical
// normalisation ("a/./b" is "a/b"), and on Windows without regard to case,
// as its file systems compare names.
bool items_conflict(const ScheduledItem& a, const ScheduledItem& b);

// The scheduler compares paths and, taken once at its start, the files'
// keys, which find one file named two ways.
class Scheduler {
 public:
  Scheduler(std::vector<ScheduledItem> items, int jobs);

  // The next item to start now, marked running; empty when all N slots are
  // busy or every waiting item conflicts with a running one or with an
  // earlier waiting one (so that conflicting items keep the file's order).
  std::optional<ScheduledItem> next();
  void finished(int number);
  // No further item starts (--stop-on-error, Ctrl+C, a failed start).
  void stop_starting() { waiting_.clear(); }

  bool done() const { return running_.empty() && waiting_.empty(); }
  int running() const { return static_cast<int>(running_.size()); }

 private:
  bool may_start(std::size_t waiting_index) const;
  bool conflict(const ScheduledItem& a, const ScheduledItem& b) const;

  struct Keys {
    std::string script, output;
  };
  std::map<int, Keys> keys_;            // by item number
  std::vector<ScheduledItem> waiting_;  // in the file's order
  std::vector<ScheduledItem> running_;
  int jobs_;
};

}  // namespace kobl::batch
