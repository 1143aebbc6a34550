#pragma once
// A program standing in for the encoder (Linux: a bash script; Windows:
// tests/windows/fake_encoder_win.cpp). Every call records, in its own
// folder, its arguments, current directory, nice value (Windows: from the
// priority class), scheduling policy and the content of an existing .avs
// argument, then acts as its plan says.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kobl::test {

class FakeEncoder {
 public:
  // Creates `folder` (which should hold nothing else) and the script in it.
  // Named "ffmpeg" (Linux only), it reads ffmpeg's line: the output after
  // -f mpeg2video, -frames:v, -pass 1, the pass log PREFIX-0.log of
  // -passlogfile PREFIX; and its status lines are ffmpeg's ("frame=  N fps=").
  explicit FakeEncoder(const std::filesystem::path& folder,
                       const std::string& name = "fake_encoder");

  const std::string& path() const { return path_; }

  // A plan is a word, then optionally "exit N", "signal N" (Linux only) or
  // "crash" (Windows only: an access violation):
  //   output  writes "video" and one picture start code per frame that
  //           -frames asks for to the file after -o (the default)
  //   short   writes half of those pictures
  //   empty   creates that file empty
  //   missing leaves it alone
  //   block   waits until release(), then writes it
  //   partial writes part of it, then goes on as block
  //   stubborn ignores SIGTERM (Windows: Ctrl+C and Ctrl+Break), then goes
  //           on as block
  //   short   writes half the pictures that -frames asks for
  //   stream  writes, at the start, a stream of as many pictures as -frames
  //   mpeg    the same with real headers (mpeg.K in the encoder's folder,
  //           made by the test, holds the first K pictures of a GOP), and
  //           in pass 1 a pass log of a line per picture
  // e.g. "output exit 3", "missing signal 9". Further words, in any order:
  //   status N PACE  prints N of the encoder's status lines (CR-ended),
  //                  PACE seconds apart, before the word's action
  //   pictures N     the stream holds N pictures instead
  //   complexity N   the bits that mpeg's pass log gives each picture
  //   quality N      the lambda it gives each picture (2 unless given)
  //   pieces NAME    mpeg takes NAME.K in place of mpeg.K
  //   say TEXT       prints a line ("_" stands for a blank)
  //   print TEXT     the same, with "\xHH" standing for the byte HH (ESC, NUL)
  //   ignore-term    ignores SIGTERM (Windows: Ctrl+C and Ctrl+Break)
  //   passlog        appends a line to the -passlogfile file
  //   linger         leaves a child that holds the output and error open
  //                  until release() or until the fake's folder is gone (Linux only)
  // e.g. "stream status 100 0.02", "missing say No_such_file exit 1".
  void plan(const std::string& plan) const;            // every call
  void plan(int call, const std::string& plan) const;  // one call, numbered from 1
  // Every call whose output file is named `name` (the last part of its
  // path), unless a plan for its number is given.
  void plan_for_output(const std::string& name, const std::string& plan) const;

  struct Call {
    std::vector<std::string> args;  // without the program name
    std::string command_line;       // Windows: the line as received; Linux: empty
    std::string cwd;
    int nice = 0;
    int policy = -1;
    std::optional<std::string> avs;  // content of the .avs argument
    long pid = 0;
    std::int64_t started_ns = 0;           // the wall clock at its start
    std::optional<std::int64_t> ended_ns;  // and at its end, unless killed
  };
  int calls() const;
  Call call(int number) const;

  // Waits (bounded) until call `number` has recorded everything.
  bool wait_started(int number) const;
  void release() const;
  // Blocking plans block again after a release() (Linux only).
  void hold() const;
  // The process id of call `number` (recorded first, before anything else).
  long pid(int number) const;

 private:
  std::filesystem::path folder_;
  std::string path_;
};

// Polls `condition` every few milliseconds, for at most `seconds`: a bound
// against a hang, not a timing requirement.
template <class Condition>
bool wait_until(Condition condition, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace kobl::test
