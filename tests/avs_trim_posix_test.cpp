// The trim adjustment when the system refuses a write, injected through the
// POSIX call table: the script keeps every byte and the user learns why.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "encode/avs_trim.h"
#include "platform/posix_calls.h"
#include "support/test_support.h"

namespace kobl {
namespace {

using test::read_file;
using test::script_item;
using test::write_file;

class AvsTrim : public ::testing::Test {
 protected:
  std::string script(const std::string& content) {
    const std::string path = dir_.file("clip.avs");
    write_file(path, content);
    return path;
  }
  test::TempDir dir_;
};

using platform::posix::Calls;

void no_space_to_grow(Calls& calls) {
  calls.fallocate = [](int, off_t, off_t) { return ENOSPC; };
}

// The first write lands one byte, the second fails; the rest are real.
void write_fails_half_way(Calls& calls) {
  static int writes;
  writes = 0;
  calls.pwrite = [](int fd, const void* data, size_t size, off_t at) -> ssize_t {
    if (++writes == 2) return errno = EIO, -1;
    return ::pwrite(fd, data, writes == 1 ? 1 : size, at);
  };
}

void flush_fails(Calls& calls) {
  calls.fsync = [](int) { return errno = EIO, -1; };
}

// A full or failing disk: the fix names the script and the system's reason,
// the script keeps every byte, and the note's hook has been told first.
TEST_F(AvsTrim, AWideningThatCannotBeWrittenLeavesTheScriptAndSaysWhy) {
  struct Case {
    const char* label;
    std::string content;
    void (*inject)(Calls&);
    std::string reason;
  } const cases[] = {
      {"no space to grow", "a\r\ntrim(0,999)\r\nb()", no_space_to_grow, "No space left on device"},
      {"write fails half way", "a\r\ntrim(0,1000)\r\nb()", write_fails_half_way,
       "Input/output error"},
      {"flush fails", "a\r\ntrim(0,1000)\r\nb()", flush_fails, "Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = script(c.content);
    bool before_write_called = false;
    Calls calls;
    c.inject(calls);
    std::string error;
    {
      const platform::posix::ScopedCalls injected(calls);
      try {
        fix_avs_trim(script_item(path, 2),
                     [&](const TrimWidening&) { before_write_called = true; });
      } catch (const script_write_error& e) {
        error = e.what();
      }
    }
    EXPECT_EQ(error, "could not widen the trim of " + path + ": " + c.reason +
                         ". The script is unchanged.");
    EXPECT_TRUE(before_write_called);
    EXPECT_EQ(read_file(path), c.content);
  }
}

TEST_F(AvsTrim, APutBackThatCannotBeWrittenLeavesTheScriptWidenedAndSaysWhy) {
  const std::string path = script("trim(0,0100)\n");
  const eclitem item = script_item(path, 2);
  const auto widening = fix_avs_trim(item);
  ASSERT_TRUE(widening);
  Calls calls;
  no_space_to_grow(calls);  // "102" back to "0100" needs a byte more
  const platform::posix::ScopedCalls injected(calls);

  const platform::Status status = restore_avs_trim(item, widening->original_text);

  EXPECT_FALSE(status);
  EXPECT_EQ(read_file(path), "trim(0,102)\n");
  EXPECT_EQ(put_back_failure_text(path, *widening, status.reason()),
            "The trim of " + path +
                " could not be put back (No space left on device). Its end frame reads \"102\"; "
                "before the encoding it read \"0100\". Please put it back by hand.");
}

}  // namespace
}  // namespace kobl
