#include "encode/avs_trim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace kobl {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

eclitem script_item(const std::string& name, std::int32_t bframes) {
  eclitem item;
  item.name = name;
  item.bframes = bframes;
  return item;
}

// A script in a scratch folder whose modification time is set back, so that
// a test can tell whether the file was written at all.
class AvsTrim : public ::testing::Test {
 protected:
  std::string script(const std::string& content, const std::string& file = "clip.avs") {
    const std::string path = dir_.file(file);
    write_file(path, content);
    fs::last_write_time(path, old_time_);
    return path;
  }
  bool untouched(const std::string& path) const { return fs::last_write_time(path) == old_time_; }
  test::TempDir dir_;
  // Whole seconds: the Windows runtime sets file times to the second.
  const fs::file_time_type old_time_ =
      std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) -
      std::chrono::hours(5);
};

struct ChangeCase {
  const char* label;
  std::string before;
  std::int32_t bframes;
  std::string after_fix;
  bool restore_gives_before;  // the original holds the end frame in plain form
};

class AvsTrimChanges : public AvsTrim, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(AvsTrimChanges, FixWidensAndRestorePutsBack) {
  const ChangeCase& c = GetParam();
  const std::string path = script(c.before);
  const eclitem item = script_item(path, c.bframes);
  EXPECT_EQ(fix_avs_trim(item), c.after_fix != c.before);
  EXPECT_EQ(read_file(path), c.after_fix);
  restore_avs_trim(item);
  if (c.restore_gives_before) {
    EXPECT_EQ(read_file(path), c.before);
  }
  fix_avs_trim(item);
  EXPECT_EQ(read_file(path), c.after_fix);
}

const std::string line399(399, 'x');
const std::string line400(400, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, AvsTrimChanges,
    ::testing::Values(
        ChangeCase{"Plain", "trim(0,1000)\n", 2, "trim(0,1002)\n", true},
        ChangeCase{"GrowsByOneAndBack", "a = 1\ntrim(0,999)\nnext()\n", 2,
                   "a = 1\ntrim(0,1001)\nnext()\n", true},
        ChangeCase{"OnlyFirstOccurrenceReplaced", "trim(100,100)\n", 2, "trim(100,102)\n", true},
        ChangeCase{"StartAboveEnd", "trim(2000,200)\n", 2, "trim(2000,202)\n", true},
        ChangeCase{"Zero", "trim(0,0)\n", 2, "trim(0,2)\n", true},
        ChangeCase{"MinusOne", "trim(0,-1)\n", 2, "trim(0,1)\n", true},
        ChangeCase{"NegativeBframes", "trim(0,1000)\n", -2, "trim(0,998)\n", true},
        ChangeCase{"BlankAfterCommaGoesPlain", "trim(0, 1000)\n", 2, "trim(0,1002)\n", false},
        ChangeCase{"PlusSignGoesPlain", "trim(0,+1000)\n", 2, "trim(0,1002)\n", false},
        ChangeCase{"HexGoesDecimal", "trim(0,$10)\n", 2, "trim(0,18)\n", false},
        ChangeCase{"BframesZeroOnlyMakesPlain", "trim(0, 1000)\n", 0, "trim(0,1000)\n", false},
        ChangeCase{"CommentWithCommaAndParen", "trim(0,1000) # cut (see a, b)\nx\n", 2,
                   "trim(0,1002) # cut (see a, b)\nx\n", true},
        ChangeCase{"AnyLineStartingWithTrim", "trimmed = Trim(5,60)\n", 3, "trimmed = Trim(5,63)\n",
                   true},
        ChangeCase{"OnlyFirstTrimLine", "trim(0,10)\ntrim(0,20)\n", 2, "trim(0,12)\ntrim(0,20)\n",
                   true},
        ChangeCase{"CandidatesThatDoNotCountAreSkipped",
                   "Trim(0,1)\n trim(0,2)\ntri\n\ntrim(0,3)\n", 2,
                   "Trim(0,1)\n trim(0,2)\ntri\n\ntrim(0,5)\n", true},
        ChangeCase{"CrLfKept", "a\r\ntrim(0,999)\r\nb\r\n", 2, "a\r\ntrim(0,1001)\r\nb\r\n", true},
        ChangeCase{"NoFinalLineEnd", "a\ntrim(0,999)", 2, "a\ntrim(0,1001)", true},
        ChangeCase{"LoneCrAtEndStays", "trim(0,999)\r", 2, "trim(0,1001)\r", true},
        ChangeCase{"Line399BeforeTrim", line399 + "\ntrim(0,1000)\n", 2,
                   line399 + "\ntrim(0,1002)\n", true},
        ChangeCase{"Line399WithCrLfBeforeTrim", line399 + "\r\ntrim(0,1000)\r\n", 2,
                   line399 + "\r\ntrim(0,1002)\r\n", true},
        ChangeCase{"LongLineAfterTrimIsNotRead", "trim(0,1000)\n" + line400 + "\n", 2,
                   "trim(0,1002)\n" + line400 + "\n", true},
        ChangeCase{"TrimLineOf399", "trim(0,1000)" + std::string(387, ' ') + "\n", 2,
                   "trim(0,1002)" + std::string(387, ' ') + "\n", true},
        ChangeCase{"WrapsAtTheTopAndBack", "trim(0,2147483647)\n", 2, "trim(0,-2147483647)\n",
                   true},
        ChangeCase{"WrapsAtTheBottomAndBack", "trim(0,-2147483648)\n", -2147483647 - 1,
                   "trim(0,0)\n", true}),
    [](const auto& info) { return std::string(info.param.label); });

