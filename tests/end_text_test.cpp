/*
 * Checks the exact wording end_text gives for a process end, with one table row per case run
 * through a single parameterized test.
 */
#include "encode/end_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kobl {
namespace {

struct EndCase {
  // Becomes the last part of the gtest case name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* label;
  platform::ProcessEnd end;
  std::string text;
};

class EndText : public testing::TestWithParam<EndCase> {};

TEST_P(EndText, SaysHowTheEncoderEnded) { EXPECT_EQ(end_text(GetParam().end), GetParam().text); }

// Exit codes come as the 32-bit value of the system: a Windows crash status
// is negative as an int.
constexpr int as_code(unsigned status) { return static_cast<int>(status); }

// 0xBFFFFFFF sits one below 0xC0000000 and must still print as a decimal exit code. So must -1,
// although its bits, 0xFFFFFFFF, lie above that bound: a bare unsigned comparison would fail that
// row.
INSTANTIATE_TEST_SUITE_P(
    Table, EndText,
    testing::Values(
        EndCase{"Failure", {true, 3, 0}, "ended with exit code 3"},
        EndCase{"WideCode", {true, 0x1234, 0}, "ended with exit code 4660"},
        EndCase{"WaitThatCouldNotTell", {true, -1, 0}, "ended with exit code -1"},
        EndCase{"AccessViolation",
                {true, as_code(0xC0000005), 0},
                "ended with status 0xC0000005 (access violation)"},
        EndCase{"MissingDll",
                {true, as_code(0xC0000135), 0},
                "ended with status 0xC0000135 (a DLL was not found)"},
        EndCase{"UnknownStatus", {true, as_code(0xC0001234), 0}, "ended with status 0xC0001234"},
        EndCase{"LastBelowTheStatuses",
                {true, as_code(0xBFFFFFFF), 0},
                "ended with exit code -1073741825"},
        EndCase{"Signal", {false, 0, 9}, "was stopped by signal 9"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kobl
