/*
 * Runs whole batches of EncodingRun against a fake encoder program and a display that records its
 * calls, then compares the recorded sequence, the encoder's arguments and the files on disk. A
 * Scene holds one such world: add() fills the job table, fake.plan() decides how encoder calls
 * behave, and start_run() hands the work to a worker thread. Results are read once that worker has
 * ended. Where something must happen in the middle of a pass, the fake is told to block,
 * wait_started() confirms that it runs, and release() lets it go on.
 */
#include "app/encoding_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/fake_encoder.h"
#include "support/settings_home.h"
#include "support/test_support.h"

namespace kobl {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using Shown = std::vector<std::string>;

// Expected entries have the form kind|text that Scene::shown() builds, so a whole run can be
// compared as a list of strings.
constexpr const char* finished = "status|encoding finished :)";
constexpr const char* start_failed_text =
    "Could not start encoding. Maybe ecl file or settings file is invalid. You could copy the "
    "mencoder command out of the logbox and execute it in your command shell.";

// The double quote of a file name; Windows names cannot hold one.
const std::string name_quote = test::on_windows ? "'" : "\"";

// The end of a walk that skipped encoders after an error: the whole text in
// the command log, a short one on the status line.
std::string stopped_after(int encoded, int of) {
  return "status| info >> encoding stopped after an error: " + std::to_string(encoded) + " of " +
         std::to_string(of) + " encoded";
}

// The last part is the caption of the box.
std::string unable(const std::string& vid_file) {
  return "message|Unable to create " + vid_file + ". That's not good at all.|warning";
}

std::string status(int number, int of, int pass) {
  return "status| info >> encoding file " + std::to_string(number) + " of " + std::to_string(of) +
         " - Pass" + std::to_string(pass);
}

// What the walk shows for one item: frame field, then per pass the status
// and, when an encoder is started, its line in the log.
Shown item_shown(int number, int of, int encode_last, bool encoders) {
  // The text of a frames call begins with a blank, hence the one after the bar. With encoders
  // false this describes an item that is walked but not encoded: the same lines without the log
  // entries.
  Shown shown{"frames| " + std::to_string(encode_last)};
  for (int pass = 1; pass <= 2; ++pass) {
    shown.push_back(status(number, of, pass));
    if (encoders) shown.push_back("log");
  }
  return shown;
}

// One run's world: a fake encoder, an ECL path that exists, a recording
// display, fresh state and a job table filled by add().
struct Scene {
  // Declared first because fake is built from its path; it is therefore destroyed last, after the
  // members that use the folder.
  test::TempDir dir;
  test::FakeEncoder fake{dir.path() / "enc"};
  test::RecordingDisplay display;
  RunState state;
  JobTable jobs;
  // Declared last and so destroyed first: its worker uses state and display, which must still
  // exist while the destructor ends it.
  EncodingRun run{state};

  Scene() {
    write_file(dir.file("list.ecl"), "[i1]\n");
    display.set_text(Field::e_menc, fake.path());
    display.set_text(Field::e_ecl, dir.file("list.ecl"));
    display.set_text(Field::libav, "mbd=2:trell");
    // The range counts from 1 and includes both ends; 9999 lies beyond any list used here, so all
    // items are in it.
    state.range_first = 1;
    state.range_last = 9999;
  }

  // An item with every field set; its source is `source` in the scene's
  // folder, its output `<label>.m2v`.
  eclitem& add(const std::string& label, std::int32_t encode_last = 100,
               const std::string& source = "clip.avi") {
    // The caller must stay within the table's slots. The reference that is returned points into
    // jobs, so a test can adjust the item until the run starts. progressive keeps the value the
    // slot already had.
    eclitem& item = jobs.items[jobs.item_count];
    item.brate_min = 1000;
    item.brate_avg = 4000;
    item.brate_max = 8000;
    item.bframes = 2;
    item.keyint = 12;
    item.widescreen = 1;
    item.alternate_scan = true;
    item.top_first = 1;
    item.encode_last = encode_last;
    item.name = dir.file(source);
    item.vid_file = dir.file(label + ".m2v");
    // last_item gets the old count before the count grows, so it stays item_count - 1.
    jobs.last_item = jobs.item_count++;
    return item;
  }

  // Starts a run and waits until the worker has made its last display call.
  bool start_and_finish() {
    const bool started = run.start_run(jobs, display);
    // When a start is refused with no batch running, there is no worker to wait for and this ends
    // at once.
    EXPECT_TRUE(test::wait_until([&] { return !run.worker_active(); }));
    return started;
  }

  // Every display call but the scene's own set_text, in order.
  Shown shown() const {
    Shown shown;
    for (const auto& call : display.calls()) {
      // The set_text calls only prepare the fields. Log entries appear without their text, so a
      // test that needs it reads calls_of("log").
      if (call.kind == "set_text") continue;
      std::string entry = call.kind;
      if (call.kind == "status" || call.kind == "frames") entry += "|" + call.text;
      if (call.kind == "message") entry += "|" + call.text + "|" + call.caption;
      shown.push_back(entry);
    }
    return shown;
  }

