#pragma once
// Standard output that falls back to standard error: once a write to the
// first fails (its reader went away, as in `kobl-batch ... | head`), all
// that is left to say goes to the second, so that the stop and the summary
// still reach someone.

#include <streambuf>

namespace kobl::batch {

class FallbackOutput : public std::streambuf {
 public:
  // Neither buffer is owned; both outlive this one.
  FallbackOutput(std::streambuf* first, std::streambuf* second) : now_(first), second_(second) {}
  bool fell_back() const { return now_ == second_; }

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  std::streambuf* now_;
  std::streambuf* second_;
};

}  // namespace kobl::batch
