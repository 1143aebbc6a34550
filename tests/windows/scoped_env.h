#pragma once
// Sets (or, with nullptr, unsets) an environment variable for one scope and
// puts the old value back after.

#include <windows.h>

#include <optional>
#include <string>

#include "platform/platform.h"

namespace kobl::test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value)
      : name_(name), saved_(platform::environment_variable(name)) {
    SetEnvironmentVariableA(name, value);
  }
  ~ScopedEnv() { SetEnvironmentVariableA(name_, saved_ ? saved_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace kobl::test
