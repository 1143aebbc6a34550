// Paths from the file dialogs: a name that is no UTF-8 arrives with U+FFFD
// in place of its bytes and is found again on the disk.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"
#include "window/byte_field.h"
#include "window/form_parts.h"

namespace kobl::test {
namespace {

using window::from_bytes;
using window::path_bytes;

TEST(PathBytes, FindsTheNameOnTheDiskWhereTheDialogCouldNotSayIt) {
  TempDir dir;
  const std::string base = dir.path().string();
  std::filesystem::create_directory(base + "/dvd-\xE9t\xE9");
  write_file(base + "/dvd-\xE9t\xE9/caf\xE9.ecl", "");
  write_file(base + "/twin\xE9", "");
  write_file(base + "/twin\xEA", "");
  write_file(base + "/plain \xC3\xA9.ecl", "");  // UTF-8 e acute
  const struct {
    const char* name;
    std::string on_disk;
    std::string expected;
  } cases[] = {
      {"folder and file in Latin-1", base + "/dvd-\xE9t\xE9/caf\xE9.ecl", ""},
      {"UTF-8 name", base + "/plain \xC3\xA9.ecl", ""},
      {"missing file in a Latin-1 folder", base + "/dvd-\xE9t\xE9/new\xE9.ecl",
       base + "/dvd-\xE9t\xE9/new\xEF\xBF\xBD.ecl"},
      {"two names that show alike", base + "/twin\xE9", base + "/twin\xEF\xBF\xBD"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string expected = row.expected.empty() ? row.on_disk : row.expected;
    EXPECT_EQ(path_bytes(from_bytes(row.on_disk)), expected);
  }
}

}  // namespace
}  // namespace kobl::test
