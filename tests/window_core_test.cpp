// The window core without a toolkit: the hand-over of the worker's calls,
// the handlers, the start-up's single save and the program around the
// window, against a window that records what it was asked to show.

#include "app/window_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/settings.h"
#include "support/settings_home.h"
#include "support/test_support.h"

namespace kobl {
namespace {

using test::TempDir;

// A window made of strings. A change of a field's bytes runs its change
// handler, as the toolkits' fields do. Everything it shows is recorded with
// whether it happened on the window's thread.
class RecordingWindow final : public WindowCore {
 public:
  explicit RecordingWindow(AppState& state) : WindowCore(state) {}

  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  bool start_enabled = true;
  bool encoder_found = false;
  bool off_thread_call = false;  // something was shown from another thread

  // Runs the handed-over calls on this thread until `done` holds.
  void serve_until(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    while (!done()) {
      woken_.wait_for(lock, std::chrono::milliseconds(10), [&] { return wakes_ > 0; });
      wakes_ = 0;
      lock.unlock();
      run_pending_calls();
      lock.lock();
    }
  }
  // True once a call waits for the window's thread.
  bool call_waiting() {
    std::lock_guard lock(mutex_);
    return wakes_ > 0;
  }

 protected:
  std::string field_bytes(Field field) const override {
    field_index(field);  // an unknown field is an error, as in the toolkits
    std::lock_guard lock(mutex_);
    const auto found = fields_.find(field);
    return found == fields_.end() ? std::string() : found->second;
  }
  void put_field_bytes(Field field, const std::string& bytes) override {
    if (field_bytes(field) == bytes) return;
    {
      std::lock_guard lock(mutex_);
      fields_[field] = bytes;
    }
    if (field == Field::e_menc) return e_mencChange();
    saved_field_changed();
  }
  void put_status(const std::string& text, const std::optional<StatusProgress>& progress) override {
    if (text == "fail") throw std::runtime_error("the status line is gone");
    if (!progress) return record("status: " + text);
    record("status: " + text + " (item " + std::to_string(progress->item) + " of " +
           std::to_string(progress->items) + ", pass " + std::to_string(progress->pass) + ")");
  }
  void put_frames(const std::string& text) override { record("frames: " + text); }
  void add_log_line(const std::string& line) override { record("log: " + line); }
  void show_box(const std::string& text, const std::string& caption) override {
    record("box " + caption + ": " + text);
  }
  void show_error_box(const std::string& message) override { record("error: " + message); }
  void click_exit() override { record("exit"); }
  void enable_start(bool enabled) override { start_enabled = enabled; }
  void show_encoder_found(bool found) override { encoder_found = found; }
  void wake_window_thread() override {
    {
      std::lock_guard lock(mutex_);
      ++wakes_;
    }
    woken_.notify_all();
  }

 private:
  void record(const std::string& what) {
    if (std::this_thread::get_id() != thread_) off_thread_call = true;
    std::lock_guard lock(mutex_);
    seen_.push_back(what);
  }

  const std::thread::id thread_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  std::condition_variable woken_;
  int wakes_ = 0;
  std::map<Field, std::string> fields_;
  std::vector<std::string> seen_;
};

class WindowCoreTest : public ::testing::Test {
 protected:
  std::string write_ecl(const std::string& name, const std::string& text) {
    const std::string path = files.file(name);
    test::write_file(path, text);
    return path;
  }
  std::string settings_file() const { return home.file(settings_file_name); }

