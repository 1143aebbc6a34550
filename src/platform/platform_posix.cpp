// The platform layer on Linux (POSIX and a few glibc extensions).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/platform.h"

namespace kobl::platform {

namespace {

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The size check keeps a lone "/", so the root folder does not turn into an empty text;
// "/home/u//" becomes "/home/u".
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// mkdir -p; levels that exist already are fine.
void create_folders(const std::string& path) {
  // The search starts at 1 so that the leading slash does not yield an empty name. For "/a/b/c"
  // the loop makes "/a" and "/a/b", and the call after it makes the whole path. Failures go
  // unreported here, so settings_directory looks at the folder again afterwards.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  ::mkdir(path.c_str(), 0700);
}

void close_quietly(int handle) {
  if (handle >= 0) ::close(handle);
}

// Each pwrite names its own position, so the handle's file offset is neither used nor moved. A
// short write goes on from `done`; a result of 0 counts as failure, or the loop could spin
// forever.
bool write_all(int handle, const std::string& bytes, off_t offset) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(handle, bytes.data() + done, bytes.size() - done,
                               offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The size of what has been gathered is also the next read position, so each call starts at the
// first byte of the file, whatever was read or written through the handle before. An error drops
// the part already read.
std::optional<std::string> read_all_from(int handle) {
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::pread(handle, buffer, sizeof buffer, static_cast<off_t>(content.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

// Asks the open handle and not the path, so the answer holds for the very file in use even if the
// name is given to another one meanwhile.
bool handle_is(int handle, mode_t kind) {
  struct stat info {};
  return ::fstat(handle, &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

}  // namespace

// --- Files ------------------------------------------------------------------

std::string settings_directory() {
  // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
  std::string folder = without_trailing_slashes(environment("XDG_CONFIG_HOME"));
  if (folder.empty() || folder[0] != '/') {
    const std::string home = without_trailing_slashes(environment("HOME"));
    if (home.empty()) return {};
    folder = home + "/.config";
  }
  if (!is_folder(folder)) create_folders(folder);
  return is_folder(folder) ? folder : std::string();
}

bool file_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> read_text_file(const std::string& path) {
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return std::nullopt;
  std::optional<std::string> bytes;
  // Linux lets a folder be opened for reading, so it is turned away here; `bytes` then stays
  // without a value and the result is nullopt.
  if (!handle_is(handle, S_IFDIR)) bytes = read_all_from(handle);
  ::close(handle);
  if (!bytes) return std::nullopt;
  std::string text;
  text.reserve(bytes->size());
  // A carriage return is dropped only when a line feed follows directly: "a\r\nb" gives "a\nb",
  // while a lone one, also at the very end, stays.
  for (std::size_t i = 0; i < bytes->size(); ++i)
    if ((*bytes)[i] != '\r' || i + 1 == bytes->size() || (*bytes)[i + 1] != '\n')
      text += (*bytes)[i];
  return text;
}

bool write_text_file(const std::string& path, const std::string& text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    // Every line feed gets a carriage return before it, the reverse of read_text_file: "a\nb" is
    // written as four bytes.
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (handle < 0) return false;
  const bool written = write_all(handle, bytes, 0);
  // close comes first in the condition so that the handle is released even after a failed write;
  // an error that only close reports also makes the result false.
  return ::close(handle) == 0 && written;
}

bool create_empty_file(const std::string& path) { return write_text_file(path, {}); }

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::optional<EditableFile> EditableFile::open(const std::string& path) {
  const int handle = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (handle < 0) return std::nullopt;
  if (!handle_is(handle, S_IFREG)) {
    ::close(handle);
    return std::nullopt;
  }
  return EditableFile(handle);
}

EditableFile::EditableFile(EditableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

EditableFile& EditableFile::operator=(EditableFile&& other) noexcept {
  if (this != &other) {
    close_quietly(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

EditableFile::~EditableFile() { close_quietly(handle_); }

std::optional<std::string> EditableFile::read_all() { return read_all_from(handle_); }

// `content` is the whole new text, and the file must already hold its first `from` bytes. With 10
// bytes and `from` 4, six bytes go to offset 4 and the file is then cut to 10, which removes the
// tail of a longer old text. A `from` past the end is lowered first, since substr would throw;
// then only the length is set.
bool EditableFile::rewrite_from(const std::string& content, std::size_t from) {
  if (from > content.size()) from = content.size();
  return write_all(handle_, content.substr(from), static_cast<off_t>(from)) &&
         ::ftruncate(handle_, static_cast<off_t>(content.size())) == 0;
}

std::optional<std::uint64_t> file_size(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace kobl::platform
