// The record of a finished output, as --resume reads it: made here or on
// another machine that shares the folder.

#include "encode/done_record.h"

#include <gtest/gtest.h>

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
    ASSERT_EQ(lines.size(), 5u) << *text;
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
  EXPECT_TRUE(vouched_done(folder.path().string(), output));
}

// A share's device number differs from machine to machine; its file number,
// size and time of change do not.
TEST_F(DoneRecordTest, VouchesOnlyForTheFileAsItWasFinished) {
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
      {"earlier_version_without_machine", true, [](auto& l) { l.pop_back(); }},
      {"earlier_version_another_device", false,
       [](auto& l) {
         l.pop_back();
         l[1] = other_device(l[1]);
       }},
      {"a_line_too_many", false, [](auto& l) { l.push_back("x"); }},
      {"cut_short", false,
       [](auto& l) {
         l.pop_back();
         l.pop_back();
       }},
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

}  // namespace
}  // namespace kobl
