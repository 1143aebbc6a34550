// The record of a finished output, as --resume reads it: made here or on
// another machine that shares the folder.

#include "encode/done_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <vector>

#include "support/test_support.h"

namespace kobl {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream input(text);
  for (std::string line; std::getline(input, line);) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// The identity with the device (volume) part replaced: what another machine
// sees of the same file on a network share.
std::string other_device(const std::string& identity) {
  return "987654" + identity.substr(identity.rfind(':'));
}
std::string other_file(const std::string& identity) {
  return identity.substr(0, identity.rfind(':') + 1) + "123456789";
}

struct RecordCase {
  const char* label;
  bool vouches;
  // Changes the record's lines: path, identity, size, time, machine.
  void (*edit)(std::vector<std::string>& lines);
};

class DoneRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(output, "finished stream");
    ASSERT_TRUE(record_done(folder.path().string(), output));
    const auto text = platform::read_text_prefix(record_path(), 8192);
    ASSERT_TRUE(text);
    lines = lines_of(*text);
    ASSERT_EQ(lines.size(), 6u) << *text;
  }
  std::string record_path() const { return done_record_path(folder.path().string(), output); }
  test::TempDir folder;
  std::string output = folder.file("title.m2v");
  std::vector<std::string> lines;
};

TEST_F(DoneRecordTest, NamesTheFileAndTheMachineThatFinishedIt) {
  EXPECT_EQ(lines[1], platform::file_stamp(output)->identity);
  EXPECT_EQ(lines[2], "15");
  EXPECT_EQ(lines[4], platform::host_name());
  EXPECT_EQ(lines[5], "title.m2v") << "the path from the folder";
  EXPECT_TRUE(vouched_done(folder.path().string(), output));
}

