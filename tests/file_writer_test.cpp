// The replacing file writer: the file at the path changes only at the
// commit, whole, and nothing is left beside it.

#include "platform/file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace kobl::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Counts the folder's own entries without descending, so a temporary file left beside the output
// raises the number.
std::size_t entries(const TempDir& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), {}));
}

TEST(ReplacingFileWriter, TheOldFileStaysUntilTheCommit) {
  TempDir dir;
  const std::string path = dir.file("out.m2v");
  write_file(path, "old");
  {
    ReplacingFileWriter writer(path);
    ASSERT_TRUE(writer.status());
    writer.write("new ");
    // The explicit length keeps the NUL, at which a plain C string would end. These 8 bytes after
    // the 4 of "new " make the 12 compared below.
    writer.write(std::string_view("bytes\0\r\n", 8));
    EXPECT_EQ(read_file(path), "old");
    ASSERT_TRUE(writer.commit());
    EXPECT_EQ(read_file(path), std::string("new bytes\0\r\n", 12));  // bytes as written
    // A write after the commit is dropped and a second commit still reports success; the check
    // after the block shows that the destructor changes nothing either.
    writer.write("after the commit");
    EXPECT_TRUE(writer.commit());
  }
  EXPECT_EQ(read_file(path), std::string("new bytes\0\r\n", 12));
  EXPECT_EQ(entries(dir), 1u);
}

TEST(ReplacingFileWriter, AWriterThatEndsUncommittedChangesNothing) {
  TempDir dir;
  const std::string path = dir.file("out.m2v");
  write_file(path, "old");
  {
    ReplacingFileWriter writer(path);
    writer.write("half a stream");
  }
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(entries(dir), 1u);
  {
    // With no earlier file at the path, an abandoned writer must not create one: the count stays
    // at 1, which is out.m2v.
    ReplacingFileWriter writer(dir.file("fresh.m2v"));
    writer.write("half a stream");
  }
  EXPECT_EQ(entries(dir), 1u);
}

TEST(ReplacingFileWriter, AFolderThatIsMissingFailsAtOnce) {
  TempDir dir;
  ReplacingFileWriter writer(dir.file("gone/out.m2v"));
  EXPECT_FALSE(writer.status());
  EXPECT_FALSE(writer.status().reason().empty());
  // Writing to a writer that failed to open is allowed and does nothing; the failure is reported
  // again by commit().
  writer.write("bytes");
  EXPECT_FALSE(writer.commit());
  EXPECT_EQ(entries(dir), 0u);
}

}  // namespace
}  // namespace kobl::platform
