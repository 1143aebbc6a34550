#pragma once
// The name under which a file is written before it replaces its target:
// "<target>.kobl-new-<host>-<pid>", so that a later run can tell whether
// the program that wrote it is gone, and never touches another machine's.

#include <optional>
#include <string>

namespace kobl::platform {

inline constexpr const char* temporary_tag = ".kobl-new-";

// The temporary name of `target` for this program on this machine.
std::string temporary_path(const std::string& target);

struct TemporaryOwner {
  std::string host;
  long pid = 0;
};

// Who wrote the temporary file `name` (a name or a path); empty for a name
// of another form (one written by an earlier version without its host).
std::optional<TemporaryOwner> temporary_owner(const std::string& name);

}  // namespace kobl::platform
