// The conversion behind kobl-batch's console text: bytes in a code page to
// the characters WriteConsoleW shows, flushed in pieces that may cut a
// character in two.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console_text.h"

namespace kobl::platform {
namespace {

struct ConversionCase {
  const char* label;
  unsigned code_page;
  std::vector<std::string> pieces;  // as the stream flushes them
  std::wstring expected;
};

class ConsoleText : public testing::TestWithParam<ConversionCase> {};

TEST_P(ConsoleText, ShowsTheCharactersTheBytesMean) {
  ConsoleTextConverter converter(GetParam().code_page);
  std::wstring shown;
  for (const auto& piece : GetParam().pieces) shown += converter.convert(piece);
  EXPECT_EQ(shown, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleText,
    testing::Values(
        ConversionCase{"Ascii", 1252, {"item 1 OK\n"}, L"item 1 OK\n"},
        // Windows-1252, the ANSI code page of western Windows: the console's
        // OEM code page 850 would show these bytes as other letters.
        ConversionCase{"WesternAnsi", 1252, {"caf\xe9 \x80 \xfc"}, L"caf\u00e9 \u20ac \u00fc"},
        ConversionCase{
            "Cyrillic", 1251, {"\xc2\xe8\xe4\xe5\xee"}, L"\u0412\u0438\u0434\u0435\u043e"},
        // Shift-JIS: a lead byte at the end of a piece waits for its partner.
        ConversionCase{"DoubleByteCut", 932, {"a\x93", "\xfa\x96", "\x7b"}, L"a\u65e5\u672c"},
        ConversionCase{"Utf8Cut", 65001, {"caf\xc3", "\xa9 \xe2\x82", "\xac"}, L"caf\u00e9 \u20ac"},
        ConversionCase{
            "Utf8Whole", 65001, {"{\"name\":\"\xc3\xa9\"}\n"}, L"{\"name\":\"\u00e9\"}\n"},
        ConversionCase{"Empty", 1252, {"", ""}, L""}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kobl::platform
