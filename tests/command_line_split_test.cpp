/*
 * Checks split_command_line, which turns one Windows command line into its arguments, from two
 * directions. Tables pair a literal line with the arguments it must give, grouped by whitespace,
 * quotes and backslashes, and one parameterised test runs them all. The last test goes the other
 * way: quote() builds a line from awkward arguments, and the split must give the same list back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace kobl::platform {
namespace {

using Args = std::vector<std::string>;

struct SplitCase {
  const char* line;
  Args expected;
};

// gtest picks this up to print a failing parameter as its raw line instead of a dump of the
// struct's bytes.
std::ostream& operator<<(std::ostream& out, const SplitCase& c) { return out << c.line; }

class SplitTable : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, GivesTheArguments) {
  EXPECT_EQ(split_command_line(GetParam().line), GetParam().expected) << GetParam().line;
}

// Blanks and tabs separate only outside quotes, and a newline separates nothing: "a\nb" stays one
// argument. A blank line gives an empty list, not one empty argument.
INSTANTIATE_TEST_SUITE_P(Whitespace, SplitTable,
                         testing::Values(SplitCase{"", {}}, SplitCase{" \t  ", {}},
                                         SplitCase{"a", {"a"}}, SplitCase{"  a   b  ", {"a", "b"}},
                                         SplitCase{"a\tb \t c", {"a", "b", "c"}},
                                         SplitCase{"\"a\tb\"", {"a\tb"}},
                                         SplitCase{"a\nb", {"a\nb"}}));

// Quotes may open and close inside a word without splitting it, and an empty pair still makes an
// argument. In """" the first quote opens, the next two give one literal quote and the last
// closes.
INSTANTIATE_TEST_SUITE_P(
    Quotes, SplitTable,
    testing::Values(SplitCase{R"("C:\Program Files\menc.exe" -o "out file.m2v")",
                              {R"(C:\Program Files\menc.exe)", "-o", "out file.m2v"}},
                    SplitCase{R"("a b"c d)", {"a bc", "d"}}, SplitCase{R"(x"a b"y)", {"xa by"}},
                    SplitCase{R"("unterminated  arg)", {"unterminated  arg"}},
                    SplitCase{R"("")", {""}}, SplitCase{R"(a "" b)", {"a", "", "b"}},
                    SplitCase{R"("" "")", {"", ""}}, SplitCase{R"(a ""  )", {"a", ""}},
                    SplitCase{R"(a""b)", {"ab"}},
                    // A doubled quote inside quotes is a literal quote, and quoting goes on.
                    SplitCase{R"("a""b")", {"a\"b"}}, SplitCase{R"("a""b c" d)", {"a\"b c", "d"}},
                    SplitCase{R"(""")", {"\""}}, SplitCase{R"(""""  x)", {"\"", "x"}}));

// Backslashes are special only right before a quote: 2n of them give n and the quote opens or
// closes, 2n+1 give n and a literal quote. So three before a quote leave one backslash and the
// quote, while the four after "end" all stay.
INSTANTIATE_TEST_SUITE_P(
    Backslashes, SplitTable,
    testing::Values(SplitCase{R"(a\b\c)", {R"(a\b\c)"}}, SplitCase{R"(a\\b)", {R"(a\\b)"}},
                    SplitCase{R"(end\\\\)", {R"(end\\\\)"}}, SplitCase{R"(\)", {R"(\)"}},
                    SplitCase{R"(\")", {"\""}}, SplitCase{R"(a\"b)", {"a\"b"}},
                    SplitCase{R"(a\\"b c")", {R"(a\b c)"}}, SplitCase{R"(a\\\"b)", {R"(a\"b)"}},
                    SplitCase{R"(a\\\\"b c")", {R"(a\\b c)"}},
                    // A quoted path that ends in a backslash, as a quoting writer emits it.
                    SplitCase{R"("C:\out\\" next)", {R"(C:\out\)", "next"}},
                    SplitCase{R"("C:\my \"dir\"\x.avs")", {R"(C:\my "dir"\x.avs)"}},
                    SplitCase{R"("a\\\"" b)", {R"(a\")", "b"}},
                    // The first word follows the same rules as the rest.
                    SplitCase{R"(\\"x y" z)", {R"(\x y)", "z"}}));

// The standard way to quote one argument for a Windows command line.
std::string quote(const std::string& argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows what they mean. Before a quote, a
    // run of one becomes three: two for the backslash and one to escape the quote. Before anything
    // else the run is written as it was.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

TEST(SplitCommandLine, GivesBackEveryArgumentQuotedByTheStandardRules) {
  const Args arguments = {"plain",  "with blank", "",       "\"",        "\"\"",   "\\",
                          "\\\\",   "a\\\"b",     "tail\\", "C:\\x y\\", "\t",     "a\"\"b c",
                          "\\\"\\", " lead",      "trail ", "-vf",       "x=\"1\""};
  std::string line = quote("C:\\enc oder\\mencoder.exe");
  for (const auto& argument : arguments) line += " " + quote(argument);
  Args expected = {"C:\\enc oder\\mencoder.exe"};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(split_command_line(line), expected) << line;
}

}  // namespace
}  // namespace kobl::platform