  Shown messages() const {
    Shown found;
    for (const auto& entry : shown())
      if (entry.starts_with("message|")) found.push_back(entry);
    return found;
  }
};

Shown joined(std::initializer_list<Shown> parts) {
  Shown all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<std::string> words(const std::string& text) {
  // The filter field is expected to reach the encoder split at white space; an empty one gives no
  // argument at all.
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string word; in >> word;) found.push_back(word);
  return found;
}

// --- Command lines ------------------------------------------------------------

TEST(EncodingRun, RunsBothPassesOfAnItemWithTheArgumentsOfItsEntry) {
  struct Case {
    const char* label;
    // A plain function pointer, so the lambdas cannot capture. They can still use name_quote,
    // which is a constant at namespace scope.
    void (*adjust)(eclitem&);
    std::string filter, libav;
    std::string frames, lavcopts;  // lavcopts up to the pass number
  };
  // An encode_last of 100 asks for 102 frames. widescreen 0 gives aspect 4/3, while 1 and -3 give
  // 16/9. Negative rates and GOP values are passed on as they stand, and a path with blanks or
  // quotes must still arrive as a single argument.
  const Case cases[] = {
      {"every field set", [](eclitem& item) { item.widescreen = 0; }, "-vf scale=720:576",
       "mbd=2:trell", "102",
       "vcodec=mpeg2video:vbitrate=4000:vrc_maxrate=8000:keyint=12:vmax_b_frames=2:aspect=4/3:"
       "ildct:ilme:alt:top=1"},
      {"empty filter and libav, negative values",
       [](eclitem& item) {
         item.brate_avg = item.brate_max = item.keyint = item.bframes = item.top_first = -1;
         item.widescreen = -3;
         item.progressive = true;
         item.alternate_scan = false;
         item.encode_last = -1;
       },
       "", "", "-2",
       "vcodec=mpeg2video:vbitrate=-1:vrc_maxrate=-1:keyint=-1:vmax_b_frames=-1:aspect=16/9:"
       "top=-1"},
      {"paths with blanks and double quotes",
       [](eclitem& item) {
         item.name += " with " + name_quote + "quotes" + name_quote + " .avi";
         item.vid_file =
             (fs::path(item.vid_file).parent_path() / ("out " + name_quote + "dir") / "a b.m2v")
                 .string();
         fs::create_directory(fs::path(item.vid_file).parent_path());
       },
       "", "mbd=2", "102",
       "vcodec=mpeg2video:vbitrate=4000:vrc_maxrate=8000:keyint=12:vmax_b_frames=2:aspect=16/9:"
       "ildct:ilme:alt:top=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scene scene;
    eclitem& item = scene.add("out");
    c.adjust(item);
    scene.display.set_text(Field::filter, c.filter);
    scene.display.set_text(Field::libav, c.libav);

    ASSERT_TRUE(scene.start_and_finish());

    ASSERT_EQ(scene.fake.calls(), 2);
    for (int pass = 1; pass <= 2; ++pass) {
      auto expected = words(c.filter);
      // The filter words come before all of these. The colon after the pass number is written even
      // when libav is empty, so the option then ends in a colon.
      const std::vector<std::string> rest = {
          "-frames", c.frames,      "-ovc",
          "lavc",    "-lavcopts",   c.lavcopts + ":vpass=" + std::to_string(pass) + ":" + c.libav,
          item.name, "-of",         "rawvideo",
          "-o",      item.vid_file, "-passlogfile",
          "kobl.log"};
      expected.insert(expected.end(), rest.begin(), rest.end());
      EXPECT_EQ(scene.fake.call(pass).args, expected) << "pass " << pass;
    }
    EXPECT_TRUE(read_file(item.vid_file).starts_with("video"));
    EXPECT_TRUE(scene.messages().empty());
  }
}

TEST(EncodingRun, ThePassTwoLineTakesTheFieldsAsTheyAreAfterPassOne) {
  Scene scene;
  scene.add("out");
  // Holding call 1 opens a gap in which the fields can change after the first command line was
  // built and before the second one is.
  scene.fake.plan(1, "block");
  ASSERT_TRUE(scene.run.start_run(scene.jobs, scene.display));
  ASSERT_TRUE(scene.fake.wait_started(1));
  scene.display.set_text(Field::filter, "-nosound");
  scene.display.set_text(Field::libav, "changed");
  scene.fake.release();
  ASSERT_TRUE(test::wait_until([&] { return !scene.run.worker_active(); }));

  const auto pass1 = scene.fake.call(1).args;
  const auto pass2 = scene.fake.call(2).args;
  EXPECT_EQ(pass1.at(0), "-frames");
  // Index 5 is the value of -lavcopts, after -frames, 102, -ovc, lavc and the option name. In pass
  // 2 the one filter word in front moves it to 6.
  EXPECT_TRUE(pass1.at(5).ends_with(":vpass=1:mbd=2:trell"));
  EXPECT_EQ(pass2.at(0), "-nosound");
  EXPECT_TRUE(pass2.at(6).ends_with(":vpass=2:changed"));
}

// --- The walk -----------------------------------------------------------------

TEST(EncodingRun, ShowsEachItemInOrderAndEndsWithTheFinishedText) {
  Scene scene;
  scene.add("a", 100);
  scene.add("b", 7);

  ASSERT_TRUE(scene.start_and_finish());

  EXPECT_EQ(scene.shown(),
            joined({item_shown(1, 2, 100, true), item_shown(2, 2, 7, true), {finished}}));
  EXPECT_EQ(scene.fake.calls(), 4);
  EXPECT_FALSE(scene.state.running);
  EXPECT_TRUE(scene.state.encode_enabled);
  scene.run.finish_program();  // no worker left: returns
}

TEST(EncodingRun, APassEndsWhenItsEncoderEndsThoughAChildHoldsItsOutput) {
  if (test::on_windows) GTEST_SKIP() << "the Windows fake encoder leaves no child behind";
  Scene scene;
  scene.add("a", 100);
  // The encoder ends but leaves a child that holds its output open. A pass that waited for the end
  // of that output would hang here.
  scene.fake.plan("output linger");

  ASSERT_TRUE(scene.run.start_run(scene.jobs, scene.display));
  const bool ended = test::wait_until([&] { return !scene.run.worker_active(); }, 30);
  // Released before any check, so that the child can end even when the wait has failed.
  scene.fake.release();

  EXPECT_TRUE(ended) << "a pass waited for the encoder's child";
  EXPECT_EQ(scene.shown(), joined({item_shown(1, 1, 100, true), {finished}}));
  scene.run.finish_program();
}

TEST(EncodingRun, OnlyItemsInTheRangeHaveAnyEffectAndNumberingCountsTheWholeList) {
  constexpr auto min = std::numeric_limits<std::int32_t>::min();
  constexpr auto max = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int32_t first, last;
    std::vector<int> visited;  // 0-based
  };
  // The range is cut to the list: -5..2 visits the first two items and 3..2 none. With the largest
  // int32 as an end, a loop that steps one past its last number would overflow.
  const Case cases[] = {
      {1, 9999, {0, 1, 2}}, {2, 2, {1}},           {3, 2, {}},     {0, 1, {0}},    {-5, 2, {0, 1}},
      {3, max, {2}},        {min, max, {0, 1, 2}}, {min, min, {}}, {max, max, {}}, {4, 9999, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    Scene scene;
    const std::string script = "trim(0,100)\n";
    for (int i = 0; i < 3; ++i) {
      write_file(scene.dir.file("s" + std::to_string(i) + ".avs"), script);
      scene.add("out" + std::to_string(i), 100, "s" + std::to_string(i) + ".avs");
    }
    scene.state.range_first = c.first;
    scene.state.range_last = c.last;
    scene.state.auto_mode = true;

    ASSERT_TRUE(scene.start_and_finish());

    Shown expected;
    for (const int i : c.visited) expected = joined({expected, item_shown(i + 1, 3, 100, true)});
    // A range without items is still a finished batch, so in auto mode the window closes and the
    // end text follows.
    expected = joined({expected, {"close", finished}});
    EXPECT_EQ(scene.shown(), expected);
    EXPECT_EQ(scene.fake.calls(), 2 * static_cast<int>(c.visited.size()));
    for (int i = 0; i < 3; ++i) {
      const bool visited = std::find(c.visited.begin(), c.visited.end(), i) != c.visited.end();
      EXPECT_EQ(fs::exists(scene.jobs.items[i].vid_file), visited) << i;
      // Holds for visited items as well, since their script is put back after the second pass.
      EXPECT_EQ(read_file(scene.jobs.items[i].name), script) << i;
    }
  }
}

TEST(EncodingRun, NoItemsLoadedVisitsNothingAndClosesInAutoMode) {
  Scene scene;
  scene.add("stale");  // a slot filled, but the table counts no item
  scene.jobs.item_count = 0;
  scene.jobs.last_item = 0;
  scene.state.auto_mode = true;

  ASSERT_TRUE(scene.start_and_finish());

  EXPECT_EQ(scene.shown(), (Shown{"close", finished}));
  EXPECT_EQ(scene.fake.calls(), 0);
}

// --- AviSynth scripts ---------------------------------------------------------

TEST(EncodingRun, TheScriptIsWidenedDuringBothPassesAndPutBackAfter) {
  struct Case {
    const char* label;
    std::string script, widened;
  };
  // The second number in trim(0,n) goes up by 2, matching the two extra frames asked of the
  // encoder: 999 becomes 1001, so the script can grow by a character. The search is
  // case-sensitive, which leaves Trim(0,1000) alone.
  const Case cases[] = {
      {"CR LF kept", "AviSource(\"a.avi\")\r\ntrim(0,999)\r\nConvertToYV12()\r\n",
       "AviSource(\"a.avi\")\r\ntrim(0,1001)\r\nConvertToYV12()\r\n"},
      {"no final line end", "AviSource(\"a.avi\")\ntrim(0,1000)",
       "AviSource(\"a.avi\")\ntrim(0,1002)"},
      {"comment after the call", "trim(0,1000) # keep (a, b)\n", "trim(0,1002) # keep (a, b)\n"},
      {"no trim line", "Trim(0,1000)\n", "Trim(0,1000)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scene scene;
    write_file(scene.dir.file("clip.avs"), c.script);
    scene.add("out", 100, "clip.avs");

    ASSERT_TRUE(scene.start_and_finish());

    ASSERT_EQ(scene.fake.calls(), 2);
    // avs is the script as the fake encoder found it during the call. The file itself is compared
    // after the run and must match its old content byte for byte.
    EXPECT_EQ(scene.fake.call(1).avs, c.widened);
    EXPECT_EQ(scene.fake.call(2).avs, c.widened);
    EXPECT_EQ(read_file(scene.dir.file("clip.avs")), c.script);
  }
}

TEST(EncodingRun, AConversionErrorStopsTheWalkAndIsShown) {
  Scene scene;
  // 1x is no number, so widening throws before a pass begins: the frame count is shown, then the
  // error, and no pass status. The second item is not visited, and auto mode does not close the
  // window.
  const std::string bad = "AviSource(\"a.avi\")\r\ntrim(0,1x)\r\n";
  write_file(scene.dir.file("bad.avs"), bad);
  scene.add("first", 100, "bad.avs");
  scene.add("second");
  scene.state.auto_mode = true;

  ASSERT_TRUE(scene.start_and_finish());

  EXPECT_EQ(scene.shown(), (Shown{"frames| 100", "log",
                                  "status| info >> encoding stopped by an error (see the log)"}));
  const auto logged = scene.display.calls_of("log");
  ASSERT_EQ(logged.size(), 1u);
  // Taking the text from the exception keeps this in step with the wording of conversion_error.
  EXPECT_EQ(logged[0].text, "encoding stopped: " + std::string(conversion_error("1x").what()));
  EXPECT_EQ(scene.fake.calls(), 0);
  EXPECT_EQ(read_file(scene.dir.file("bad.avs")), bad);
  EXPECT_FALSE(scene.state.running);
  EXPECT_TRUE(scene.state.encode_enabled);

  // running was cleared: the next request is served.
  EXPECT_TRUE(scene.start_and_finish());
}

// --- Output checks ------------------------------------------------------------

TEST(EncodingRun, AShortItemGetsAnEmptyPlaceholderAndNoBox) {
  for (const std::int32_t encode_last : {9, 0, -1}) {
    for (const bool enabled : {true, false}) {
      SCOPED_TRACE(std::to_string(encode_last) + (enabled ? " enabled" : " disabled"));
      Scene scene;
      const eclitem& item = scene.add("short", encode_last);
      // The encoder fails and writes nothing, which is no error for a short item: an empty file
      // takes the place of its output. With encoding disabled the placeholder is made too,
      // although no encoder runs.
      scene.fake.plan("missing exit 1");
      scene.state.encode_enabled = enabled;
      scene.state.auto_mode = true;

      ASSERT_TRUE(scene.start_and_finish());

      ASSERT_TRUE(fs::is_regular_file(item.vid_file));
      EXPECT_EQ(fs::file_size(item.vid_file), 0u);
      EXPECT_TRUE(scene.messages().empty());
      EXPECT_EQ(scene.state.encode_enabled, enabled);
      // A disabled run has encoded 0 of 1 items, so it ends with the stopped text and leaves the
      // window open even in auto mode. When it does close, that entry stands right before the end
      // text.
      EXPECT_EQ(scene.shown().back(), enabled ? finished : stopped_after(0, 1));
      EXPECT_EQ(scene.shown().end()[-2] == "close", enabled);
    }
  }
}

TEST(EncodingRun, APlaceholderThatCannotBeMadeIsAMissingOutput) {
  Scene scene;
  eclitem& item = scene.add("short", 5);
  // The parent folder does not exist, so not even an empty file can be made. The short item is
  // then treated like a long one without output: a box, encoding switched off, and no close.
  item.vid_file = scene.dir.file("no folder/short.m2v");
  scene.fake.plan("missing");
  scene.state.auto_mode = true;

  ASSERT_TRUE(scene.start_and_finish());

  EXPECT_EQ(scene.messages(), (Shown{unable(item.vid_file)}));
  EXPECT_FALSE(scene.state.encode_enabled);
  EXPECT_EQ(scene.shown().end()[-3], unable(item.vid_file));  // no close
  EXPECT_EQ(scene.shown().end()[-2], "log");
}

TEST(EncodingRun, AFailedEncodeIsShownOnceThenTheRestIsWalkedWithoutEncoders) {
  struct Case {
    const char* pass1;
    const char* pass2;
    std::string message;  // after the output path
  };
  const std::string unable_tail = ". That's not good at all.";
  // "unable" stands for the box of a missing output. Pass 2 runs whatever pass 1 returned, so each
  // row makes two calls, and a bad exit code of pass 1 is reported even after a good pass 2. When
  // several things went wrong, a missing output is named before the exit code, and the exit code
  // before an empty output.
  std::vector<Case> cases = {
      {"missing", "missing", "unable"},
      {"output", "empty", "unable"},
      {"missing exit 1", "missing exit 1", "unable"},  // missing comes first
      {"output", "output exit 1", " failed: mencoder ended with exit code 1."},
      {"output exit 2", "output", " failed: mencoder ended with exit code 2."},
      {"empty exit 4", "empty exit 4", " failed: mencoder ended with exit code 4."},
      {"output", "short", " failed: the output holds 51 of 100 frames."},
  };
  // An encoder that dies: a signal on Linux, a crash status on Windows.
  cases.push_back(
      test::on_windows
          ? Case{"output", "output crash",
                 " failed: mencoder ended with status 0xC0000005 (access violation)."}
          : Case{"output", "output signal 9", " failed: mencoder was stopped by signal 9."});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pass1) + " / " + c.pass2);
    Scene scene;
    const eclitem& failing = scene.add("failing");
    const eclitem& next = scene.add("next");
    const eclitem& short_one = scene.add("short", 5);
    scene.fake.plan(1, c.pass1);
    scene.fake.plan(2, c.pass2);
    // Applies to calls without a plan of their own. An encoder for the next item would be call 3,
    // which the count of 2 rules out.
    scene.fake.plan("missing");
    scene.state.auto_mode = true;

    ASSERT_TRUE(scene.start_and_finish());

    const std::string box =
        c.message == "unable" ? unable(failing.vid_file)
                              : "message|Encoding of " + failing.vid_file + c.message + "|warning";
    // Items 2 and 3 still show their frames and both pass lines, but no log entry, and no second
    // box appears although next has no output.
    EXPECT_EQ(scene.shown(), joined({item_shown(1, 3, 100, true),
                                     {box},
                                     item_shown(2, 3, 100, false),
                                     item_shown(3, 3, 5, false),
                                     {"log", stopped_after(0, 3)}}));
    EXPECT_FALSE(scene.state.encode_enabled);
    EXPECT_EQ(scene.fake.calls(), 2);
    EXPECT_FALSE(fs::exists(next.vid_file));
    // The placeholder of a short item is made even after another item has failed.
    EXPECT_EQ(fs::file_size(short_one.vid_file), 0u);
  }
}

