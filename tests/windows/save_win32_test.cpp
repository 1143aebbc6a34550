// The atomic text save and the small file calls on Windows.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32_calls.h"
#include "support/test_support.h"
#include "windows/full_disk.h"

namespace kobl::platform {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Checks that a text file is replaced as a whole or not at all, and that the small file calls
// report the system's error codes. The replace tests compare the folder's listing as well as the
// file's bytes, so a temporary file left behind shows up as an extra name. Listings are sorted
// because directory iteration has no fixed order. Failures come from real obstacles, such as a
// read-only file, and from replaced system calls for the write and the flush.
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
  // Each line feed is stored as CR LF, so these 8 bytes become 10 on disk.
  ASSERT_TRUE(replace_text_file(path, "a=1\nb=2\n"));
  EXPECT_EQ(read_file(path), "a=1\r\nb=2\r\n");
  // Shorter than the first text, so a tail of the old content would show if the file were
  // overwritten in place.
  ASSERT_TRUE(replace_text_file(path, "c\n"));
  EXPECT_EQ(read_file(path), "c\r\n");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"KOBL_Settings.txt"});
}

struct SaveFailureCase {
  const char* label;
  // Puts the obstacle at the path before the replace is tried. A plain function pointer is enough
  // as the lambdas in the table capture nothing.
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
  // Taken before the attempt, since only the read-only case has old bytes to compare; the other
  // has a folder at the path.
  const bool was_file = std::filesystem::is_regular_file(path);
  const Status status = replace_text_file(path, "new\n");
  EXPECT_FALSE(status);
  EXPECT_NE(status.code(), 0);
  EXPECT_FALSE(status.reason().empty());
  EXPECT_EQ(names_in(dir), before);
  if (was_file) {
    EXPECT_EQ(read_file(path), "old\r\n");
  }
  // Windows refuses to delete a read-only file, so the attribute is cleared before the folder is
  // cleaned up. The checks above are EXPECTs, which do not leave the test early, so this line is
  // reached when they fail.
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
                                                           // Makes the folder non-empty, so it could not be
                                                           // removed as an empty one to make room for the file.
                                                           write_file(path + "\\inside", "x");
                                                         }}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ReplaceTextFile, FailsInAMissingFolder) {
  TempDir dir;
  const Status status = replace_text_file(dir.file("missing\\file"), "x\n");
  EXPECT_FALSE(status);
  // The parent folder is what is missing, hence this code and not ERROR_FILE_NOT_FOUND, which a
  // missing file in an existing folder gives.
  EXPECT_EQ(status.code(), ERROR_PATH_NOT_FOUND);
}

TEST(SmallFiles, CreateEmptyRemoveAndReadBlocks) {
  TempDir dir;
  const std::string path = dir.file("f");
  ASSERT_TRUE(create_empty_file(path));
  EXPECT_EQ(file_size(path), 0u);
  write_file(path, "0123456789");
  // Creating over an existing file of ten bytes must empty it, not fail or keep the content.
  ASSERT_TRUE(create_empty_file(path));
  EXPECT_EQ(read_file(path), "");
  write_file(path, "0123456789");
  std::vector<std::string> blocks;
  // Ten bytes in blocks of four arrive as 4, 4 and 2, so the last block may be short. The callback
  // builds its string from the size and relies on no ending null.
  ASSERT_TRUE(read_blocks(
      path, 4, [&](const char* data, std::size_t size) { blocks.emplace_back(data, size); }));
  EXPECT_EQ(blocks, (std::vector<std::string>{"0123", "4567", "89"}));
  ASSERT_TRUE(remove_file(path));
  EXPECT_FALSE(file_exists(path));
  const Status again = remove_file(path);
  EXPECT_EQ(again.code(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(read_blocks(path, 4, [](const char*, std::size_t) {}));
}

TEST(ReplaceTextFile, FailedWriteOrFlushLeavesTheOldFileAndNoTemporary) {
  const struct {
    const char* label;
    win32::Calls calls;
    int code;
  } cases[] = {{"write cut short", test::short_writes, ERROR_DISK_FULL},
               {"flush fails", test::failed_flushes, ERROR_IO_DEVICE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string path = dir.file("KOBL_Settings.txt");
    write_file(path, "old\r\n");
    // Set anew for each case, because the counter is shared and outlives one pass of the loop.
    test::failures_left = 1;
    // Installed after the old file has been written, so the setup does not meet the injected
    // failure. It is declared last in the loop body and is therefore destroyed first, before the
    // folder.
    const win32::ScopedCalls injected(c.calls);
    EXPECT_EQ(replace_text_file(path, "new settings\n").code(), c.code);
    EXPECT_EQ(read_file(path), "old\r\n");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"KOBL_Settings.txt"});
  }
}

}  // namespace
}  // namespace kobl::platform
