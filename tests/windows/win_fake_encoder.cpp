/*
 * The test and the encoder program it stands in for share one folder and communicate through files
 * there. The test writes plan files before a call, and the encoder leaves numbered records that
 * the accessors read back. Release is a file too, so one object can end a blocked call in another
 * process. Nothing is cached: each question goes to the disk again, and the record of a call has
 * to exist before it is read.
 */
#include "windows/win_fake_encoder.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/fake_encoder.h"
#include "support/test_support.h"

namespace kobl::test {

namespace {

std::string record_path(const std::string& folder, int number) {
  return folder + "\\call-" + std::to_string(number) + ".txt";
}

// Reads the fields that the program wrote: "name length", a line end, the
// bytes, a line end.
WinFakeEncoder::Call parse_record(const std::string& bytes) {
  WinFakeEncoder::Call call;
  std::istringstream in(bytes);
  std::string name;
  std::size_t length = 0;
  // The length decides where a value ends, so it may hold spaces and line ends: "arg 3", a line
  // end and "a b" give "a b". The single get() takes just the line end, which keeps leading blanks
  // of the value. A header that does not parse ends the loop.
  while (in >> name >> length && in.get() == '\n') {
    std::string value(length, '\0');
    in.read(value.data(), static_cast<std::streamsize>(length));
    in.get();
    if (name == "command_line") call.command_line = value;
    if (name == "arg") call.argv.push_back(value);
    if (name == "cwd") call.cwd = value;
    if (name == "priority") call.priority = std::stoul(value);
    if (name == "pid") call.pid = std::stol(value);
    if (name == "avs") call.avs = value;
    if (name == "started_ns") call.started_ns = std::stoll(value);
  }
  return call;
}

}  // namespace

std::string test_program_folder() {
  char path[MAX_PATH * 2] = {};
  // The returned length leaves out the terminator, so `full` holds just the path.
  const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
  const std::string full(path, length);
  return full.substr(0, full.find_last_of('\\') + 1);
}

WinFakeEncoder::WinFakeEncoder(const std::string& folder)
    : folder_(folder), path_(folder + "\\fake encoder.exe") {
  std::filesystem::create_directories(folder);
  const std::string program = test_program_folder() + "fake_encoder_win.exe";
  // FALSE lets the copy replace a program already in the folder.
  if (!::CopyFileA(program.c_str(), path_.c_str(), FALSE))
    throw std::runtime_error("cannot copy " + program);
}

// Uses the private constructor, which creates no folder and copies nothing.
WinFakeEncoder WinFakeEncoder::attach(const std::string& folder) {
  return WinFakeEncoder(folder, folder + "\\fake encoder.exe");
}

void WinFakeEncoder::plan(const std::string& plan) const {
  write_file(folder_ + "\\plan.txt", plan);
}

void WinFakeEncoder::plan(int call, const std::string& plan) const {
  write_file(folder_ + "\\plan-" + std::to_string(call) + ".txt", plan);
}

int WinFakeEncoder::calls() const {
  // Counts up to the first gap: records 1, 2 and 4 give 2.
  int count = 0;
  while (std::filesystem::exists(record_path(folder_, count + 1))) ++count;
  return count;
}

void WinFakeEncoder::plan_for_output(const std::string& name, const std::string& plan) const {
  write_file(folder_ + "\\plan-for-" + name + ".txt", plan);
}

WinFakeEncoder::Call WinFakeEncoder::call(int number) const {
  Call call = parse_record(read_file(record_path(folder_, number)));
  const std::string end = folder_ + "\\call-" + std::to_string(number) + ".end";
  // Without the end file ended_ns stays empty, which tells a running or killed call from a
  // finished one.
  if (std::filesystem::exists(end)) call.ended_ns = std::stoll(read_file(end));
  return call;
}

// Just renamed into place, the record may still be open for the rename,
// which shares no reading without deletion: wait until it opens.
bool WinFakeEncoder::wait_started(int number) const {
  return wait_until([&] { return std::ifstream(record_path(folder_, number)).is_open(); });
}

void WinFakeEncoder::release() const { write_file(folder_ + "\\release", ""); }

}  // namespace kobl::test
