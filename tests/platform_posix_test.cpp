/*
 * Exercises the platform layer against the real kernel: tests lay out files in scratch folders,
 * call the functions and check the outcome through the file system, /proc or the way a child
 * ended. Process tests write small shell scripts, start them through start() or start_process(),
 * and read back what the scripts recorded once wait_process() has returned. Failures the kernel
 * would not produce on demand are injected by changing one entry of a posix::Calls and installing
 * it with posix::ScopedCalls for a scope. The replacements are lambdas without captures, so those
 * that count keep static variables, which are reset before use. Environment, current folder and
 * ignored signals belong to the whole process, so scope objects change them.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_calls.h"
#include "support/test_support.h"

namespace kobl::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// --- Settings folder ----------------------------------------------------------

// Sets or unsets one environment variable and puts the old value back after.
class ScopedEnv {
 public:
  // A null value unsets the variable, which is not the same as setting it to "". The old value is
  // copied before the change, because setenv or unsetenv may invalidate the pointer getenv
  // returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Held as a pointer, not a copy, so the text must outlive this object; the tests pass string
  // literals.
  const char* name_;
  // Empty when the variable was unset before, so that the destructor unsets it again instead of
  // leaving it set to "".
  std::optional<std::string> saved_;
};

struct SettingsCase {
  const char* xdg;       // nullptr: unset; "@" stands for the scratch folder
  const char* home;      // the same
  const char* expected;  // the same; "" when no folder can be named
};

// Replaces "@" at the start only: with the scratch folder /tmp/x, "@/cfg" becomes "/tmp/x/cfg",
// while "" and "relative/cfg" stay as they are. The text must not be null, so callers test for
// that first.
std::string at(const TempDir& dir, const char* text) {
  std::string value = text;
  if (!value.empty() && value[0] == '@') value = dir.path().string() + value.substr(1);
  return value;
}

// Lets the test framework name the failing case. Null pointers are replaced by a word because
// streaming a null char pointer is undefined.
std::ostream& operator<<(std::ostream& out, const SettingsCase& c) {
  return out << "XDG_CONFIG_HOME=" << (c.xdg ? c.xdg : "(unset)")
             << " HOME=" << (c.home ? c.home : "(unset)");
}

class SettingsFolder : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFolder, NamesAndCreatesTheFolder) {
  TempDir dir;
  // An ordinary file for the cases that put the settings folder at or below it, where no folder
  // can be created.
  write_file(dir.file("plain"), "");
  const auto& c = GetParam();
  // An unset variable and an empty one both give "" here; the null checks in the next two lines
  // keep them apart.
  const std::string xdg = c.xdg ? at(dir, c.xdg) : "", home = c.home ? at(dir, c.home) : "";
  ScopedEnv xdg_env("XDG_CONFIG_HOME", c.xdg ? xdg.c_str() : nullptr);
  ScopedEnv home_env("HOME", c.home ? home.c_str() : nullptr);

  const std::string expected = at(dir, c.expected);
  EXPECT_EQ(settings_directory(), expected);
  // The folder did not exist before the call, so its presence shows that it was created, for
  // "@/new/deeper/cfg" together with its two missing parents.
  if (!expected.empty()) {
    EXPECT_TRUE(fs::is_directory(expected));
  }
}

// An unset, empty or relative XDG_CONFIG_HOME falls back to HOME. An absolute one that cannot be
// created does not: the result is "" although HOME is usable. Trailing slashes are dropped, so
// "@/cfg//" is reported as "@/cfg".
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFolder,
    testing::Values(SettingsCase{"@/cfg", "@/home", "@/cfg"},
                    SettingsCase{"@/new/deeper/cfg", nullptr, "@/new/deeper/cfg"},
                    SettingsCase{"@/cfg//", "@/home", "@/cfg"},
                    SettingsCase{"", "@/home", "@/home/.config"},
                    SettingsCase{nullptr, "@/home", "@/home/.config"},
                    SettingsCase{nullptr, "@/home/", "@/home/.config"},
                    // Relative paths are invalid there by the XDG rules.
                    SettingsCase{"relative/cfg", "@/home", "@/home/.config"},
                    SettingsCase{nullptr, nullptr, ""}, SettingsCase{"", "", ""},
                    // A file in the way: nothing can be created there.
                    SettingsCase{"@/plain/cfg", "@/home", ""},
                    SettingsCase{"@/plain", "@/home", ""}));

// --- Program search -----------------------------------------------------------

// `text` with every "@" standing for the scratch folder.
std::string in_folder(const TempDir& dir, const std::string& text) {
  // Unlike at(), this replaces the sign wherever it stands, since a PATH names several folders:
  // "@/a:@/b" becomes "/tmp/x/a:/tmp/x/b".
  std::string result;
  for (const char c : text) result += c == '@' ? dir.path().string() : std::string(1, c);
  return result;
}

void make_file(const std::string& path, fs::perms permissions) {
  write_file(path, "#!/bin/sh\n");
  fs::permissions(path, permissions);
}

// PATH's folders "a" and "b" hold programs and names that are none; the
// current folder holds the program "here".
TEST(FindProgram, FollowsTheShellsSearch) {
  TempDir dir;
  // Execute permission for the owner is enough, because the tests create the files themselves.
  const auto runnable = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
  // No execute bit for anybody: even root may run a file only if at least one such bit is set, so
  // these are refused whoever runs the tests.
  const auto not_runnable = fs::perms::owner_read | fs::perms::owner_write;
  for (const char* folder : {"a", "b"}) fs::create_directory(dir.file(folder));
  for (const char* name : {"a/first", "b/first", "b/plain", "b/folder", "here"})
    make_file(dir.file(name), runnable);
  for (const char* name : {"a/plain", "a/only-plain"}) make_file(dir.file(name), not_runnable);
  // Folders normally carry execute bits too, so a search that looked at permissions alone would
  // stop at a/folder instead of going on to the program b/folder.
  fs::create_directory(dir.file("a/folder"));
  // The expected answer is the path of the link, not that of the program it leads to.
  fs::create_symlink(dir.file("b/first"), dir.file("a/link"));
  // An empty PATH entry means the current folder, so the scratch folder, which holds "here", has
  // to be the current one.
  const test::CurrentFolder inside(dir.path());

  struct Case {
    const char* label;
    const char* path;  // PATH; nullptr: unset; "@" stands for the scratch folder
    const char* name;
    const char* expected;  // "@" as in `path`; "" for none
  } const cases[] = {
      {"the first folder that has it", "@/a:@/b", "first", "@/a/first"},
      {"a file that may not be run is no program", "@/a:@/b", "plain", "@/b/plain"},
      {"a folder is no program", "@/a:@/b", "folder", "@/b/folder"},
      {"only a file that may not be run", "@/a:@/b", "only-plain", ""},
      {"a link to a program", "@/a", "link", "@/a/link"},
      {"nowhere", "@/a:@/b", "missing", ""},
      {"the current folder only for an empty entry", "@/a:@/b", "here", ""},
      {"an empty entry between", "@/a::@/b", "here", "./here"},
      {"an empty entry first", ":@/a", "here", "./here"},
      {"an empty entry last", "@/a:", "here", "./here"},
      {"an empty PATH", "", "here", "./here"},
      {"no PATH", nullptr, "here", "./here"},
      {"a name with a slash as it stands", "@/a", "sub/first", "sub/first"},
      {"no name", "@/a", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Null and "" both give an empty string here; the next line unsets the variable for the first
    // and sets it to "" for the second.
    const std::string path = c.path ? in_folder(dir, c.path) : std::string();
    const ScopedEnv env("PATH", c.path ? path.c_str() : nullptr);
    // The folder "sub" is never created, yet "sub/first" comes back unchanged: a name with a slash
    // is neither searched for nor checked for existence.
    EXPECT_EQ(find_program(c.name), in_folder(dir, c.expected));
  }
}

// --- Files ------------------------------------------------------------------

TEST(FileExists, OnlyForRegularFiles) {
  TempDir dir;
  write_file(dir.file("file"), "x");
  fs::create_directory(dir.file("folder"));
  fs::create_directory_symlink(dir.file("folder"), dir.file("link-to-folder"));
  fs::create_symlink(dir.file("file"), dir.file("link-to-file"));
  // The link exists but its target does not. As links are followed, the answer depends on the
  // target.
  fs::create_symlink(dir.file("gone"), dir.file("dangling"));

  EXPECT_TRUE(file_exists(dir.file("file")));
  EXPECT_TRUE(file_exists(dir.file("link-to-file")));
  EXPECT_FALSE(file_exists(dir.file("folder")));
  EXPECT_FALSE(file_exists(dir.file("link-to-folder")));
  EXPECT_FALSE(file_exists(dir.file("dangling")));
  EXPECT_FALSE(file_exists(dir.file("missing")));
  EXPECT_FALSE(file_exists(""));
}

// The whole file through the streamed text-mode reader.
std::optional<std::string> read_text_file(const std::string& path) {
  const auto input = open_text_input(path);
  if (!input) return std::nullopt;
  // The {} is the end-of-stream iterator, so the reader is drained without knowing the length
  // beforehand.
  return std::string(std::istreambuf_iterator<char>(*input), {});
}

// Strings with a stored length rather than char pointers, because one case contains a NUL byte.
struct ReadCase {
  std::string bytes, text;
};

// Shows at most 40 bytes, escaped, and then the full size, as some cases are longer than 64 KiB.
std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
  return out << testing::PrintToString(c.bytes.substr(0, 40)) << " (" << c.bytes.size()
             << " bytes)";
}

class TextRead : public testing::TestWithParam<ReadCase> {};

// A CR is dropped only when an LF follows it directly. In "a\r\r\nb" the first CR is followed by
// another CR and stays, the second goes, which gives "a\r\nb".
TEST_P(TextRead, TurnsCrLfIntoLf) {
  TempDir dir;
  write_file(dir.file("t"), GetParam().bytes);
  EXPECT_EQ(read_text_file(dir.file("t")), GetParam().text);
}

// The reader takes 64 KiB blocks: a pair or a lone CR at the edge of one.
constexpr std::size_t block = 64 * 1024;
// One byte short of a block. In fill + "\r\nz" the CR is therefore the last byte of the first
// block and the LF the first of the second, so the reader has to hold the CR back until it sees
// what follows. With fill + "a\r\n" the pair opens the second block instead, and in fill + "\r"
// the held CR must still come out at the end of the file.
const std::string fill(block - 1, 'a');

// The explicit lengths 6 and 5 keep the bytes after the NUL; built from the literal alone, the
// strings would end at "a".
INSTANTIATE_TEST_SUITE_P(
    Table, TextRead,
    testing::Values(ReadCase{"", ""}, ReadCase{"a\r\nb\r\n", "a\nb\n"}, ReadCase{"a\nb", "a\nb"},
                    ReadCase{"a\rb", "a\rb"}, ReadCase{"end\r", "end\r"}, ReadCase{"\r", "\r"},
                    ReadCase{"a\r\r\nb", "a\r\nb"}, ReadCase{"\r\n\r\n", "\n\n"},
                    ReadCase{"\n\r", "\n\r"},
                    ReadCase{std::string("a\0\r\nb\xff", 6), std::string("a\0\nb\xff", 5)},
                    ReadCase{fill + "\r\nz", fill + "\nz"}, ReadCase{fill + "\rz", fill + "\rz"},
                    ReadCase{fill + "\r", fill + "\r"}, ReadCase{fill + "\r\r\n", fill + "\r\n"},
                    ReadCase{fill + "a\r\n", fill + "a\n"}, ReadCase{fill + "a\r", fill + "a\r"}));

TEST(TextFile, LargeFileReadWhole) {
  TempDir dir;
  std::string bytes, text;
  // 50000 lines of 6 bytes make 300000 bytes, which takes the reader through more than four
  // blocks.
  for (int i = 0; i < 50000; ++i) bytes += "line\r\n", text += "line\n";
  write_file(dir.file("big"), bytes);
  EXPECT_EQ(read_text_file(dir.file("big")), text);
}

TEST(TextFile, ReadFailsForMissingFileAndFolder) {
  TempDir dir;
  EXPECT_EQ(open_text_input(dir.file("missing")), nullptr);
  // Opening a folder for reading succeeds on POSIX and only the read fails, so a successful open
  // alone does not show that there is text to read.
  EXPECT_EQ(open_text_input(dir.path().string()), nullptr);
  EXPECT_EQ(read_text_prefix(dir.path().string(), 10), std::nullopt);
}

TEST(TextFile, PrefixStopsAtItsLimitInTextMode) {
  TempDir dir;
  write_file(dir.file("t"), "ab\r\ncd\r\n" + std::string(3 * block, 'x'));
  // The limit counts bytes after conversion: "ab\ncd" is 5 bytes of text but takes 6 bytes of the
  // file.
  EXPECT_EQ(read_text_prefix(dir.file("t"), 5), "ab\ncd");
  // A limit of 0 gives an empty string, which is different from the nullopt that reports a file
  // that cannot be read.
  EXPECT_EQ(read_text_prefix(dir.file("t"), 0), "");
  write_file(dir.file("short"), "a\r\n");
  EXPECT_EQ(read_text_prefix(dir.file("short"), 100), "a\n");
}

// --- Atomic replacement -------------------------------------------------------

TEST(ReplaceTextFile, GoesOutAsCrLfAndKeepsThePermissions) {
  TempDir dir;
  const std::string path = dir.file("s.txt");
  // Longer than the new text, so a tail of old content would show up in the comparison.
  write_file(path, "a much longer old content that must vanish\r\n");
  // A save that puts a new file in place of the old one has to carry this mode over, or the
  // settings would take on the mode of the new file.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  // Covers a lone CR, which stays as it is, an empty line, which becomes a CRLF of its own, and a
  // last line without a line end, which gets none added.
  const std::string text = "mencpath=x\nlavparam=\rq\n\nend";
  ASSERT_TRUE(replace_text_file(path, text));
  EXPECT_EQ(read_file(path), "mencpath=x\r\nlavparam=\rq\r\n\r\nend");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);  // no leftover
}

TEST(ReplaceTextFile, FailsWithTheReasonWhereNoFileCanBe) {
  TempDir dir;
  const Status missing = replace_text_file(dir.file("missing/s.txt"), "x");
  EXPECT_FALSE(missing);
  // The code is the errno of the failed call and the reason its system text, so callers can test
  // the one and show the other.
  EXPECT_EQ(missing.code(), ENOENT);
  EXPECT_EQ(missing.reason(), "No such file or directory");
  EXPECT_FALSE(replace_text_file(dir.path().string(), "x"));
  EXPECT_FALSE(create_empty_file(dir.file("missing/out.m2v")));
  EXPECT_FALSE(create_empty_file(dir.path().string()));
  EXPECT_FALSE(remove_file(dir.file("missing")));
}

// Each failure of the save leaves the old file whole and no new file behind.
struct SaveFault {
  // `inject` changes one entry in a table of otherwise real calls, and `code` is the errno that
  // must come out of the save unchanged.
  const char* name;
  void (*inject)(posix::Calls&);
  int code;
};

const SaveFault save_faults[] = {
    {"disk full",
     [](posix::Calls& c) {
       // The comma expression sets errno first and then returns -1, which is how the real call
       // reports a failure.
       c.pwrite = [](int, const void*, size_t, off_t) -> ssize_t { return errno = ENOSPC, -1; };
     },
     ENOSPC},
    {"short write, then full",
     [](posix::Calls& c) {
       // The write at offset 0 takes 3 bytes at most. Going on with the rest means a call at
       // offset 3, which fails, so the error arrives when part of the new text is already on disk.
       c.pwrite = [](int fd, const void* data, size_t size, off_t at) -> ssize_t {
         if (at > 0) return errno = ENOSPC, -1;
         return ::pwrite(fd, data, size > 3 ? 3 : size, at);
       };
     },
     ENOSPC},
    {"flush fails", [](posix::Calls& c) { c.fsync = [](int) { return errno = EIO, -1; }; }, EIO},
    {"rename fails",
     [](posix::Calls& c) {
       // Since C++17 noexcept is part of the function type; with it the lambda also fits a pointer
       // typed after glibc's rename, which is declared that way.
       c.rename = [](const char*, const char*) noexcept { return errno = EXDEV, -1; };
     },
     EXDEV},
};

TEST(ReplaceTextFile, FailureLeavesTheOldFileWhole) {
  for (const SaveFault& fault : save_faults) {
    SCOPED_TRACE(fault.name);
    TempDir dir;
    const std::string path = dir.file("KOBL_Settings.txt");
    write_file(path, "mencpath=/old\r\n");
    // Built before the ScopedCalls object and so destroyed after it, which keeps the table alive
    // while it is installed.
    posix::Calls calls;
    fault.inject(calls);
    const posix::ScopedCalls injected(calls);
    const Status status = replace_text_file(path, "mencpath=/a/much/longer/new/path\n");
    EXPECT_FALSE(status);
    EXPECT_EQ(status.code(), fault.code);
    EXPECT_EQ(read_file(path), "mencpath=/old\r\n");
    // The settings file is the one entry left, so a temporary file begun by the failed save has
    // been removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
  }
}

// Files and links to files count; folders, other names and a folder that
// cannot be read give nothing.
TEST(FileNames, ListsTheFilesWithThePrefix) {
  TempDir dir;
  write_file(dir.file("KOBL_Widened-12.txt"), "a");
  write_file(dir.file("KOBL_Widened.txt"), "b");
  write_file(dir.file("other.txt"), "c");
  fs::create_directory(dir.file("KOBL_Widened-folder"));
  fs::create_symlink(dir.file("other.txt"), dir.file("KOBL_Widened-link"));
  fs::create_symlink(dir.file("gone"), dir.file("KOBL_Widened-dangling"));

  std::vector<std::string> names = file_names(dir.path().string(), "KOBL_Widened");
  // Directory entries come in no particular order. After sorting, the names with "-" stand before
  // "KOBL_Widened.txt", since "-" has a lower code than ".".
  std::sort(names.begin(), names.end());

  EXPECT_EQ(names, (std::vector<std::string>{"KOBL_Widened-12.txt", "KOBL_Widened-link",
                                             "KOBL_Widened.txt"}));
  // The empty prefix would match any name, so these two results are empty because the path is no
  // readable folder, not because nothing matched.
  EXPECT_TRUE(file_names(dir.file("missing"), "").empty());
  EXPECT_TRUE(file_names(dir.file("other.txt"), "").empty());
}

TEST(CreateEmptyFile, CreatesOrEmpties) {
  TempDir dir;
  ASSERT_TRUE(create_empty_file(dir.file("new")));
  EXPECT_EQ(fs::file_size(dir.file("new")), 0u);
  write_file(dir.file("old"), "content");
  ASSERT_TRUE(create_empty_file(dir.file("old")));
  EXPECT_EQ(read_file(dir.file("old")), "");
}

TEST(ReadBlocks, HandsOverEveryByteInOrder) {
  TempDir dir;
  std::string bytes;
  // As 7 is odd, the low byte of i * 7 runs through all 256 values, NUL, CR and LF among them, so
  // any text conversion would show.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7);
  write_file(dir.file("b"), bytes);
  std::string seen;
  std::size_t calls = 0;
  ASSERT_TRUE(read_blocks(dir.file("b"), 4096, [&](const char* data, std::size_t size) {
    seen.append(data, size);
    ++calls;
  }));
  EXPECT_EQ(seen, bytes);
  // Integer division gives 17 as a lower bound. Seventeen full blocks hold 69632 bytes and the
  // other 368 need a further call; more calls are accepted, since a read may return less than
  // asked.
  EXPECT_GE(calls, 70000u / 4096);
  EXPECT_FALSE(read_blocks(dir.file("missing"), 4096, [](const char*, std::size_t) {}));
}

// --- EditableFile -----------------------------------------------------------

TEST(EditableFile, RefusesWhatIsNoWritableRegularFile) {
  TempDir dir;
  fs::create_directory(dir.file("folder"));
  EXPECT_FALSE(EditableFile::open(dir.file("missing")));
  // Opening for editing must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(dir.file("missing")));
  EXPECT_FALSE(EditableFile::open(dir.file("folder")));
  // A device that anybody may write, so it is refused for not being a regular file.
  EXPECT_FALSE(EditableFile::open("/dev/null"));
  // A program being run cannot be written, not even by root.
  EXPECT_FALSE(EditableFile::open(fs::read_symlink("/proc/self/exe").string()));
}

TEST(EditableFile, RefusesReadOnlyFile) {
  TempDir dir;
  const std::string path = dir.file("ro.avs");
  write_file(path, "trim(0,100)");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Tries the access instead of asking for the user id, because root passes the permission bits.
  // Opening with in and out together neither creates nor empties the file.
  if (std::fstream(path, std::ios::in | std::ios::out))
    GTEST_SKIP() << "this user may write read-only files (root)";
  EXPECT_FALSE(EditableFile::open(path));
  EXPECT_EQ(read_file(path), "trim(0,100)");
}

TEST(EditableFile, RewriteGrowsAndShrinksAndKeepsThePrefix) {
  TempDir dir;
  const std::string path = dir.file("s.avs");
  const std::string first = "head\r\ntrim(0,99)\r\ntail";
  write_file(path, first);
  auto file = EditableFile::open(path);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->read_all(), first);

  // Bytes before `from` are not written: a different prefix stays unseen.
  ASSERT_TRUE(file->rewrite(first, "HEAD\r\ntrim(0,102)\r\ntail", 6));
  EXPECT_EQ(read_file(path), "head\r\ntrim(0,102)\r\ntail");
  // Read through the same handle after a write, so read_all has to start at the beginning of the
  // file and not where the last operation ended.
  EXPECT_EQ(file->read_all(), "head\r\ntrim(0,102)\r\ntail");

  // The new content is shorter than the old, so the file must be cut as well as written.
  ASSERT_TRUE(file->rewrite("head\r\ntrim(0,102)\r\ntail", "head\r\ntrim(0,9)", 6));
  EXPECT_EQ(read_file(path), "head\r\ntrim(0,9)");
  // `from` equals the new length, so there is nothing to write and the whole change is a cut to 2
  // bytes.
  ASSERT_TRUE(file->rewrite("head\r\ntrim(0,9)", "he", 2));
  EXPECT_EQ(read_file(path), "he");
}

// A rewrite that fails at any step leaves the old bytes, all of them.
TEST(EditableFile, FailedRewriteLeavesTheOldContent) {
  const std::string old_content = "a=1\r\ntrim(0,99)\r\nlast(\"x\")";
  // One byte longer than the old content, so the file has to grow and the space must be reserved.
  const std::string new_content = "a=1\r\ntrim(0,101)\r\nlast(\"x\")";
  // The fallocate replacement returns the error number itself, as posix_fallocate does; the pwrite
  // and fsync replacements return -1 and set errno.
  struct Fault {
    const char* name;
    void (*inject)(posix::Calls&);
  } const faults[] = {
      {"no space to grow",
       [](posix::Calls& c) { c.fallocate = [](int, off_t, off_t) { return ENOSPC; }; }},
      {"write fails half way",
       [](posix::Calls& c) {
         static int writes = 0;
         // The initialiser of a static runs once per program, so the count is reset whenever the
         // fault is injected.
         writes = 0;
         c.pwrite = [](int fd, const void* data, size_t size, off_t at) -> ssize_t {
           // With a start at byte 10, the first write has already turned "0,99" into "0,10" when
           // the second one fails, so the old bytes must really be put back. The third and later
           // writes work again, 4 bytes at a time, which lets the restoration itself meet short
           // writes.
           if (++writes == 2) return errno = EIO, -1;
           return ::pwrite(fd, data, size > 4 ? 4 : size, at);
         };
       }},
      {"flush fails", [](posix::Calls& c) { c.fsync = [](int) { return errno = EIO, -1; }; }},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    TempDir dir;
    const std::string path = dir.file("s.avs");
    write_file(path, old_content);
    auto file = EditableFile::open(path);
    ASSERT_TRUE(file);
    posix::Calls calls;
    fault.inject(calls);
    {
      // The inner scope brings the real calls back before the file is checked.
      const posix::ScopedCalls injected(calls);
      // The first 10 bytes, "a=1\r\ntrim(", are the same in both contents, as rewrite takes them
      // to be on disk already.
      EXPECT_FALSE(file->rewrite(old_content, new_content, 10));
    }
    EXPECT_EQ(read_file(path), old_content);
  }
}

TEST(EditableFile, LargeContentReadWhole) {
  TempDir dir;
  const std::string content(200000, 'x');
  // The distinct last bytes show that the end of the file arrived and not just the right kind of
  // content.
  write_file(dir.file("big"), content + "end");
  auto file = EditableFile::open(dir.file("big"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->read_all(), content + "end");
}

// The count includes the descriptor that the directory iterator itself opens on /proc/self/fd.
// That adds the same amount to every call, so the results are good for comparing with each other,
// not as absolute numbers.
std::size_t open_handles() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

TEST(EditableFile, MovesAndClosesEachHandleOnce) {
  TempDir dir;
  write_file(dir.file("a"), "A");
  write_file(dir.file("b"), "B");
  const std::size_t before = open_handles();
  {
    auto a = EditableFile::open(dir.file("a"));
    auto b = EditableFile::open(dir.file("b"));
    ASSERT_TRUE(a && b);
    EditableFile moved(std::move(*a));
    EXPECT_EQ(moved.read_all(), "A");
    moved = std::move(*b);  // closes the handle of "a"
    // Two files were opened and one handle remains: the assignment closed that of "a", and the one
    // of "b" now belongs to `moved`. The optionals still contain the moved-from objects, whose
    // destructors have no handle left to close.
    EXPECT_EQ(open_handles(), before + 1);
    EXPECT_EQ(moved.read_all(), "B");
  }
  EXPECT_EQ(open_handles(), before);
}

// --- Processes --------------------------------------------------------------

// Runs each test in a scratch folder as the current directory, with helper
// scripts in its subfolder bin/, so that "ran in our folder" and "ran in the
// script's folder" differ.
// Starts `module` with the arguments of a Windows-style line, as the encoder
// runner does.
std::optional<ProcessId> start(const std::string& module, const std::string& line,
                               const StartOptions& options = {}) {
  const auto started = start_process({module, split_command_line(line), line}, options);
  if (!started) return std::nullopt;
  // Hands back the id alone, so tests that read a program's output call start_process themselves.
  return started->process;
}

class Process : public testing::Test {
 protected:
  // The members below are initialised before this body runs, so the current folder is already the
  // scratch folder and "bin" is created there.
  Process() { fs::create_directory("bin"); }

  // Writes bin/<name> as an executable shell script; returns its full path.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = dir_.file("bin/" + name);
    write_file(path, "#!/bin/sh\n" + body + "\n");
    // The execute bits are needed because the kernel starts the script directly through its "#!"
    // line.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    return path;
  }

  // Throws when the start fails, as no ProcessEnd could express that; the framework reports the
  // exception as a failure of the test.
  ProcessEnd run(const std::string& module, const std::string& line) {
    const auto pid = start(module, line);
    if (!pid) throw std::runtime_error("could not start " + module);
    return wait_process(*pid);
  }

  TempDir dir_;
  // Declared after dir_ because it needs its path. Members are destroyed in reverse order, so this
  // one goes first, while the scratch folder still exists.
  test::CurrentFolder inside_{dir_.path()};
};

// Records its arguments one per line, then its folder and scheduling.
const char* const recorder = R"(printf '%s\n' "$@" > args.txt
pwd -P > cwd.txt
read -r stat < /proc/$$/stat
set -- ${stat##*) }
shift 16
echo "$1" > nice.txt
echo "${23}" > policy.txt)";

// Waits (at most 10 s) for the file "go" before it records.
const char* const waiting_recorder = R"(i=0
while [ ! -e go ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done
)";

// Drops the line end that echo and pwd write; an empty file gives "".
std::string first_line(const std::string& path) {
  std::istringstream in(read_file(path));
  std::string line;
  std::getline(in, line);
  return line;
}

TEST_F(Process, PassesTheArgumentsExactlyAndRunsInOurFolder) {
  const std::string module = script("record", recorder);
  const auto end = run(module, R"("bin/record" plain "with  blanks" "quote\"inside" "" tail\\)");
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(read_file("args.txt"), "plain\nwith  blanks\nquote\"inside\n\ntail\\\\\n");
  // pwd -P prints the path with links resolved, so the expected path is made canonical too; a
  // temporary folder may lie behind a link.
  EXPECT_EQ(first_line("cwd.txt"), fs::canonical(dir_.path()).string());
}

TEST_F(Process, ArgumentZeroComesFromTheLineAndTheModuleFromItsPath) {
  // The kernel keeps the arguments in cmdline with a NUL after each, and tr turns those into line
  // ends. The module is /bin/sh, yet the first line shows the name given in the line.
  const auto end = run("/bin/sh", R"(shell-zero -c "tr '\0' '\n' < /proc/$$/cmdline > argv.txt")");
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(read_file("argv.txt"),
            "shell-zero\n-c\ntr '\\0' '\\n' < /proc/$$/cmdline > argv.txt\n");
}

TEST_F(Process, EmptyLineStillStartsTheModule) {
  script("record", recorder);
  EXPECT_EQ(run("bin/record", "").code, 0);
  EXPECT_EQ(read_file("args.txt"), "\n");  // printf runs once with no arguments
}

TEST_F(Process, RelativeModuleResolvesAgainstTheCurrentFolderWithoutSearchPath) {
  script("record", recorder);
  EXPECT_EQ(run("bin/record", "record one").code, 0);
  EXPECT_EQ(read_file("args.txt"), "one\n");
  // "sh" is on the search path, but not in our folder.
  EXPECT_EQ(start("sh", "sh -c true"), std::nullopt);
}

TEST_F(Process, InheritsTheStandardHandlesAndNoOtherDescriptor) {
  // A stream opened without close-on-exec, as a parent's pipe might be.
  std::FILE* held = std::fopen(dir_.file("held.txt").c_str(), "w");
  ASSERT_NE(held, nullptr);
  const std::string fd = std::to_string(fileno(held));
  script("fds", "for n in 0 1 2 " + fd +
                    "; do [ -e /proc/$$/fd/$n ] && echo \"$n open\" || echo \"$n closed\"; "
                    "done > fds.txt");
  EXPECT_EQ(run("bin/fds", "fds").code, 0);
  // Closed only after the child has finished: the descriptor must be open in this process during
  // the start, or finding it closed in the child would prove nothing.
  std::fclose(held);
  EXPECT_EQ(read_file("fds.txt"), "0 open\n1 open\n2 open\n" + fd + " closed\n");
}

TEST_F(Process, StartGivesTheBelowNormalNiceValue) {
  script("wait-record", std::string(waiting_recorder) + recorder);
  const auto pid = start("bin/wait-record", "wait-record");
  ASSERT_TRUE(pid);
  // Written only once start() has returned, so the script reads its nice value when the start is
  // complete.
  write_file("go", "");
  EXPECT_EQ(wait_process(*pid).code, 0);
  // The recorder cuts its stat line after the last ") ", which makes field 3 its first argument;
  // after "shift 16" the first one is field 19, the nice value.
  EXPECT_EQ(first_line("nice.txt"), std::to_string(below_normal_nice));
}

int policy_of_this_thread() {
  std::string stat = read_file("/proc/thread-self/stat");
  // The program name stands in parentheses and may itself contain blanks or a ")", so counting
  // begins after the last one; the first field read is then number 3.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 41; ++i) fields >> field;  // field 41: the policy
  return std::stoi(field);
}

// Without CAP_SYS_NICE and RLIMIT_NICE headroom (an ordinary user) the
// kernel lets no process leave SCHED_IDLE: then the child must still start,
// at the idle policy. The child tries to leave it itself to tell the cases.
TEST_F(Process, ChildOfAnIdleThreadRunsAtTheNormalPolicyWhereAllowed) {
  // The attempt to leave the idle policy comes after the recording, so policy.txt still holds the
  // policy the child was started with.
  script("record",
         std::string(recorder) + "\nif chrt -o -p 0 $$ 2>/dev/null; then : > may-leave-idle; fi");
  constexpr int sched_idle = 5;
  int spawner_policy = -1;
  std::optional<ProcessId> pid;
  // The policy belongs to a thread and an ordinary user may be unable to undo it, so a thread that
  // ends here takes it on and the test's own thread stays as it was.
  std::thread spawner([&] {
    set_current_thread_idle();
    spawner_policy = policy_of_this_thread();
    pid = start("bin/record", "record");
  });
  spawner.join();
  // Without this check the test would also pass if the starting thread had never become idle.
  ASSERT_EQ(spawner_policy, sched_idle);
  ASSERT_TRUE(pid);
  EXPECT_EQ(wait_process(*pid).code, 0);
  const std::string sched_other = "0";
  // The recorder's ${23} is counted from field 19, so it is field 41, the same one
  // policy_of_this_thread reads.
  EXPECT_EQ(first_line("policy.txt"),
            fs::exists("may-leave-idle") ? sched_other : std::to_string(sched_idle));
}

TEST(Thread, NameIsCutTo15Characters) {
  std::string name;
  std::thread named([&] {
    name_current_thread("menc-with-a-long-name");
    name = read_file("/proc/thread-self/comm");
  });
  named.join();
  // The kernel keeps 16 bytes for a thread name including the final NUL, and reading comm adds the
  // line end.
  EXPECT_EQ(name, "menc-with-a-lon\n");
}

// Ignores a signal in this process for one scope.
class ScopedIgnore {
 public:
  explicit ScopedIgnore(int signal) : signal_(signal), old_(std::signal(signal, SIG_IGN)) {}
  ~ScopedIgnore() { std::signal(signal_, old_); }

 private:
  int signal_;
  void (*old_)(int);
};

struct EndCase {
  const char* body;
  // In the order exited, code, signal: a normal end has signal 0, and an end by a signal has code
  // 0.
  ProcessEnd expected;
};

std::ostream& operator<<(std::ostream& out, const EndCase& c) { return out << c.body; }

// Process already derives from testing::Test, so only the parameter interface is added; this keeps
// the scratch folder, script() and run() for the table.
class ProcessEndTable : public Process, public testing::WithParamInterface<EndCase> {};

// An ignored signal stays ignored across exec, unlike one with a handler. Unless the start resets
// it, "kill -TERM $$; sleep 2" would pass over the signal and end normally with the status of
// sleep.
TEST_P(ProcessEndTable, ReportsHowTheProcessEnded) {
  // What we ignore, the encoder still gets at the default.
  const ScopedIgnore pipe(SIGPIPE), term(SIGTERM);
  script("end", GetParam().body);
  const ProcessEnd end = run("bin/end", "end");
  EXPECT_EQ(end.exited, GetParam().expected.exited);
  EXPECT_EQ(end.code, GetParam().expected.code);
  EXPECT_EQ(end.signal, GetParam().expected.signal);
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessEndTable,
                         testing::Values(EndCase{"exit 0", {true, 0, 0}},
                                         EndCase{"exit 3", {true, 3, 0}},
                                         // An exit status has 8 bits here: 259 arrives as 3, and
                                         // the wait ends all the same.
                                         EndCase{"exit 259", {true, 3, 0}},
                                         EndCase{"exit 255", {true, 255, 0}},
                                         EndCase{"kill -TERM $$; sleep 2", {false, 0, SIGTERM}},
                                         EndCase{"kill -PIPE $$; sleep 2", {false, 0, SIGPIPE}},
                                         EndCase{"kill -KILL $$", {false, 0, SIGKILL}}));

// The end is seen without releasing the process: its id stays taken (a
// zombie) until wait_process, which still reports how it ended.
TEST_F(Process, WaitForTheEndKeepsTheIdUntilReleased) {
  script("seven", "exit 7");
  const auto pid = start("bin/seven", "seven");
  ASSERT_TRUE(pid);
  wait_process_end(*pid);
  const std::string stat = read_file("/proc/" + std::to_string(*pid) + "/stat");
  // The state letter follows the last ") " of the line, hence the step of 2.
  EXPECT_EQ(stat.substr(stat.rfind(')') + 2, 1), "Z") << "ended, not yet released";
  const ProcessEnd end = wait_process(*pid);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 7);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(*pid)));
}

// A bounded wait for the end: false while the process runs, true as soon as
// it has ended, and the process is still there to be released.
TEST_F(Process, ABoundedWaitForTheEndSeesItWithoutReleasingIt) {
  // exec puts sleep in the place of the shell under the same id, so the kill below hits the
  // sleeper itself and leaves no sleeping child behind.
  script("sleeper", "exec sleep 30");
  script("seven", "exit 7");
  const auto sleeper = start("bin/sleeper", "sleeper");
  const auto seven = start("bin/seven", "seven");
  ASSERT_TRUE(sleeper && seven);
  EXPECT_FALSE(wait_process_end_for(*sleeper, 50));
  EXPECT_TRUE(wait_process_end_for(*seven, 60'000));
  EXPECT_EQ(wait_process(*seven).code, 7);
  kill_process(*sleeper);
  // The kill is asynchronous, so the end is awaited with a generous limit instead of being
  // assumed.
  EXPECT_TRUE(wait_process_end_for(*sleeper, 60'000));
  EXPECT_EQ(wait_process(*sleeper).signal, SIGKILL);
}

struct StartFailure {
  const char* name;
  const char* content;  // nullptr: nothing written
  bool executable;
};

std::ostream& operator<<(std::ostream& out, const StartFailure& c) {
  return out << "module \"" << c.name << "\"";
}

class StartFailureTable : public Process, public testing::WithParamInterface<StartFailure> {};

// Files are written straight into the current folder, which is the scratch folder; the case with
// the empty name writes nothing.
TEST_P(StartFailureTable, GivesNoProcess) {
  const auto& c = GetParam();
  if (c.content) write_file(c.name, c.content);
  if (c.executable) fs::permissions(c.name, fs::perms::owner_all);
  Status reason;
  EXPECT_EQ(start_process({c.name, {c.name, "x"}, ""}, {}, &reason), std::nullopt);
  EXPECT_FALSE(reason);
  EXPECT_FALSE(reason.reason().empty());
}

// "bin" is the folder the fixture created. An executable file without a "#!" line must fail as
// well: handing it to a shell, as posix_spawnp may do, would start a process here.
INSTANTIATE_TEST_SUITE_P(
    Table, StartFailureTable,
    testing::Values(StartFailure{"missing", nullptr, false},
                    StartFailure{"not-executable", "#!/bin/sh\nexit 0\n", false},
                    StartFailure{"bin", nullptr, false},  // a folder
                    StartFailure{"bad-interpreter", "#!/nonexistent/sh\nexit 0\n", true},
                    StartFailure{"no-interpreter-line", "exit 0\n", true},
                    StartFailure{"", nullptr, false}));

// --- Output, stop, lifetime ---------------------------------------------------

std::string read_all(OutputPipe& pipe) {
  std::string text;
  char buffer[256];
  // A result of 0 ends the loop. Each piece is appended by its count, so its size and any NUL
  // bytes in it do not matter.
  for (std::size_t n; (n = pipe.read(buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

TEST_F(Process, CapturedOutputHoldsStandardOutputAndError) {
  for (const bool end_with_program : {false, true}) {
    SCOPED_TRACE(end_with_program ? "dying with us" : "plain");
    script("talk", "printf 'Pos: 1f\\r'; echo oops >&2; printf 'Pos: 2f\\r'");
    // The first option asks for the output pipe, the second ties the program's life to ours; the
    // pipe has to work with and without the second.
    auto started = start_process({"bin/talk", {"talk"}, ""}, {true, end_with_program});
    ASSERT_TRUE(started && started->output);
    // Both streams share one pipe, so "oops" stands between the two status texts in the order
    // written. Reading comes before waiting, because a child that fills a pipe nobody reads would
    // block and never end.
    EXPECT_EQ(read_all(*started->output), "Pos: 1f\roops\nPos: 2f\r");
    EXPECT_EQ(wait_process(started->process).code, 0);
  }
}

// A stop asks first; what does not listen is killed, as a run's stop does
// after its grace.
TEST_F(Process, StopAsksFirstAndKillsWhatDoesNotListen) {
  struct Case {
    const char* name;
    // The script creates "up" after setting its trap, so once the file exists the request to stop
    // cannot arrive too early.
    const char* body;
    bool listens;
    int signal;
  } const cases[] = {
      {"ends on TERM", "echo up > up; exec sleep 30", true, SIGTERM},
      {"ignores TERM", "trap '' TERM; echo up > up; while :; do sleep 1; done", false, SIGKILL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file left by the previous case would end the wait below before this script is ready.
    fs::remove("up");
    script("stubborn", c.body);
    const auto pid = start("bin/stubborn", "stubborn");
    ASSERT_TRUE(pid);
    // Waits up to 500 times 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists("up"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    request_stop(*pid);
    if (!c.listens) {
      EXPECT_FALSE(wait_process_end_for(*pid, 300)) << "ended without being killed";
      kill_process(*pid);
    }
    const ProcessEnd end = wait_process(*pid);
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.signal, c.signal);
  }
}

// The encoder must not outlive a program that is killed: the starter here
// is a child of the test that starts a long encoder and dies at once.
TEST_F(Process, ProcessDyingWithUsEndsWhenItsStarterIsKilled) {
  // The id is written to another name first and then renamed, so long.pid is never seen empty or
  // half written. The exec keeps the id, so it is also that of sleep.
  script("long", "echo $$ > long.tmp && mv long.tmp long.pid; exec sleep 30");
  const pid_t starter = ::fork();
  if (starter == 0) {
    const auto started = start_process({dir_.file("bin/long"), {"long"}, ""}, {false, true});
    // _exit leaves the forked copy without running destructors or the test framework's own ending,
    // either of which would act on what the parent still uses.
    if (!started) ::_exit(1);
    // The starter dies only after the encoder has recorded its id, which the test needs to find
    // it.
    for (int i = 0; i < 500 && !fs::exists(dir_.file("long.pid")); ++i) ::usleep(10000);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(starter, &status, 0), starter);
  // A failed start ends with exit status 1, not by a signal, and is caught here.
  ASSERT_TRUE(WIFSIGNALED(status));
  const long encoder = std::stol(first_line("long.pid"));
  bool gone = false;
  // The encoder is no child of this process, so it cannot be awaited with waitpid and is polled
  // instead.
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = !process_running(encoder, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST_F(Process, IdentityTellsAReusedIdApart) {
  const long self = current_process_id();
  const std::string identity = process_identity(self);
  ASSERT_FALSE(identity.empty());
  EXPECT_TRUE(process_running(self, identity));
  EXPECT_TRUE(process_running(self, {}));
  // The id is alive, but the identity is a different one, so the answer is no; with an empty
  // identity, as in the line above, a live id is enough.
  EXPECT_FALSE(process_running(self, "1 some-other-program"));
  script("quick", "exit 0");
  const auto pid = start("bin/quick", "quick");
  ASSERT_TRUE(pid);
  wait_process(*pid);
  EXPECT_FALSE(process_running(static_cast<long>(*pid), {}));
  EXPECT_FALSE(process_running(0, {}));
}

TEST(FileLock, HeldUntilReleasedAndTheFileKept) {
  TempDir dir;
  const std::string path = dir.file("kobl.log");
  write_file(path, "pass-1 statistics");
  Status held;
  {
    auto first = FileLock::try_lock(path);
    ASSERT_TRUE(first);
    // A second attempt is refused even within one process. Classic fcntl record locks would allow
    // it, as they belong to the process as a whole.
    EXPECT_FALSE(FileLock::try_lock(path, &held));
    // Code 0 together with a reason means that the lock is held elsewhere; a real failure carries
    // its errno, as the missing folder does at the end.
    EXPECT_EQ(held.code(), 0);
    EXPECT_FALSE(held.reason().empty());
    // Moving hands the lock on without a gap in which somebody else could take it.
    FileLock moved(std::move(*first));
    EXPECT_FALSE(FileLock::try_lock(path));
  }
  EXPECT_TRUE(FileLock::try_lock(path));
  // Locking opens a file whose content is still needed, so it must not empty it.
  EXPECT_EQ(read_file(path), "pass-1 statistics");
  Status missing;
  EXPECT_FALSE(FileLock::try_lock(dir.file("no/such/folder"), &missing));
  EXPECT_EQ(missing.code(), ENOENT);
}

TEST(Interrupts, ReachTheHandlerOnAThreadOfItsOwn) {
  std::mutex mutex;
  std::condition_variable seen;
  std::vector<int> signals;
  watch_interrupts([&](int signal) {
    // Locking a mutex and growing a vector are not allowed inside a signal handler, so this
    // callback depends on being run by an ordinary thread.
    std::lock_guard lock(mutex);
    signals.push_back(signal);
    seen.notify_all();
  });
  std::raise(SIGINT);
  std::raise(SIGTERM);
  std::unique_lock lock(mutex);
  // The condition is tested before the first sleep, so signals handled before this point are not
  // missed; the limit keeps a lost one from hanging the test.
  ASSERT_TRUE(seen.wait_for(lock, std::chrono::seconds(10), [&] { return signals.size() == 2; }));
  EXPECT_EQ(signals, (std::vector<int>{SIGINT, SIGTERM}));
}

// --- Injected failures ----------------------------------------------------------

TEST_F(Process, WaitGoesOnAfterAnInterruption) {
  script("seven", "exit 7");
  static int waits;
  waits = 0;
  posix::Calls calls;
  calls.waitpid = [](pid_t pid, int* status, int options) -> pid_t {
    // The first call reports an interruption without touching the child, so a repeated call can
    // still collect it.
    if (++waits == 1) {
      errno = EINTR;
      return -1;
    }
    return ::waitpid(pid, status, options);
  };
  const posix::ScopedCalls injected(calls);
  const ProcessEnd end = run("bin/seven", "seven");
  // One interrupted call and one real one: the wait is repeated, and not more often than needed.
  EXPECT_EQ(waits, 2);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 7);
}

TEST(WaitProcess, NoChildOfOursIsAFailureNotASuccess) {
  // Process 1 is no child of the test, so there is no status to collect; the result must not look
  // like exit code 0.
  const ProcessEnd end = wait_process(1);
  EXPECT_FALSE(end.exited && end.code == 0);
}

TEST_F(Process, RefusedStartGivesNoProcess) {
  script("record", recorder);
  static int spawns;
  spawns = 0;
  posix::Calls calls;
  // Like posix_spawn, this returns the error number instead of setting errno.
  calls.spawn = [](pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                   char* const[], char* const[]) {
    ++spawns;
    return ENOMEM;
  };
  const posix::ScopedCalls injected(calls);
  EXPECT_EQ(start("bin/record", "record"), std::nullopt);
  // A refusal for lack of memory is final; the start is not repeated as it is after EPERM in the
  // next test.
  EXPECT_EQ(spawns, 1);
  EXPECT_FALSE(fs::exists("args.txt"));
}

// An ordinary user may not leave SCHED_IDLE (the kernel says EPERM); the
// encoder must start all the same, then at the idle policy of its caller.
TEST_F(Process, RefusedNormalPolicyStartsWithTheInheritedOne) {
  script("record", recorder);
  static std::vector<bool> asked_for_policy;
  asked_for_policy.clear();
  posix::Calls calls;
  calls.spawn = [](pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                   const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
    short flags = 0;
    ::posix_spawnattr_getflags(attr, &flags);
    // Records for each attempt whether it asked for a scheduling policy. Attempts that do are
    // refused and the others go to the real call.
    asked_for_policy.push_back((flags & POSIX_SPAWN_SETSCHEDULER) != 0);
    if (asked_for_policy.back()) return EPERM;
    return ::posix_spawn(pid, path, actions, attr, argv, envp);
  };
  const posix::ScopedCalls injected(calls);
  const auto pid = start("bin/record", "record again");
  ASSERT_TRUE(pid);
  EXPECT_EQ(wait_process(*pid).code, 0);
  // Exactly two attempts, the second without the policy flag, so the child keeps the policy of the
  // thread that started it.
  EXPECT_EQ(asked_for_policy, (std::vector<bool>{true, false}));
  EXPECT_EQ(read_file("args.txt"), "again\n");
}

}  // namespace
}  // namespace kobl::platform