TEST(EncodingRun, ASuccessfulRunClosesInAutoModeAndShortItemsKeepThePlaceholderRule) {
  Scene scene;
  scene.add("long");
  const eclitem& short_one = scene.add("short", 3);
  // Calls are numbered over the whole run: 1 and 2 belong to the long item, 3 and 4 to the short
  // one.
  scene.fake.plan(3, "missing exit 1");  // a failed short item: no box
  scene.fake.plan(4, "missing exit 1");
  scene.state.auto_mode = true;

  ASSERT_TRUE(scene.start_and_finish());

  EXPECT_EQ(scene.shown(),
            joined({item_shown(1, 2, 100, true), item_shown(2, 2, 3, true), {"close", finished}}));
  EXPECT_EQ(fs::file_size(short_one.vid_file), 0u);
  EXPECT_TRUE(scene.state.encode_enabled);
}

TEST(EncodingRun, AFailedStartIsShownOnceAndTheRestIsWalkedWithoutEncoders) {
  Scene scene;
  // The file exists, so the path check of the start request lets it through; the failure comes
  // when the worker tries to run it.
  const std::string not_executable = scene.dir.file("not a program");
  write_file(not_executable, "#!/bin/sh\n");
  scene.display.set_text(Field::e_menc, not_executable);
  scene.add("a");
  scene.add("b");
  scene.state.auto_mode = true;

  ASSERT_TRUE(scene.start_and_finish());

  const std::string box = "message|" + std::string(start_failed_text) + "|" + not_executable;
  // The command line is logged before the start is tried, so the log entry precedes the box, whose
  // caption is the encoder's path. The walk then goes on with frames and status lines alone.
  EXPECT_EQ(scene.shown(),
            (Shown{"frames| 100", status(1, 2, 1), "log", box, status(1, 2, 2), "frames| 100",
                   status(2, 2, 1), status(2, 2, 2), "log", stopped_after(0, 2)}));
  EXPECT_FALSE(scene.state.encode_enabled);
}

