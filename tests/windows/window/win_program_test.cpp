// kobl.exe as a child process: an unattended run with "-ecl" encodes its
// batch and closes the program by itself, exit code 0; the start-up's error
// box comes before any window; closing the window during a pass ends the
// program and puts the script back.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "jobs/eclitem.h"
#include "support/test_support.h"
#include "windows/win_fake_encoder.h"
#include "windows/window/win_window_fixture.h"

namespace kobl::test {
namespace {

const std::string script = "AviSource(\"a.avi\")\r\ntrim(0,1000)\r\nConvertToYV12()\r\n";
// What the encoder must find in the script while a pass runs: the last frame of trim is 2 higher,
// the rest is the same.
const std::string widened = "AviSource(\"a.avi\")\r\ntrim(0,1002)\r\nConvertToYV12()\r\n";

// Carries the question into find_window and the answer out. The first two members are set by
// position, the process before the class.
struct Search {
  DWORD process;
  std::string window_class;
  HWND found = nullptr;
};

// Returning TRUE goes on to the next window, FALSE ends the enumeration at the first match. Hidden
// windows do not count.
BOOL CALLBACK find_window(HWND window, LPARAM search_address) {
  auto& search = *reinterpret_cast<Search*>(search_address);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof name);
  if (owner != search.process || search.window_class != name || !::IsWindowVisible(window))
    return TRUE;
  search.found = window;
  return FALSE;
}

class Win32Program : public ::testing::Test {
 protected:
  // The child inherits this process's environment, so APPDATA must point to the scratch folder
  // before start(). `dir` and `fake` are members and exist already when this body runs.
  Win32Program() {
    char saved[MAX_PATH * 2] = {};
    saved_appdata_.assign(saved, ::GetEnvironmentVariableA("APPDATA", saved, sizeof saved));
    ::SetEnvironmentVariableA("APPDATA", dir.path().string().c_str());
    std::filesystem::create_directory(dir.file("KOBL"));
    // The settings carry a "first" key, which the program's own save leaves out; the batch test
    // relies on that difference.
    write_settings("first=1\r\n" + settings_text(fake.path(), "vbitrate=800", ""));
  }
  ~Win32Program() override {
    fake.release();  // an encoder that the program left running ends too
    // The handle is null when a test never started the program or the start failed.
    if (process_.hProcess) {
      // A wait of 0 ms just asks whether the process still runs, so a program that ended keeps its
      // own exit code.
      if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
        ::TerminateProcess(process_.hProcess, 99);
      ::CloseHandle(process_.hProcess);
      ::CloseHandle(process_.hThread);
    }
    ::SetEnvironmentVariableA("APPDATA", saved_appdata_.c_str());
  }

  void write_settings(const std::string& text) {
    write_file(dir.file("KOBL\\KOBL_Settings.txt"), text);
  }

  std::string ecl(const std::string& items) {
    write_file(dir.file("jobs.ecl"), "[general]\r\n" + items);
    return dir.file("jobs.ecl");
  }
  static std::string item(int n, const std::string& source, const std::string& output) {
    return "[item" + std::to_string(n) + "]\r\nname=" + source + "\r\nvid_file=" + output +
           "\r\nencode_last=100\r\ngop_m=3\r\ngop_nm=4\r\n";
  }

