#pragma once
// --notify: a desktop notification when the batch ends. kobl-batch links no
// D-Bus library: it starts notify-send, or else gdbus, found on PATH.

#include <memory>
#include <ostream>
#include <string>

#include "batch/report.h"

namespace kobl::batch {

struct Notice {
  std::string summary;
  std::string body;  // plain text; see notice_body_markup
};

// What the notification says of a finished batch: how many items were
// encoded, or the first failed item (in the file's order) with its reason.
Notice batch_notice(const Summary& summary);

// The body as notification servers read it: they may take it as markup, so
// '&', '<' and '>' are escaped; bytes that are not UTF-8 become U+FFFD,
// which D-Bus strings need.
std::string notice_body_markup(const std::string& body);

// Sends the notice and waits for the sender (a few seconds at most). Empty
// when it was sent, else a sentence saying why not.
std::string send_notice(const Notice& notice);

// Passes every event on to `inner` and, after the summary, sends the notice;
// when that fails, says why on `warnings` (standard error).
class NotifyingReporter : public Reporter {
 public:
  NotifyingReporter(std::unique_ptr<Reporter> inner, std::ostream& warnings)
      : inner_(std::move(inner)), warnings_(warnings) {}
  void batch_started(int items, int jobs) override { inner_->batch_started(items, jobs); }
  void item_started(const ItemInfo& item) override { inner_->item_started(item); }
  void pass_started(int item, int pass, int chunk, const std::string& command_line) override {
    inner_->pass_started(item, pass, chunk, command_line);
  }
  void pass_ended(int item, int pass, int chunk, const std::string& problem) override {
    inner_->pass_ended(item, pass, chunk, problem);
  }
  void progress(const BatchProgress& progress, TimePoint now) override {
    inner_->progress(progress, now);
  }
  void item_ended(const ItemResult& result) override { inner_->item_ended(result); }
  void note(const std::string& text) override { inner_->note(text); }
  void fit_plan(const FitPlan& plan) override { inner_->fit_plan(plan); }
  void batch_ended(const Summary& summary) override;

 private:
  std::unique_ptr<Reporter> inner_;
  std::ostream& warnings_;
};

}  // namespace kobl::batch
