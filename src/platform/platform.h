#pragma once
// The one place that talks to the operating system. *_posix.cpp implement it
// for Linux, *_win32.cpp for Windows; CMake picks one set.

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kobl::platform {

// --- Results ----------------------------------------------------------------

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

// --- Files ------------------------------------------------------------------

// The per-user folder that holds the settings file and the widened-script
// notes: Linux $XDG_CONFIG_HOME or $HOME/.config; Windows %APPDATA%\KOBL.
// Created when missing. Empty when no folder can be named.
std::string settings_directory();

// Earlier places of the settings file that a first start may take over, in
// the order to try (Windows: the VirtualStore copy, then the Windows
// directory); none on Linux. Read only, never written.
std::vector<std::string> legacy_settings_paths();

// The separator between a folder and a name: "/" or "\".
std::string_view path_separator();

// The character that a byte of 0x80 or above stands for in a text that is
// not UTF-8: Latin-1 on Linux (the byte's own code); on Windows the ANSI
// code page, in which names reach the program. A byte that is no character
// by itself there gives its own code.
char32_t legacy_character(unsigned char byte);

// Whether two paths, as written, are the same text to the file system:
// byte for byte on Linux; on Windows without regard to case, as its file
// systems compare names (A.m2v and a.M2V are one file there).
bool same_path_text(const std::string& a, const std::string& b);

// True only for an existing file: a folder of that name is no file.
bool file_exists(const std::string& path);

// The file as a stream in text mode, read a block at a time: each CR LF pair
// arrives as one LF, a lone CR stays (also at a block edge and at the end).
// Null when the file cannot be opened for reading (a folder cannot).
std::unique_ptr<std::istream> open_text_input(const std::string& path);

// At most `limit` characters of the file in text mode, read no further than
// needed. Empty optional when the file cannot be opened.
std::optional<std::string> read_text_prefix(const std::string& path, std::size_t limit);

// Replaces the file with `text` in text mode (each LF goes out as CR LF),
// atomically: a new file beside it is written, flushed and renamed over it.
// On failure the old file (or its absence) stays as it was.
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

  // Turns the file's content from `old_content` into `new_content`, of which
  // the bytes before `from` are the same. Space for a longer content is
  // taken before any byte changes; a write that fails part way puts the old
  // bytes back. On failure the file holds `old_content`, byte for byte.
  Status rewrite(const std::string& old_content, const std::string& new_content, std::size_t from);

 private:
  explicit EditableFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE on Windows
};

// An advisory lock that the system drops when the program ends in any way.
// Held as long as the object lives.
class FileLock {
 public:
  // Locks `path` (created when missing, never truncated). Empty optional
  // when another process holds it or it cannot be opened; `error`, when
  // given, tells which (a code of 0 means held by another).
  static std::optional<FileLock> try_lock(const std::string& path, Status* error = nullptr);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// --- Processes --------------------------------------------------------------

// A started process: a pid on Linux, a process HANDLE on Windows.
using ProcessId = std::intptr_t;

// How a process ended.
struct ProcessEnd {
  bool exited = false;  // ended by itself, with `code`
  int code = 0;         // Windows: the 32-bit exit code (0xC0000005 ...)
  int signal = 0;       // Linux, when not `exited`: the signal that stopped it
};

// Splits a command line into arguments by the Windows rules (whitespace
// separates outside quotes; 2n backslashes + quote give n backslashes and
// toggle quoting, 2n+1 give n backslashes and a literal quote; other
// backslashes are literal).
std::vector<std::string> split_command_line(const std::string& command_line);

// One encoder start. `module` is started as it stands (no search path, no
// shell). Linux passes `arguments` (argument 0 included) to the program;
// Windows hands `command_line` to CreateProcessA. Both say the same thing.
struct ProcessCommand {
  std::string module;
  std::vector<std::string> arguments;
  std::string command_line;
};

// Reading end of a started process's standard output (and error).
class OutputPipe {
 public:
  OutputPipe(OutputPipe&& other) noexcept;
  OutputPipe& operator=(OutputPipe&& other) noexcept;
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  ~OutputPipe();

  // Blocks until some bytes come; 0 at the end (the writer has closed it).
  std::size_t read(char* buffer, std::size_t size);
  // The bytes that have come, without waiting: 0 when none have or at the end.
  std::size_t read_ready(char* buffer, std::size_t size);

