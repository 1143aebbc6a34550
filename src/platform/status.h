#pragma once
// The outcome of a system call that changes something.

#include <string>

namespace kobl::platform {

// The outcome of a call that changes something: success, or the system's
// error code with its text ("No space left on device"). Never dropped unseen.
class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  static Status failure(int code, std::string reason) { return Status(code, std::move(reason)); }
  // The last system error of the calling thread (errno, GetLastError()).
  static Status last_error();

  bool ok() const { return code_ == 0 && reason_.empty(); }
  explicit operator bool() const { return ok(); }
  int code() const { return code_; }
  const std::string& reason() const { return reason_; }

 private:
  Status(int code, std::string reason) : code_(code), reason_(std::move(reason)) {}
  int code_ = 0;
  std::string reason_;
};

}  // namespace kobl::platform
