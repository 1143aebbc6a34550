/*
 * Builds a temporary name from target, host and process id, and takes one apart from the right,
 * since the target or host may itself contain the tag or a dash.
 */
#include "platform/temporary_name.h"

#include <charconv>

#include "platform/process.h"
#include "platform/program.h"

namespace kobl::platform {

std::string temporary_path(const std::string& target) {
  return target + temporary_tag + host_name() + "-" + std::to_string(current_process_id());
}

std::optional<TemporaryOwner> temporary_owner(const std::string& name) {
  const auto tag = name.rfind(temporary_tag);
  if (tag == std::string::npos) return std::nullopt;
  const std::string owner = name.substr(tag + std::string(temporary_tag).size());
  const auto dash = owner.rfind('-');
  if (dash == std::string::npos || dash == 0) return std::nullopt;
  long pid = 0;
  const char* digits = owner.data() + dash + 1;
  const char* end = owner.data() + owner.size();
  const auto [stop, error] = std::from_chars(digits, end, pid);
  // The rest must be one whole positive number: "x.kobl-new-pc-7-42" gives host "pc-7" and pid 42,
  // while an ending such as "-42x" gives nothing.
  if (error != std::errc() || stop != end || digits == end || pid <= 0) return std::nullopt;
  return TemporaryOwner{owner.substr(0, dash), pid};
}

}  // namespace kobl::platform
