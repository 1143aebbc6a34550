// Files on Linux: text mode, atomic replacement, listings and identities.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/posix_calls.h"
#include "platform/program.h"
#include "platform/status.h"
#include "platform/temporary_name.h"
#include "platform/text_mode_input.h"

namespace kobl::platform {

namespace {

// A file, or a link to one; the entry's own type is not known everywhere.
bool names_file(int folder, const char* name) {
  struct stat info {};
  return ::fstatat(folder, name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

Status failure(int code) { return Status::failure(code, std::generic_category().message(code)); }

// A folder cannot be read as a file: -1 with errno EISDIR.
int open_for_reading(const std::string& path) {
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (handle >= 0 && (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode))) {
    const int reason = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(handle);
    errno = reason;  // the caller's failure says why, not "Success"
    return -1;
  }
  return handle;
}

long read_some(int handle, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(handle, buffer, size);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

// The file a chain of symbolic links leads to (the path itself when it is no
// link); a relative link is read from the link's own folder.
std::string link_target(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) == target.size()) return path;
    target.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (target[0] != '/' && slash != std::string::npos) target.insert(0, path, 0, slash + 1);
    path = target;
  }
  return path;
}

// Not ours to write, or marked read-only for everyone (no write bit at all,
// which root, who may write anything, respects too).
bool read_only(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return (info.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// The new file takes the old one's permissions, so a replace changes only
// the content.
void copy_mode(const std::string& from, int to) {
  struct stat info {};
  if (::stat(from.c_str(), &info) == 0) ::fchmod(to, info.st_mode & 07777);
}

Status write_and_close(int handle, const std::string& bytes) {
  const bool written = posix::write_all_at(handle, bytes.data(), bytes.size(), 0) &&
                       posix::calls().fsync(handle) == 0;
  Status status = written ? Status() : Status::last_error();
  if (::close(handle) != 0 && status.ok()) status = Status::last_error();
  return status;
}

}  // namespace

bool file_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool path_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::unique_ptr<std::istream> open_text_input(const std::string& path) {
  const int handle = open_for_reading(path);
  if (handle < 0) return nullptr;
  return std::make_unique<TextInputStream>(
      [handle](char* buffer, std::size_t size) { return read_some(handle, buffer, size); },
      [handle] { ::close(handle); });
}

std::optional<std::string> read_text_prefix(const std::string& path, std::size_t limit,
                                            Status* error) {
  const auto input = open_text_input(path);
  if (!input) {
    if (error) *error = Status::last_error();
    return std::nullopt;
  }
  std::string text(limit, '\0');
  errno = 0;
  input->read(text.data(), static_cast<std::streamsize>(limit));
  if (input->bad()) {  // a read error, not the end of the file
    if (error) *error = failure(errno != 0 ? errno : EIO);
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(input->gcount()));
  return text;
}

// Named per machine and process, so that two copies saving at once, here or
// on another machine in a shared folder, do not share it, and standing beside
// the file it replaces: never in the current folder, whatever `path` is.
Status replace_text_file(const std::string& path, const std::string& text) {
  if (path.empty()) return failure(ENOENT);
  const std::string target = link_target(path);
  if (read_only(target)) return failure(EACCES);
  const std::string fresh = temporary_path(target);
  const int handle = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (handle < 0) return Status::last_error();
  copy_mode(target, handle);
  Status status = write_and_close(handle, crlf_text(text));
  if (status && posix::calls().rename(fresh.c_str(), target.c_str()) != 0)
    status = Status::last_error();
  if (!status) ::unlink(fresh.c_str());
  return status;
}

Status create_empty_file(const std::string& path) {
  const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (handle < 0) return Status::last_error();
  if (::close(handle) != 0) return Status::last_error();
  return {};
}

Status remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Status::last_error();
  return {};
}

std::optional<std::uint64_t> file_size(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  return FileStamp{std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino),
                   static_cast<std::uint64_t>(info.st_size),
                   std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::optional<std::string> file_identity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

Status read_blocks(const std::string& path, std::size_t block_size,
                   const std::function<void(const char* data, std::size_t size)>& consume) {
  const int handle = open_for_reading(path);
  if (handle < 0) return Status::last_error();
  ::posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<char> block(block_size == 0 ? 1 : block_size);
  long got = 0;
  while ((got = read_some(handle, block.data(), block.size())) > 0)
    consume(block.data(), static_cast<std::size_t>(got));
  Status status = got < 0 ? Status::last_error() : Status();
  ::close(handle);
  return status;
}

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
