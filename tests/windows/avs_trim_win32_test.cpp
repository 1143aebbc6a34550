// The trim adjustment when Windows refuses a write, injected through the
// Win32 call table: the script keeps every byte and the user learns why.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "encode/avs_trim.h"
#include "platform/win32.h"
#include "platform/win32_calls.h"
#include "support/test_support.h"
#include "windows/full_disk.h"

namespace kobl {
namespace {

using platform::win32::Calls;
using platform::win32::error_text;
using platform::win32::ScopedCalls;
using test::read_file;
using test::script_item;
using test::write_file;

// A full or failing disk: the fix names the script and the system's reason,
// the script keeps every byte, and the note's hook has been told first.
TEST(AvsTrimWin32, AWideningThatCannotBeWrittenLeavesTheScriptAndSaysWhy) {
  const struct {
    const char* label;
    std::string content;
    Calls calls;
    DWORD code;
  } cases[] = {
      {"no space to grow", "a\r\ntrim(0,999)\r\nb()", test::refused_lengths, ERROR_DISK_FULL},
      {"write fails half way", "a\r\ntrim(0,1000)\r\nb()", test::short_writes, ERROR_DISK_FULL},
      {"flush fails", "a\r\ntrim(0,1000)\r\nb()", test::failed_flushes, ERROR_IO_DEVICE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    const std::string path = dir.file("clip.avs");
    write_file(path, c.content);
    bool before_write_called = false;
    std::string error;
    {
      test::failures_left = 1;
      const ScopedCalls injected(c.calls);
      try {
        fix_avs_trim(script_item(path, 2),
                     [&](const TrimWidening&) { before_write_called = true; });
      } catch (const script_write_error& e) {
        error = e.what();
      }
    }
    EXPECT_EQ(error, "could not widen the trim of " + path + ": " + error_text(c.code) +
                         ". The script is unchanged.");
    EXPECT_TRUE(before_write_called);
    EXPECT_EQ(read_file(path), c.content);
  }
}

TEST(AvsTrimWin32, APutBackThatCannotBeWrittenLeavesTheScriptWidenedAndSaysWhy) {
  test::TempDir dir;
  const std::string path = dir.file("clip.avs");
  write_file(path, "trim(0,0100)\n");
  const eclitem item = script_item(path, 2);
  const auto widening = fix_avs_trim(item);
  ASSERT_TRUE(widening);
  test::failures_left = 1;
  const ScopedCalls injected(test::refused_lengths);  // "102" back to "0100" needs a byte more

  const platform::Status status = restore_avs_trim(item, widening->original_text);

  EXPECT_FALSE(status);
  EXPECT_EQ(status.code(), ERROR_DISK_FULL);
  EXPECT_EQ(read_file(path), "trim(0,102)\n");
}

}  // namespace
}  // namespace kobl
