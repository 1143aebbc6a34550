// Faults a user can run into overnight: an encoder that cannot start or
// crashes, an output folder that is gone, scripts and ECL files that are no
// good, a settings folder that cannot be written, and a run that was killed
// while a script was widened. Each ends in a clear message or the documented
// behaviour, and leaves the user's files as they were.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/startup.h"
#include "encode/avs_trim.h"
#include "encode/widened_record.h"
#include "platform/platform.h"
#include "support/fake_encoder.h"
#include "support/test_support.h"

namespace kobl {
namespace {

namespace fs = std::filesystem;
using test::DisplayCall;
using test::read_file;
using test::write_file;

constexpr const char* finished = "encoding finished :)";
constexpr const char* start_failed_text =
    "Could not start encoding. Maybe ecl file or settings file is invalid. You could copy the "
    "mencoder command out of the logbox and execute it in your command shell.";
const std::string script = "AviSource(\"a.avi\")\r\ntrim(0,1000)\r\nConvertToYV12()\r\n";
const std::string widened = "AviSource(\"a.avi\")\r\ntrim(0,1002)\r\nConvertToYV12()\r\n";

// The current folder for one test: an encoder that dumps core leaves it in
// the scratch folder, not in the build tree.
class CurrentFolder {
 public:
  explicit CurrentFolder(const fs::path& folder) : saved_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~CurrentFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// One run's world: a fake encoder, an existing ECL path, the settings folder
// where the start-up puts it, and one .avs item with two B-frames.
struct Scene {
  test::TempDir dir;
  test::TempDir config;
  test::FakeEncoder fake{dir.path() / "enc"};
  test::RecordingDisplay display;
  AppState state;
  CurrentFolder inside{dir.path()};

  Scene() {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    write_file(dir.file("list.ecl"), "[i1]\n");
    write_file(dir.file("clip.avs"), script);
    start_up(state, display, {});
    display.set_text(Field::e_menc, fake.path());
    display.set_text(Field::e_ecl, dir.file("list.ecl"));
    state.run.auto_mode = true;
  }
  ~Scene() { unsetenv("XDG_CONFIG_HOME"); }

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
    EXPECT_TRUE(test::wait_until([&] { return !state.encoding.worker_active(); }));
    return started;
  }

