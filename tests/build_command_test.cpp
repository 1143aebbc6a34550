/*
 * Checks the two command lines that build_command makes from an item and the encoder's texts, one
 * quoted by the Windows rules and one for a POSIX shell. The first tests compare whole lines, so
 * order, blanks and colons count as much as the values. Others go the opposite way: they split a
 * line again, with the platform's splitter or a real /bin/sh, and compare the words with the
 * argument list that build_command gives beside it. The tests share example_item, except for the
 * piece cases, which start from a smaller item of their own.
 */
#include "encode/build_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/settings_home.h"

namespace kobl {
namespace {

// encode_last and bframes add up to the frame count, 1000 + 2 = 1002. brate_min is set although
// the expected line shows nothing of it.
eclitem example_item() {
  eclitem item;
  item.encode_last = 1000;
  item.bframes = 2;
  item.brate_min = 2000;
  item.brate_avg = 4000;
  item.brate_max = 8000;
  item.keyint = 12;
  item.widescreen = 1;
  item.progressive = false;
  item.alternate_scan = true;
  item.top_first = 1;
  item.name = R"(D:\src\clip.avs)";
  item.vid_file = R"(D:\out\clip.m2v)";
  return item;
}

// The order is encoder path, filter, libav text. The empty filter leaves two blanks in front of
// -frames.
EncoderTexts example_texts() { return {R"(C:\enc\mencoder.exe)", "", "mbd=2:trell"}; }

TEST(BuildCommand, WorkedExampleComesOutByteForByte) {
  EXPECT_EQ(build_command(example_item(), 1, example_texts()).windows_line,
            R"("C:\enc\mencoder.exe"  -frames 1002 -ovc lavc -lavcopts )"
            R"(vcodec=mpeg2video:vbitrate=4000:vrc_maxrate=8000:keyint=12:vmax_b_frames=2:)"
            R"(aspect=16/9:ildct:ilme:alt:top=1:vpass=1:mbd=2:trell "D:\src\clip.avs" )"
            R"(-of rawvideo -o "D:\out\clip.m2v" -passlogfile kobl.log)");
}

TEST(BuildCommand, PassTwoDiffersOnlyInThePassDigit) {
  std::string pass1 = build_command(example_item(), 1, example_texts()).windows_line;
  const std::string pass2 = build_command(example_item(), 2, example_texts()).windows_line;
  const auto at = pass1.find(":vpass=1:");
  // If the text were missing, at + 7 would wrap round to 6 and a wrong character would be changed.
  // Offset 7 is the digit in ":vpass=1:".
  ASSERT_NE(at, std::string::npos);
  pass1[at + 7] = '2';
  EXPECT_EQ(pass1, pass2);
}

// change is a plain function pointer, so the lambdas of the cases cannot capture anything. label
// names the test and must be unique.
struct PieceCase {
  const char* label;
  void (*change)(eclitem&, EncoderTexts&);
  std::string expected;
};

class BuildCommandPieces : public ::testing::TestWithParam<PieceCase> {};

// Every case starts from a small item and checks the whole line, so that a
// piece in the wrong place or a stray blank shows.
TEST_P(BuildCommandPieces, GiveTheWholeLine) {
  eclitem item;
  item.encode_last = 100;
  item.bframes = 1;
  item.brate_avg = 5;
  item.brate_max = 6;
  item.keyint = 15;
  item.progressive = true;
  item.top_first = 0;
  item.name = "in.avi";
  item.vid_file = "out.m2v";
  EncoderTexts texts{"/usr/bin/mencoder", "", "x"};
  // Runs after the assignments, so a case can override each of them. Fields not set above keep
  // eclitem's defaults, which in the Base case give aspect=4/3 and no alt.
  GetParam().change(item, texts);
  EXPECT_EQ(build_command(item, 1, texts).windows_line, GetParam().expected);
}

// The 101 is encode_last 100 + bframes 1, so a case that changes either has to spell out its own
// line instead of using head.
const std::string head =
    R"("/usr/bin/mencoder"  -frames 101 -ovc lavc -lavcopts vcodec=mpeg2video)";
const std::string rates = ":vbitrate=5:vrc_maxrate=6:keyint=15:vmax_b_frames=1";
const std::string tail = R"( "in.avi" -of rawvideo -o "out.m2v" -passlogfile kobl.log)";

// Widescreen 1, 2 and -3 all give 16/9: the value is a yes or no, not a ratio. An empty libav text
// leaves the colon after the pass standing, and a libav text with quotes and a backslash goes in
// unescaped.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildCommandPieces,
    ::testing::Values(
        PieceCase{"Base", [](eclitem&, EncoderTexts&) {},
                  head + rates + ":aspect=4/3:top=0:vpass=1:x" + tail},
        PieceCase{"FilterAfterFirstBlank",
                  [](eclitem&, EncoderTexts& t) { t.filter = "-vf scale=720:576"; },
                  R"("/usr/bin/mencoder" -vf scale=720:576 -frames 101 -ovc lavc -lavcopts )"
                  "vcodec=mpeg2video" +
                      rates + ":aspect=4/3:top=0:vpass=1:x" + tail},
        PieceCase{"EmptyLibavEndsWithColon", [](eclitem&, EncoderTexts& t) { t.libav.clear(); },
                  head + rates + ":aspect=4/3:top=0:vpass=1:" + tail},
        PieceCase{"LibavUnchanged", [](eclitem&, EncoderTexts& t) { t.libav = R"(a="b c"\ )"; },
                  head + rates + R"(:aspect=4/3:top=0:vpass=1:a="b c"\ )" + tail},
        PieceCase{"WidescreenOne", [](eclitem& i, EncoderTexts&) { i.widescreen = 1; },
                  head + rates + ":aspect=16/9:top=0:vpass=1:x" + tail},
        PieceCase{"WidescreenTwo", [](eclitem& i, EncoderTexts&) { i.widescreen = 2; },
                  head + rates + ":aspect=16/9:top=0:vpass=1:x" + tail},
        PieceCase{"WidescreenMinusThree", [](eclitem& i, EncoderTexts&) { i.widescreen = -3; },
                  head + rates + ":aspect=16/9:top=0:vpass=1:x" + tail},
        PieceCase{"InterlacedAlternate",
                  [](eclitem& i, EncoderTexts&) {
                    i.progressive = false;
                    i.alternate_scan = true;
                  },
                  head + rates + ":aspect=4/3:ildct:ilme:alt:top=0:vpass=1:x" + tail},
        PieceCase{"InterlacedOnly", [](eclitem& i, EncoderTexts&) { i.progressive = false; },
                  head + rates + ":aspect=4/3:ildct:ilme:top=0:vpass=1:x" + tail},
        PieceCase{"AlternateOnly", [](eclitem& i, EncoderTexts&) { i.alternate_scan = true; },
                  head + rates + ":aspect=4/3:alt:top=0:vpass=1:x" + tail},
        PieceCase{"NegativeValues",
                  [](eclitem& i, EncoderTexts&) {
                    // Negative numbers go into the line as they are, neither clamped nor left out.
                    i.top_first = -1;
                    i.brate_avg = -1;
                    i.brate_max = -1;
                    i.keyint = -12;
                  },
                  head +
                      ":vbitrate=-1:vrc_maxrate=-1:keyint=-12:vmax_b_frames=1:aspect=4/3:top=-1:"
                      "vpass=1:x" +
                      tail},
        PieceCase{"FramesFromBframesAlone",
                  [](eclitem& i, EncoderTexts&) {
                    i.encode_last = 0;
                    i.bframes = 2;
                  },
                  R"("/usr/bin/mencoder"  -frames 2 -ovc lavc -lavcopts vcodec=mpeg2video)"
                  ":vbitrate=5:vrc_maxrate=6:keyint=15:vmax_b_frames=2:aspect=4/3:top=0:vpass=1:x" +
                      tail},
        PieceCase{"MissingItemKeys",
                  [](eclitem& i, EncoderTexts&) {
                    // -1 + -2 gives -frames -3: the sum is not held at zero.
                    i.encode_last = -1;
                    i.bframes = -2;
                  },
                  R"("/usr/bin/mencoder"  -frames -3 -ovc lavc -lavcopts vcodec=mpeg2video)"
                  ":vbitrate=5:vrc_maxrate=6:keyint=15:vmax_b_frames=-2:aspect=4/3:top=0:vpass=1:"
                  "x" +
                      tail},
        PieceCase{"FramesDoNotOverflow",
                  [](eclitem& i, EncoderTexts&) {
                    // The largest 32-bit int plus 1: the sum has to be made in a wider type to
                    // come out as 2147483648.
                    i.encode_last = 2147483647;
                    i.bframes = 1;
                  },
                  R"("/usr/bin/mencoder"  -frames 2147483648 -ovc lavc -lavcopts )"
                  "vcodec=mpeg2video" +
                      rates + ":aspect=4/3:top=0:vpass=1:x" + tail},
        PieceCase{"BrateMinNeverShows", [](eclitem& i, EncoderTexts&) { i.brate_min = 987654; },
                  head + rates + ":aspect=4/3:top=0:vpass=1:x" + tail},
        PieceCase{"EmptyPaths",
                  [](eclitem& i, EncoderTexts& t) {
                    // An empty path still gives a pair of quotes; without them the next word of
                    // the line would be taken for the path.
                    i.name.clear();
                    i.vid_file.clear();
                    t.e_menc.clear();
                  },
                  R"(""  -frames 101 -ovc lavc -lavcopts vcodec=mpeg2video)" + rates +
                      R"(:aspect=4/3:top=0:vpass=1:x "" -of rawvideo -o "" -passlogfile kobl.log)"},
        PieceCase{"PathsWithBlanksStayPlain",
                  [](eclitem& i, EncoderTexts&) { i.name = "my clips/in 1.avi"; },
                  head + rates +
                      R"(:aspect=4/3:top=0:vpass=1:x "my clips/in 1.avi" -of rawvideo )"
                      R"(-o "out.m2v" -passlogfile kobl.log)"},
        PieceCase{"QuoteInOutputIsEscaped",
                  [](eclitem& i, EncoderTexts&) { i.vid_file = R"(a" -o "evil)"; },
                  head + rates +
                      R"(:aspect=4/3:top=0:vpass=1:x "in.avi" -of rawvideo )"
                      R"(-o "a\" -o \"evil" -passlogfile kobl.log)"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(QuoteArgument, FollowsTheWindowsRules) {
  // Backslashes matter only in front of a quote. In the text, n of them before a quote become 2n +
  // 1, so the one in a\"b becomes three. At the very end n become 2n, because the closing quote
  // follows. Elsewhere they stay as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"with  blanks\tand tab", "\"with  blanks\tand tab\""},
      {R"(C:\dir\file.avs)", R"("C:\dir\file.avs")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir\)", R"("C:\dir\\")"},
      {R"(C:\dir\\)", R"("C:\dir\\\\")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(a\\b)", R"("a\\b")"},
      {R"(")", R"("\"")"},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(quote_argument(text), quoted) << text;
}

// Splitting the line as the runner does must give back each path exactly and
// let nothing from inside a path become an option of its own.
TEST(BuildCommand, SplitGivesBackEveryPath) {
  const std::vector<std::string> nasty = {
      R"(C:\Program Files\enc\mencoder.exe)",
      R"(C:\out\)",
      R"(C:\out\\)",
      R"(clip" -o "/tmp/evil.m2v)",
      R"(a\"b)",
      R"(a\\" -vf x \)",
      "tab\there",
      "  leading and trailing  ",
      "",
      R"(\\server\share\clip.avs)",
      R"(")",
      R"(\)",
  };
  for (const auto& menc : nasty) {
    for (const auto& path : nasty) {
      eclitem item = example_item();
      item.name = path;
      // The added 2 tells the output from the source, so swapped paths would show. It also means
      // that a trailing backslash is tested by the source, not here.
      item.vid_file = path + "2";
      const CommandLine command = build_command(item, 2, {menc, "", "mbd=2"});
      const std::string& line = command.windows_line;
      // The empty filter adds no argument: the two blanks it leaves count as one gap.
      const std::vector<std::string> expected = {
          menc,
          "-frames",
          "1002",
          "-ovc",
          "lavc",
          "-lavcopts",
          "vcodec=mpeg2video:vbitrate=4000:vrc_maxrate=8000:keyint=12:vmax_b_frames=2:"
          "aspect=16/9:ildct:ilme:alt:top=1:vpass=2:mbd=2",
          path,
          "-of",
          "rawvideo",
          "-o",
          path + "2",
          "-passlogfile",
          "kobl.log"};
      EXPECT_EQ(platform::split_command_line(line), expected) << line;
      // The line and the list are two forms of the same command and have to agree for each pair of
      // paths.
      EXPECT_EQ(command.arguments, expected) << line;
      EXPECT_EQ(command.process().module, menc);
      EXPECT_EQ(command.process().command_line, line);
    }
  }
}

