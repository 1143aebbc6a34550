#pragma once
// How an encoder ended, in the words of the failed-pass message.

#include <string>

#include "platform/platform.h"

namespace kobl {

// "ended with exit code 3"; a Windows crash status in hex with its meaning
// where known, "ended with status 0xC0000005 (access violation)"; "was
// stopped by signal 9".
std::string end_text(const platform::ProcessEnd& end);

}  // namespace kobl
