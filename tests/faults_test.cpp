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
#include "encode/build_command.h"
#include "encode/widened_record.h"
#include "platform/platform.h"
#include "support/fault_scene.h"

namespace kobl {
namespace {

namespace fs = std::filesystem;
using test::DisplayCall;
using test::note_text;
using test::own_note_text;
using test::read_file;
using test::Scene;
using test::script;
using test::start_failed_text;
using test::widened;
using test::write_file;

constexpr const char* finished = "encoding finished :)";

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
    EXPECT_EQ(scene.last_status(), " info >> encoding stopped after an error: 0 of 2 encoded");
    EXPECT_EQ(scene.last_log(),
              "encoding stopped after an error: 0 of 2 items encoded. Start KOBL again to encode "
              "the rest.");
    EXPECT_EQ(read_file(scene.dir.file("clip.avs")), script);
    EXPECT_FALSE(fs::exists(scene.record()));
  }
}

// Linux: a signal; Windows: a crash status, in hex with its meaning.
TEST(Faults, AnEncoderThatCrashesInEitherPassIsNamedAndTheScriptIsPutBack) {
  struct Case {
    int pass;
    std::string plan;
    std::string end;  // in the failed-pass text
  };
  const std::string violation = "ended with status 0xC0000005 (access violation)";
  const std::vector<Case> cases =
      test::on_windows
          ? std::vector<Case>{{1, "output crash", violation}, {2, "missing crash", violation}}
          : std::vector<Case>{{1, "output signal 11", "was stopped by signal 11"},
                              {2, "output signal 6", "was stopped by signal 6"},
                              {1, "output signal 9", "was stopped by signal 9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("pass " + std::to_string(c.pass) + " " + c.plan);
    Scene scene;
    const eclitem& item = scene.add("out");
    scene.fake.plan(c.pass, c.plan);

    ASSERT_TRUE(scene.start_and_finish());

    ASSERT_EQ(scene.fake.calls(), 2);
    EXPECT_EQ(scene.fake.call(1).avs, widened);
    EXPECT_EQ(scene.fake.call(2).avs, widened);
    const std::string text = "Encoding of " + item.vid_file + " failed: mencoder " + c.end + ".";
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

  EXPECT_EQ(scene.last_status(), " info >> encoding stopped by an error (see the log)");
  EXPECT_EQ(scene.last_log(), "encoding stopped: '10OO' is not a valid integer value");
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
    std::string log;  // the whole text, when the status line is short
  };
  const Case cases[] = {
      {"empty", "", loaded + "0 items.", ""},
      {"a folder", std::nullopt, loaded + "0 items.", ""},
      {"600 items", items(600), " info >> ecl file loaded in part: 500 items (see the log)",
       "ecl file load stopped early after 500 items: the file holds more than 500 items."},
      {"a 2000-character chunk ends the load",
       items(2) + "[i\nname=big\n" + std::string(1990, 'x') + items(3),
       " info >> ecl file loaded in part: 2 items (see the log)",
       "ecl file load stopped early after 2 items: over 1999 characters without a \"[\"."},
      {"binary garbage around three item sections",
       garbage(1000, 1) + "[i\nname=a\n" + garbage(1500, 2) + "[i\nname=b\n" + garbage(1500, 3) +
           "[i\nname=c\n" + garbage(1500, 4),
       loaded + "3 items.", ""},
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
    if (!c.log.empty()) {
      EXPECT_EQ(display.calls_of("log").back().text, c.log);
    }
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
  const test::ScopedSettingsHome home(dir.path() / "plain" / "config");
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

  EXPECT_EQ(read_file(dir.file("clip.avs")), script);
  EXPECT_EQ(display.calls_of("status").back().text, finished);
  EXPECT_TRUE(display.calls_of("message").empty());
  EXPECT_EQ(read_file(dir.file("plain")), "x");
}

// --- A run killed while a script is widened ---------------------------------------

TEST(WidenedRecord, IsWrittenBeforeEachPassOfAScriptAndGoneAfter) {
  for (const int pass : {1, 2}) {
    SCOPED_TRACE(pass);
    Scene scene;
    const eclitem& item = scene.add("out");
    scene.fake.plan(pass, "block");

    ASSERT_TRUE(scene.state.encoding.start_run(scene.state.jobs, scene.display));
    ASSERT_TRUE(scene.fake.wait_started(pass));
    EXPECT_EQ(scene.record(), scene.home.file(widened_record_name(platform::current_process_id())));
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

TEST(WidenedRecordDeathTest, AKilledRunLeavesNoEncoderAndIsPutBackAtTheNextStart) {
  if (test::on_windows)
    GTEST_SKIP() << "a death test on Windows runs the test again in a new process, whose scratch "
                    "folders are not this test's; the notes' tests below cover the put-back";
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
    // The encoder dies with the program that started it, so that no
    // orphan writes the output or the pass log beside a later batch.
    EXPECT_TRUE(
        test::wait_until([&] { return !platform::process_running(scene.fake.pid(pass), ""); }, 2));
    ASSERT_EQ(read_file(item.name), widened);
    ASSERT_TRUE(fs::exists(scene.record()));

    AppState next;
    test::RecordingDisplay display;
    start_up(next, display, {});

    EXPECT_EQ(read_file(item.name), script);
    EXPECT_FALSE(fs::exists(scene.record()));
    EXPECT_EQ(display.calls_of("status"),
              (std::vector<DisplayCall>{
                  {"status", " info >> put back a trim left widened (see the log)", ""}}));
    EXPECT_EQ(display.calls_of("log"),
              (std::vector<DisplayCall>{
                  {"log", "put back the trim of " + item.name + " after an interrupted run", ""}}));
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
    const test::ScopedSettingsHome home(config.path());
    const std::string path = files.file("clip.avs");
    if (c.script_now) write_file(path, *c.script_now);
    std::string note = c.note;
    if (const auto at = note.find('@'); at != std::string::npos) note.replace(at, 1, path);
    write_file(home.file(c.note_name), note);
    AppState state;
    test::RecordingDisplay display;

    EXPECT_NO_THROW(start_up(state, display, {}));

    EXPECT_FALSE(fs::exists(home.file(c.note_name)));
    EXPECT_EQ(fs::exists(path), c.script_after.has_value());
    if (c.script_after) {
      EXPECT_EQ(read_file(path), *c.script_after);
    }
    const bool put_back = c.script_now != c.script_after;
    EXPECT_EQ(display.calls_of("status").size(), put_back ? 1u : 0u);
    EXPECT_TRUE(display.calls_of("message").empty());
  }
}

// A note that names its script relative to the folder of the run that
// wrote it means another file in any other folder: that file is never
// touched, the user is told which note and what to put back, the note stays.
TEST(WidenedRecord, ANoteWithoutTheScriptsFolderIsAppliedNowhere) {
  test::TempDir config, elsewhere;
  const test::ScopedSettingsHome home(config.path());
  const test::CurrentFolder inside(elsewhere.path());
  write_file(elsewhere.file("clip.avs"), widened);  // same name, another script
  const std::string note = home.file(widened_record_name(999999999));
  write_file(note, note_text("clip.avs", 999999999, "1 kobl"));
  AppState state;
  test::RecordingDisplay display;

  start_up(state, display, {});

  EXPECT_EQ(read_file(elsewhere.file("clip.avs")), widened);
  EXPECT_TRUE(fs::exists(note));
  ASSERT_EQ(display.calls_of("message").size(), 1u);
  const std::string box = display.calls_of("message")[0].text;
  for (const std::string part : {"The trim of clip.avs could not be put back", note.c_str(),
                                 "before the encoding it read \"1000\""})
    EXPECT_NE(box.find(part), std::string::npos) << part << "\n" << box;
}

// The note names the script by its whole path, so a start in any folder
// puts back the right one.
TEST(WidenedRecord, ANoteNamesTheScriptByItsWholePath) {
  Scene scene;
  const test::CurrentFolder inside(scene.dir.path());
  eclitem& item = scene.add("out");
  item.name = "clip.avs";  // as an ECL file beside it names it
  scene.fake.plan("block");

  ASSERT_TRUE(scene.state.encoding.start_run(scene.state.jobs, scene.display));
  ASSERT_TRUE(scene.fake.wait_started(1));
  const auto note = read_widened_record(scene.record());
  scene.fake.release();
  ASSERT_TRUE(test::wait_until([&] { return !scene.state.encoding.worker_active(); }));

  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(fs::path(note->script_path), fs::absolute(scene.dir.file("clip.avs")));
}

// Another copy that runs: a real process other than this one (a fake
// encoder that waits until it is ended).
class OtherCopy {
 public:
  OtherCopy() {
    fake_.plan("block");
    const std::string line = quote_argument(fake_.path());
    const auto started = platform::start_process({fake_.path(), {fake_.path()}, line});
    if (!started || !fake_.wait_started(1)) return;
    process_ = started->process;
    pid_ = fake_.pid(1);
  }
  ~OtherCopy() {
    if (process_ == 0) return;
    platform::kill_process(process_);
    static_cast<void>(platform::wait_process(process_));
  }
  long pid() const { return pid_; }
  std::string identity() const { return platform::process_identity(pid_); }

 private:
  test::TempDir folder_;
  test::FakeEncoder fake_{folder_.path() / "other"};
  platform::ProcessId process_ = 0;
  long pid_ = 0;
};

// Another copy of the program may be encoding from the script right now
// (an earlier version's note names no identity).
TEST(WidenedRecord, TheNoteOfAnEarlierVersionThatStillRunsIsLeftAlone) {
  test::TempDir config, files;
  const test::ScopedSettingsHome home(config.path());
  const OtherCopy running;
  ASSERT_GT(running.pid(), 0);
  const std::string path = files.file("clip.avs");
  write_file(path, widened);
  const std::string note = path + "\r\n2\r\n1002\r\n" + std::to_string(running.pid()) + "\r\n";
  write_file(home.file(legacy_widened_record_name), note);
  AppState state;
  test::RecordingDisplay display;

  start_up(state, display, {});

  EXPECT_EQ(read_file(path), widened);
  EXPECT_EQ(read_file(home.file(legacy_widened_record_name)), note);
  EXPECT_TRUE(display.calls_of("status").empty());
}

// Each copy writes and removes only its own note: a batch that ends leaves
// the note of a copy that still encodes alone.
TEST(WidenedRecord, TwoCopiesKeepTwoNotesAndEachRemovesOnlyItsOwn) {
  Scene scene;
  const OtherCopy other;
  ASSERT_GT(other.pid(), 0);
  const std::string other_script = scene.dir.file("other.avs");
  write_file(other_script, widened);
  const std::string other_note = scene.home.file(widened_record_name(other.pid()));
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
  const test::ScopedSettingsHome home(config.path());
  const OtherCopy running;
  ASSERT_GT(running.pid(), 0);
  const long self = platform::current_process_id();
  // A settings folder on a network home is shared with other machines,
  // whose processes cannot be seen from here: their notes are theirs.
  struct Note {
    const char* label;
    long writer;
    std::string identity;
    bool put_back;
    std::string host = platform::host_name();  // empty: an earlier version's note
  } const notes[] = {
      {"ended", 999999999, "5 kobl", true},
      {"id now of another program", 1, "5 kobl", true},
      {"id now of this program", self, "5 kobl", true},
      {"still runs", running.pid(), running.identity(), false},
      {"of another machine", 999999998, "5 kobl", false, "node-7"},
      {"of an earlier version, ended", 999999997, "5 kobl", true, ""},
  };
  std::vector<std::string> paths;
  for (const Note& note : notes) {
    paths.push_back(files.file(std::to_string(paths.size()) + ".avs"));
    write_file(paths.back(), widened);
    write_file(home.file(widened_record_name(note.writer)),
               note_text(paths.back(), note.writer, note.identity, "1000", 2, 1002, note.host));
  }
  const std::string not_a_note = home.file("KOBL_Widened-12.txt.kobl-new-12");
  write_file(not_a_note, note_text(paths[0], 999999999, ""));
  AppState state;
  test::RecordingDisplay display;

  start_up(state, display, {});

  std::vector<std::string> statuses;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(notes[i].label);
    EXPECT_EQ(read_file(paths[i]), notes[i].put_back ? script : widened);
    EXPECT_EQ(fs::exists(home.file(widened_record_name(notes[i].writer))), !notes[i].put_back);
    if (notes[i].put_back)
      statuses.push_back("put back the trim of " + paths[i] + " after an interrupted run");
  }
  EXPECT_TRUE(fs::exists(not_a_note));
  std::vector<std::string> shown;
  for (const auto& call : display.calls_of("log")) shown.push_back(call.text);
  std::sort(shown.begin(), shown.end());
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(shown, statuses);
}

// Two copies starting at the same moment must not both lower the end frame:
// while one puts notes back (holding the lock), the other leaves them.
TEST(WidenedRecord, OnlyOneCopyAtATimePutsNotesBack) {
  test::TempDir config, files;
  const test::ScopedSettingsHome home(config.path());
  const std::string path = files.file("clip.avs");
  write_file(path, widened);
  const std::string note = home.file(widened_record_name(999999999));
  write_file(note, note_text(path, 999999999, "5 kobl"));
  AppState state;
  test::RecordingDisplay display;
  {
    const auto other_copy = platform::FileLock::try_lock(home.file("KOBL_Widened.lock"));
    ASSERT_TRUE(other_copy);
    start_up(state, display, {});
    EXPECT_EQ(read_file(path), widened) << "left to the copy that holds the lock";
    EXPECT_TRUE(fs::exists(note));
  }
  AppState next_state;
  start_up(next_state, display, {});
  EXPECT_EQ(read_file(path), script);
  EXPECT_FALSE(fs::exists(note));
}

// Widened without a note, a script would stay widened for good should the
// program be killed: no note, no widening, and the walk stops.
TEST(WidenedRecord, ANoteThatCannotBeWrittenMeansNoWidening) {
  Scene scene;
  fs::create_directory(scene.record());  // in the way of the note
  const eclitem& item = scene.add("out");

  ASSERT_TRUE(scene.start_and_finish());

  EXPECT_EQ(scene.fake.calls(), 0);
  EXPECT_EQ(read_file(item.name), script);
  EXPECT_TRUE(fs::is_directory(scene.record()));
  EXPECT_TRUE(
      scene.last_log().starts_with("encoding stopped: could not write the note " + scene.record()))
      << scene.last_log();
  EXPECT_NE(scene.last_log().find("so the trim of " + item.name + " is not widened"),
            std::string::npos);
  EXPECT_FALSE(scene.closed());
}

}  // namespace
}  // namespace kobl