struct UnchangedCase {
  const char* label;
  std::string content;
  std::int32_t bframes;
};

class AvsTrimUnchanged : public AvsTrim, public ::testing::WithParamInterface<UnchangedCase> {};

TEST_P(AvsTrimUnchanged, LeaveTheFileAlone) {
  const std::string path = script(GetParam().content);
  fix_avs_trim(script_item(path, GetParam().bframes));
  restore_avs_trim(script_item(path, GetParam().bframes));
  EXPECT_EQ(read_file(path), GetParam().content);
  EXPECT_TRUE(untouched(path));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AvsTrimUnchanged,
    ::testing::Values(UnchangedCase{"Empty", "", 2},
                      UnchangedCase{"NoTrimLine", "a = 1\nb(0,10)\n", 2},
                      UnchangedCase{"CapitalTrim", "Trim(0,1000)\n", 2},
                      UnchangedCase{"BlankBeforeTrim", " trim(0,1000)\n", 2},
                      UnchangedCase{"Line400BeforeTrim", line400 + "\ntrim(0,1000)\n", 2},
                      UnchangedCase{"TrimLineOf400", "trim(0,1000)" + std::string(388, ' '), 2},
                      UnchangedCase{"LoneCrMakesTheLine400",
                                    "trim(0,1)" + std::string(390, ' ') + "\r", 2},
                      UnchangedCase{"BframesZeroPlainForm", "trim(0,1000)\n", 0}),
    [](const auto& info) { return std::string(info.param.label); });

class AvsTrimBadEndFrame : public AvsTrim, public ::testing::WithParamInterface<std::string> {};

TEST_P(AvsTrimBadEndFrame, ThrowsAndLeavesTheFileAlone) {
  const std::string content = "a\r\n" + GetParam() + "\r\nb";
  const std::string path = script(content);
  EXPECT_THROW(fix_avs_trim(script_item(path, 2)), conversion_error);
  EXPECT_THROW(restore_avs_trim(script_item(path, 2)), conversion_error);
  EXPECT_EQ(read_file(path), content);
  EXPECT_TRUE(untouched(path));
}

INSTANTIATE_TEST_SUITE_P(Cases, AvsTrimBadEndFrame,
                         ::testing::Values("trim(0,1000 )", "trim(0,)", "trim(0,1000", "trim(0)",
                                           "trim(a),5", "trim(0,99999999999)", "trim(0,10\r)"));

// Widened to 400 characters, the trim line would be hidden from the put-back.
TEST_F(AvsTrim, AWideningThatWouldPassTheLineLimitIsNotMade) {
  const std::string content = "trim(0,999)" + std::string(388, ' ') + "\nnext()\n";
  const std::string path = script(content);
  EXPECT_FALSE(fix_avs_trim(script_item(path, 2)));
  EXPECT_EQ(read_file(path), content);
  EXPECT_TRUE(untouched(path));
}

TEST_F(AvsTrim, OnlyLowerCaseAvsFromTheSecondCharacterIsAScript) {
  const std::string content = "trim(0,1000)\n";
  const std::string upper = script(content, "clip.AVS");
  fix_avs_trim(script_item(upper, 2));
  EXPECT_EQ(read_file(upper), content);

  const std::string avsi = script(content, "clip.avsi");
  fix_avs_trim(script_item(avsi, 2));
  EXPECT_EQ(read_file(avsi), "trim(0,1002)\n");

  fs::create_directory(dir_.path() / "dir.avs");
  const std::string in_folder = script(content, "dir.avs/clip.txt");
  fix_avs_trim(script_item(in_folder, 2));
  EXPECT_EQ(read_file(in_folder), "trim(0,1002)\n");
}

// A name whose first ".avs" begins at its first character is no script, even
// when such a file exists (relative to the current folder).
TEST_F(AvsTrim, NameStartingWithAvsIsNoScript) {
  const std::string content = "trim(0,1000)\n";
  script(content, ".avs");
  fs::create_directory(dir_.path() / ".avs_dir");
  script(content, ".avs_dir/clip.avs");
  const fs::path previous = fs::current_path();
  fs::current_path(dir_.path());
  fix_avs_trim(script_item(".avs", 2));
  fix_avs_trim(script_item(".avs_dir/clip.avs", 2));
  fs::current_path(previous);
  EXPECT_EQ(read_file(dir_.file(".avs")), content);
  EXPECT_EQ(read_file(dir_.file(".avs_dir/clip.avs")), content);
}

TEST_F(AvsTrim, MissingScriptOrFolderDoesNothingAndCreatesNothing) {
  const std::string missing = dir_.file("missing.avs");
  fix_avs_trim(script_item(missing, 2));
  restore_avs_trim(script_item(missing, 2));
  EXPECT_FALSE(fs::exists(missing));

  const std::string folder = dir_.file("folder.avs");
  fs::create_directory(folder);
  fix_avs_trim(script_item(folder, 2));
  EXPECT_TRUE(fs::is_directory(folder));
}

// Root may write a read-only file regardless of its mode, so the case is
// skipped when the test runs with that power (as in CI containers).
TEST_F(AvsTrim, ReadOnlyScriptDoesNothing) {
  const std::string content = "trim(0,1000)\n";
  const std::string path = script(content);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (std::ofstream(path, std::ios::app).is_open()) {
    GTEST_SKIP() << "read-only files are writable here (running as root)";
  }
  fix_avs_trim(script_item(path, 2));
  EXPECT_EQ(read_file(path), content);
}

}  // namespace
}  // namespace kobl