TEST(EncodingRun, WithEncodeEnabledClearEveryRunWalksWithoutEncodersOrBoxes) {
  Scene scene;
  const std::string script = "trim(0,100)\r\n";
  write_file(scene.dir.file("clip.avs"), script);
  scene.add("long", 100, "clip.avs");
  const eclitem& short_one = scene.add("short", 2);
  scene.state.encode_enabled = false;
  scene.state.auto_mode = true;
  const Shown one_run = joined(
      {item_shown(1, 2, 100, false), item_shown(2, 2, 2, false), {"log", stopped_after(0, 2)}});

  ASSERT_TRUE(scene.start_and_finish());
  // encode_enabled is not set again by a run, so the second one starts with it still clear and
  // shows the same entries.
  ASSERT_TRUE(scene.start_and_finish());

  EXPECT_EQ(scene.shown(), joined({one_run, one_run}));
  EXPECT_EQ(scene.fake.calls(), 0);
  EXPECT_EQ(read_file(scene.dir.file("clip.avs")), script);
  EXPECT_TRUE(fs::exists(short_one.vid_file));
}

TEST(EncodingRun, TheEndCountsTheItemsOfTheRangeThatWereEncoded) {
  Scene scene;
  for (const char* label : {"before", "ok", "failing", "skipped", "after"}) scene.add(label);
  scene.state.range_first = 2;
  scene.state.range_last = 4;
  // Items 2 to 4 are in the range: calls 1 and 2 encode "ok", and call 3 begins "failing". The end
  // text says 1 of 3, since "skipped" counts towards the total while "before" and "after" do not.
  scene.fake.plan(3, "output exit 1");  // pass 1 of item 3
  scene.state.auto_mode = true;

  ASSERT_TRUE(scene.start_and_finish());

  const Shown shown = scene.shown();
  EXPECT_EQ(shown.back(), stopped_after(1, 3));
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "close"), 0);
  EXPECT_EQ(scene.fake.calls(), 4);
}

