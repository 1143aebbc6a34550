#include "batch/fallback_output.h"

namespace kobl::batch {

// What the failed write held is lost with the first stream (a pipe's
// reader took none of it); only what follows goes to the second.
std::streamsize FallbackOutput::xsputn(const char* text, std::streamsize count) {
  const std::streamsize written = now_->sputn(text, count);
  if (written == count || fell_back()) return written;
  now_ = second_;
  return count;
}

FallbackOutput::int_type FallbackOutput::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

// A buffered write fails only when it is flushed.
int FallbackOutput::sync() {
  if (now_->pubsync() == 0) return 0;
  if (fell_back()) return -1;
  now_ = second_;
  return 0;
}

}  // namespace kobl::batch