// A share's device number differs from machine to machine; its file number,
// size and time of change do not. The record named by the whole path alone,
// as earlier versions wrote it.
TEST_F(DoneRecordTest, VouchesOnlyForTheFileAsItWasFinished) {
  for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "kobl-done"))
    if (entry.path().string() != record_path()) std::filesystem::remove(entry.path());
  const RecordCase cases[] = {
      {"another_machine_another_device", true,
       [](auto& l) {
         l[4] = "node-7";
         l[1] = other_device(l[1]);
       }},
      {"this_machine_another_device", false, [](auto& l) { l[1] = other_device(l[1]); }},
      {"another_machine_another_file", false,
       [](auto& l) {
         l[4] = "node-7";
         l[1] = other_file(l[1]);
       }},
      {"another_machine_another_size", false,
       [](auto& l) {
         l[4] = "node-7";
         l[2] = "16";
       }},
      {"another_machine_another_time", false,
       [](auto& l) {
         l[4] = "node-7";
         l[3] += "1";
       }},
      {"another_path", false, [](auto& l) { l[0] += "x"; }},
      {"another_path_from_the_folder", true, [](auto& l) { l[5] = "other.m2v"; }},
      {"earlier_version_with_machine", true, [](auto& l) { l.resize(5); }},
      {"earlier_version_without_machine", true, [](auto& l) { l.resize(4); }},
      {"earlier_version_another_device", false,
       [](auto& l) {
         l.resize(4);
         l[1] = other_device(l[1]);
       }},
      {"a_line_too_many", false, [](auto& l) { l.push_back("x"); }},
      {"cut_short", false, [](auto& l) { l.resize(3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto edited = lines;
    c.edit(edited);
    ASSERT_TRUE(platform::replace_text_file(record_path(), joined(edited)));
    EXPECT_EQ(vouched_done(folder.path().string(), output), c.vouches);
  }
}

// Two machines in one shared folder may run programs with the same process
// id: a record being written by the other is left alone.
TEST_F(DoneRecordTest, ANewRecordIsWrittenUnderANameOfThisMachine) {
  const std::string others =
      record_path() + ".kobl-new-" + std::to_string(platform::current_process_id());
  test::write_file(others, "another machine's record, half written");
  test::write_file(output, "finished again");
  ASSERT_TRUE(record_done(folder.path().string(), output));
  EXPECT_EQ(test::read_file(others), "another machine's record, half written");
  EXPECT_TRUE(vouched_done(folder.path().string(), output));
}

// A batch folder moved with its outputs (`mv dvd dvd-old`): the files are
// the same ones, their whole paths are not.
struct MoveCase {
  const char* label;
  bool vouches;
  // Done to the folder `batch` below `base`, whose output out/title.m2v was
  // recorded there, before it is moved to `moved`.
  void (*before_move)(const std::filesystem::path& batch);
  // Done to the output where it is after the move.
  void (*after_move)(const std::string& output);
};

// Another program writes the same bytes again, later.
void rewrite(const std::string& output) {
  const std::string bytes = test::read_file(output);
  const auto time = std::filesystem::last_write_time(output);
  test::write_file(output, bytes);
  std::filesystem::last_write_time(output, time + std::chrono::seconds(5));
}

// What earlier versions wrote: the first five lines, by the whole path only.
void earlier_records(const std::filesystem::path& batch) {
  const std::string output = (batch / "out" / "title.m2v").string();
  const std::string whole = done_record_path(batch.string(), output);
  const auto text = platform::read_text_prefix(whole, 8192);
  auto lines = lines_of(text.value_or(""));
  lines.resize(5);
  for (const auto& entry : std::filesystem::directory_iterator(batch / "kobl-done"))
    std::filesystem::remove(entry.path());
  test::write_file(whole, joined(lines));
}

void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.label; }

class MovedFolder : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MovedFolder, FindsTheRecordByThePathFromTheFolder) {
  test::TempDir base;
  const auto batch = base.path() / "dvd", moved = base.path() / "dvd-old";
  std::filesystem::create_directories(batch / "out");
  test::write_file((batch / "out" / "title.m2v").string(), "finished stream");
  ASSERT_TRUE(record_done(batch.string(), (batch / "out" / "title.m2v").string()));
  if (GetParam().before_move) GetParam().before_move(batch);
  std::filesystem::rename(batch, moved);
  const std::string output = (moved / "out" / "title.m2v").string();
  if (GetParam().after_move) GetParam().after_move(output);
  EXPECT_EQ(vouched_done(moved.string(), output), GetParam().vouches);
}

INSTANTIATE_TEST_SUITE_P(
    DoneRecord, MovedFolder,
    ::testing::Values(MoveCase{"moved", true, nullptr, nullptr},
                      MoveCase{"moved_then_rewritten", false, nullptr, rewrite},
                      MoveCase{"moved_then_replaced", false, nullptr,
                               [](const std::string& output) {
                                 const std::string bytes = test::read_file(output);
                                 std::filesystem::remove(output);
                                 test::write_file(output, bytes);
                               }},
                      MoveCase{"forgotten_then_moved", false,
                               [](const std::filesystem::path& batch) {
                                 forget_done(batch.string(),
                                             (batch / "out" / "title.m2v").string());
                               },
                               nullptr},
                      // An earlier record names no path from the folder: it holds only where
                      // it was made.
                      MoveCase{"earlier_record_moved", false, earlier_records, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// An output outside the batch's folder keeps its whole path when the folder
// moves: its record is found by that.
TEST(DoneRecord, AnOutputOutsideTheMovedFolderKeepsItsRecord) {
  test::TempDir base;
  const auto batch = base.path() / "dvd", moved = base.path() / "dvd-old";
  std::filesystem::create_directories(batch);
  const std::string output = base.file("title.m2v");
  test::write_file(output, "finished stream");
  ASSERT_TRUE(record_done(batch.string(), output));
  std::filesystem::rename(batch, moved);
  EXPECT_TRUE(vouched_done(moved.string(), output));
}

}  // namespace
}  // namespace kobl
