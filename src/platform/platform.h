#pragma once
// The one place that talks to the operating system. platform_posix.cpp
// implements it for Linux; a Windows build supplies platform_win32.cpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kobl::platform {

// --- Files ------------------------------------------------------------------

// The per-user folder that holds the settings file, in place of the Windows
// directory: $XDG_CONFIG_HOME, or $HOME/.config when that is unset or empty.
// Created when missing. Empty when no folder can be named.
std::string settings_directory();

// True only for an existing file: a folder of that name is no file.
bool file_exists(const std::string& path);

// Whole file in text mode: each CR LF pair arrives as one LF, a lone CR stays.
// Empty optional when the file cannot be opened for reading.
std::optional<std::string> read_text_file(const std::string& path);

// Creates or empties the file and writes text in text mode: each LF goes out
// as CR LF. False when the file cannot be created or written.
bool write_text_file(const std::string& path, const std::string& text);

// Creates the file when missing and cuts it to length 0. False on failure.
bool create_empty_file(const std::string& path);

// Removes a file; false when there was none or it could not be removed.
bool remove_file(const std::string& path);

// An existing file opened for reading and writing, byte for byte: never
// created, never truncated on open, shared with other readers and writers.
class EditableFile {
 public:
  // Empty optional when the path names no regular file that can be opened
  // for both reading and writing.
  static std::optional<EditableFile> open(const std::string& path);

  EditableFile(EditableFile&& other) noexcept;
  EditableFile& operator=(EditableFile&& other) noexcept;
  EditableFile(const EditableFile&) = delete;
  EditableFile& operator=(const EditableFile&) = delete;
  ~EditableFile();

  // The whole content; empty optional on a read error.
  std::optional<std::string> read_all();

  // Replaces the content: bytes from `from` on are rewritten with
  // content[from...], then the file is cut to content.size().
  bool rewrite_from(const std::string& content, std::size_t from);

 private:
  explicit EditableFile(int handle) : handle_(handle) {}
  int handle_ = -1;
};

// The size of an existing file in bytes; empty optional when it cannot be read.
std::optional<std::uint64_t> file_size(const std::string& path);

// --- Processes --------------------------------------------------------------

using ProcessId = long;

// How a process ended.
struct ProcessEnd {
  bool exited = false;  // ended by itself, with `code`
  int code = 0;
  int signal = 0;  // when not `exited`: the signal that stopped it
};

// Splits a command line into arguments by the Windows rules (whitespace
// separates outside quotes; 2n backslashes + quote give n backslashes and
// toggle quoting, 2n+1 give n backslashes and a literal quote; other
// backslashes are literal).
std::vector<std::string> split_command_line(const std::string& command_line);

// Starts `module` (the path as it stands: no search path, no shell) with the
// arguments of `command_line`, in the current directory, inheriting the
// standard handles, at the normal scheduling policy. Empty optional when the
// process could not be started.
std::optional<ProcessId> start_process(const std::string& module, const std::string& command_line);

// Lowers a started process below normal priority (the nice value
// `below_normal_nice`). Failure is ignored.
inline constexpr int below_normal_nice = 10;
void lower_priority(ProcessId process);

// Blocks in the kernel until the process has ended.
ProcessEnd wait_process(ProcessId process);

// This program's own process.
ProcessId current_process_id();

// True while a process of that id exists, whoever owns it.
bool process_exists(ProcessId process);

// --- Threads and the program ------------------------------------------------

// Names the calling thread for debuggers and tools (at most 15 characters).
void name_current_thread(const char* name);

// Puts the calling thread at the idle priority.
void set_current_thread_idle();

// Ends the program at once with `code`, flushing the standard streams but
// running no destructors, so that no other thread can be waited for.
[[noreturn]] void exit_now(int code);

}  // namespace kobl::platform
