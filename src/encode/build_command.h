#pragma once
// The encoder command of one item and pass: an argument vector, with the
// texts that show it in the command log.

#include <string>
#include <vector>

#include "encode/file_names.h"
#include "jobs/eclitem.h"
#include "platform/platform.h"

namespace kobl {

// The window texts that go into a command line, read when it is built.
struct EncoderTexts {
  std::string e_menc;
  std::string filter;
  std::string libav;
};

struct CommandLine {
  // What a Windows program parses from `windows_line`; argument 0 is the
  // encoder path, which is also the module started.
  std::vector<std::string> arguments;
  // The Windows command line: what CreateProcessA receives.
  std::string windows_line;
  // The same arguments for a POSIX shell: pasted there, it runs what ran.
  std::string posix_line;

  // The line for the command log on this system.
  const std::string& log_text() const;
  platform::ProcessCommand process() const;
};

// `text` in double quotes by the Windows rules: a quote inside becomes \",
// backslashes before a quote or before the closing quote are doubled.
std::string quote_argument(const std::string& text);

// `text` as one word for a POSIX shell: in double quotes when none of
// $ ` \ " ! is in it, else in single quotes (a ' written as '\'').
std::string quote_for_shell(const std::string& text);

// What a start says when the current folder cannot hold the pass log
// (a folder the user cannot write, such as a program folder on Windows).
std::string pass_log_folder_text(const std::string& reason);

// A command of any program from its arguments (argument 0 the program):
// each quoted only where it needs to be, for Windows and for a POSIX shell.
CommandLine command_from_arguments(std::vector<std::string> arguments);

// `pass_log` is the -passlogfile value.
CommandLine build_command(const eclitem& item, int pass, const EncoderTexts& texts,
                          const std::string& pass_log = files::shared_pass_log);

}  // namespace kobl