  // Starts kobl.exe -ecl FILE in the scratch folder.
  void start(const std::string& ecl_path) {
    const std::string program = test_program_folder() + KOBL_PROGRAM_FROM_TESTS;
    // Both paths are quoted because they may contain spaces. The line is a std::string of its own
    // since CreateProcess needs a buffer it may write to.
    std::string line = "\"" + program + "\" -ecl \"" + ecl_path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 dir.path().string().c_str(), &startup, &process_))
        << ::GetLastError();
  }

  // The exit code, or -1 when the program did not end in time.
  long long exit_code(DWORD milliseconds = 60000) {
    // The wider return type keeps -1 apart from each possible DWORD, 0xFFFFFFFF included.
    if (::WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  // A shown top-level window of the program, waited for.
  HWND window_of(const std::string& window_class) {
    // Polls up to 1000 times with 10 ms between, so about 10 s, and returns null if no such window
    // showed.
    Search search{process_.dwProcessId, window_class};
    for (int i = 0; i < 1000 && !search.found; ++i) {
      ::EnumWindows(&find_window, reinterpret_cast<LPARAM>(&search));
      if (!search.found) ::Sleep(10);
    }
    return search.found;
  }

  TempDir dir;
  WinFakeEncoder fake{dir.file("enc")};

 private:
  PROCESS_INFORMATION process_{};
  std::string saved_appdata_;
};

// Two items with two passes each make four calls. The program closes by itself, so its exit is
// awaited first and the records are complete when they are read.
TEST_F(Win32Program, AnUnattendedTwoItemBatchEncodesBothPassesOfEachAndEnds) {
  start(ecl(item(1, dir.file("in1.avi"), dir.file("out1.m2v")) +
            item(2, dir.file("in2.avi"), dir.file("out2.m2v"))));
  ASSERT_EQ(exit_code(), 0);
  ASSERT_EQ(fake.calls(), 4);
  for (int call = 1; call <= 4; ++call) {
    SCOPED_TRACE(call);
    const std::string line = fake.call(call).command_line;
    // Odd calls are first passes, and calls 1 and 2 belong to the first item: call 3 must have
    // vpass=1 and out2.m2v.
    EXPECT_NE(line.find(call % 2 ? "vpass=1" : "vpass=2"), std::string::npos) << line;
    EXPECT_NE(line.find(call <= 2 ? "out1.m2v" : "out2.m2v"), std::string::npos) << line;
  }
  EXPECT_FALSE(read_file(dir.file("out1.m2v")).empty());
  EXPECT_FALSE(read_file(dir.file("out2.m2v")).empty());
  // Saved by the start-up's changes, without the range key.
  EXPECT_EQ(read_file(dir.file("KOBL\\KOBL_Settings.txt")),
            settings_text(fake.path(), "vbitrate=800", ""));
}

TEST_F(Win32Program, AnEclWithoutItemsClosesTheProgramAtOnce) {
  start(ecl(""));
  EXPECT_EQ(exit_code(), 0);
  EXPECT_EQ(fake.calls(), 0);
}

TEST_F(Win32Program, AStartUpErrorShowsItsBoxBeforeAnyWindow) {
  // Replaces the constructor's settings with a value that is no number, which makes the start-up
  // fail.
  write_settings("first=x\r\n" + settings_text(fake.path(), "vbitrate=800", ""));
  start(ecl(item(1, dir.file("in1.avi"), dir.file("out1.m2v"))));
  // "#32770" is the window class of system dialogs, message boxes included.
  HWND box = window_of("#32770");
  ASSERT_NE(box, nullptr) << "no error box";
  EXPECT_EQ(text_of(box), "KOBL");
  // A box may have a static control for its icon, which has no text, so the search goes on to the
  // first one with text.
  HWND text = ::FindWindowExA(box, nullptr, "Static", nullptr);
  while (text && text_of(text).empty()) text = ::FindWindowExA(box, text, "Static", nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text_of(text), conversion_error("x").what());
  // The process id is filled in from the box. One enumeration without waiting is enough: the box
  // is still open, and the main window must not be there at this moment.
  Search main_window{0, "TForm1"};
  ::GetWindowThreadProcessId(box, &main_window.process);
  ::EnumWindows(&find_window, reinterpret_cast<LPARAM>(&main_window));
  EXPECT_EQ(main_window.found, nullptr) << "the window showed before the box";
  ::PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(exit_code(), 0);
  EXPECT_EQ(fake.calls(), 0);
}

TEST_F(Win32Program, ClosingTheWindowDuringAPassEndsTheProgramAndPutsTheScriptBack) {
  write_file(dir.file("clip.avs"), script);
  // Holds the first pass open, so the close surely arrives while it runs.
  fake.plan(1, "block");
  start(ecl(item(1, dir.file("clip.avs"), dir.file("out.m2v"))));
  // The record must be complete before call(1) reads it.
  ASSERT_TRUE(fake.wait_started(1));
  EXPECT_EQ(fake.call(1).avs, widened);
  HWND window = window_of("TForm1");
  ASSERT_NE(window, nullptr);
  ::PostMessageA(window, WM_CLOSE, 0, 0);
  // Nothing releases the encoder until the destructor, so the program has to end without the pass
  // finishing by itself.
  EXPECT_EQ(exit_code(20000), 0);
  EXPECT_EQ(read_file(dir.file("clip.avs")), script);
}

}  // namespace
}  // namespace kobl::test
