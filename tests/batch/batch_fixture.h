#pragma once
// kobl-batch run as a program: a scratch folder with a settings folder of its
// own, the fake encoder, an ECL file writer, and the program started as a
// child whose output, exit status and process id the test holds. The child
// is started by batch_fixture_posix.cpp or batch_fixture_win32.cpp.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_encoder.h"
#include "support/settings_home.h"
#include "support/test_support.h"

namespace kobl::test {

// One [itemN] section; unset numbers are left out of the file.
struct EclEntry {
  std::string name;
  std::string vid_file;
  int encode_last = 20;
  int gop_m = 3;  // two B-frames
  int gop_nm = 4;
};
std::string ecl_text(const std::vector<EclEntry>& entries);

struct Finished {
  int code = -1;  // the exit status; -1 when it did not end in time
  std::string out;
  std::string err;
};

// hangup and broken_pipe are Linux only: a closed terminal (SIGHUP) and a
// reader of standard output that went away (SIGPIPE, as a write raises it).
enum class Interrupt { ctrl_c, terminate, hangup, broken_pipe };

// Whether the test can send Interrupt::terminate (Linux: SIGTERM, always;
// Windows: whether the system generates Ctrl+Break events, which wine 8
// does not). Without it kobl-batch can only end its encoders by force.
bool can_send_terminate();

// Whether a console, asked for virtual terminal processing, reads escape
// sequences instead of showing them (Linux terminals: always; wine 8's
// console shows them).
bool console_reads_escapes();

// The exit status of a killed program: 128 + SIGKILL, and on Windows the
// code that the test's TerminateProcess gives.
inline constexpr int killed_exit_code = 137;

// The environment that points kobl-batch's settings folder below `base`
// (Linux $XDG_CONFIG_HOME; Windows %APPDATA%, and %LOCALAPPDATA% so that no
// earlier place is looked at), and the folder that it then reads.
std::map<std::string, std::string> settings_environment(const std::filesystem::path& base);
std::filesystem::path settings_folder_in(const std::filesystem::path& base);

class BatchProgram {
 public:
  // Starts kobl-batch in `folder` with these variables changed in its
  // environment, its standard output and error going to files beside it.
  // With `console_output` (Windows only) its standard output and error are
  // its console instead, as in a terminal window; see screen_text().
  BatchProgram(const std::string& folder, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, bool console_output = false);
  ~BatchProgram();  // kills a program still running
  BatchProgram(const BatchProgram&) = delete;
  BatchProgram& operator=(const BatchProgram&) = delete;

  long pid() const { return pid_; }
  // Ctrl+C, or the request to end (SIGTERM; Windows: Ctrl+Break), to the
  // program alone or, as if typed in its terminal, to its encoders too.
  // Windows has no Ctrl+C for one process: there each one is typed into the
  // program's own console, where its encoders ignore Ctrl+C (process groups
  // of their own) but not Ctrl+Break.
  void interrupt(Interrupt which, bool typed = false) const;
  // Ends it at once, leaving it no time to clean up: SIGKILL; Windows:
  // TerminateProcess. It then ends with killed_exit_code.
  void kill() const;
  Finished wait(int seconds = 120);
  // Windows: the characters that its console shows, a line of the screen
  // buffer a line, and the console's output mode (ENABLE_...). Linux has no
  // console of its own: empty, 0.
  std::string screen_text() const;
  unsigned long console_mode() const;

 private:
  long pid_ = -1;
  std::intptr_t process_ = 0;  // Windows: the process handle
  std::string out_path_;
  std::string err_path_;
};

// work/ is the current folder of the program (the pass logs land there),
// config/ holds its settings folder, encoder/ the fake encoder's.
class BatchFolder {
 public:
  BatchFolder();
  std::string work(const std::string& name) const { return (dir_.path() / "work" / name).string(); }
  const FakeEncoder& encoder() const { return encoder_; }
  // The settings file that the program reads.
  std::string settings_file() const;
  // What start() changes in the program's environment.
  std::map<std::string, std::string> environment() const;
  // The settings file names the fake encoder, or `encoder`, with these
  // libavcodec options and extra lines.
  void settings(const std::string& extra_lines = "", const std::string& encoder = "",
                const std::string& lavparam = "vqmin=1") const;
  void write_ecl(const std::vector<EclEntry>& entries, const std::string& name = "list.ecl") const;

  std::unique_ptr<BatchProgram> start(const std::vector<std::string>& arguments,
                                      bool console_output = false) const;
  Finished run(const std::vector<std::string>& arguments) const;

 private:
  TempDir dir_;
  FakeEncoder encoder_;
};

// True while `pid` names a process that has not ended (a zombie has ended;
// on Windows, a process that someone still holds a handle to).
bool process_alive(long pid);

}  // namespace kobl::test
