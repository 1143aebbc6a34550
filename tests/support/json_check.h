#pragma once
// Reading JSON lines back as another program would: a strict UTF-8 check
// written from the definition (code points, not lead-byte tables), and jq.

#include <string>
#include <string_view>

namespace kobl::test {

// Whether `bytes` are UTF-8 as RFC 3629 defines it: no overlong form, no
// surrogate, nothing past U+10FFFF, no sequence cut short.
bool strict_utf8(std::string_view bytes);

// Whether jq is there to run (Linux: wine starts it without a handle to
// wait for).
bool jq_available();

// Runs jq -c (or -r with `raw`) with `filter` over the file; its standard
// output, or "FAILED " and what it said when it refused the file.
std::string jq(const std::string& filter, const std::string& path, bool raw = false);

}  // namespace kobl::test
