#pragma once
// What the runner tells the user, and the one interface through which it
// tells it: a live bar, plain lines or JSON events.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/disc_fit.h"
#include "batch/progress_model.h"

namespace kobl::batch {

struct ItemInfo {
  int number = 0;  // as numbered in the ECL file, from 1
  std::string source;
  std::string output;
  std::int64_t frames = 0;  // each pass's frame count (the line's -frames)
};

enum class Outcome {
  ok,
  failed,
  skipped,      // --resume found its output already good
  interrupted,  // stopped by Ctrl+C; its output was removed
  not_run,      // the batch stopped before it
  placeholder,  // a short item: an empty output stands for it, or a pass failed
};

struct ItemResult {
  ItemInfo info;
  Outcome outcome = Outcome::not_run;
  std::string reason;                   // why it failed; what a placeholder stands for
  std::vector<std::string> last_lines;  // the encoder's, for a failure
  std::string done;                     // a chunked item: its chunks and what was done again
  std::chrono::seconds time{0};
};

struct BatchProgress {
  std::vector<ItemProgress> running;
  int items_ended = 0;
  int items_total = 0;
  double percent = 0;
  std::chrono::seconds elapsed{0};
  std::optional<std::chrono::seconds> eta;
};

struct Summary {
  std::vector<ItemResult> items;  // every item of the range, in order
  std::chrono::seconds wall{0};
  int exit_code = 0;
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void batch_started(int items, int jobs) = 0;
  virtual void item_started(const ItemInfo& item) = 0;
  // `chunk` counts from 1 in a chunked item; 0 names the whole item.
  virtual void pass_started(int item, int pass, int chunk, const std::string& command_line) = 0;
  // `problem` is empty when the encoder ended well.
  virtual void pass_ended(int item, int pass, int chunk, const std::string& problem) = 0;
  // Called at every new frame count; each reporter decides how often to show it.
  virtual void progress(const BatchProgress& progress, TimePoint now) = 0;
  virtual void item_ended(const ItemResult& result) = 0;
  virtual void note(const std::string& text) = 0;  // a sentence for people
  // --fit: the plan, before any pass 2; told to people as notes.
  virtual void fit_plan(const FitPlan& plan);
  virtual void batch_ended(const Summary& summary) = 0;
};

}  // namespace kobl::batch
