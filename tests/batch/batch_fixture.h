#pragma once
// kobl-batch run as a program: a scratch folder with a settings folder of its
// own, the fake encoder, an ECL file writer, and the program started as a
// child whose output, exit status and process id the test holds.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/fake_encoder.h"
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

class BatchProgram {
 public:
  BatchProgram(const std::string& folder, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment);
  ~BatchProgram();  // kills a program still running
  BatchProgram(const BatchProgram&) = delete;
  BatchProgram& operator=(const BatchProgram&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number) const;
  // To its whole process group, encoders included: Ctrl+C typed in a terminal.
  void signal_group(int number) const;
  Finished wait(int seconds = 120);

 private:
  pid_t pid_ = -1;
  std::string out_path_;
  std::string err_path_;
};

// work/ is the current folder of the program (the pass logs land there),
// config/ its settings folder, encoder/ the fake encoder's.
class BatchFolder {
 public:
  BatchFolder();
  std::string work(const std::string& name) const { return (dir_.path() / "work" / name).string(); }
  const FakeEncoder& encoder() const { return encoder_; }
  // The settings file names the fake encoder, or `encoder`, with these
  // libavcodec options and extra lines.
  void settings(const std::string& extra_lines = "", const std::string& encoder = "",
                const std::string& lavparam = "vqmin=1") const;
  void write_ecl(const std::vector<EclEntry>& entries, const std::string& name = "list.ecl") const;

  std::unique_ptr<BatchProgram> start(const std::vector<std::string>& arguments) const;
  Finished run(const std::vector<std::string>& arguments) const;

 private:
  TempDir dir_;
  FakeEncoder encoder_;
};

// True while `pid` names a process that has not ended (a zombie has ended).
bool process_alive(long pid);

}  // namespace kobl::test
