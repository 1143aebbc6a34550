// Files on Windows: existence, size, removal, block reads, text-mode input
// and the atomic text save, with the A functions (names in the ANSI code
// page).

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/program.h"
#include "platform/temporary_name.h"
#include "platform/text_mode_input.h"
#include "platform/win32.h"
#include "platform/win32_calls.h"

namespace kobl::platform {

namespace win32 {

Calls& calls() {
  static Calls table;
  return table;
}

namespace {

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

}  // namespace

// On a synchronous handle an OVERLAPPED offset makes the call positional.
bool read_at(HANDLE file, char* buffer, DWORD size, std::uint64_t offset, DWORD& got) {
  OVERLAPPED position = at_offset(offset);
  got = 0;
  if (::ReadFile(file, buffer, size, &got, &position)) return true;
  return ::GetLastError() == ERROR_HANDLE_EOF;
}

bool write_all_at(HANDLE file, const char* bytes, std::size_t size, std::uint64_t offset) {
  for (std::size_t done = 0; done < size;) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1 << 20));
    OVERLAPPED position = at_offset(offset + done);
    DWORD written = 0;
    if (!calls().write_file(file, bytes + done, chunk, &written, &position) || written == 0)
      return false;
    done += written;
  }
  return true;
}

}  // namespace win32

namespace {

using win32::Handle;

// Writes the new file beside the old one and flushes it to the disk.
Status write_new_file(const std::string& path, const std::string& bytes) {
  Handle file(win32::open_file(path, GENERIC_WRITE, CREATE_ALWAYS));
  if (!file.valid()) return Status::last_error();
  if (!win32::write_all_at(file.get(), bytes.data(), bytes.size(), 0) ||
      !win32::calls().flush_file_buffers(file.get()))
    return Status::last_error();
  if (!::CloseHandle(file.release())) return Status::last_error();
  return {};
}

// The file a symbolic link leads to; the path itself when it is no link or
// cannot be followed.
std::string link_target(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return path;
  const Handle file(win32::open_file(path, 0, OPEN_EXISTING));  // through the link
  std::vector<char> target(32768);
  const DWORD length = file.valid()
                           ? ::GetFinalPathNameByHandleA(file.get(), target.data(), target.size(),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)
                           : 0;
  if (length == 0 || length >= target.size()) return path;
  const std::string final_path(target.data(), length);
  if (final_path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + final_path.substr(8);
  if (final_path.rfind("\\\\?\\", 0) == 0) return final_path.substr(4);
  return final_path;
}

}  // namespace

bool file_exists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool path_exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::unique_ptr<std::istream> open_text_input(const std::string& path) {
  Handle file(win32::open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
  if (!file.valid()) return nullptr;  // a folder cannot be opened so
  const HANDLE handle = file.release();
  auto read = [handle, offset = std::uint64_t{0}](char* buffer, std::size_t size) mutable {
    DWORD got = 0;
    if (!win32::read_at(handle, buffer, static_cast<DWORD>(size), offset, got)) return -1L;
    offset += got;
    return static_cast<long>(got);
  };
  return std::make_unique<TextInputStream>(read, [handle] { ::CloseHandle(handle); });
}

std::optional<std::string> read_text_prefix(const std::string& path, std::size_t limit,
                                            Status* error) {
  const auto input = open_text_input(path);
  if (!input) {
    if (error) *error = Status::last_error();
    return std::nullopt;
  }
  std::string text;
  char chunk[4096];
  while (text.size() < limit && *input) {
    input->read(chunk, static_cast<std::streamsize>(std::min(limit - text.size(), sizeof chunk)));
    text.append(chunk, static_cast<std::size_t>(input->gcount()));
  }
  if (input->bad()) {  // a read error, not the end of the file
    if (error) *error = Status::last_error();
    return std::nullopt;
  }
  return text;
}

// Windows refuses to replace a read-only file; said here, so that every
// system that runs us (wine does replace it) keeps the user's protection.
// The new file is named per machine and process, so that two copies saving
// at once, here or on another machine in a shared folder, do not share it.
Status replace_text_file(const std::string& path, const std::string& text) {
  if (path.empty()) return win32::failure(ERROR_PATH_NOT_FOUND);
  const std::string target = link_target(path);
  const DWORD attributes = ::GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    return win32::failure(ERROR_ACCESS_DENIED);
  const std::string temporary = temporary_path(target);
  Status written = write_new_file(temporary, crlf_text(text));
  if (written && !::MoveFileExA(temporary.c_str(), target.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    written = Status::last_error();
  if (!written) ::DeleteFileA(temporary.c_str());
  return written;
}

// OPEN_ALWAYS keeps an existing file's attributes and rights, which
// CREATE_ALWAYS would refuse or replace.
Status create_empty_file(const std::string& path) {
  Handle file(win32::open_file(path, GENERIC_WRITE, OPEN_ALWAYS));
  if (!file.valid()) return Status::last_error();
  if (!win32::calls().set_end_of_file(file.get())) return Status::last_error();
  if (!::CloseHandle(file.release())) return Status::last_error();
  return {};
}

Status remove_file(const std::string& path) {
  if (!::DeleteFileA(path.c_str())) return Status::last_error();
  return {};
}

std::optional<std::uint64_t> file_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The handle asks for no access to the content, so a file that another
// program writes can still be told apart.
std::optional<FileStamp> file_stamp(const std::string& path) {
  const Handle file(win32::open_file(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  const auto join = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  const std::uint64_t written =
      join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
  return FileStamp{std::to_string(info.dwVolumeSerialNumber) + ":" +
                       std::to_string(join(info.nFileIndexHigh, info.nFileIndexLow)),
                   join(info.nFileSizeHigh, info.nFileSizeLow),
                   static_cast<std::int64_t>(written * 100)};
}

// Backup semantics open a folder's entry too.
std::optional<std::string> file_identity(const std::string& path) {
  const Handle entry(
      win32::open_file(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!entry.valid() || !::GetFileInformationByHandle(entry.get(), &info)) return std::nullopt;
  const std::uint64_t index =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index);
}

Status read_blocks(const std::string& path, std::size_t block_size,
                   const std::function<void(const char* data, std::size_t size)>& consume) {
  Handle file(win32::open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
  if (!file.valid()) return Status::last_error();
  std::vector<char> block(std::clamp<std::size_t>(block_size, 1, 1 << 30));
  for (std::uint64_t offset = 0;;) {
    DWORD got = 0;
    if (!win32::read_at(file.get(), block.data(), static_cast<DWORD>(block.size()), offset, got))
      return Status::last_error();
    if (got == 0) return {};
    consume(block.data(), got);
    offset += got;
  }
}

// Every entry is compared here, by its bytes: the system's own pattern match
// ignores case and also matches the short 8.3 names.
std::vector<std::string> file_names(const std::string& folder, const std::string& prefix) {
  WIN32_FIND_DATAA entry{};
  const std::string pattern = folder + "\\*";
  const HANDLE listing = ::FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) return {};
  std::vector<std::string> names;
  do {
    const std::string name = entry.cFileName;
    if (name.rfind(prefix, 0) == 0 && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      names.push_back(name);
  } while (::FindNextFileA(listing, &entry));
  ::FindClose(listing);
  return names;
}

}  // namespace kobl::platform
