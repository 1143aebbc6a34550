// A file mapped whole: its bytes as they stand, an empty file as no bytes,
// a missing one as the system's reason; the bytes stay with a moved mapping.

#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <utility>

#include "support/test_support.h"

namespace kobl::platform {
namespace {

TEST(MappedFile, GivesTheFilesBytes) {
  test::TempDir dir;
  std::string bytes("\0\0\1\xB3 stream\r\n", 13);
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i % 251);  // past a page
  test::write_file(dir.file("s.m2v"), bytes);
  auto mapped = MappedFile::open(dir.file("s.m2v"));
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->bytes(), bytes);
  MappedFile moved = std::move(*mapped);
  EXPECT_EQ(moved.bytes(), bytes);
  EXPECT_TRUE(mapped->bytes().empty());  // NOLINT(bugprone-use-after-move): moved from on purpose

  test::write_file(dir.file("empty"), "");
  const auto empty = MappedFile::open(dir.file("empty"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->bytes().empty());

  Status error;
  EXPECT_FALSE(MappedFile::open(dir.file("missing"), &error));
  EXPECT_FALSE(error.ok());
  EXPECT_FALSE(error.reason().empty());
}

}  // namespace
}  // namespace kobl::platform
