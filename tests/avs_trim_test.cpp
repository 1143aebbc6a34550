/*
 * Exercises widening the end frame of an AviSynth script's trim line by the item's B-frame number,
 * and putting it back, on real files in a scratch folder. A test writes a script with a backdated
 * modification time, passes an item naming it to fix_avs_trim or restore_avs_trim, and reads the
 * file again. The parameterised suites cover round trips, scripts that stay as they are and end
 * frames that cannot be read; the single tests cover line length, file names, access and files
 * that are no scripts. The original_text a fix returns has to reach the restore for a byte-exact
 * put-back.
 */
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
using test::script_item;
using test::write_file;

// A script in a scratch folder whose modification time is set back, so that
// a test can tell whether the file was written at all.
class AvsTrim : public ::testing::Test {
 protected:
  // The time is set after the writing, since writing would renew it. A folder named in `file` is
  // created by the calling test first.
  std::string script(const std::string& content, const std::string& file = "clip.avs") {
    const std::string path = dir_.file(file);
    write_file(path, content);
    fs::last_write_time(path, old_time_);
    return path;
  }
  // Tells a file left alone from one rewritten with equal bytes: a rewrite would move the time
  // some five hours forward, though read_file would show no difference.
  bool untouched(const std::string& path) const { return fs::last_write_time(path) == old_time_; }
  test::TempDir dir_;
  // Whole seconds: the Windows runtime sets file times to the second.
  const fs::file_time_type old_time_ =
      std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) -
      std::chrono::hours(5);
};

// `before` serves twice: as the script to widen and as the exact text expected after the restore.
struct ChangeCase {
  const char* label;
  std::string before;
  std::int32_t bframes;
  std::string after_fix;
};

class AvsTrimChanges : public AvsTrim, public ::testing::WithParamInterface<ChangeCase> {};

// The put-back writes the end frame's own bytes again, whatever their form.
TEST_P(AvsTrimChanges, FixWidensAndRestorePutsBackByteForByte) {
  // Runs fix, restore and fix again on one file. "trim(0,0100)" with 2 becomes "trim(0,102)"; 102
  // - 2 alone would give "100", so only the original text handed to the restore brings the zero
  // back.
  const ChangeCase& c = GetParam();
  const std::string path = script(c.before);
  const eclitem item = script_item(path, c.bframes);
  const auto widening = fix_avs_trim(item);
  ASSERT_TRUE(widening);
  EXPECT_EQ(read_file(path), c.after_fix);
  EXPECT_TRUE(restore_avs_trim(item, widening->original_text));
  EXPECT_EQ(read_file(path), c.before);
  // The second fix has to report the same widening as the first, which shows that the restore left
  // no trace and that an item can be encoded again.
  EXPECT_EQ(fix_avs_trim(item), widening);
  EXPECT_EQ(read_file(path), c.after_fix);
}

// The two sides of the line limit: a line of 399 characters is still read, while one of 400 ends
// the search, so that a trim line after it is not found.
const std::string line399(399, 'x');
const std::string line400(400, 'x');

