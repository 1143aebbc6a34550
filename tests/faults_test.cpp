// Faults a user can run into overnight: an encoder that cannot start or
// crashes, an output folder that is gone, scripts and ECL files that are no
// good, a settings folder that cannot be written, and a run that was killed
// while a script was widened. Each ends in a clear message or the documented
// behaviour, and leaves the user's files as they were.

#include <gtest/gtest.h>

#include <algorithm>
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
#include "platform/posix_calls.h"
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

  std::string record() const { return state.run.widened_record; }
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
    EXPECT_EQ(scene.last_status(),
              " info >> encoding stopped after an error: 0 of 2 items encoded. Start KOBL again "
              "to encode the rest.");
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

// A full disk: running out of space when the end frame grows by a digit.
platform::posix::Calls no_space_to_grow() {
  platform::posix::Calls calls;
  calls.fallocate = [](int, off_t, off_t) { return ENOSPC; };
  return calls;
}

TEST(Faults, AScriptThatCannotBeWidenedStopsTheRunAndKeepsEveryByte) {
  Scene scene;
  const std::string grows = "AviSource(\"a.avi\")\r\ntrim(0,999)\r\nConvertToYV12()";
  const std::string path = scene.dir.file("grows.avs");
  write_file(path, grows);
  scene.add("first");
  scene.add("second", "grows.avs");
  scene.add("third");
  const platform::posix::ScopedCalls full_disk(no_space_to_grow());

  ASSERT_TRUE(scene.start_and_finish());

  EXPECT_EQ(scene.last_status(), " info >> encoding stopped: could not widen the trim of " + path +
                                     ": No space left on device. The script is unchanged.");
  EXPECT_EQ(read_file(path), grows);
  EXPECT_EQ(scene.fake.calls(), 2);  // the first item only
  EXPECT_EQ(read_file(scene.dir.file("clip.avs")), script);
  EXPECT_FALSE(fs::exists(scene.record()));
  EXPECT_TRUE(scene.boxes().empty());
  EXPECT_FALSE(scene.closed());
}

