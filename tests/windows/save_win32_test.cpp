// Writing on Windows: the atomic text save, the editable script file whose
// failed rewrite leaves the old bytes, and the advisory lock.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32_calls.h"
#include "support/test_support.h"

namespace kobl::platform {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

std::vector<std::string> names_in(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceTextFile, WritesCrLfAndReplacesWholeLeavingNoTemporary) {
  TempDir dir;
  const std::string path = dir.file("KOBL_Settings.txt");
  ASSERT_TRUE(replace_text_file(path, "a=1\nb=2\n"));
  EXPECT_EQ(read_file(path), "a=1\r\nb=2\r\n");
  ASSERT_TRUE(replace_text_file(path, "c\n"));
  EXPECT_EQ(read_file(path), "c\r\n");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"KOBL_Settings.txt"});
}

struct SaveFailureCase {
  const char* label;
  void (*prepare)(const std::string& path);
};

class ReplaceFailure : public testing::TestWithParam<SaveFailureCase> {};

// Whatever stands in the way, what was there stays whole and nothing of
// the attempt is left beside it.
TEST_P(ReplaceFailure, LeavesTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir.file("target");
  GetParam().prepare(path);
  const auto before = names_in(dir);
  const bool was_file = std::filesystem::is_regular_file(path);
  const Status status = replace_text_file(path, "new\n");
  EXPECT_FALSE(status);
  EXPECT_NE(status.code(), 0);
  EXPECT_FALSE(status.reason().empty());
  EXPECT_EQ(names_in(dir), before);
  if (was_file) {
    EXPECT_EQ(read_file(path), "old\r\n");
  }
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Table, ReplaceFailure,
                         testing::Values(SaveFailureCase{"ReadOnlyFile",
                                                         [](const std::string& path) {
                                                           write_file(path, "old\r\n");
                                                           SetFileAttributesA(
                                                               path.c_str(),
                                                               FILE_ATTRIBUTE_READONLY);
                                                         }},
                                         SaveFailureCase{"Folder",
                                                         [](const std::string& path) {
                                                           std::filesystem::create_directory(path);
                                                           write_file(path + "\\inside", "x");
                                                         }}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ReplaceTextFile, FailsInAMissingFolder) {
  TempDir dir;
  const Status status = replace_text_file(dir.file("missing\\file"), "x\n");
  EXPECT_FALSE(status);
  EXPECT_EQ(status.code(), ERROR_PATH_NOT_FOUND);
}

TEST(SmallFiles, CreateEmptyRemoveAndReadBlocks) {
  TempDir dir;
  const std::string path = dir.file("f");
  ASSERT_TRUE(create_empty_file(path));
  EXPECT_EQ(file_size(path), 0u);
  write_file(path, "0123456789");
  ASSERT_TRUE(create_empty_file(path));
  EXPECT_EQ(read_file(path), "");
  write_file(path, "0123456789");
  std::vector<std::string> blocks;
  ASSERT_TRUE(read_blocks(
      path, 4, [&](const char* data, std::size_t size) { blocks.emplace_back(data, size); }));
  EXPECT_EQ(blocks, (std::vector<std::string>{"0123", "4567", "89"}));
  ASSERT_TRUE(remove_file(path));
  EXPECT_FALSE(file_exists(path));
  const Status again = remove_file(path);
  EXPECT_EQ(again.code(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(read_blocks(path, 4, [](const char*, std::size_t) {}));
}

TEST(EditableFile, RefusesWhatIsNoExistingFile) {
  TempDir dir;
  EXPECT_FALSE(EditableFile::open(dir.file("missing")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));  // never created
  EXPECT_FALSE(EditableFile::open(dir.path().string()));
}

TEST(EditableFile, RewriteGrowsAndShrinksWhileOthersReadIt) {
  TempDir dir;
  const std::string path = dir.file("clip.avs");
  write_file(path, "trim(0,99)\r\nx\r\n");
  std::ifstream reader(path, std::ios::binary);  // open beside ours
  auto file = EditableFile::open(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->read_all(), "trim(0,99)\r\nx\r\n");
  ASSERT_TRUE(file->rewrite("trim(0,99)\r\nx\r\n", "trim(0,101)\r\nx\r\n", 7));
  EXPECT_EQ(read_file(path), "trim(0,101)\r\nx\r\n");
  ASSERT_TRUE(file->rewrite("trim(0,101)\r\nx\r\n", "trim(0,99)\r\nx\r\n", 7));
  EXPECT_EQ(read_file(path), "trim(0,99)\r\nx\r\n");
  EXPECT_EQ(file->read_all(), "trim(0,99)\r\nx\r\n");
}

// A full disk, injected: the first write moves half of its bytes and then
// fails, or the first change of the length fails. Later calls succeed, as
// writes over bytes that the file already holds do on a full disk.
int failures_left = 0;

BOOL WINAPI write_half_then_fail(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                                 LPOVERLAPPED at) {
  if (failures_left == 0) return WriteFile(file, bytes, size, written, at);
  --failures_left;
  WriteFile(file, bytes, size / 2, written, at);
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

BOOL WINAPI fail_set_end(HANDLE file) {
  if (failures_left == 0) return SetEndOfFile(file);
  --failures_left;
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

struct RewriteFailureCase {
  const char* label;
  win32::Calls calls;
  std::string new_content;
};

class RewriteFailure : public testing::TestWithParam<RewriteFailureCase> {};

TEST_P(RewriteFailure, LeavesTheOldBytes) {
  TempDir dir;
  const std::string path = dir.file("clip.avs");
  const std::string old_content = "trim(0,99)\r\nend\r\n";
  write_file(path, old_content);
  auto file = EditableFile::open(path);
  ASSERT_TRUE(file);
  failures_left = 1;
  const win32::ScopedCalls injected(GetParam().calls);
  const Status status = file->rewrite(old_content, GetParam().new_content, 7);
  EXPECT_EQ(failures_left, 0);
  EXPECT_FALSE(status);
  EXPECT_EQ(status.code(), ERROR_DISK_FULL);
  EXPECT_EQ(read_file(path), old_content);
}

const std::string longer = "trim(0,101)\r\nend\r\n" + std::string(100, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, RewriteFailure,
    testing::Values(
        RewriteFailureCase{"GrowRefused", {&WriteFile, &fail_set_end}, longer},
        RewriteFailureCase{"WriteCutShort", {&write_half_then_fail, &SetEndOfFile}, longer},
        RewriteFailureCase{"SameLengthWriteCutShort",
                           {&write_half_then_fail, &SetEndOfFile},
                           "trim(0,42)\r\nend\r\n"},
        RewriteFailureCase{"ShrinkRefused", {&WriteFile, &fail_set_end}, "trim(0,9)\r\nend\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ReplaceTextFile, CutShortWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const std::string path = dir.file("KOBL_Settings.txt");
  write_file(path, "old\r\n");
  failures_left = 1;
  const win32::ScopedCalls injected({&write_half_then_fail, &SetEndOfFile});
  EXPECT_EQ(replace_text_file(path, "new settings\n").code(), ERROR_DISK_FULL);
  EXPECT_EQ(read_file(path), "old\r\n");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"KOBL_Settings.txt"});
}

TEST(FileLock, HeldOnceYetTheFileStaysWritable) {
  TempDir dir;
  const std::string path = dir.file("kobl.log");
  write_file(path, "pass log");
  Status error;
  auto lock = FileLock::try_lock(path, &error);
  ASSERT_TRUE(lock) << error.reason();
  EXPECT_FALSE(FileLock::try_lock(path, &error));
  EXPECT_EQ(error.code(), 0);  // held by another
  EXPECT_FALSE(error.reason().empty());
  {
    std::ofstream encoder(path, std::ios::binary | std::ios::app);
    encoder << " and more";
    EXPECT_TRUE(encoder.flush());
  }
  EXPECT_EQ(read_file(path), "pass log and more");
  lock.reset();
  EXPECT_TRUE(FileLock::try_lock(path));
}

TEST(FileLock, CreatesAMissingFileAndFailsWithAReason) {
  TempDir dir;
  EXPECT_TRUE(FileLock::try_lock(dir.file("new.log")));
  EXPECT_TRUE(file_exists(dir.file("new.log")));
  Status error;
  EXPECT_FALSE(FileLock::try_lock(dir.file("missing\\kobl.log"), &error));
  EXPECT_EQ(error.code(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace kobl::platform
