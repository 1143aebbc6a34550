// The shared fake encoder on Windows: the Windows fake encoder program
// (tests/windows/fake_encoder_win.cpp) copied into the folder, its records
// read back into the shape the core tests use. "signal N" plans have no
// Windows counterpart.

#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "platform/platform.h"
#include "support/fake_encoder.h"
#include "windows/win_fake_encoder.h"

namespace kobl::test {

namespace {

// The priority class as the nice value that stands for it on Linux.
int nice_of(unsigned long priority_class) {
  switch (priority_class) {
    case IDLE_PRIORITY_CLASS: return 19;
    case BELOW_NORMAL_PRIORITY_CLASS: return platform::below_normal_nice;
    case ABOVE_NORMAL_PRIORITY_CLASS: return -5;
    case HIGH_PRIORITY_CLASS: return -10;
    case REALTIME_PRIORITY_CLASS: return -20;
    default: return 0;
  }
}

WinFakeEncoder program_in(const std::filesystem::path& folder) {
  return WinFakeEncoder::attach(folder.string());
}

}  // namespace

// The program is always tests/windows' fake; a name is for the Linux script.
FakeEncoder::FakeEncoder(const std::filesystem::path& folder, const std::string& /*name*/)
    : folder_(folder), path_(WinFakeEncoder(folder.string()).path()) {}

void FakeEncoder::plan(const std::string& plan) const { program_in(folder_).plan(plan); }

void FakeEncoder::plan(int call, const std::string& plan) const {
  program_in(folder_).plan(call, plan);
}

void FakeEncoder::plan_for_output(const std::string& name, const std::string& plan) const {
  program_in(folder_).plan_for_output(name, plan);
}

int FakeEncoder::calls() const { return program_in(folder_).calls(); }

FakeEncoder::Call FakeEncoder::call(int number) const {
  const WinFakeEncoder::Call recorded = program_in(folder_).call(number);
  Call call;
  call.args.assign(recorded.argv.begin() + 1, recorded.argv.end());
  call.command_line = recorded.command_line;
  call.cwd = recorded.cwd;
  call.nice = nice_of(recorded.priority);
  call.policy = 0;  // Windows has one scheduling policy
  call.avs = recorded.avs;
  call.pid = recorded.pid;
  call.started_ns = recorded.started_ns;
  call.ended_ns = recorded.ended_ns;
  return call;
}

bool FakeEncoder::wait_started(int number) const {
  return program_in(folder_).wait_started(number);
}

void FakeEncoder::release() const { program_in(folder_).release(); }

long FakeEncoder::pid(int number) const { return program_in(folder_).call(number).pid; }

}  // namespace kobl::test