  std::string record() const { return config.file(widened_record_name); }
  std::vector<DisplayCall> boxes() const { return display.calls_of("message"); }
  std::string last_status() const { return display.calls_of("status").back().text; }
  bool closed() const { return !display.calls_of("close").empty(); }
};

// --- The encoder --------------------------------------------------------------

TEST(Faults, AnEncoderThatCannotStartIsShownOnceAndTheScriptIsPutBack) {
  struct Case {
    const char* label;
    std::string content;
  };
  const Case cases[] = {
      {"bad interpreter", "#!/nonexistent/interpreter\nexit 0\n"},
      {"no program at all", std::string("\x7f"
                                        "ELF garbage\0\x01\x02",
                                        16)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scene scene;
    const std::string encoder = scene.dir.file("mencoder");
    write_file(encoder, c.content);
    fs::permissions(encoder, fs::perms::owner_all);
    scene.display.set_text(Field::e_menc, encoder);
    scene.add("a");
    scene.add("b");

    ASSERT_TRUE(scene.start_and_finish());

    EXPECT_EQ(scene.boxes(), (std::vector<DisplayCall>{{"message", start_failed_text, encoder}}));
    EXPECT_FALSE(scene.state.run.encode_enabled);
    EXPECT_FALSE(scene.state.run.running);
    EXPECT_FALSE(scene.closed());
    EXPECT_EQ(scene.last_status(), finished);
    EXPECT_EQ(read_file(scene.dir.file("clip.avs")), script);
    EXPECT_FALSE(fs::exists(scene.record()));
  }
}

TEST(Faults, AnEncoderKilledByASignalInEitherPassIsNamedAndTheScriptIsPutBack) {
  struct Case {
    int pass;
    int signal;
  };
  for (const Case c : {Case{1, 11}, Case{2, 6}, Case{1, 9}}) {
    SCOPED_TRACE("pass " + std::to_string(c.pass) + " signal " + std::to_string(c.signal));
    Scene scene;
    const eclitem& item = scene.add("out");
    scene.fake.plan(c.pass, "output signal " + std::to_string(c.signal));

    ASSERT_TRUE(scene.start_and_finish());

    ASSERT_EQ(scene.fake.calls(), 2);
    EXPECT_EQ(scene.fake.call(1).avs, widened);
    EXPECT_EQ(scene.fake.call(2).avs, widened);
    const std::string text = "Encoding of " + item.vid_file +
                             " failed: mencoder was stopped by signal " + std::to_string(c.signal) +
                             ".";
    EXPECT_EQ(scene.boxes(), (std::vector<DisplayCall>{{"message", text, "warning"}}));
    EXPECT_FALSE(scene.state.run.encode_enabled);
    EXPECT_FALSE(scene.closed());
    EXPECT_EQ(read_file(scene.dir.file("clip.avs")), script);
  }
}

TEST(Faults, AMissingOutputFolderIsShownAndTheScriptIsPutBack) {
  Scene scene;
  eclitem& item = scene.add("out");
  item.vid_file = scene.dir.file("gone/out.m2v");
  scene.add("next");

  ASSERT_TRUE(scene.start_and_finish());

  const std::string text = "Unable to create " + item.vid_file + ". That's not good at all.";
  EXPECT_EQ(scene.boxes(), (std::vector<DisplayCall>{{"message", text, "warning"}}));
  EXPECT_EQ(scene.fake.calls(), 2);  // the next item runs no encoder
  EXPECT_FALSE(scene.closed());
  EXPECT_FALSE(fs::exists(scene.dir.file("gone")));
  EXPECT_EQ(read_file(scene.dir.file("clip.avs")), script);
}

// --- Scripts --------------------------------------------------------------------

TEST(Faults, ScriptsTheAdjustmentCannotUseAreLeftAloneAndTheRunGoesOn) {
  struct Case {
    const char* label;
    std::optional<std::string> content;  // none: no such file
  };
  const std::string long_line = "# " + std::string(398, '-') + "\r\n";
  const Case cases[] = {
      {"missing", std::nullopt},
      {"a 400-character line before the trim", long_line + "trim(0,1000)\r\n"},
      {"no trim line", "Trim(0,1000)\r\n"},
      // Widened, its trim line would pass 399 characters and hide from the
      // put-back; lowered after passes it never had, it would be damaged.
      {"a trim line that would grow too long", "trim(0,999)" + std::string(388, ' ') + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scene scene;
    const std::string path = scene.dir.file("other.avs");
    if (c.content) write_file(path, *c.content);
    scene.add("out", "other.avs");

    ASSERT_TRUE(scene.start_and_finish());

    EXPECT_EQ(scene.fake.calls(), 2);
    EXPECT_EQ(scene.fake.call(1).avs, c.content);
    EXPECT_EQ(fs::exists(path), c.content.has_value());
    if (c.content) {
      EXPECT_EQ(read_file(path), *c.content);
    }
    EXPECT_TRUE(scene.boxes().empty());
    EXPECT_TRUE(scene.closed());
    EXPECT_FALSE(fs::exists(scene.record()));
  }
}

TEST(Faults, AnEndFrameThatIsNoNumberStopsTheRunAfterTheScriptsBeforeItArePutBack) {
  Scene scene;
  const std::string bad = "trim(0,10OO)\r\n";
  write_file(scene.dir.file("bad.avs"), bad);
  scene.add("first");
  scene.add("second", "bad.avs");

  ASSERT_TRUE(scene.start_and_finish());

  EXPECT_EQ(scene.last_status(), " info >> encoding stopped: '10OO' is not a valid integer value");
  EXPECT_EQ(scene.fake.calls(), 2);
  EXPECT_EQ(read_file(scene.dir.file("clip.avs")), script);
  EXPECT_EQ(read_file(scene.dir.file("bad.avs")), bad);
  EXPECT_FALSE(scene.closed());
  EXPECT_FALSE(scene.state.run.running);
  EXPECT_FALSE(fs::exists(scene.record()));
}

// --- ECL files --------------------------------------------------------------------

std::string items(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "[item" + std::to_string(i) + "]\nname=n\n";
  return text;
}

// Bytes of every value, NUL, lone CR and 255 included, with no "[", from a
// fixed seed: the same garbage on every run.
std::string garbage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < size) {
    const char byte = static_cast<char>(random() & 0xFF);
    if (byte != '[') bytes += byte;
  }
  return bytes;
}

TEST(Faults, AnEclThatIsNoGoodListLoadsWhatItCanAndSaysSo) {
  const std::string loaded = " info >> ecl file loaded. Found ";
  struct Case {
    const char* label;
    std::optional<std::string> content;  // none: a folder
    std::string status;
  };
  const Case cases[] = {
      {"empty", "", loaded + "0 items."},
      {"a folder", std::nullopt, loaded + "0 items."},
      {"600 items", items(600),
       " info >> ecl file load stopped early after 500 items: the file holds more than 500 "
       "items."},
      {"a 2000-character chunk ends the load",
       items(2) + "[i\nname=big\n" + std::string(1990, 'x') + items(3),
       " info >> ecl file load stopped early after 2 items: over 1999 characters without a "
       "\"[\"."},
      {"binary garbage around three item sections",
       garbage(1000, 1) + "[i\nname=a\n" + garbage(1500, 2) + "[i\nname=b\n" + garbage(1500, 3) +
           "[i\nname=c\n" + garbage(1500, 4),
       loaded + "3 items."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    const std::string path = dir.file("list.ecl");
    c.content ? write_file(path, *c.content) : static_cast<void>(fs::create_directory(path));
    AppState state;
    test::RecordingDisplay display;
    display.set_text(Field::e_ecl, path);

    EXPECT_NO_THROW(load_ecl(state, display));

    EXPECT_EQ(display.calls_of("status").back().text, c.status);
    if (c.content) {
      EXPECT_EQ(read_file(path), *c.content);
    }
  }
}

TEST(Faults, AStartWithAnEclThatIsAFolderShowsTheBoxAndStartsNothing) {
  Scene scene;
  fs::create_directory(scene.dir.file("folder.ecl"));
  scene.display.set_text(Field::e_ecl, scene.dir.file("folder.ecl"));
  scene.add("out");

  EXPECT_FALSE(scene.state.encoding.start_run(scene.state.jobs, scene.display));

  ASSERT_EQ(scene.boxes().size(), 1u);
  EXPECT_EQ(scene.boxes()[0].text,
            "ECL file does not exist. Load a ECL file and press the encode button again.");
  EXPECT_FALSE(scene.state.run.running);
  EXPECT_EQ(scene.fake.calls(), 0);
}

// --- The settings folder ------------------------------------------------------------

// A settings folder under a plain file can never be made, whoever we are.
TEST(Faults, WithoutASettingsFolderTheProgramStartsAndRunsAsUsual) {
  test::TempDir dir;
  write_file(dir.file("plain"), "x");
  setenv("XDG_CONFIG_HOME", dir.file("plain/config").c_str(), 1);
  AppState state;
  test::RecordingDisplay display;

  EXPECT_NO_THROW(start_up(state, display, {}));
  EXPECT_EQ(state.settings_path, "");
  EXPECT_EQ(state.run.widened_record, "");
  EXPECT_EQ(display.text(Field::e_menc), default_menc_text);
  display.set_text(Field::libav, "mbd=2");
  EXPECT_NO_THROW(save_settings(state, display));

  test::FakeEncoder fake(dir.path() / "enc");
  fake.plan(1, "block");
  write_file(dir.file("clip.avs"), script);
  write_file(dir.file("list.ecl"), "[item1]\nname=" + dir.file("clip.avs") + "\nvid_file=" +
                                       dir.file("out.m2v") + "\nencode_last=100\ngop_m=3\n");
  display.set_text(Field::e_menc, fake.path());
  display.set_text(Field::e_ecl, dir.file("list.ecl"));
  load_ecl(state, display);
  ASSERT_TRUE(state.encoding.start_run(state.jobs, display));
  ASSERT_TRUE(fake.wait_started(1));
  EXPECT_EQ(fake.call(1).avs, widened);
  fake.release();
  ASSERT_TRUE(test::wait_until([&] { return !state.encoding.worker_active(); }));
  unsetenv("XDG_CONFIG_HOME");

  EXPECT_EQ(read_file(dir.file("clip.avs")), script);
  EXPECT_EQ(display.calls_of("status").back().text, finished);
  EXPECT_TRUE(display.calls_of("message").empty());
  EXPECT_EQ(read_file(dir.file("plain")), "x");
}

// --- A run killed while a script is widened ---------------------------------------

std::string record_text(const std::string& script_path, int bframes, int end_frame) {
  return script_path + "\r\n" + std::to_string(bframes) + "\r\n" + std::to_string(end_frame) +
         "\r\n" + std::to_string(platform::current_process_id()) + "\r\n";
}

TEST(WidenedRecord, IsWrittenBeforeEachPassOfAScriptAndGoneAfter) {
  for (const int pass : {1, 2}) {
    SCOPED_TRACE(pass);
    Scene scene;
    const eclitem& item = scene.add("out");
    scene.fake.plan(pass, "block");

    ASSERT_TRUE(scene.state.encoding.start_run(scene.state.jobs, scene.display));
    ASSERT_TRUE(scene.fake.wait_started(pass));
    EXPECT_EQ(read_file(scene.record()), record_text(item.name, 2, 1002));
    scene.fake.release();
    ASSERT_TRUE(test::wait_until([&] { return !scene.state.encoding.worker_active(); }));

    EXPECT_FALSE(fs::exists(scene.record()));
    EXPECT_EQ(read_file(item.name), script);
  }
}

TEST(WidenedRecord, IsOnlyWrittenWhenTheEndFrameIsGoingToMove) {
  struct Case {
    const char* label;
    std::string source;
    int bframes;
  };
  const Case cases[] = {
      {"a video file", "clip.avi", 2},
      {"no B-frames", "clip.avs", 0},
      {"a script without a trim line", "plain.avs", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scene scene;
    write_file(scene.dir.file("plain.avs"), "AviSource(\"a.avi\")\r\n");
    scene.add("out", c.source).bframes = c.bframes;
    scene.fake.plan("block");

    ASSERT_TRUE(scene.state.encoding.start_run(scene.state.jobs, scene.display));
    ASSERT_TRUE(scene.fake.wait_started(1));
    EXPECT_FALSE(fs::exists(scene.record()));
    scene.fake.release();
    ASSERT_TRUE(test::wait_until([&] { return !scene.state.encoding.worker_active(); }));
  }
}

TEST(WidenedRecordDeathTest, AKilledRunIsPutBackAtTheNextStart) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must work on this test's files
  for (const int pass : {1, 2}) {
    SCOPED_TRACE(pass);
    Scene scene;
    const eclitem& item = scene.add("out");
    scene.fake.plan(pass, "block");

    // Ends as a kill would: no restore, no clean-up.
    EXPECT_EXIT(
        {
          scene.state.encoding.start_run(scene.state.jobs, scene.display);
          scene.fake.wait_started(pass);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    scene.fake.release();
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(item.vid_file); }));
    ASSERT_EQ(read_file(item.name), widened);
    ASSERT_TRUE(fs::exists(scene.record()));

    AppState next;
    test::RecordingDisplay display;
    start_up(next, display, {});

    EXPECT_EQ(read_file(item.name), script);
    EXPECT_FALSE(fs::exists(scene.record()));
    EXPECT_EQ(
        display.calls_of("status"),
        (std::vector<DisplayCall>{
            {"status", " info >> put back the trim of " + item.name + " after an interrupted run",
             ""}}));
  }
}

TEST(WidenedRecord, AtTheStartOnlyAScriptThatStillReadsAsWidenedIsPutBack) {
  struct Case {
    const char* label;
    std::optional<std::string> script_now;  // none: the script is gone
    std::string record;                     // "@" stands for the script's path
    std::optional<std::string> script_after;
  };
  const std::string edited = "AviSource(\"a.avi\")\r\ntrim(0,500)\r\nConvertToYV12()\r\n";
  const std::string no_number = "AviSource(\"a.avi\")\r\ntrim(0,)\r\n";
  // Written by a program that has ended: no process has so high an id.
  const std::string lf_record = "@\n2\n1002\n999999999\n";
  const Case cases[] = {
      {"still widened", widened, lf_record, script},
      {"edited since", edited, lf_record, edited},
      {"put back already", script, lf_record, script},
      {"end frame no number", no_number, lf_record, no_number},
      {"script gone", std::nullopt, lf_record, std::nullopt},
      {"record cut short", widened, "@\n2\n1002\n999999999", widened},
      {"record of three lines", widened, "@\n2\n1002\n", widened},
      {"record no numbers", widened, "@\ntwo\n1002\n999999999\n", widened},
      {"record empty", widened, "", widened},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir config, files;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const std::string path = files.file("clip.avs");
    if (c.script_now) write_file(path, *c.script_now);
    std::string record = c.record;
    if (const auto at = record.find('@'); at != std::string::npos) record.replace(at, 1, path);
    write_file(config.file(widened_record_name), record);
    AppState state;
    test::RecordingDisplay display;

    EXPECT_NO_THROW(start_up(state, display, {}));
    unsetenv("XDG_CONFIG_HOME");

    EXPECT_FALSE(fs::exists(config.file(widened_record_name)));
    EXPECT_EQ(fs::exists(path), c.script_after.has_value());
    if (c.script_after) {
      EXPECT_EQ(read_file(path), *c.script_after);
    }
    const bool put_back = c.script_now != c.script_after;
    EXPECT_EQ(display.calls_of("status").size(), put_back ? 1u : 0u);
    EXPECT_TRUE(display.calls_of("message").empty());
  }
}

// Another copy of the program may be encoding from the script right now
// (process 1 always runs).
TEST(WidenedRecord, TheRecordOfAProgramThatStillRunsIsLeftAlone) {
  test::TempDir config, files;
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  const std::string path = files.file("clip.avs");
  write_file(path, widened);
  const std::string record = path + "\r\n2\r\n1002\r\n1\r\n";
  write_file(config.file(widened_record_name), record);
  AppState state;
  test::RecordingDisplay display;

  start_up(state, display, {});
  unsetenv("XDG_CONFIG_HOME");

  EXPECT_EQ(read_file(path), widened);
  EXPECT_EQ(read_file(config.file(widened_record_name)), record);
  EXPECT_TRUE(display.calls_of("status").empty());
}

TEST(WidenedRecord, ARecordThatCannotBeWrittenLeavesTheRunAsItWas) {
  Scene scene;
  fs::create_directory(scene.record());  // in the way of the record
  const eclitem& item = scene.add("out");

  ASSERT_TRUE(scene.start_and_finish());

  EXPECT_EQ(scene.fake.call(1).avs, widened);
  EXPECT_EQ(read_file(item.name), script);
  EXPECT_TRUE(fs::is_directory(scene.record()));
  EXPECT_TRUE(scene.boxes().empty());
  EXPECT_TRUE(scene.closed());
}

}  // namespace
}  // namespace kobl