TEST(EncodingRun, AnItemWithoutASourceIsReportedInsteadOfRun) {
  Scene scene;
  scene.add("first");
  // With 5 frames this would be a short item, yet it gets no placeholder: the check for a source
  // comes first. The empty name counts as an error of the batch, so the third item is walked
  // without encoders.
  scene.add("nameless", 5).name.clear();
  scene.add("third");
  scene.state.auto_mode = true;

  ASSERT_TRUE(scene.start_and_finish());

  EXPECT_EQ(scene.shown(),
            joined({item_shown(1, 3, 100, true),
                    {"frames| 5",
                     "message|Item 2 names no source file (its name= is empty), so it was not "
                     "encoded.|warning"},
                    item_shown(3, 3, 100, false),
                    {"log", stopped_after(1, 3)}}));
  EXPECT_EQ(scene.fake.calls(), 2);
  EXPECT_FALSE(fs::exists(scene.jobs.items[1].vid_file));
  EXPECT_FALSE(scene.state.encode_enabled);
}

// ffmpeg as the encoder and an item whose own values it cannot be told (an
// entry without a rate): a box names the item and why, and the batch ends
// as after a failed encode. Without the box it ended "finished", and an
// unattended run closed as if all went well.
TEST(EncodingRun, AnItemFfmpegCannotBeToldIsShownAndNeverEndsAsFinished) {
  Scene scene;
  scene.add("rateless").brate_avg = -1;
  scene.state.auto_mode = true;
  // An empty file is enough: its name selects ffmpeg, and the run stops before starting it.
  write_file(scene.dir.file("ffmpeg"), "");
  scene.display.set_text(Field::e_menc, scene.dir.file("ffmpeg"));

  ASSERT_TRUE(scene.start_and_finish());

  // brate_avg -1 becomes vbitrate=-1 and is refused before the first pass, so no pass line
  // appears. The value belongs to a single item, which is why it comes up during the walk and not
  // at the start request.
  EXPECT_EQ(scene.shown(),
            (Shown{"frames| 100",
                   "message|Item 1 was not encoded: the libavcodec option vbitrate=-1 is out of "
                   "mencoder's range 4 to 24000000: correct it in the options|warning",
                   "log", stopped_after(0, 1)}));
  EXPECT_FALSE(fs::exists(scene.jobs.items[0].vid_file));
  EXPECT_FALSE(scene.state.encode_enabled);
}

TEST(EncodingRun, ABatchOfALoadCutShortNeverClosesByItself) {
  Scene scene;
  scene.add("a");
  scene.state.auto_mode = true;
  // The batch itself succeeds and encode_enabled stays set, but the partial load keeps the window
  // open and changes the end text. The log names the last item that was loaded.
  scene.state.load_complete = false;

  ASSERT_TRUE(scene.start_and_finish());

  EXPECT_EQ(scene.shown(),
            joined({item_shown(1, 1, 100, true),
                    {"log", "status|encoding finished :) but ECL loaded in part (see the log)"}}));
  EXPECT_EQ(scene.display.calls_of("log").back().text,
            "encoding finished, but the ECL file was loaded only in part: items after item 1 were "
            "not encoded.");
  EXPECT_TRUE(scene.state.encode_enabled);
}

