// The item run in-process: a whole item and the same item in two chunks,
// each pass ending each way, and a stop before the item or in either pass.
// Checked alike for both: the outcome and its reason, the output left or
// removed, no chunk file left, the script byte for byte, the record.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <regex>

#include "chunk/synthetic_stream.h"
#include "encode/done_record.h"
#include "encode/item_run.h"
#include "support/fake_encoder.h"
#include "support/test_support.h"

namespace kobl {
namespace {

namespace fs = std::filesystem;

// trim(0,597) is inclusive, so it names 598 frames, the encode_last of the fixture. The CRLF ends
// make the byte comparison notice a script written back with other line ends.
constexpr const char* script_text = "AviSource(\"a.avi\")\r\ntrim(0,597)\r\n";

// What the run told, and which of the run's threads told it.
class Observer : public ItemObserver {
 public:
  explicit Observer(EncoderTexts texts) : texts_(std::move(texts)) {}
  EncoderTexts encoder_texts() override { return texts_; }
  bool pass_starting(const PassStart& start) override {
    // Two chunks run on a pool of two workers, so these calls can overlap; the lock keeps the
    // shared vectors whole.
    std::lock_guard lock(mutex_);
    started.push_back({start.pass, start.chunk});
    return true;
  }
  void pass_ended(int pass, int chunk, const std::string&) override {
    std::lock_guard lock(mutex_);
    ended.push_back({pass, chunk});
  }
  std::vector<std::pair<int, int>> started, ended;

 private:
  EncoderTexts texts_;
  std::mutex mutex_;
};

// When the run is stopped: before it begins, or once the planned encoder call of that pass is
// running.
enum class Stop { none, before, pass1, pass2 };

struct Case {
  const char* label;
  bool chunked;
  // The fake encoder's plan for each call: whole items make calls 1 and 2,
  // two chunks 1 and 2 in pass 1, 3 and 4 in pass 2.
  const char* plan;
  int planned_call;  // 0: every call
  Stop stop;
  ItemEnd end;
  // An empty text is found in any reason, so such a case checks only how the item ended.
  const char* reason;  // a part of it
  bool output_left;
};

class ItemRunTable : public ::testing::TestWithParam<Case> {
 protected:
  // Prepares streams of 1 to 12 pictures as mpeg.1 to mpeg.12 in the encoder's folder, the first
  // picture of each being larger than the rest. The plan "mpeg" set here holds for every call
  // until a test replaces it, for all calls or for one.
  ItemRunTable() : fake(dir.path() / "encoder") {
    test::write_file(dir.file("clip.avs"), script_text);
    for (int k = 1; k <= 12; ++k) {
      test::StreamShape shape;
      for (int i = 0; i < k; ++i) shape.picture_bytes.push_back(i == 0 ? 100 : 60);
      test::write_file((dir.path() / "encoder" / ("mpeg." + std::to_string(k))).string(),
                       test::synthetic_stream(shape));
    }
    fake.plan("mpeg");
    item.name = dir.file("clip.avs");
    item.vid_file = dir.file("clip.m2v");
    // 598 frames and 2 B-frames give the 600 pictures that run() cuts into two chunks of 300.
    // Change these numbers together with the script's trim and the picture counts in the cases.
    item.encode_last = 598;
    item.bframes = 2;
    item.keyint = 12;
    item.brate_avg = 4000;
    item.brate_max = 8000;
  }

  // Runs the item once and gives its outcome. Of the case it reads only chunked, stop and
  // planned_call; the encoder's plan must be set before the call.
  ItemOutcome run(const Case& c, const std::string& encoder) {
    // The pass log's name is relative, so the run has to happen inside the temporary folder.
    test::CurrentFolder here(dir.path());
    ItemSetup setup;
    setup.pass_log = "kobl.log";
    setup.read_output = true;
    setup.stop_at_failed_pass = true;
    setup.done_folder = dir.path().string();
    // A whole item keeps the default ranges and workers; only a chunked one gets two ranges and
    // the pool.
    if (c.chunked) setup.ranges = chunk::cut_ranges(600, 2);
    setup.ffmpeg = ffmpeg;
    WorkerPool workers(2);
    if (c.chunked) setup.workers = &workers;
    Observer observer({encoder, "", "vqmin=1"});
    if (c.stop == Stop::before) registry.stop_all();
    // The run gets a thread of its own so that this one can wait for the encoder and stop it
    // midway. The lambda holds references to locals, which stay alive because get() waits for the
    // run before they go.
    auto ran = std::async(std::launch::async,
                          [&] { return ItemRun(item, setup, registry, trim, observer).run(); });
    if (c.stop == Stop::pass1 || c.stop == Stop::pass2) {
      // Without this wait the stop could arrive before the intended pass and test another case.
      // EXPECT goes on after a failure, so stop_all() is still called and the run can end.
      EXPECT_TRUE(fake.wait_started(c.planned_call));
      registry.stop_all();
    }
    return ran.get();
  }

  bool chunk_files_left() const {
    // The whole name must match: clip.chunk-1.m2v and kobl-1-2.log count as leftovers, while
    // clip.m2v and the ordinary kobl.log do not.
    const std::regex chunk_file(R"(.*\.chunk-\d+\.(m2v|avs)|kobl-\d+-\d+\.(log|y4m))");
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (std::regex_match(entry.path().filename().string(), chunk_file)) return true;
    return false;
  }

