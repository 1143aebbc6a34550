// The Win32 file layer: settings folders, text mode, the atomic save, the
// editable script file and the lock.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"
#include "windows/scoped_env.h"

namespace kobl::platform {
namespace {

using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

std::string windows_directory() {
  char path[MAX_PATH] = {};
  // The call returns the length without the ending null, so the string holds just the path, or
  // nothing if the call fails.
  return std::string(path, GetWindowsDirectoryA(path, sizeof path));
}

TEST(SettingsFolder, IsTheUsersApplicationDataFolderCreated) {
  TempDir dir;
  // Replaces the real APPDATA for this test, so KOBL is created in the temporary folder and not in
  // the user's profile.
  ScopedEnv appdata("APPDATA", dir.path().string().c_str());
  const std::string expected = dir.path().string() + "\\KOBL";
  EXPECT_EQ(settings_directory(), expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  EXPECT_EQ(settings_directory(), expected);  // there already
}

TEST(SettingsFolder, EmptyWhenItCannotBeMade) {
  TempDir dir;
  write_file(dir.file("plain"), "");
  // APPDATA names a plain file here, and no folder can be created beneath a file.
  ScopedEnv appdata("APPDATA", dir.file("plain").c_str());
  EXPECT_EQ(settings_directory(), "");
}

// The VirtualStore copy first (where Vista and later redirected the old
// writes), then the Windows directory itself.
TEST(SettingsFolder, LegacyPathsAreTheVirtualStoreThenTheWindowsDirectory) {
  TempDir dir;
  ScopedEnv local("LOCALAPPDATA", dir.path().string().c_str());
  const std::string windows = windows_directory();
  // The expected path below drops the first two characters, the drive: "C:\Windows" goes under
  // VirtualStore as "\Windows".
  ASSERT_EQ(windows.substr(1, 2), ":\\");
  EXPECT_EQ(legacy_settings_paths(),
            (std::vector<std::string>{
                dir.path().string() + "\\VirtualStore" + windows.substr(2) + "\\KOBL_Settings.txt",
                windows + "\\KOBL_Settings.txt"}));
  EXPECT_EQ(path_separator(), "\\");
}

TEST(FileExists, OnlyForFiles) {
  TempDir dir;
  write_file(dir.file("file"), "x");
  write_file(dir.file("empty"), "");
  std::filesystem::create_directory(dir.file("folder"));
  EXPECT_TRUE(file_exists(dir.file("file")));
  EXPECT_TRUE(file_exists(dir.file("empty")));
  EXPECT_FALSE(file_exists(dir.file("folder")));
  EXPECT_FALSE(file_exists(dir.file("missing")));
  EXPECT_EQ(file_size(dir.file("file")), 1u);
  // nullopt, not 0, keeps a missing file apart from an empty one.
  EXPECT_EQ(file_size(dir.file("missing")), std::nullopt);
}

// Exactly the files whose names begin with the prefix, byte for byte.
TEST(FileNames, ListsTheFilesWithThePrefixOnly) {
  TempDir dir;
  // The last three must be left out. Windows matches file names without regard to case, so the
  // lowercase name needs a comparison of its own; the last one holds the prefix, but not at its
  // start.
  for (const char* name : {"KOBL_Widened.1.txt", "KOBL_Widened.2.txt", "kobl_widened.3.txt",
                           "other.txt", "xKOBL_Widened.4.txt"})
    write_file(dir.file(name), "");
  std::filesystem::create_directory(dir.file("KOBL_Widened.folder"));
  auto names = file_names(dir.path().string(), "KOBL_Widened.");
  // Sorted because the test does not rely on the order in which the folder is listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"KOBL_Widened.1.txt", "KOBL_Widened.2.txt"}));
  EXPECT_TRUE(file_names(dir.file("missing"), "").empty());
}

// An independent reading of the text-mode rule.
std::string without_cr_before_lf(const std::string& bytes) {
  std::string text = bytes;
  // The search resumes at the LF that moved into the erased CR's place, so a CR before it is not
  // paired with it: "\r\r\n" becomes "\r\n", not "\n".
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.erase(at, 1);
  return text;
}

std::string read_text(const std::string& path) {
  const auto input = open_text_input(path);
  // Throws so that a file that cannot be opened fails the test, even in the "Empty" case, where an
  // empty result would pass.
  if (!input) throw std::runtime_error("cannot open " + path);
  return {std::istreambuf_iterator<char>(*input), std::istreambuf_iterator<char>()};
}

struct TextCase {
  const char* label;
  std::string bytes;
};

class TextInput : public testing::TestWithParam<TextCase> {};

TEST_P(TextInput, TurnsCrLfIntoLfAndKeepsLoneCr) {
  TempDir dir;
  write_file(dir.file("text"), GetParam().bytes);
  EXPECT_EQ(read_text(dir.file("text")), without_cr_before_lf(GetParam().bytes));
}

// Files of 256 KiB with a CR LF, a lone CR or a CR CR LF straddling every
// 4 KiB boundary: every block size the reader might use sees one at its edge.
std::string with_at_every_edge(const std::string& piece, bool at_end) {
  std::string bytes;
  for (int edge = 1; edge <= 64; ++edge) {
    // Pads to one byte short of the boundary, counting what earlier pieces took: 4095 bytes first,
    // then 4094 after a two-byte piece. The piece's first byte is thus the last of its block and
    // the rest falls into the next. A piece may have at most 4096 bytes, or the unsigned count
    // would wrap.
    bytes.append(edge * 4096 - bytes.size() - 1, 'a');
    bytes += piece;
  }
  // A CR as the very last byte has no LF to wait for and must still come out.
  if (at_end) bytes += '\r';
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextInput,
    testing::Values(TextCase{"Empty", ""}, TextCase{"CrLf", "a\r\nb\r\n"},
                    TextCase{"LoneCr", "a\rb"}, TextCase{"CrAtEnd", "a\r\nb\r"},
                    TextCase{"CrCrLf", "\r\r\n\r"}, TextCase{"LfCr", "\n\r"},
                    TextCase{"CrLfAtEveryEdge", with_at_every_edge("\r\n", false)},
                    TextCase{"LoneCrAtEveryEdge", with_at_every_edge("\rb", true)},
                    TextCase{"CrCrLfAtEveryEdge", with_at_every_edge("\r\r\n", true)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TextFile, ReadFailsForMissingFileAndFolder) {
  TempDir dir;
  EXPECT_EQ(open_text_input(dir.file("missing")), nullptr);
  EXPECT_EQ(open_text_input(dir.path().string()), nullptr);
  EXPECT_EQ(read_text_prefix(dir.path().string(), 10), std::nullopt);
}

TEST(TextFile, PrefixStopsAtTheLimitInText) {
  TempDir dir;
  write_file(dir.file("text"), "ab\r\ncd\r\n");
  // The limit counts characters after the conversion: these 4 take 5 bytes of the file, "ab\r\nc".
  // A limit beyond the end, as below, gives the whole text.
  EXPECT_EQ(read_text_prefix(dir.file("text"), 4), "ab\nc");
  EXPECT_EQ(read_text_prefix(dir.file("text"), 100), "ab\ncd\n");
}

}  // namespace
}  // namespace kobl::platform