// --- The start request ----------------------------------------------------------

TEST(EncodingRun, BadPathsShowTheirBoxesEncoderFirstAndStartNothing) {
  const std::string bad_menc =
      "message|Mencoder path is not valid! Set your mencoder path and press the encode button "
      "again.|Error";
  const std::string bad_ecl =
      "message|ECL file does not exist. Load a ECL file and press the encode button again.|Error";
  struct Case {
    bool menc_ok, ecl_ok;
    Shown boxes;
  };
  // Both paths are checked before the request is refused, so two bad ones give two boxes.
  const Case cases[] = {
      {false, true, {bad_menc}}, {true, false, {bad_ecl}}, {false, false, {bad_menc, bad_ecl}}};
  for (const auto& c : cases) {
    Scene scene;
    scene.add("a");
    // A folder is no file.
    if (!c.menc_ok) scene.display.set_text(Field::e_menc, scene.dir.path().string());
    if (!c.ecl_ok) scene.display.set_text(Field::e_ecl, scene.dir.file("missing.ecl"));

    EXPECT_FALSE(scene.run.start_run(scene.jobs, scene.display));

    EXPECT_EQ(scene.shown(), c.boxes);
    EXPECT_FALSE(scene.run.worker_active());
    EXPECT_FALSE(scene.state.running);
    EXPECT_TRUE(scene.state.encode_enabled);
  }
}

TEST(EncodingRun, AStartRequestDuringARunIsRefused) {
  Scene scene;
  scene.add("a");
  scene.fake.plan(1, "block");
  ASSERT_TRUE(scene.run.start_run(scene.jobs, scene.display));
  ASSERT_TRUE(scene.fake.wait_started(1));

  EXPECT_FALSE(scene.run.start_run(scene.jobs, scene.display));
  // With valid paths, a second request is turned down without a box.
  EXPECT_TRUE(scene.messages().empty());
  // A missing ECL file is reported even now, so the path checks come before the check for a
  // running batch. Neither request disturbs that batch.
  scene.display.set_text(Field::e_ecl, scene.dir.file("gone.ecl"));
  EXPECT_FALSE(scene.run.start_run(scene.jobs, scene.display));
  EXPECT_EQ(scene.messages().size(), 1u);
  EXPECT_TRUE(scene.state.running);
  EXPECT_TRUE(scene.run.worker_active());

  scene.fake.release();
  ASSERT_TRUE(test::wait_until([&] { return !scene.run.worker_active(); }));
  EXPECT_EQ(scene.fake.calls(), 2);
  EXPECT_FALSE(scene.state.running);
}

TEST(EncodingRun, TheWorkerWalksItsOwnCopyOfTheTable) {
  Scene scene;
  // Copies by value: the table is replaced during the run, and a reference would then show the new
  // contents.
  const eclitem first = scene.add("a");
  const eclitem second = scene.add("b");
  scene.fake.plan(1, "block");
  ASSERT_TRUE(scene.run.start_run(scene.jobs, scene.display));
  ASSERT_TRUE(scene.fake.wait_started(1));

  // A load during the run.
  scene.jobs = JobTable{};
  // Takes slot 0 of the new table. A worker that read this table would no longer find the second
  // item.
  scene.add("loaded");
  scene.fake.release();
  ASSERT_TRUE(test::wait_until([&] { return !scene.run.worker_active(); }));

  EXPECT_EQ(scene.shown(),
            joined({item_shown(1, 2, 100, true), item_shown(2, 2, 100, true), {finished}}));
  EXPECT_TRUE(fs::exists(first.vid_file));
  EXPECT_TRUE(fs::exists(second.vid_file));
  EXPECT_FALSE(fs::exists(scene.jobs.items[0].vid_file));
}

std::string another_batch_box() {
  // Uses the working directory at the time of the call, so call it while the test's CurrentFolder
  // is in force.
  return "message|Another KOBL batch is running in " + fs::current_path().string() +
         ". Wait until it has finished, or start KOBL in another folder.|Error";
}

