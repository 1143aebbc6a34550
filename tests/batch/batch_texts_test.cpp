// What kobl-batch makes of the bytes it is handed: names that are no UTF-8
// in its JSON lines, the encoder's control characters in what people read.
// (On a terminal: batch_console_posix_test.)

#include <gtest/gtest.h>

#include <sstream>

#include "batch/batch_fixture.h"
#include "support/json_check.h"

namespace kobl {
namespace {

using test::BatchFolder;
using test::Finished;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A Latin-1 output name whose first byte (F8) begins no UTF-8 sequence,
// and an encoder that says it in its last line: every event a reader gets
// is valid UTF-8 and valid JSON, the bytes read as Latin-1.
TEST(BatchTexts, JsonLinesAreUtf8WhateverTheNamesHold) {
  if (!test::jq_available()) GTEST_SKIP() << "needs jq, a Linux program";
  BatchFolder folder;
  folder.write_ecl({{folder.work("a.avi"), folder.work("t\xf8\xa3\xa5.m2v")}});
  folder.encoder().plan("missing say cannot_write_t\xf8\xa3\xa5.m2v exit 1");
  const Finished run = folder.run({"--progress=json", "list.ecl"});
  EXPECT_EQ(run.code, 1) << run.err;
  const auto events = lines_of(run.out);
  ASSERT_FALSE(events.empty()) << run.err;
  for (const auto& event : events) EXPECT_TRUE(test::strict_utf8(event)) << event;

  test::write_file(folder.work("events.json"), run.out);
  const std::string latin1 = "t\xc3\xb8\xc2\xa3\xc2\xa5.m2v";
  EXPECT_EQ(test::jq("select(.event == \"item_end\") | .last_lines[-1], (.output | ltrimstr(\"" +
                         folder.work("") + "\"))",
                     folder.work("events.json"), true),
            "cannot write " + latin1 + "\n" + latin1 + "\n");
  const std::string names = test::jq(".event", folder.work("events.json"));
  EXPECT_FALSE(names.starts_with("FAILED")) << names;
  EXPECT_EQ(lines_of(names).size(), events.size()) << names;
}

// An encoder's last lines that would recolour the terminal, set its title
// and hold a NUL.
constexpr const char* unruly_encoder =
    "missing print \\x1b[31mred\\x1b[0m_\\x1b]0;owned\\x07 print nul\\x00and_del\\x7f exit 1";
constexpr const char* shown_lines =
    "    \\x1b[31mred\\x1b[0m \\x1b]0;owned\\x07\n    nul\\x00and del\\x7f\n";

// Any byte that would act on a terminal, other than the line end.
std::size_t control_byte(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n' && byte != '\r') || byte == 0x7F) return i;
  }
  return std::string::npos;
}

TEST(BatchTexts, TheEncodersControlCharactersAreShownAsCodes) {
  BatchFolder folder;
  folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")}});
  folder.encoder().plan(unruly_encoder);
  const Finished lines = folder.run({"--progress=lines", "list.ecl"});
  EXPECT_EQ(lines.code, 1) << lines.out;
  EXPECT_EQ(control_byte(lines.out), std::string::npos) << lines.out;
  EXPECT_NE(lines.out.find("  last lines of the encoder:\n" + std::string(shown_lines)),
            std::string::npos)
      << lines.out;

  const Finished json = folder.run({"--progress=json", "list.ecl"});
  EXPECT_EQ(control_byte(json.out + json.err), std::string::npos) << json.out << json.err;
  EXPECT_NE(json.err.find(shown_lines), std::string::npos) << json.err;
  if (!test::jq_available()) return;
  test::write_file(folder.work("events.json"), json.out);
  EXPECT_EQ(
      test::jq("select(.event == \"item_end\") | .last_lines[]", folder.work("events.json"), true),
      "\\x1b[31mred\\x1b[0m \\x1b]0;owned\\x07\nnul\\x00and del\\x7f\n");
}

}  // namespace
}  // namespace kobl
