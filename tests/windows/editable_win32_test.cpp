// The editable script file, whose failed rewrite leaves the old bytes, and
// the advisory lock on Windows.

#include <gtest/gtest.h>
#include <windows.h>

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

TEST(EditableFile, RefusesWhatIsNoExistingFile) {
  TempDir dir;
  EXPECT_FALSE(EditableFile::open(dir.file("missing")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));  // never created
  // A folder is refused too, though its path exists: being there is not enough.
  EXPECT_FALSE(EditableFile::open(dir.path().string()));
}

TEST(EditableFile, RewriteGrowsAndShrinksWhileOthersReadIt) {
  TempDir dir;
  const std::string path = dir.file("clip.avs");
  write_file(path, "trim(0,99)\r\nx\r\n");
  // Stays open through both rewrites, so opening and rewriting have to succeed while another
  // handle reads the file.
  std::ifstream reader(path, std::ios::binary);  // open beside ours
  auto file = EditableFile::open(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->read_all(), "trim(0,99)\r\nx\r\n");
  // Both texts agree on their first 7 bytes, "trim(0,"; the new one is a byte longer, 16 against
  // 15.
  ASSERT_TRUE(file->rewrite("trim(0,99)\r\nx\r\n", "trim(0,101)\r\nx\r\n", 7));
  EXPECT_EQ(read_file(path), "trim(0,101)\r\nx\r\n");
  // Now a byte shorter: unless the file is cut, the old last LF would stay behind the 15 new
  // bytes.
  ASSERT_TRUE(file->rewrite("trim(0,101)\r\nx\r\n", "trim(0,99)\r\nx\r\n", 7));
  EXPECT_EQ(read_file(path), "trim(0,99)\r\nx\r\n");
  EXPECT_EQ(file->read_all(), "trim(0,99)\r\nx\r\n");
}

// One injected fault and the error it must surface as. The code defaults to ERROR_DISK_FULL, which
// both the refused length and the short write set; the flush case overrides it.
struct RewriteFailureCase {
  const char* label;
  win32::Calls calls;
  std::string new_content;
  unsigned long code = ERROR_DISK_FULL;
};

class RewriteFailure : public testing::TestWithParam<RewriteFailureCase> {};

TEST_P(RewriteFailure, LeavesTheOldBytes) {
  TempDir dir;
  const std::string path = dir.file("clip.avs");
  const std::string old_content = "trim(0,99)\r\nend\r\n";
  write_file(path, old_content);
  auto file = EditableFile::open(path);
  ASSERT_TRUE(file);
  // One failure only: the first call of the injected kind fails and later ones work, so putting
  // the old bytes back can succeed.
  test::failures_left = 1;
  const win32::ScopedCalls injected(GetParam().calls);
  const Status status = file->rewrite(old_content, GetParam().new_content, 7);
  // Zero shows that the rewrite reached the injected call and did not fail earlier for another
  // reason.
  EXPECT_EQ(test::failures_left, 0);
  EXPECT_FALSE(status);
  EXPECT_EQ(static_cast<unsigned long>(status.code()), GetParam().code);
  EXPECT_EQ(read_file(path), old_content);
}

// 118 bytes against the old 17, so a write cut at half can run past the old end, and undoing it
// must bring back the length as well as the bytes.
const std::string longer = "trim(0,101)\r\nend\r\n" + std::string(100, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, RewriteFailure,
    testing::Values(
        RewriteFailureCase{"GrowRefused", test::refused_lengths, longer},
        RewriteFailureCase{"WriteCutShort", test::short_writes, longer},
        RewriteFailureCase{"SameLengthWriteCutShort", test::short_writes, "trim(0,42)\r\nend\r\n"},
        RewriteFailureCase{"ShrinkRefused", test::refused_lengths, "trim(0,9)\r\nend\r\n"},
        RewriteFailureCase{"FlushFails", test::failed_flushes, longer, ERROR_IO_DEVICE}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FileLock, HeldOnceYetTheFileStaysWritable) {
  TempDir dir;
  const std::string path = dir.file("kobl.log");
  write_file(path, "pass log");
  Status error;
  auto lock = FileLock::try_lock(path, &error);
  ASSERT_TRUE(lock) << error.reason();
  EXPECT_FALSE(FileLock::try_lock(path, &error));
  // Code 0 tells a held lock from a system failure, such as ERROR_PATH_NOT_FOUND in the next test.
  EXPECT_EQ(error.code(), 0);  // held by another
  EXPECT_FALSE(error.reason().empty());
  {
    std::ofstream encoder(path, std::ios::binary | std::ios::app);
    encoder << " and more";
    EXPECT_TRUE(encoder.flush());
  }
  EXPECT_EQ(read_file(path), "pass log and more");
  // Dropping the lock object releases the lock; the next attempt depends on it.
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