  // Declared before fake, whose folder lies inside it: members are built in this order and
  // destroyed in reverse.
  test::TempDir dir;
  test::FakeEncoder fake;
  eclitem item;
  std::string ffmpeg;
  EncoderRegistry registry;
  WidenedTrim trim;
};

TEST_P(ItemRunTable, EndsAsItsPassesDid) {
  const Case& c = GetParam();
  // With a planned call only that call departs from the fixture's "mpeg"; 0 gives the plan to each
  // call.
  if (c.planned_call > 0)
    fake.plan(c.planned_call, c.plan);
  else
    fake.plan(c.plan);
  const ItemOutcome outcome = run(c, fake.path());
  EXPECT_EQ(outcome.end, c.end) << outcome.reason;
  EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
  EXPECT_EQ(fs::exists(item.vid_file), c.output_left);
  EXPECT_FALSE(chunk_files_left());
  EXPECT_EQ(test::read_file(item.name), script_text);
  // The done record may vouch for the output only if the item was encoded, even where a failed
  // item leaves its file in place.
  EXPECT_EQ(vouched_done(dir.path().string(), item.vid_file), c.end == ItemEnd::encoded);
  fake.release();
}

// A whole item that fails leaves its output file, a chunked one does not, and an interrupted item
// leaves none either way. Short output also ends differently: 500 pictures for a whole item are
// below 598 and give output_bad after the passes, while a chunk with 299 of its 300 pictures
// already fails its own pass.
const Case cases[] = {
    {"whole_ok", false, "mpeg", 0, Stop::none, ItemEnd::encoded, "", true},
    {"chunks_ok", true, "mpeg", 0, Stop::none, ItemEnd::encoded, "", true},
    {"whole_pass1_fails", false, "mpeg exit 1", 1, Stop::none, ItemEnd::pass_failed,
     "mencoder ended with exit code 1", true},
    {"chunks_pass1_fails", true, "mpeg exit 1", 1, Stop::none, ItemEnd::pass_failed,
     "mencoder ended with exit code 1", false},
    {"whole_pass2_fails", false, "mpeg exit 3", 2, Stop::none, ItemEnd::pass_failed,
     "mencoder ended with exit code 3", true},
    {"chunks_pass2_fails", true, "mpeg exit 3", 3, Stop::none, ItemEnd::pass_failed,
     "mencoder ended with exit code 3", false},
    {"whole_pass2_crashes", false, "mpeg signal 11", 2, Stop::none, ItemEnd::pass_failed,
     "mencoder", true},
    {"chunks_pass2_crashes", true, "mpeg signal 11", 4, Stop::none, ItemEnd::pass_failed,
     "mencoder", false},
    {"whole_short_output", false, "mpeg pictures 500", 2, Stop::none, ItemEnd::output_bad, "",
     true},
    {"chunks_short_output", true, "mpeg pictures 299", 4, Stop::none, ItemEnd::pass_failed,
     "holds 299 of 300 pictures", false},
    {"whole_stopped_before", false, "mpeg", 0, Stop::before, ItemEnd::interrupted, "interrupted",
     false},
    {"chunks_stopped_before", true, "mpeg", 0, Stop::before, ItemEnd::interrupted, "interrupted",
     false},
    {"whole_stopped_in_pass1", false, "partial", 1, Stop::pass1, ItemEnd::interrupted,
     "interrupted", false},
    {"chunks_stopped_in_pass1", true, "partial", 2, Stop::pass1, ItemEnd::interrupted,
     "interrupted", false},
    {"whole_stopped_in_pass2", false, "partial", 2, Stop::pass2, ItemEnd::interrupted,
     "interrupted", false},
    {"chunks_stopped_in_pass2", true, "partial", 3, Stop::pass2, ItemEnd::interrupted,
     "interrupted", false},
};

INSTANTIATE_TEST_SUITE_P(Items, ItemRunTable, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.label); });

// An encoder that cannot start ends the item as such, whole or in chunks:
// kobl-batch stops there, as every further item would fail alike.
TEST_F(ItemRunTable, AnEncoderThatCannotStart) {
  // Both rounds share one fixture, so the first must leave the script and the folder as they were
  // for the second.
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunks" : "whole");
    // TEST_F has no parameter to ask for, so the case is made by hand; its end and reason only
    // fill their places, as run() does not read them.
    const Case c{"", chunked, "", 0, Stop::none, ItemEnd::start_failed, "", false};
    const ItemOutcome outcome = run(c, dir.file("no-such-encoder"));
    EXPECT_EQ(outcome.end, ItemEnd::start_failed);
    // rfind from position 0 equals 0 only if the reason begins with this text; what follows is the
    // system's own wording.
    EXPECT_EQ(outcome.reason.rfind("mencoder could not be started: ", 0), 0U) << outcome.reason;
    EXPECT_FALSE(fs::exists(item.vid_file));
    EXPECT_FALSE(chunk_files_left());
    EXPECT_EQ(test::read_file(item.name), script_text);
  }
}

// A decoder that cannot start is its chunk's failure, not the encoder's.
TEST_F(ItemRunTable, ADecoderThatCannotStart) {
  item.name = dir.file("clip.mkv");
  ffmpeg = dir.file("no-such-ffmpeg");
  // The encoder itself can start here, so the end must be pass_failed and not start_failed, the
  // end that stops a batch.
  const Case c{"", true, "", 0, Stop::none, ItemEnd::pass_failed, "", false};
  const ItemOutcome outcome = run(c, fake.path());
  EXPECT_EQ(outcome.end, ItemEnd::pass_failed);
  EXPECT_EQ(outcome.reason.rfind("ffmpeg could not be started: ", 0), 0U) << outcome.reason;
  EXPECT_FALSE(chunk_files_left());
}

}  // namespace
}  // namespace kobl
