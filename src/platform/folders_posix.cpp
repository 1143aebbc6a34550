// Folder listings on Linux.

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "platform/platform.h"

namespace kobl::platform {

namespace {

// A file, or a link to one; the entry's own type is not known everywhere.
bool names_file(int folder, const char* name) {
  struct stat info {};
  return ::fstatat(folder, name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::vector<std::string> file_names(const std::string& folder, const std::string& prefix) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), &::closedir);
  if (!listing) return {};
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) == 0 && names_file(::dirfd(listing.get()), entry->d_name))
      names.push_back(name);
  }
  return names;
}

}  // namespace kobl::platform
