#include "encode/build_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace kobl {
namespace {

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

EncoderTexts example_texts() { return {R"(C:\enc\mencoder.exe)", "", "mbd=2:trell"}; }

TEST(BuildCommand, WorkedExampleComesOutByteForByte) {
  EXPECT_EQ(build_command(example_item(), 1, example_texts()),
            R"("C:\enc\mencoder.exe"  -frames 1002 -ovc lavc -lavcopts )"
            R"(vcodec=mpeg2video:vbitrate=4000:vrc_maxrate=8000:keyint=12:vmax_b_frames=2:)"
            R"(aspect=16/9:ildct:ilme:alt:top=1:vpass=1:mbd=2:trell "D:\src\clip.avs" )"
            R"(-of rawvideo -o "D:\out\clip.m2v" -passlogfile kobl.log)");
}

TEST(BuildCommand, PassTwoDiffersOnlyInThePassDigit) {
  std::string pass1 = build_command(example_item(), 1, example_texts());
  const std::string pass2 = build_command(example_item(), 2, example_texts());
  const auto at = pass1.find(":vpass=1:");
  ASSERT_NE(at, std::string::npos);
  pass1[at + 7] = '2';
  EXPECT_EQ(pass1, pass2);
}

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
  GetParam().change(item, texts);
  EXPECT_EQ(build_command(item, 1, texts), GetParam().expected);
}

const std::string head =
    R"("/usr/bin/mencoder"  -frames 101 -ovc lavc -lavcopts vcodec=mpeg2video)";
const std::string rates = ":vbitrate=5:vrc_maxrate=6:keyint=15:vmax_b_frames=1";
const std::string tail = R"( "in.avi" -of rawvideo -o "out.m2v" -passlogfile kobl.log)";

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
                    i.encode_last = -1;
                    i.bframes = -2;
                  },
                  R"("/usr/bin/mencoder"  -frames -3 -ovc lavc -lavcopts vcodec=mpeg2video)"
                  ":vbitrate=5:vrc_maxrate=6:keyint=15:vmax_b_frames=-2:aspect=4/3:top=0:vpass=1:"
                  "x" +
                      tail},
        PieceCase{"FramesDoNotOverflow",
                  [](eclitem& i, EncoderTexts&) {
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
      item.vid_file = path + "2";
      const std::string line = build_command(item, 2, {menc, "", "mbd=2"});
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
    }
  }
}

}  // namespace
}  // namespace kobl