// The end frame is the number between the line's first comma and the next closing parenthesis, so
// "trim(100,100)" keeps its start and a comma in a comment does not matter. "$10" is hexadecimal
// 16 and becomes 18. "trim(0,1000)" has 12 characters, and 387 blanks make 399. The CR of a CR LF
// does not count towards the limit: 399 characters before one still pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, AvsTrimChanges,
    ::testing::Values(
        ChangeCase{"Plain", "trim(0,1000)\n", 2, "trim(0,1002)\n"},
        ChangeCase{"GrowsByOneAndBack", "a = 1\ntrim(0,999)\nnext()\n", 2,
                   "a = 1\ntrim(0,1001)\nnext()\n"},
        ChangeCase{"OnlyFirstOccurrenceReplaced", "trim(100,100)\n", 2, "trim(100,102)\n"},
        ChangeCase{"StartAboveEnd", "trim(2000,200)\n", 2, "trim(2000,202)\n"},
        ChangeCase{"One", "trim(0,1)\n", 2, "trim(0,3)\n"},
        ChangeCase{"NegativeBframes", "trim(0,1000)\n", -2, "trim(0,998)\n"},
        ChangeCase{"BlankAfterCommaComesBack", "trim(0, 100)\n", 2, "trim(0,102)\n"},
        ChangeCase{"LeadingZeroComesBack", "trim(0,0100)\n", 2, "trim(0,102)\n"},
        ChangeCase{"PlusSignComesBack", "trim(0,+1000)\n", 2, "trim(0,1002)\n"},
        ChangeCase{"HexComesBack", "trim(0,$10)\n", 2, "trim(0,18)\n"},
        ChangeCase{"CommentWithCommaAndParen", "trim(0,1000) # cut (see a, b)\nx\n", 2,
                   "trim(0,1002) # cut (see a, b)\nx\n"},
        ChangeCase{"AnyLineStartingWithTrim", "trimmed = Trim(5,60)\n", 3,
                   "trimmed = Trim(5,63)\n"},
        ChangeCase{"OnlyFirstTrimLine", "trim(0,10)\ntrim(0,20)\n", 2, "trim(0,12)\ntrim(0,20)\n"},
        ChangeCase{"CandidatesThatDoNotCountAreSkipped",
                   "Trim(0,1)\n trim(0,2)\ntri\n\ntrim(0,3)\n", 2,
                   "Trim(0,1)\n trim(0,2)\ntri\n\ntrim(0,5)\n"},
        ChangeCase{"CrLfKept", "a\r\ntrim(0,999)\r\nb\r\n", 2, "a\r\ntrim(0,1001)\r\nb\r\n"},
        ChangeCase{"NoFinalLineEnd", "a\ntrim(0,999)", 2, "a\ntrim(0,1001)"},
        ChangeCase{"LoneCrAtEndStays", "trim(0,999)\r", 2, "trim(0,1001)\r"},
        ChangeCase{"Line399BeforeTrim", line399 + "\ntrim(0,1000)\n", 2,
                   line399 + "\ntrim(0,1002)\n"},
        ChangeCase{"Line399WithCrLfBeforeTrim", line399 + "\r\ntrim(0,1000)\r\n", 2,
                   line399 + "\r\ntrim(0,1002)\r\n"},
        ChangeCase{"LongLineAfterTrimIsNotRead", "trim(0,1000)\n" + line400 + "\n", 2,
                   "trim(0,1002)\n" + line400 + "\n"},
        ChangeCase{"TrimLineOf399", "trim(0,1000)" + std::string(387, ' ') + "\n", 2,
                   "trim(0,1002)" + std::string(387, ' ') + "\n"},
        ChangeCase{"LargestEndFrame", "trim(0,2147483645)\n", 2, "trim(0,2147483647)\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// Without the original text (a note of an earlier version) the restore
// writes the value in plain decimal; an end frame edited during the passes
// is lowered like any other.
TEST_F(AvsTrim, RestoreWithoutTheOriginalTextOrAfterAnEditWritesThePlainValue) {
  // The original text is used only when it reads as the lowered number. 1002 - 2 is 1000, which
  // "01000" matches, so its zero returns; 2002 - 2 is 2000, which " 1000" does not match, so plain
  // 2000 is written.
  struct Case {
    const char* label;
    std::string now;
    std::string original_text;
    std::string after;
  } const cases[] = {
      {"no original text", "trim(0, 1002)\n", "", "trim(0,1000)\n"},
      {"edited to another value", "trim(0,2002)\n", " 1000", "trim(0,2000)\n"},
      {"edited to the same value", "trim(0, 1002)\n", "01000", "trim(0,01000)\n"},
      {"original text no number", "trim(0,1002)\n", "1o00", "trim(0,1000)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = script(c.now);
    EXPECT_TRUE(restore_avs_trim(script_item(path, 2), c.original_text));
    EXPECT_EQ(read_file(path), c.after);
  }
}

// Each content has to survive as it is, with no exception thrown. With -2 an end frame of 2 would
// become 0; with 2 the top value 2147483647 would overflow. A lone CR at the end does count as a
// character: 9 + 390 + 1 makes 400.
struct UnchangedCase {
  const char* label;
  std::string content;
  std::int32_t bframes;
};

class AvsTrimUnchanged : public AvsTrim, public ::testing::WithParamInterface<UnchangedCase> {};

TEST_P(AvsTrimUnchanged, LeaveTheFileAlone) {
  const std::string path = script(GetParam().content);
  bool before_write_called = false;
  // No widening is returned and the hook stays silent: it announces a write, so calling it here
  // would report a change that never happens.
  EXPECT_EQ(fix_avs_trim(script_item(path, GetParam().bframes),
                         [&](const TrimWidening&) { before_write_called = true; }),
            std::nullopt);
  EXPECT_FALSE(before_write_called);
  EXPECT_EQ(read_file(path), GetParam().content);
  EXPECT_TRUE(untouched(path));
}

// 0 is the clip's end and a negative end frame a frame count: widened, they
// would ask for a few frames instead of the clip.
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
                      UnchangedCase{"BframesZeroKeepsItsForm", "trim(0, 1000)\n", 0},
                      UnchangedCase{"ZeroIsTheClipsEnd", "trim(0,0)\n", 2},
                      UnchangedCase{"ZeroInAnotherForm", "trim(0, -0)\n", 2},
                      UnchangedCase{"NegativeIsAFrameCount", "trim(0,-100)\n", 2},
                      UnchangedCase{"LowestValue", "trim(0,-2147483648)\n", -2147483647 - 1},
                      UnchangedCase{"WouldBecomeZero", "trim(0,2)\n", -2},
                      UnchangedCase{"WouldBecomeAFrameCount", "trim(0,1)\n", -2},
                      UnchangedCase{"WouldWrapPastTheTop", "trim(0,2147483647)\n", 2}),
    [](const auto& info) { return std::string(info.param.label); });

class AvsTrimBadEndFrame : public AvsTrim, public ::testing::WithParamInterface<std::string> {};

// The bad line stands between two others, so it is found as the trim line and then refused. The
// restore must throw as well, rather than guess at a number to lower.
TEST_P(AvsTrimBadEndFrame, ThrowsAndLeavesTheFileAlone) {
  const std::string content = "a\r\n" + GetParam() + "\r\nb";
  const std::string path = script(content);
  EXPECT_THROW(fix_avs_trim(script_item(path, 2)), conversion_error);
  EXPECT_THROW(static_cast<void>(restore_avs_trim(script_item(path, 2))), conversion_error);
  EXPECT_EQ(read_file(path), content);
  EXPECT_TRUE(untouched(path));
}

// A blank after the number is refused, though one before it is accepted. The others lack a number,
// a comma or a closing parenthesis after the comma, exceed 32 bits, or hold a CR inside the
// number.
INSTANTIATE_TEST_SUITE_P(Cases, AvsTrimBadEndFrame,
                         ::testing::Values("trim(0,1000 )", "trim(0,)", "trim(0,1000", "trim(0)",
                                           "trim(a),5", "trim(0,99999999999)", "trim(0,10\r)"));

// Widened to 400 characters, the trim line would be hidden from the put-back.
TEST_F(AvsTrim, AWideningThatWouldPassTheLineLimitIsNotMade) {
  // 11 characters and 388 blanks make 399, still within the limit; 999 + 2 is 1001, one digit
  // more, which would make 400.
  const std::string content = "trim(0,999)" + std::string(388, ' ') + "\nnext()\n";
  const std::string path = script(content);
  EXPECT_EQ(fix_avs_trim(script_item(path, 2)), std::nullopt);
  EXPECT_EQ(read_file(path), content);
  EXPECT_TRUE(untouched(path));
}

// The name is searched for ".avs" anywhere, not just at its end: "clip.avsi" counts, and so does
// "clip.txt" inside "dir.avs", while "clip.AVS" does not.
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
  // The items need relative names, because in a full path ".avs" would come after the first
  // character. In ".avs_dir/clip.avs" the first match decides, even though a later one would
  // qualify.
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

// With no file there is nothing to put back, and the restore reports that as success. A folder
// whose name passes the ".avs" rule is left alone too.
TEST_F(AvsTrim, MissingScriptOrFolderDoesNothingAndCreatesNothing) {
  const std::string missing = dir_.file("missing.avs");
  fix_avs_trim(script_item(missing, 2));
  EXPECT_TRUE(restore_avs_trim(script_item(missing, 2)));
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
  // Opening for append probes the access without truncating the script, so the content check below
  // stays meaningful.
  if (std::ofstream(path, std::ios::app).is_open()) {
    GTEST_SKIP() << "read-only files are writable here (running as root)";
  }
  fix_avs_trim(script_item(path, 2));
  EXPECT_EQ(read_file(path), content);
}

// A name with ".avs" in it may be any file (a video under a folder
// Backup.avs/): a file larger than a script or with a NUL byte in it is
// never written, and says why.
TEST_F(AvsTrim, AFileThatIsNoScriptIsLeftAloneAndSaysWhy) {
  fs::create_directory(dir_.file("Backup.avs"));
  std::string big(2 << 20, '\x47');
  // Fourteen bytes replace fourteen, so the size stays exactly 2 MiB.
  big.replace(1000, 14, "\ntrim(0,1000)\n");
  std::string binary = "trim(0,1000)\r\n";
  // The length is given because a string built from the literal alone would end at its leading
  // NUL.
  binary += std::string("\0\x01\x02", 3);
  struct Case {
    const char* label;
    std::string content;
    const char* why;
  };
  for (const Case& c :
       {Case{"2 MiB", big, "larger than 1 MiB"}, Case{"NUL byte", binary, "NUL byte"}}) {
    SCOPED_TRACE(c.label);
    const std::string path = script(c.content, "Backup.avs/title.m2v");
    const eclitem item = script_item(path, 2);

    EXPECT_FALSE(fix_avs_trim(item).has_value());
    // The restore reports success without writing: such a file was never widened, so there is
    // nothing to undo.
    EXPECT_TRUE(restore_avs_trim(item, "1000").ok());

    EXPECT_EQ(read_file(path), c.content);
    EXPECT_TRUE(untouched(path));
    const auto why = script_left_alone(path);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find(c.why), std::string::npos) << *why;
  }
  // The counter-check: an ordinary small script gives no reason, so the reasons above come from
  // the size and the NUL byte.
  EXPECT_FALSE(script_left_alone(script("trim(0,1000)\r\n")).has_value());
}

}  // namespace
}  // namespace kobl
