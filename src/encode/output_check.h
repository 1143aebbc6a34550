#pragma once
// Whether an item's output is what its passes should have made.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/eclitem.h"
#include "platform/platform.h"

namespace kobl {

// The pictures of an MPEG video elementary stream: its picture start codes
// (00 00 01 00), found as the join and the buffer check find codes (a code's
// own four bytes begin no other). Empty when the file cannot be read.
std::optional<std::uint64_t> count_pictures(const std::string& path);

// How each pass of an item ended; empty for a pass that did not run.
using PassEnds = std::array<std::optional<platform::ProcessEnd>, 2>;

// A short item (encode_last below 10) is held to the placeholder rule: an
// output file of any kind is enough.
inline bool is_placeholder_item(const eclitem& item) { return item.encode_last < 10; }

// A short item whose output is missing after its
// passes gets an empty file in its place; a failure to make it is left to
// output_problem to report.
void make_placeholder(const eclitem& item);

// What is wrong with the item's output after its passes, as the warning box
// says it; empty when nothing is. A short item (encode_last below 10) needs
// only an output file; a longer one also passes that ended well, a file that
// is not empty and a picture count between encode_last and the -frames value.
// `encoder` names the program in a failed pass's text.
std::optional<std::string> output_problem(const eclitem& item, const PassEnds& passes,
                                          std::string_view encoder = "mencoder");

}  // namespace kobl
