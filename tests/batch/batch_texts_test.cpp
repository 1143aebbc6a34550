// What kobl-batch makes of the bytes it is handed: names that are no UTF-8
// in its JSON lines, the encoder's control characters in what people read.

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

}  // namespace
}  // namespace kobl
