// The ffmpeg line of an item and of a chunk: the program's name, the pass
// log ffmpeg writes, the line's shape, the options as the mencoder line of
// the same item gives them, and what is refused.

#include "encode/ffmpeg_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include "encode/settings_file.h"
#include "platform/process.h"

namespace kobl {
namespace {

using Arguments = std::vector<std::string>;

// Splits on whitespace, so an expected line can be written as one text and wrapped anywhere. An
// argument that holds a blank cannot be written this way; tests with such names compare single
// arguments instead.
Arguments words(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

struct NameCase {
  const char* path;
  bool ffmpeg;
};

class ProgramName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ProgramName, IsFfmpeg) {
  EXPECT_EQ(is_ffmpeg_program(GetParam().path), GetParam().ffmpeg) << GetParam().path;
}

// Only the part after the last slash or backslash counts, in either case and with or without
// ".exe". A folder called ffmpeg does not make mencoder.exe match, and "/opt/ffmpeg/" ends in a
// slash, which leaves no name at all.
INSTANTIATE_TEST_SUITE_P(
    FfmpegLine, ProgramName,
    ::testing::Values(NameCase{"ffmpeg", true}, NameCase{"FFMPEG.EXE", true},
                      NameCase{"/usr/bin/ffmpeg", true}, NameCase{"C:\\tools\\ffmpeg.exe", true},
                      NameCase{"D:/Tools/FFmpeg.Exe", true}, NameCase{"ffmpeg5", false},
                      NameCase{"mencoder", false}, NameCase{"/usr/bin/mencoder", false},
                      NameCase{"C:\\ffmpeg\\mencoder.exe", false}, NameCase{"/opt/ffmpeg/", false},
                      NameCase{"ffmpeg.exe.bak", false}, NameCase{"ffmpeg.com", false},
                      NameCase{"", false}));

// A ".log" ending is dropped to get the prefix, and "-0.log" is added to the prefix to get the
// file: "kobl-3.log" gives "kobl-3" and then "kobl-3-0.log". A name without that ending, such as
// "passes", is the prefix as it stands.
TEST(FfmpegLine, PassLogPrefixAndTheFileFfmpegWrites) {
  const struct {
    const char* pass_log;
    const char* prefix;
    const char* file;
  } cases[] = {{"kobl.log", "kobl", "kobl-0.log"},
               {"kobl-3.log", "kobl-3", "kobl-3-0.log"},
               {"kobl-3-2.log", "kobl-3-2", "kobl-3-2-0.log"},
               {"/tmp/run dir/kobl.log", "/tmp/run dir/kobl", "/tmp/run dir/kobl-0.log"},
               {"passes", "passes", "passes-0.log"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pass_log);
    EXPECT_EQ(ffmpeg_pass_log_prefix(c.pass_log), c.prefix);
    EXPECT_EQ(ffmpeg_pass_log_file(c.pass_log), c.file);
  }
}

// The base item of these tests. Its numbers come back in the expected lines: encode_last 998 with
// two B-frames gives "-frames:v 1000", and widescreen 1 gives "-aspect 16:9". Changing a value
// here means changing the text in TheMatchedShape too.
eclitem film() {
  eclitem item;
  item.name = "/in/film.avi";
  item.vid_file = "/out/film.m2v";
  item.encode_last = 998;
  item.bframes = 2;
  item.brate_avg = 5000;
  item.brate_max = 9000;
  item.keyint = 15;
  item.widescreen = 1;
  item.progressive = true;
  item.top_first = -1;
  return item;
}

// Differs from film() in the fields that steer interlacing and aspect, so that the line gains
// "+ildct+ilme", "-alternate_scan 1" and "-top 1", and the aspect turns to 4:3.
eclitem interlaced_film() {
  eclitem item = film();
  item.progressive = false;
  item.alternate_scan = true;
  item.widescreen = 0;
  item.top_first = 1;
  return item;
}

const EncoderTexts default_texts{"/usr/bin/ffmpeg", "", default_libav_text};

// A refusal is recorded as a failure with its message, and an empty line is returned, so the
// calling test goes on to its own checks instead of ending in a bad variant access.
CommandLine line_of(const FfmpegLine& line) {
  if (const auto* error = std::get_if<std::string>(&line)) {
    ADD_FAILURE() << "refused: " << *error;
    return {};
  }
  return std::get<CommandLine>(line);
}

// The shape of the line that gave mencoder's bytes.
TEST(FfmpegLine, TheMatchedShape) {
  // The whole list is compared, so an option that is added, lost or moved fails here. The log
  // "kobl-3.log" has to arrive as the prefix "kobl-3".
  const CommandLine line = line_of(build_ffmpeg_command(film(), 1, default_texts, "kobl-3.log"));
  EXPECT_EQ(line.arguments,
            words("/usr/bin/ffmpeg -hide_banner -nostdin -y -stats_period 0.5 -i file:/in/film.avi "
                  "-frames:v 1000 -fps_mode passthrough -an -pix_fmt yuv420p -c:v mpeg2video "
                  "-b:v 5000k "
                  "-maxrate 9000k -g 15 -bf 2 -aspect 16:9 -qblur 0 -qmin 1 -bt 1835k "
                  "-bufsize 1835k -b_qoffset 0 -mbd 2 -trellis 1 -rc_init_occupancy 1651500 "
                  "-i_qfactor 0.8 -strict -1 -bidir_refine 0 -threads 1 -lmin 118 "
                  "-mpv_flags +cbp_rd -pass 1 -passlogfile kobl-3 -f mpeg2video "
                  "file:/out/film.m2v"));
  // Called without a pass log, which must give the prefix "kobl". The texts looked for below begin
  // and end with a blank, so they match whole arguments that stand next to each other.
  const CommandLine second = line_of(build_ffmpeg_command(interlaced_film(), 2, default_texts));
  const std::string text = second.posix_line;
  EXPECT_NE(text.find(" -aspect 4:3 -flags +ildct+ilme -alternate_scan 1 "), std::string::npos)
      << text;
  EXPECT_NE(text.find(" -top 1 "), std::string::npos) << text;
  EXPECT_NE(text.find(" -pass 2 -passlogfile kobl -f "), std::string::npos) << text;
}

// The encoder options are those of the -lavcopts text that the mencoder
// line of the same item, pass and texts holds.
TEST(FfmpegLine, OptionsOfTheItemsMencoderLine) {
  const struct {
    const char* label;
    eclitem item;
    int pass;
    EncoderTexts texts;
  } cases[] = {
      {"progressive", film(), 1, default_texts},
      {"interlaced", interlaced_film(), 2, default_texts},
      {"user options", film(), 2, {"ffmpeg", "", "vqmin=2:vbitrate=20000:o=qcomp=0.6"}},
      {"no user options", interlaced_film(), 1, {"ffmpeg", "-vf scale=720:576", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The expected options are not written out: the text after "-lavcopts" is taken from the
    // mencoder line and translated by ffmpeg_encoder_options. The result must stand in the ffmpeg
    // line as one unbroken run, in the same order.
    const Arguments mencoder = build_command(c.item, c.pass, c.texts).arguments;
    const auto lavcopts = std::find(mencoder.begin(), mencoder.end(), "-lavcopts");
    ASSERT_NE(lavcopts, mencoder.end());
    const auto options = ffmpeg_encoder_options(*(lavcopts + 1));
    ASSERT_TRUE(std::holds_alternative<Arguments>(options));
    const auto& expected = std::get<Arguments>(options);
    const Arguments line = line_of(build_ffmpeg_command(c.item, c.pass, c.texts)).arguments;
    EXPECT_NE(std::search(line.begin(), line.end(), expected.begin(), expected.end()), line.end());
    const auto pass = std::find(line.begin(), line.end(), "-pass");
    ASSERT_NE(pass, line.end());
    EXPECT_EQ(*(pass + 1), std::to_string(c.pass));
  }
}

// The "file:" prefix keeps ffmpeg from reading the text before a colon as a protocol, as in
// "clip:1.mpg". Only a name that ends in .avs, in either case, goes without it; "film.avs.mkv" is
// an ordinary file.
TEST(FfmpegLine, SourcesAndOutputsAreFilesWithTheirBlanksKept) {
  const struct {
    const char* name;
    const char* input;
  } cases[] = {{"/in/my film.avi", "file:/in/my film.avi"},
               {"C:\\in\\film.mkv", "file:C:\\in\\film.mkv"},
               {"clip:1.mpg", "file:clip:1.mpg"},
               // ffmpeg's AviSynth reader imports the name as it stands.
               {"C:\\in\\film.avs", "C:\\in\\film.avs"},
               {"/in/FILM.AVS", "/in/FILM.AVS"},
               {"/in/film.avs.mkv", "file:/in/film.avs.mkv"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    eclitem item = film();
    item.name = c.name;
    item.vid_file = "/out dir/film's.m2v";
    const CommandLine line = line_of(build_ffmpeg_command(item, 1, default_texts));
    const auto input = std::find(line.arguments.begin(), line.arguments.end(), "-i");
    ASSERT_NE(input, line.arguments.end());
    EXPECT_EQ(*(input + 1), c.input);
    EXPECT_EQ(line.arguments.back(), "file:/out dir/film's.m2v");
    // Splitting the Windows line must give back the same arguments, which shows that the blanks
    // and the apostrophe in the output name survive the quoting.
    EXPECT_EQ(platform::split_command_line(line.windows_line), line.arguments);
  }
}

// film() itself is accepted elsewhere, so each refusal comes from the texts. Only the start of the
// message is compared. In the last case both texts are unusable, and the libavcodec option is the
// one reported.
TEST(FfmpegLine, WhatCannotBeGivenToFfmpegIsRefused) {
  const struct {
    const char* label;
    EncoderTexts texts;
    const char* message;
  } cases[] = {
      {"turbo", {"ffmpeg", "", "vqmin=1:turbo"}, "the libavcodec option turbo has no ffmpeg"},
      {"filter", {"ffmpeg", "-vf eq2=1.1", default_libav_text}, "the filter option -vf eq2=1.1"},
      {"both: the options first",
       {"ffmpeg", "-noskip", "vqmin=0"},
       "the libavcodec option vqmin=0 is out of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto line = build_ffmpeg_command(film(), 1, c.texts);
    ASSERT_TRUE(std::holds_alternative<std::string>(line));
    EXPECT_TRUE(std::get<std::string>(line).starts_with(c.message)) << std::get<std::string>(line);
  }
}

// A chunk's line is the item's line with the chunk's frames, output, pass
// log and pass-2 share, and the cut ahead of the user's filters.
TEST(FfmpegChunkLine, TheItemsLineWithTheChunksOwnParts) {
  const EncoderTexts texts{"ffmpeg", "-vf crop=704:576:8:0,harddup",
                           "vqmin=1:vrc_buf_size=1835:vrc_init_occupancy=0.5"};
  const struct {
    const char* label;
    int pass;
    std::optional<std::int64_t> bitrate;
    std::optional<double> occupancy;
    const char* libav;  // the texts' options as the whole item's line would need them
  } cases[] = {
      {"pass 1", 1, std::nullopt, std::nullopt, ""},
      {"pass 2 share", 2, 5867, std::nullopt, ""},
      {"re-encode overrules the user's level", 2, 4130, 0.856, ":vrc_init_occupancy=0.86"},
  };
  const eclitem item = interlaced_film();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The first pair is the start frame and the number of frames: 500 and 250 cover frames 500 to
    // 749. An empty bitrate or occupancy leaves the item's own value in force.
    const FfmpegChunk chunk{
        {500, 250}, "/out/film.m2v.chunk-2.m2v", "kobl-3-2.log", c.bitrate, c.occupancy};
    eclitem whole = item;
    // Two B-frames on top of 248 give the chunk's 250 frames, just as 998 gives 1000 for the whole
    // film.
    whole.encode_last = 248;
    whole.vid_file = chunk.output;
    if (c.bitrate) whole.brate_avg = static_cast<std::int32_t>(*c.bitrate);
    EncoderTexts whole_texts = texts;
    // Appended after the user's own options, so that 0.86, which is 0.856 at two decimals, takes
    // the place of the user's 0.5. In the other cases nothing is added and 0.5 stands.
    whole_texts.libav += c.libav;
    Arguments expected =
        line_of(build_ffmpeg_command(whole, c.pass, whole_texts, chunk.pass_log)).arguments;
    // The find needs the whole argument to equal the crop, so "harddup" must not have been carried
    // into the ffmpeg chain. The cut is then put in front: end_frame is exclusive (500 + 250 =
    // 750), and setpts restarts the time at zero for the frames that are left.
    const auto filters = std::find(expected.begin(), expected.end(), "crop=704:576:8:0");
    ASSERT_NE(filters, expected.end());
    *filters = "trim=start_frame=500:end_frame=750,setpts=PTS-STARTPTS,crop=704:576:8:0";
    const CommandLine line = line_of(build_ffmpeg_chunk_command(item, c.pass, texts, chunk));
    EXPECT_EQ(line.arguments, expected);
    // Both lines compared above come from the same builder code, so the frame count and the log
    // prefix are also checked against fixed text.
    EXPECT_NE(line.posix_line.find(" -frames:v 250 "), std::string::npos) << line.posix_line;
    EXPECT_NE(line.posix_line.find(" -passlogfile kobl-3-2 "), std::string::npos);
  }
}

TEST(FfmpegChunkLine, WithoutUserFiltersTheCutIsTheChain) {
  // A chunk that starts at frame 0 still gets its trim, with 300 as the exclusive end.
  const FfmpegChunk chunk{{0, 300}, "c.m2v", "kobl-1-1.log", std::nullopt, std::nullopt};
  const CommandLine line = line_of(build_ffmpeg_chunk_command(film(), 1, default_texts, chunk));
  const auto vf = std::find(line.arguments.begin(), line.arguments.end(), "-vf");
  ASSERT_NE(vf, line.arguments.end());
  EXPECT_EQ(*(vf + 1), "trim=start_frame=0:end_frame=300,setpts=PTS-STARTPTS");
  // ffmpeg applies only the last "-vf" given for a stream, so a second one would silently drop the
  // cut.
  EXPECT_EQ(std::count(line.arguments.begin(), line.arguments.end(), "-vf"), 1);
}

}  // namespace
}  // namespace kobl