  TempDir config, files;
  test::ScopedSettingsHome home{config.path()};
  AppState state;
  RecordingWindow window{state};
};

TEST_F(WindowCoreTest, WorkerCallsRunOnTheWindowThreadInOrderAndErrorsComeBack) {
  std::string filter;
  bool error_came_back = false;
  std::atomic<bool> done{false};
  window.set_text(Field::filter, "-vf crop");
  std::thread worker([&] {
    window.set_status("a");
    window.set_status("b", StatusProgress{.item = 2, .items = 4, .pass = 1});
    window.append_log("first");
    filter = window.text(Field::filter);
    window.set_frames(" 12");
    try {
      window.set_status("fail");
    } catch (const std::runtime_error&) {
      error_came_back = true;
    }
    window.show_message("a box", "warning");
    window.close_program();
    done = true;
  });
  window.serve_until([&] { return done.load(); });
  worker.join();
  EXPECT_EQ(window.seen(),
            (std::vector<std::string>{"status: a", "status: b (item 2 of 4, pass 1)", "log: first",
                                      "frames:  12", "box warning: a box", "exit"}));
  EXPECT_EQ(filter, "-vf crop");
  EXPECT_TRUE(error_came_back);
  EXPECT_FALSE(window.off_thread_call);
}

// A worker waiting when the window closes must be answered, or it could
// never be joined; the fields read as they were at the close.
TEST_F(WindowCoreTest, TheCloseAnswersTheWaitingCallAndEveryLaterOne) {
  window.set_text(Field::libav, "at close");
  std::string libav;
  bool unknown_field_error = false;
  std::thread worker([&] {
    window.show_message("never shown", "warning");
    libav = window.text(Field::libav);
    window.set_status("after the close");
    try {
      window.text(static_cast<Field>(7));
    } catch (const std::out_of_range&) {
      unknown_field_error = true;
    }
  });
  while (!window.call_waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  window.begin_closing();
  worker.join();
  window.set_text(Field::libav, "changed later on the window's thread");
  EXPECT_EQ(libav, "at close");
  EXPECT_TRUE(window.seen().empty());
  EXPECT_TRUE(unknown_field_error);
}

TEST_F(WindowCoreTest, ChoosingAnEclFileLoadsItEnablesStartAndSaves) {
  window.start_up({});
  struct Row {
    const char* name;
    std::string ecl;  // empty: no such file
    const char* status;
    bool start;
  };
  const Row rows[] = {
      {"two items", "[item1]\nname=a\n[item2]\nname=b\n",
       "status:  info >> ecl file loaded. Found 2 items.", true},
      {"missing file", "", "status:  info >> ecl file loaded. Found 0 items.", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(settings_file());
    window.start_enabled = false;
    const std::string path =
        row.ecl.empty() ? files.file("missing.ecl") : write_ecl("batch.ecl", row.ecl);
    window.ecl_file_chosen(path);
    EXPECT_EQ(window.text(Field::e_ecl), path);
    EXPECT_EQ(window.seen().back(), row.status);
    EXPECT_EQ(window.start_enabled, row.start);
    EXPECT_TRUE(std::filesystem::exists(settings_file()));
  }
}

// The error ends the handler in its box, after the status line has said
// where the load stopped: START stays as it was.
TEST_F(WindowCoreTest, AnErrorInAHandlerIsShownAndEndsIt) {
  window.start_up({});
  window.start_enabled = false;
  window.ecl_file_chosen(write_ecl("bad.ecl", "[item1]\nname=a\n[item2]\nencode_last=5 \n"));
  const std::vector<std::string> seen = window.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "log: ecl file load stopped at item 2: '5 ' is not a valid integer value.");
  EXPECT_EQ(seen[1], "status:  info >> ecl file load stopped at item 2 (see the log)");
  EXPECT_TRUE(seen[2].starts_with("error: ")) << seen[2];
  EXPECT_FALSE(window.start_enabled);
}

TEST_F(WindowCoreTest, TheEncoderPathIsCheckedAtEveryChangeAndSavedWhenChosen) {
  window.start_up({});
  const std::string encoder = write_ecl("mencoder", "#!/bin/sh\n");
  std::filesystem::create_directory(files.file("folder"));
  const struct {
    std::string path;
    bool found;
  } rows[] = {{encoder, true}, {files.file("folder"), false}, {"", false}, {encoder, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    window.encoder_chosen(row.path);
    EXPECT_EQ(window.encoder_found, row.found);
    EXPECT_EQ(read_settings(settings_file()).e_menc,
              row.path.empty() ? default_menc_text : row.path);
  }
}

// The change handlers save nothing while the start-up fills the fields: a
// start-up that fails leaves the file (and its range) as it was.
TEST_F(WindowCoreTest, TheStartUpSavesOnceAtItsEndAndNotAfterAnError) {
  const std::string settings = "mencpath=/enc\r\nlavparam=lav\r\nmfilter=-vf x\r\nfirst=2\r\n";
  test::write_file(settings_file(), settings);
  const std::string bad = write_ecl("bad.ecl", "[item1]\nencode_last=x\n");
  EXPECT_THROW(window.start_up({"-ecl", bad}), conversion_error);
  EXPECT_EQ(test::read_file(settings_file()), settings);
  window.saved_field_changed();  // the start-up is over: handlers save again
  EXPECT_EQ(test::read_file(settings_file()), "mencpath=/enc\r\nlavparam=lav\r\nmfilter=-vf x\r\n");
}

TEST_F(WindowCoreTest, TheProgramShowsTheWindowOnlyAfterAStartUpWithoutError) {
  const std::string bad = write_ecl("bad.ecl", "[item1]\nencode_last=x\n");
  const struct {
    std::vector<std::string> args;
    bool shown;
  } rows[] = {{{}, true}, {{"-ecl", bad}, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown);
    AppState own_state;
    RecordingWindow own(own_state);
    bool shown = false;
    EXPECT_EQ(own.run_program(row.args, [&] { shown = true; }), 0);
    EXPECT_EQ(shown, row.shown);
    const bool error_box = !own.seen().empty() && own.seen().back().starts_with("error: ");
    EXPECT_EQ(error_box, !row.shown);
  }
}

}  // namespace
}  // namespace kobl
