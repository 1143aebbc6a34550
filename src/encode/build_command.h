#pragma once
// The encoder command line of one item and pass.

#include <string>

#include "jobs/eclitem.h"

namespace kobl {

// The window texts that go into a command line, read when it is built.
struct EncoderTexts {
  std::string e_menc;
  std::string filter;
  std::string libav;
};

// `text` in double quotes by the Windows rules: a quote inside becomes \",
// backslashes before a quote or before the closing quote are doubled.
std::string quote_argument(const std::string& text);

std::string build_command(const eclitem& item, int pass, const EncoderTexts& texts);

}  // namespace kobl