// Lowered by two B-frames (no gop_m), "1000" comes back a byte longer.
TEST(Faults, AScriptThatCannotBePutBackIsShownWithItsEndFramesAndStopsTheRun) {
  Scene scene;
  scene.add("first").bframes = -2;
  scene.add("second");
  const std::string narrowed = "AviSource(\"a.avi\")\r\ntrim(0,998)\r\nConvertToYV12()\r\n";
  const platform::posix::ScopedCalls full_disk(no_space_to_grow());

  ASSERT_TRUE(scene.start_and_finish());

  const std::string path = scene.dir.file("clip.avs");
  EXPECT_EQ(scene.fake.calls(), 2);  // the first item only
  EXPECT_EQ(scene.fake.call(2).avs, narrowed);
  EXPECT_EQ(scene.boxes(),
            (std::vector<DisplayCall>{
                {"message",
                 "The trim of " + path +
                     " could not be put back (No space left on device). Its end frame reads "
                     "\"998\"; before the encoding it read \"1000\". Please put it back by hand.",
                 "warning"}}));
  EXPECT_EQ(scene.last_status(), " info >> encoding stopped: could not put back the trim of " +
                                     path + ": No space left on device");
  EXPECT_EQ(read_file(path), narrowed);
  ASSERT_TRUE(fs::exists(scene.record()));  // for the next start
  EXPECT_EQ(read_widened_record(scene.record())->widening, (TrimWidening{"1000", 998}));
  EXPECT_FALSE(scene.closed());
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

// A note as this version writes it; the system writes its lines with CR LF.
std::string note_text(const std::string& script_path, long writer, const std::string& identity,
                      const std::string& original_text = "1000", int bframes = 2,
                      int end_frame = 1002) {
  return script_path + "\r\n" + std::to_string(bframes) + "\r\n" + std::to_string(end_frame) +
         "\r\n" + std::to_string(writer) + "\r\n" + identity + "\r\n" + original_text + "\r\n";
}

std::string own_note_text(const std::string& script_path) {
  const long self = platform::current_process_id();
  return note_text(script_path, self, platform::process_identity(self));
}

TEST(WidenedRecord, IsWrittenBeforeEachPassOfAScriptAndGoneAfter) {
  for (const int pass : {1, 2}) {
    SCOPED_TRACE(pass);
    Scene scene;
    const eclitem& item = scene.add("out");
    scene.fake.plan(pass, "block");

    ASSERT_TRUE(scene.state.encoding.start_run(scene.state.jobs, scene.display));
    ASSERT_TRUE(scene.fake.wait_started(pass));
    EXPECT_EQ(scene.record(),
              scene.config.file(widened_record_name(platform::current_process_id())));
    EXPECT_EQ(read_file(scene.record()), own_note_text(item.name));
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
      {"an end frame of 0, the clip's end", "zero.avs", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scene scene;
    write_file(scene.dir.file("plain.avs"), "AviSource(\"a.avi\")\r\n");
    write_file(scene.dir.file("zero.avs"), "AviSource(\"a.avi\")\r\ntrim(0,0)\r\n");
    scene.add("out", c.source).bframes = c.bframes;
    scene.fake.plan("block");

    ASSERT_TRUE(scene.state.encoding.start_run(scene.state.jobs, scene.display));
    ASSERT_TRUE(scene.fake.wait_started(1));
    EXPECT_FALSE(fs::exists(scene.record()));
    scene.fake.release();
    ASSERT_TRUE(test::wait_until([&] { return !scene.state.encoding.worker_active(); }));
    // The encoder read the script as it stands.
    const std::string source = scene.dir.file(c.source);
    EXPECT_EQ(scene.fake.call(1).avs,
              fs::exists(source) ? std::optional(read_file(source)) : std::nullopt);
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

// An earlier version's note (four lines, one name for all copies) and this
// version's, each written by a program that has ended: no process has so
// high an id.
TEST(WidenedRecord, AtTheStartOnlyAScriptThatStillReadsAsWidenedIsPutBack) {
  struct Case {
    const char* label;
    std::optional<std::string> script_now;  // none: the script is gone
    std::string note;                       // "@" stands for the script's path
    std::optional<std::string> script_after;
    const char* note_name = legacy_widened_record_name;
  };
  const std::string edited = "AviSource(\"a.avi\")\r\ntrim(0,500)\r\nConvertToYV12()\r\n";
  const std::string no_number = "AviSource(\"a.avi\")\r\ntrim(0,)\r\n";
  const std::string lf_note = "@\n2\n1002\n999999999\n";
  const std::string blank = "AviSource(\"a.avi\")\r\ntrim(0, 1000)\r\nConvertToYV12()\r\n";
  const std::string zero = "AviSource(\"a.avi\")\r\ntrim(0,01000)\r\nConvertToYV12()\r\n";
  const char* own_name = "KOBL_Widened-999999999.txt";
  const Case cases[] = {
      {"still widened", widened, lf_note, script},
      {"edited since", edited, lf_note, edited},
      {"put back already", script, lf_note, script},
      {"end frame no number", no_number, lf_note, no_number},
      {"script gone", std::nullopt, lf_note, std::nullopt},
      {"note cut short", widened, "@\n2\n1002\n999999999", widened},
      {"note of three lines", widened, "@\n2\n1002\n", widened},
      {"note no numbers", widened, "@\ntwo\n1002\n999999999\n", widened},
      {"note empty", widened, "", widened},
      {"lowest B-frame count", "trim(0,-2147482648)\r\n",
       "@\n-2147483648\n-2147482648\n999999999\n", "trim(0,1000)\r\n"},
      {"per copy: still widened", widened, note_text("@", 999999999, "1 kobl"), script, own_name},
      {"per copy: a blank comes back", widened, note_text("@", 999999999, "1 kobl", " 1000"), blank,
       own_name},
      {"per copy: a leading zero comes back", widened, note_text("@", 999999999, "", "01000"), zero,
       own_name},
      {"per copy: edited since", edited, note_text("@", 999999999, "1 kobl"), edited, own_name},
      {"per copy: no original text", widened, note_text("@", 999999999, "1 kobl", ""), widened,
       own_name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir config, files;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const std::string path = files.file("clip.avs");
    if (c.script_now) write_file(path, *c.script_now);
    std::string note = c.note;
    if (const auto at = note.find('@'); at != std::string::npos) note.replace(at, 1, path);
    write_file(config.file(c.note_name), note);
    AppState state;
    test::RecordingDisplay display;

    EXPECT_NO_THROW(start_up(state, display, {}));
    unsetenv("XDG_CONFIG_HOME");

    EXPECT_FALSE(fs::exists(config.file(c.note_name)));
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
// (process 1 always runs; an earlier version's note names no identity).
TEST(WidenedRecord, TheNoteOfAnEarlierVersionThatStillRunsIsLeftAlone) {
  test::TempDir config, files;
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  const std::string path = files.file("clip.avs");
  write_file(path, widened);
  const std::string note = path + "\r\n2\r\n1002\r\n1\r\n";
  write_file(config.file(legacy_widened_record_name), note);
  AppState state;
  test::RecordingDisplay display;

  start_up(state, display, {});
  unsetenv("XDG_CONFIG_HOME");

  EXPECT_EQ(read_file(path), widened);
  EXPECT_EQ(read_file(config.file(legacy_widened_record_name)), note);
  EXPECT_TRUE(display.calls_of("status").empty());
}

// Another copy that runs: a real process other than this one.
class OtherCopy {
 public:
  OtherCopy() {
    const platform::ProcessCommand sleep{"/bin/sleep", {"sleep", "600"}, "sleep 600"};
    const auto started = platform::start_process(sleep);
    if (started) pid_ = static_cast<long>(started->process);
  }
  ~OtherCopy() {
    if (pid_ > 0) static_cast<void>(platform::stop_process(pid_, 0));
  }
  long pid() const { return pid_; }
  std::string identity() const { return platform::process_identity(pid_); }

 private:
  long pid_ = 0;
};

// Each copy writes and removes only its own note: a batch that ends leaves
// the note of a copy that still encodes alone.
TEST(WidenedRecord, TwoCopiesKeepTwoNotesAndEachRemovesOnlyItsOwn) {
  Scene scene;
  const OtherCopy other;
  ASSERT_GT(other.pid(), 0);
  const std::string other_script = scene.dir.file("other.avs");
  write_file(other_script, widened);
  const std::string other_note = scene.config.file(widened_record_name(other.pid()));
  const std::string other_text = note_text(other_script, other.pid(), other.identity());
  write_file(other_note, other_text);
  const eclitem& item = scene.add("out");
  scene.fake.plan(1, "block");

  ASSERT_TRUE(scene.state.encoding.start_run(scene.state.jobs, scene.display));
  ASSERT_TRUE(scene.fake.wait_started(1));
  EXPECT_EQ(read_file(scene.record()), own_note_text(item.name));
  EXPECT_EQ(read_file(other_note), other_text);
  scene.fake.release();
  ASSERT_TRUE(test::wait_until([&] { return !scene.state.encoding.worker_active(); }));

  EXPECT_FALSE(fs::exists(scene.record()));
  EXPECT_EQ(read_file(item.name), script);
  EXPECT_EQ(read_file(other_note), other_text);
  EXPECT_EQ(read_file(other_script), widened);
}

// At the start every note is looked at: those of copies that have ended are
// put back and removed, also when their process id now belongs to another
// program (or to this one); the note of a copy that runs is left alone.
TEST(WidenedRecord, AtTheStartTheNotesOfEveryEndedCopyArePutBack) {
  test::TempDir config, files;
  const OtherCopy running;
  ASSERT_GT(running.pid(), 0);
  const long self = platform::current_process_id();
  struct Note {
    const char* label;
    long writer;
    std::string identity;
    bool put_back;
  } const notes[] = {
      {"ended", 999999999, "5 kobl", true},
      {"id now of another program", 1, "5 kobl", true},
      {"id now of this program", self, "5 kobl", true},
      {"still runs", running.pid(), running.identity(), false},
  };
  std::vector<std::string> paths;
  for (const Note& note : notes) {
    paths.push_back(files.file(std::to_string(paths.size()) + ".avs"));
    write_file(paths.back(), widened);
    write_file(config.file(widened_record_name(note.writer)),
               note_text(paths.back(), note.writer, note.identity));
  }
  const std::string not_a_note = config.file("KOBL_Widened-12.txt.kobl-new-12");
  write_file(not_a_note, note_text(paths[0], 999999999, ""));
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  AppState state;
  test::RecordingDisplay display;

  start_up(state, display, {});
  unsetenv("XDG_CONFIG_HOME");

  std::vector<std::string> statuses;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(notes[i].label);
    EXPECT_EQ(read_file(paths[i]), notes[i].put_back ? script : widened);
    EXPECT_EQ(fs::exists(config.file(widened_record_name(notes[i].writer))), !notes[i].put_back);
    if (notes[i].put_back)
      statuses.push_back(" info >> put back the trim of " + paths[i] + " after an interrupted run");
  }
  EXPECT_TRUE(fs::exists(not_a_note));
  std::vector<std::string> shown;
  for (const auto& call : display.calls_of("status")) shown.push_back(call.text);
  std::sort(shown.begin(), shown.end());
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(shown, statuses);
}

// A put-back that fails at the start is shown with both end frames, and the
// note stays, so that the next start tries again.
TEST(WidenedRecord, APutBackThatFailsAtTheStartIsShownAndTriedAgainNextTime) {
  test::TempDir config, files;
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  const std::string path = files.file("clip.avs");
  write_file(path, "trim(0,102)\r\n");
  const std::string note = config.file(widened_record_name(999999999));
  write_file(note, note_text(path, 999999999, "", "0100", 2, 102));
  platform::posix::Calls full_disk;
  full_disk.fallocate = [](int, off_t, off_t) { return ENOSPC; };
  AppState first, second;
  test::RecordingDisplay first_display, second_display;

  {
    const platform::posix::ScopedCalls injected(full_disk);
    start_up(first, first_display, {});
  }
  EXPECT_EQ(first_display.calls_of("message"),
            (std::vector<DisplayCall>{
                {"message",
                 "The trim of " + path +
                     " could not be put back (No space left on device). Its end frame reads "
                     "\"102\"; before the encoding it read \"0100\". Please put it back by hand.",
                 "warning"}}));
  EXPECT_EQ(read_file(path), "trim(0,102)\r\n");
  EXPECT_TRUE(fs::exists(note));

  start_up(second, second_display, {});
  unsetenv("XDG_CONFIG_HOME");

  EXPECT_EQ(read_file(path), "trim(0,0100)\r\n");
  EXPECT_FALSE(fs::exists(note));
  EXPECT_TRUE(second_display.calls_of("message").empty());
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