// ffmpeg as the encoder: an option it has no equivalent for is named in a
// box at the start, and no batch starts.
TEST(EncodingRun, AnOptionFfmpegCannotTakeStopsTheStartWithABox) {
  struct Case {
    const char* label;
    const char* libav;
    const char* filter;
    const char* named;
  };
  // These fields apply to the whole batch, so they are checked in start_run before a worker
  // exists. The box has to name the refused option and point to mencoder as the way out.
  const Case cases[] = {{"turbo", "mbd=2:turbo", "", "libavcodec option turbo"},
                        {"unknown_key", "mbd=2:nosuchkey=1", "", "libavcodec option nosuchkey=1"},
                        {"filter", "mbd=2", "-vf pp=lb", "filter option -vf pp=lb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scene scene;
    scene.add("a");
    write_file(scene.dir.file("ffmpeg"), "");
    scene.display.set_text(Field::e_menc, scene.dir.file("ffmpeg"));
    scene.display.set_text(Field::libav, c.libav);
    scene.display.set_text(Field::filter, c.filter);

    EXPECT_FALSE(scene.run.start_run(scene.jobs, scene.display));

    const Shown boxes = scene.messages();
    ASSERT_EQ(boxes.size(), 1U) << ::testing::PrintToString(scene.shown());
    EXPECT_NE(boxes[0].find(c.named), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("choose mencoder as the encoder|Error"), std::string::npos) << boxes[0];
    EXPECT_FALSE(scene.run.worker_active());
    EXPECT_FALSE(scene.state.running);
  }
}

TEST(EncodingRun, AStartIsRefusedWhileAnotherProgramHoldsThePassLogOfTheFolder) {
  Scene scene;
  // The pass log has the relative name kobl.log, so the working directory decides which file is
  // locked. Declared after scene, this is destroyed first, while the scene's folder still exists.
  const test::CurrentFolder inside(scene.dir.path());
  scene.add("a");
  {
    // Takes the part of the other program. The lock goes away at the end of this block, after
    // which the same start request succeeds.
    const auto other = platform::FileLock::try_lock("kobl.log");
    ASSERT_TRUE(other);

    EXPECT_FALSE(scene.run.start_run(scene.jobs, scene.display));

    EXPECT_EQ(scene.shown(), Shown{another_batch_box()});
    EXPECT_FALSE(scene.state.running);
    EXPECT_FALSE(scene.run.worker_active());
  }
  EXPECT_TRUE(scene.start_and_finish());
  EXPECT_EQ(scene.fake.calls(), 2);
}

// Every pass would fail in a folder that cannot hold the pass log (kobl.log
// a folder here; for a user, a folder that is not theirs to write).
TEST(EncodingRun, AStartInAFolderThatCannotHoldThePassLogSaysSoAndStartsNothing) {
  Scene scene;
  const test::CurrentFolder inside(scene.dir.path());
  scene.add("a");
  fs::create_directory(scene.dir.file("kobl.log"));

  EXPECT_FALSE(scene.run.start_run(scene.jobs, scene.display));

  const Shown boxes = scene.messages();
  ASSERT_EQ(boxes.size(), 1u);
  // The text between the brackets is the reason for the failure, which may differ between systems,
  // so it is not compared.
  EXPECT_TRUE(boxes[0].starts_with("message|KOBL cannot write its pass log kobl.log in " +
                                   fs::current_path().string() + " ("))
      << boxes[0];
  EXPECT_TRUE(boxes[0].ends_with("). Start KOBL in a folder that you can write.|Error"));
  EXPECT_FALSE(scene.state.running);
  EXPECT_EQ(scene.fake.calls(), 0);
}

TEST(EncodingRun, ABatchHoldsThePassLogOfItsFolderUntilItEnds) {
  Scene scene;
  const test::CurrentFolder inside(scene.dir.path());
  scene.add("a");
  scene.fake.plan(1, "block");
  ASSERT_TRUE(scene.run.start_run(scene.jobs, scene.display));
  ASSERT_TRUE(scene.fake.wait_started(1));

  // A second program in the same folder.
  RunState other_state;
  // The second run has its own state and cannot see the running flag of the first, so the lock on
  // kobl.log is what refuses it.
  EncodingRun other(other_state);
  test::RecordingDisplay other_display;
  other_display.set_text(Field::e_menc, scene.fake.path());
  other_display.set_text(Field::e_ecl, scene.dir.file("list.ecl"));
  EXPECT_FALSE(other.start_run(scene.jobs, other_display));
  EXPECT_EQ(other_display.calls_of("message").at(0).text + "|Error",
            another_batch_box().substr(std::string("message|").size()));
  EXPECT_FALSE(platform::FileLock::try_lock("kobl.log"));

  scene.fake.release();
  ASSERT_TRUE(test::wait_until([&] { return !scene.run.worker_active(); }));
  // The worker has ended, so the lock can be had again; the temporary gives it back at once.
  EXPECT_TRUE(platform::FileLock::try_lock("kobl.log"));
  EXPECT_EQ(scene.fake.calls(), 2);
}

// The policy is field 41 of /proc/.../stat, counted after the command name.
int thread_policy(const fs::path& task) {
  const std::string stat = read_file((task / "stat").string());
  // The command name stands in brackets and may itself hold blanks or brackets, so counting starts
  // behind the last one. Two characters further on field 3 begins, and the loop ends with field 41
  // in its variable.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 41; ++i) fields >> field;
  return std::stoi(field);
}

TEST(EncodingRun, TheWorkerThreadIsNamedMencAndRunsAtIdlePriority) {
  if (test::on_windows)
    GTEST_SKIP() << "reads /proc; tests/windows checks the Windows worker's idle priority";
  // The number of SCHED_IDLE on Linux.
  constexpr int sched_idle = 5;
  Scene scene;
  scene.add("a");
  scene.fake.plan(1, "block");
  ASSERT_TRUE(scene.run.start_run(scene.jobs, scene.display));
  ASSERT_TRUE(scene.fake.wait_started(1));

  // The threads are listed while the blocked encoder holds the worker in pass 1. Exactly one entry
  // is expected, so a second thread named menc would fail the comparison too.
  std::vector<int> policies;
  for (const auto& task : fs::directory_iterator("/proc/self/task"))
    if (read_file((task.path() / "comm").string()) == "menc\n")
      policies.push_back(thread_policy(task.path()));
  // Released before the checks, so that the encoder is not left blocked when one of them fails.
  scene.fake.release();
  ASSERT_TRUE(test::wait_until([&] { return !scene.run.worker_active(); }));

  EXPECT_EQ(policies, std::vector<int>{sched_idle});
  // Policy 0 is the normal SCHED_OTHER. On Linux a child inherits the policy of the thread that
  // starts it, so the idle worker has to start its encoder with a policy of its own.
  EXPECT_EQ(scene.fake.call(1).policy, 0);  // the encoder is not idle
  EXPECT_EQ(scene.fake.call(1).nice, 10);
}

// --- Closing the window during a run ------------------------------------------

// The scene's item 1 is a script source; `plan` blocks the encoder of `pass`.
struct ClosingScene : Scene {
  const std::string script = "AviSource(\"a.avi\")\r\ntrim(0,1000)\r\n";
  // Both references point to slots of jobs, so replacing the table would change what they show.
  const eclitem& item;
  const eclitem& next;

  // Members are initialised in the order of their declaration: script comes first, then the file
  // is written from it, then item takes slot 0 and next takes slot 1.
  ClosingScene(int pass, const std::string& plan)
      : item((write_file(dir.file("clip.avs"), script), add("out", 100, "clip.avs"))),
        next(add("next")) {
    fake.plan(pass, plan);
    state.auto_mode = true;
  }
};

TEST(EncodingRun, ClosingMidPassStopsTheEncoderRemovesItsOutputAndPutsTheScriptBack) {
  struct Case {
    int pass;
    const char* plan;
    int grace_ms;
  };
  // A stubborn encoder is killed after its grace; the worker's clean-up is
  // then waited for in full, as load may slow it.
  const Case cases[] = {{1, "partial", 5000}, {2, "partial", 5000}, {2, "stubborn", 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pass) + " " + c.plan);
    ClosingScene scene(c.pass, c.plan);
    scene.state.stop_grace_ms = c.grace_ms;
    ASSERT_TRUE(scene.run.start_run(scene.jobs, scene.display));
    ASSERT_TRUE(scene.fake.wait_started(c.pass));
    // The output has to exist at this point, otherwise its absence after the close would prove
    // nothing.
    ASSERT_TRUE(fs::exists(scene.item.vid_file));

    scene.run.finish_program();  // returns: the program ends normally

    EXPECT_FALSE(scene.run.worker_active());
    EXPECT_FALSE(scene.state.running);
    EXPECT_FALSE(platform::process_running(scene.fake.pid(c.pass), ""));
    // A close during pass 1 must not lead on to pass 2, nor one during pass 2 to the next item.
    EXPECT_EQ(scene.fake.calls(), c.pass);
    // The encoder saw the widened script, 1002 instead of 1000, so the old text found on disk
    // afterwards shows that an interrupted pass puts it back too.
    EXPECT_EQ(scene.fake.call(c.pass).avs, "AviSource(\"a.avi\")\r\ntrim(0,1002)\r\n");
    EXPECT_EQ(read_file(scene.dir.file("clip.avs")), scene.script);
    EXPECT_FALSE(fs::exists(scene.item.vid_file));
    EXPECT_FALSE(fs::exists(scene.next.vid_file));
    EXPECT_TRUE(scene.messages().empty());
    EXPECT_EQ(scene.shown().back(), "log");  // no close, no end text
  }
}

