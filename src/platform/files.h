#pragma once
// Reading, writing and naming files.

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace kobl::platform {

// True only for an existing file: a folder of that name is no file.
bool file_exists(const std::string& path);

// True when anything of that name exists (a file, a folder, a device), or
// may exist but cannot be looked at (a folder on its way that we may not
// search).
bool path_exists(const std::string& path);

// The file as a stream in text mode, read a block at a time: each CR LF pair
// arrives as one LF, a lone CR stays (also at a block edge and at the end).
// Null when the file cannot be opened for reading (a folder cannot).
std::unique_ptr<std::istream> open_text_input(const std::string& path);

// At most `limit` characters of the file in text mode, read no further than
// needed. Empty optional when the file cannot be opened or read (a folder
// cannot); `error`, when given, tells why.
std::optional<std::string> read_text_prefix(const std::string& path, std::size_t limit,
                                            Status* error = nullptr);

// Replaces the file with `text` in text mode (each LF goes out as CR LF),
// atomically: a new file beside it is written, flushed and renamed over it.
// A symbolic link stays one: the file it leads to is replaced. A read-only
// file is refused, as Windows does. On failure the old file (or its
// absence) stays as it was, and nothing is left beside it.
Status replace_text_file(const std::string& path, const std::string& text);

// Creates the file when missing and cuts it to length 0.
Status create_empty_file(const std::string& path);

// Removes a file. Failure when there was none or it could not be removed.
Status remove_file(const std::string& path);

// The names (not paths) of the files in `folder` whose names begin with
// `prefix`; folders are left out. Empty when the folder cannot be read.
std::vector<std::string> file_names(const std::string& folder, const std::string& prefix);

// The size of an existing file in bytes; empty optional when it cannot be read.
std::optional<std::uint64_t> file_size(const std::string& path);

// What tells an existing file apart from every other (Linux: device and
// inode; Windows: volume serial number and file index), with its size and
// the time of its last change in nanoseconds.
struct FileStamp {
  std::string identity;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// Empty optional when the file cannot be read (or is a folder).
std::optional<FileStamp> file_stamp(const std::string& path);
// The identity alone, of a file or a folder; empty when there is none.
std::optional<std::string> file_identity(const std::string& path);

// Hands the file's bytes to `consume` in blocks of up to `block_size`, in
// order, with no copy beyond the one block buffer. Failure when the file
// cannot be opened or read.
Status read_blocks(const std::string& path, std::size_t block_size,
                   const std::function<void(const char* data, std::size_t size)>& consume);

}  // namespace kobl::platform
