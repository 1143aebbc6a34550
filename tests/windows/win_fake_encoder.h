#pragma once
// The Windows fake encoder (fake_encoder_win.exe), copied into a folder of
// the test's choice: every call records there what it saw, then acts as its
// plan says.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kobl::test {

class WinFakeEncoder {
 public:
  // Copies the program into `folder` (created; it should hold nothing else).
  explicit WinFakeEncoder(const std::string& folder);
  // The one already in `folder`.
  static WinFakeEncoder attach(const std::string& folder);

  const std::string& path() const { return path_; }

  // A plan is a word, then optionally "exit N" (0x... for hexadecimal) or
  // "crash" (an access violation), and the further words that
  // support/fake_encoder.h lists (status, pictures, say, print, ignore-term,
  // passlog; ignore-term ignores Ctrl+C and Ctrl+Break):
  //   output  writes "video" and one picture start code per frame that
  //           -frames asks for to the file after -o (the default)
  //   empty   creates that file empty
  //   missing leaves it alone
  //   short   writes half the pictures that -frames asks for
  //   block   waits until release(), then writes it
  //   partial writes part of it, then goes on as block
  //   stubborn ignores Ctrl+C and Ctrl+Break, then goes on as block
  //           (without a console a stop ends it anyway)
  //   stream  writes, at the start, a stream of as many pictures as -frames
  //   talk    writes a line to standard output and one to standard error,
  //           then the output
  void plan(const std::string& plan) const;            // every call
  void plan(int call, const std::string& plan) const;  // one call, numbered from 1
  // Every call whose output file is named `name`, unless its number has one.
  void plan_for_output(const std::string& name, const std::string& plan) const;

  struct Call {
    std::string command_line;       // as the program received it
    std::vector<std::string> argv;  // as its C runtime split it, argv[0] included
    std::string cwd;
    unsigned long priority = 0;  // GetPriorityClass
    long pid = 0;
    std::optional<std::string> avs;     // the .avs argument's bytes while it ran
    long long started_ns = 0;           // the wall clock at its start
    std::optional<long long> ended_ns;  // and at its end, unless killed
  };
  int calls() const;
  Call call(int number) const;

  // Waits (bounded) until call `number` has recorded everything.
  bool wait_started(int number) const;
  void release() const;

 private:
  WinFakeEncoder(std::string folder, std::string path)
      : folder_(std::move(folder)), path_(std::move(path)) {}
  std::string folder_;
  std::string path_;
};

// The folder of the running test program, with a trailing backslash.
std::string test_program_folder();

}  // namespace kobl::test