TEST(EncodingRun, DestroyingTheRunMidPassStopsTheEncoderAndJoinsTheWorker) {
  ClosingScene scene(1, "partial");
  // The test needs a run that it can destroy in the middle of a pass, so scene.run stays idle. The
  // state is created first because the run keeps a reference to it, and locals are destroyed in
  // reverse order.
  auto state = std::make_unique<RunState>();
  state->range_first = 1;
  state->range_last = 9999;
  auto run = std::make_unique<EncodingRun>(*state);
  ASSERT_TRUE(run->start_run(scene.jobs, scene.display));
  ASSERT_TRUE(scene.fake.wait_started(1));

  // The destructor waits for the worker, so the checks can follow without polling.
  run.reset();

  EXPECT_FALSE(state->running);
  EXPECT_FALSE(platform::process_running(scene.fake.pid(1), ""));
  EXPECT_EQ(read_file(scene.dir.file("clip.avs")), scene.script);
  EXPECT_FALSE(fs::exists(scene.item.vid_file));
  scene.fake.release();  // on failure, lets a stray encoder end
}

// A window that takes a moment to close when the worker closes it, as a
// real one does, and answers every later call at once.
class ClosingDisplay : public test::RecordingDisplay {
 public:
  void close_program() override {
    // Recorded before the pause, so the waiting main thread sees the close while the worker is
    // still inside this call.
    RecordingDisplay::close_program();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
};

TEST(EncodingRunDeathTest, AnUnattendedRunThatSucceededEndsByReturning) {
  // On systems with fork, the fast style runs the statement in a forked child without starting the
  // program again, so the child has the scene as set up here. fork copies only the calling thread,
  // which is why the run is started inside the statement.
  GTEST_FLAG_SET(death_test_style, "fast");
  Scene scene;
  ClosingDisplay window;
  window.set_text(Field::e_menc, scene.fake.path());
  window.set_text(Field::e_ecl, scene.dir.file("list.ecl"));
  scene.add("out");
  // Exit code 7 needs two things: finish_program has returned, and the finished text is the last
  // status by then. A worker cut off earlier would give 8. std::_Exit runs no destructors, so the
  // child leaves the scene's folder to the parent.
  scene.state.auto_mode = true;

  // The main thread calls finish_program as soon as the window has begun to
  // close, while the worker still makes its last calls.
  EXPECT_EXIT(
      {
        scene.run.start_run(scene.jobs, window);
        test::wait_until([&] { return !window.calls_of("close").empty(); });
        scene.run.finish_program();
        std::_Exit(window.calls_of("status").back().text == "encoding finished :)" ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

// A window whose message loop has ended: a box never returns.
class StuckDisplay : public test::RecordingDisplay {
 public:
  void show_message(const std::string& text, const std::string& caption) override {
    RecordingDisplay::show_message(text, caption);
    std::unique_lock lock(mutex_);
    // The predicate stays false, so a spurious wake-up does not end the wait and the worker
    // remains here for the rest of the process.
    never_.wait(lock, [] { return false; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable never_;
};

TEST(EncodingRunDeathTest, ClosingNeverWaitsForAWorkerStuckInADisplayCall) {
  GTEST_FLAG_SET(death_test_style, "fast");
  Scene scene;
  StuckDisplay stuck;
  stuck.set_text(Field::e_menc, scene.fake.path());
  stuck.set_text(Field::e_ecl, scene.dir.file("list.ecl"));
  scene.add("out");
  // The missing output leads to a box, and that box is the call in which the worker gets stuck.
  scene.fake.plan("missing");
  scene.state.stop_grace_ms = 200;
  // A worker that does not come back cannot be joined, so after this time finish_program ends the
  // process itself with code 0. Exit code 3 would mean that it had returned.
  scene.state.worker_grace_ms = 200;

  EXPECT_EXIT(
      {
        scene.run.start_run(scene.jobs, stuck);
        test::wait_until([&] { return !stuck.calls_of("message").empty(); });
        scene.run.finish_program();
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kobl