// --- The line for a POSIX shell ------------------------------------------------

struct ShellCase {
  const char* label;
  std::string menc, filter, libav, name, vid_file;
  std::string expected;  // empty: the Windows line, unchanged
};

// Gives the line for pass 1 only; the label and the expected text of the case are not used.
std::string posix_line_of(const ShellCase& c, const std::string& pass_log = "kobl.log") {
  eclitem item = example_item();
  item.name = c.name;
  item.vid_file = c.vid_file;
  return build_command(item, 1, {c.menc, c.filter, c.libav}, pass_log).posix_line;
}

// Ends with the colon after the pass, so a case can append its libav text directly.
const std::string lavcopts =
    "vcodec=mpeg2video:vbitrate=4000:vrc_maxrate=8000:keyint=12:vmax_b_frames=2:aspect=16/9:"
    "ildct:ilme:alt:top=1:vpass=1:";

TEST(PosixLine, QuotesOnlyWhatAShellWouldExpand) {
  // Hides the namespace's head, which has another frame count and stops before the rates.
  const std::string head = R"("/usr/bin/mencoder"  -frames 1002 -ovc lavc -lavcopts )" + lavcopts;
  // An argument with a dollar, backquote, backslash, double quote or bang goes into single quotes,
  // and a single quote inside becomes '\'', so c\'d is written 'c\'\''d'. In the last case the
  // option texts themselves hold shell characters, so each argument is quoted on its own. They are
  // split by the Windows rules, where single quotes mean nothing: 'a b' is two arguments, 'a and
  // b'.
  const ShellCase cases[] = {
      {"ordinary paths are the Windows line", "/usr/bin/mencoder", "", "mbd=2:trell",
       "/v/my clip.avs", "/v/out 1.m2v", ""},
      {"a filter of plain words", "/usr/bin/mencoder", "-vf scale=720:576 -nosound", "mbd=2",
       "a.avi", "b.m2v", ""},
      {"a single quote alone needs no more than double quotes", "/usr/bin/mencoder", "", "x",
       "it's.avi", "b.m2v", head + R"(x "it's.avi" -of rawvideo -o "b.m2v" -passlogfile kobl.log)"},
      {"dollar and backquote", "/usr/bin/mencoder", "", "x", "/v/$HOME`id`.avi", "b.m2v",
       head + R"(x '/v/$HOME`id`.avi' -of rawvideo -o "b.m2v" -passlogfile kobl.log)"},
      {"double quote, backslash and a single quote", "/usr/bin/mencoder", "", "x", "a\"b",
       R"(c\'d)", head + R"(x 'a"b' -of rawvideo -o 'c\'\''d' -passlogfile kobl.log)"},
      {"bang in the encoder path", "/opt/enc!/mencoder", "", "x", "a.avi", "b.m2v",
       R"('/opt/enc!/mencoder'  -frames 1002 -ovc lavc -lavcopts )" + lavcopts +
           R"(x "a.avi" -of rawvideo -o "b.m2v" -passlogfile kobl.log)"},
      {"an option text with shell characters: every argument on its own", "/usr/bin/mencoder",
       "-vf 'a b' $x", "q;r", "my a.avi", "b.m2v",
       R"("/usr/bin/mencoder" -vf "'a" "b'" '$x' -frames 1002 -ovc lavc -lavcopts ")" + lavcopts +
           R"(q;r" "my a.avi" -of rawvideo -o b.m2v -passlogfile kobl.log)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    eclitem item = example_item();
    item.name = c.name;
    item.vid_file = c.vid_file;
    const CommandLine command = build_command(item, 1, {c.menc, c.filter, c.libav});
    EXPECT_EQ(command.posix_line, c.expected.empty() ? command.windows_line : c.expected);
    // The log shows the line that this system's shell takes.
    EXPECT_EQ(command.log_text(), test::on_windows ? command.windows_line : command.posix_line);
  }
}

TEST(PosixLine, NamesTheGivenPassLog) {
  const ShellCase c{"", "/usr/bin/mencoder", "", "x", "a.avi", "b.m2v", ""};
  EXPECT_TRUE(posix_line_of(c, "kobl-3.log").ends_with(" -passlogfile kobl-3.log"));
  EXPECT_TRUE(posix_line_of(c).ends_with(" -passlogfile kobl.log"));
}

// What /bin/sh makes of the line: each word of it, as printf receives it.
std::vector<std::string> shell_words(const std::string& line) {
  // printf repeats its format for each argument and ends each with a NUL, which no argument can
  // contain, so blanks, newlines and empty words are kept apart. The encoder's path is just the
  // first of these arguments, so no encoder is started.
  const platform::ProcessCommand sh{"/bin/sh", {"sh", "-c", "printf '%s\\000' " + line}, ""};
  auto process = platform::start_process(sh, {true, false});
  if (!process) return {"(sh did not start)"};
  std::string out;
  char buffer[4096];
  while (const std::size_t got = process->output->read(buffer, sizeof buffer))
    out.append(buffer, got);
  // Waits only after the output has been read to its end, as a child can block on a full pipe. The
  // exit status is not needed: a line the shell rejects shows as missing words.
  static_cast<void>(platform::wait_process(process->process));
  std::vector<std::string> words;
  // Two NULs in a row give an empty word, which is how an empty path has to arrive.
  for (std::size_t begin = 0, end; (end = out.find('\0', begin)) != std::string::npos;
       begin = end + 1)
    words.push_back(out.substr(begin, end - begin));
  return words;
}

TEST(PosixLine, AShellSplitsItIntoExactlyTheArguments) {
  if (test::on_windows) GTEST_SKIP() << "needs /bin/sh, which Windows has not";
  const std::vector<std::string> paths = {
      "/v/plain.avs",
      "/v/with blank.avs",
      "$HOME",
      "`id`",
      "a\\b",
      "a\"b",
      "it's",
      "!x",
      "a'\"'$`\\!b",
      "*.avs",
      "~/x",
      "#c",
      "a\tb",
      "line\nbreak",
      "",
      "{a,b}",
      "[ab]",
  };
  // Each text serves both as filter and as libav text. By the Windows rules "a b" in double quotes
  // stays one argument, while $x; : becomes two.
  const std::vector<std::string> filters = {"",      "-vf scale=720:576", "-vf \"a b\"",
                                            "$x; :", "a\\\" b",           "'q'"};
  for (const auto& path : paths) {
    for (const auto& filter : filters) {
      eclitem item = example_item();
      item.name = path;
      item.vid_file = path + "2";
      // The /opt/ in front keeps the encoder path from being empty or starting with a special
      // character.
      const CommandLine command = build_command(item, 2, {"/opt/" + path, filter, filter});
      SCOPED_TRACE(command.posix_line);
      EXPECT_EQ(shell_words(command.posix_line), command.arguments);
    }
  }
}

}  // namespace
}  // namespace kobl