 private:
  friend struct ProcessStarter;
  explicit OutputPipe(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

struct StartedProcess {
  ProcessId process = 0;
  std::optional<OutputPipe> output;  // when asked for
};

struct StartOptions {
  // Standard output and error go to a pipe of ours instead of our own.
  bool capture_output = false;
  // The process ends when this program ends, however it ends (Linux: the
  // parent-death signal SIGKILL, which follows the starting thread, so that
  // thread must live until it waits for the end; Windows: a kill-on-close
  // job object).
  bool end_with_program = false;
};

// Starts the command in the current directory with our environment,
// inheriting only the standard handles, at the normal scheduling policy,
// and puts it below normal priority (nice 10, BELOW_NORMAL_PRIORITY_CLASS).
// Windows: no error dialog can hold it (it inherits SEM_FAILCRITICALERRORS
// and SEM_NOGPFAULTERRORBOX, and its job ends it at an unhandled exception,
// whose code is then its exit code). On failure, the system's reason.
std::optional<StartedProcess> start_process(const ProcessCommand& command,
                                            const StartOptions& options = {},
                                            Status* error = nullptr);

inline constexpr int below_normal_nice = 10;

// Blocks in the kernel until the process has ended, then releases it.
ProcessEnd wait_process(ProcessId process);

// Waits up to `timeout_ms` for the process to end, without releasing it;
// true when it has ended. (Linux: a pidfd; where none can be had, the whole
// time passes before the answer.)
bool wait_process_end_for(ProcessId process, int timeout_ms);

// Blocks until the process has ended but keeps it: its id is not given to
// another process (so a late stop cannot reach a stranger) until
// wait_process releases it.
void wait_process_end(ProcessId process);

// Asks a started process to end (SIGTERM; Windows: a console Ctrl+Break, or
// termination when it has no console of ours). Does not wait.
void request_stop(ProcessId process);

// Ends a started process at once (SIGKILL, TerminateProcess).
void kill_process(ProcessId process);

// Requests a stop, waits up to `grace_ms` for the end, then kills; returns
// how it ended. The process is released.
ProcessEnd stop_process(ProcessId process, int grace_ms);

// This program's own process id (a number, on both systems).
long current_process_id();

// Something that tells this very process apart from a later one that reuses
// its id (its start time and program name). Empty when it cannot be read.
std::string process_identity(long pid);

// True while the process `pid` runs and still has `identity` (when given);
// a reused id no longer matches.
bool process_running(long pid, const std::string& identity);

// --- Threads and the program ------------------------------------------------

// Names the calling thread for debuggers and tools (at most 15 characters).
void name_current_thread(const char* name);

// Puts the calling thread at the idle priority.
void set_current_thread_idle();

// The number of processors this process may run on (at least 1).
int available_processors();

// Calls `handler` on a thread of its own for each Ctrl+C, SIGTERM, SIGHUP or
// SIGPIPE (Windows: console Ctrl+C, Ctrl+Break, close), in place of ending
// the program. The argument is the signal number (SIGHUP 1, SIGINT 2,
// SIGPIPE 13, SIGTERM 15; Windows maps Ctrl+C to 2 and the others to 15).
// Installed once, for the rest of the program.
void watch_interrupts(std::function<void(int signal)> handler);
inline constexpr int hangup_signal = 1;
inline constexpr int broken_pipe_signal = 13;

// Whether a standard stream (1 output, 2 error) is a terminal, and the
// terminal's width in columns (80 when unknown).
bool is_terminal(int stream);
int terminal_columns(int stream);

// Readies a terminal on `stream` for escape sequences (cursor moves,
// erasing, colours). Linux terminals read them always; a Windows console
// only when asked (virtual terminal processing, Windows 10 and later),
// which this does. False only for a console that cannot read them.
bool prepare_escape_sequences(int stream);

// What std::cout (stream 1) or std::cerr (2) carries: bytes in the ANSI code
// page (Linux: the locale's) or UTF-8. On a Windows console the text is
// converted once and written as characters (WriteConsoleW), so that the
// console's own code page cannot garble it; a file or a pipe, and every
// stream on Linux, gets the bytes unchanged. Call again to change it.
enum class TextEncoding { ansi, utf8 };
void write_console_text(int stream, TextEncoding encoding);

// An environment variable; empty optional when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

// Ends the program at once with `code`, flushing the standard streams but
// running no destructors, so that no other thread can be waited for.
[[noreturn]] void exit_now(int code);

}  // namespace kobl::platform
