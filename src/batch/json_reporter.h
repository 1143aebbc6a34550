#pragma once
// --progress=json: one JSON object a line on standard output for other
// programs; sentences for people go to the second stream.

#include <ostream>
#include <string>
#include <string_view>

#include "batch/report.h"

namespace kobl::batch {

// At most this often a round of progress events, one for each running item.
inline constexpr std::chrono::milliseconds json_progress_interval{500};

// `bytes` as a JSON string, quotes included. Valid UTF-8 passes as it is;
// any other byte (a Latin-1 file name) is read as the character of that
// code, so that the result is always valid JSON.
std::string json_string(std::string_view bytes);

class JsonReporter : public Reporter {
 public:
  JsonReporter(std::ostream& events, std::ostream& people) : events_(events), people_(people) {}

  void batch_started(int items, int jobs) override;
  void item_started(const ItemInfo& item) override;
  void pass_started(int item, int pass, int chunk, const std::string& command_line) override;
  void pass_ended(int item, int pass, int chunk, const std::string& problem) override;
  void progress(const BatchProgress& progress, TimePoint now) override;
  void item_ended(const ItemResult& result) override;
  void note(const std::string& text) override;
  void fit_plan(const FitPlan& plan) override;
  void batch_ended(const Summary& summary) override;

 private:
  void emit(const std::string& object);

  std::ostream& events_;
  std::ostream& people_;
  std::optional<TimePoint> last_progress_;
};

}  // namespace kobl::batch
