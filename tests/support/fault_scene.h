#pragma once
// The world of the fault tests: one run with a fake encoder, an ECL path,
// a settings folder of its own and one .avs item with two B-frames.

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "support/fake_encoder.h"
#include "support/settings_home.h"
#include "support/test_support.h"

namespace kobl::test {

namespace fs = std::filesystem;

inline constexpr const char* start_failed_text =
    "Could not start encoding. Maybe ecl file or settings file is invalid. You could copy the "
    "mencoder command out of the logbox and execute it in your command shell.";
inline const std::string script = "AviSource(\"a.avi\")\r\ntrim(0,1000)\r\nConvertToYV12()\r\n";
inline const std::string widened = "AviSource(\"a.avi\")\r\ntrim(0,1002)\r\nConvertToYV12()\r\n";

// One run's world: a fake encoder, an existing ECL path, the settings folder
// where the start-up puts it, and one .avs item with two B-frames.
struct Scene {
  TempDir dir;
  TempDir config;
  ScopedSettingsHome home{config.path()};
  FakeEncoder fake{dir.path() / "enc"};
  RecordingDisplay display;
  AppState state;
  CurrentFolder inside{dir.path()};

  Scene() {
    write_file(dir.file("list.ecl"), "[i1]\n");
    write_file(dir.file("clip.avs"), script);
    start_up(state, display, {});
    display.set_text(Field::e_menc, fake.path());
    display.set_text(Field::e_ecl, dir.file("list.ecl"));
    state.run.auto_mode = true;
  }

  eclitem& add(const std::string& label, const std::string& source = "clip.avs") {
    JobTable& jobs = state.jobs;
    eclitem& item = jobs.items[jobs.item_count];
    item.bframes = 2;
    item.keyint = 12;
    item.encode_last = 100;
    item.name = dir.file(source);
    item.vid_file = dir.file(label + ".m2v");
    jobs.last_item = jobs.item_count++;
    return item;
  }

  bool start_and_finish() {
    const bool started = state.encoding.start_run(state.jobs, display);
    EXPECT_TRUE(wait_until([&] { return !state.encoding.worker_active(); }));
    return started;
  }

  std::string record() const { return state.run.widened_record; }
  std::vector<DisplayCall> boxes() const { return display.calls_of("message"); }
  std::string last_status() const { return display.calls_of("status").back().text; }
  std::string last_log() const { return display.calls_of("log").back().text; }
  bool closed() const { return !display.calls_of("close").empty(); }
};

// A note as this version writes it; the system writes its lines with CR LF.
inline std::string note_text(const std::string& script_path, long writer,
                             const std::string& identity, const std::string& original_text = "1000",
                             int bframes = 2, int end_frame = 1002,
                             const std::string& host = platform::host_name()) {
  return script_path + "\r\n" + std::to_string(bframes) + "\r\n" + std::to_string(end_frame) +
         "\r\n" + std::to_string(writer) + "\r\n" + identity + "\r\n" + original_text + "\r\n" +
         (host.empty() ? "" : host + "\r\n");
}

inline std::string own_note_text(const std::string& script_path) {
  const long self = platform::current_process_id();
  return note_text(script_path, self, platform::process_identity(self));
}

}  // namespace kobl::test
