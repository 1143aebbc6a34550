// A chunk's lines: the item's own encoder line with only the chunk's
// frames, source, output, pass log and pass-2 rate changed; the decoder's
// line that cuts the exact frames; the script that trims an AviSynth item.

#include "encode/chunk_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kobl {
namespace {

// An item of two chunks of 500 frames. encode_last is two less than the number of frames: the
// tests below expect "-frames 500" from 498, so 998 stands for 1000.
eclitem film(const std::string& source) {
  eclitem item;
  item.name = source;
  item.vid_file = "out/film.m2v";
  item.encode_last = 998;
  item.bframes = 2;
  item.brate_avg = 5000;
  item.brate_max = 8000;
  item.keyint = 12;
  item.widescreen = 1;
  item.progressive = true;
  item.top_first = 1;
  return item;
}

const EncoderTexts texts{"/usr/bin/mencoder", "-vf scale=720:576", "vqmin=1:mbd=2"};

// The expected line is not spelled out. The item's fields are replaced by hand and build_command
// makes the line from them, so the chunk's line has to follow whatever the item's own line
// contains, and a change to the other options needs no change here.
TEST(ChunkLines, TheItemsLineWithTheChunksOwnParts) {
  const eclitem item = film("in/film.mkv");
  // The 3 and the 2 go into the names of the pass log and the source, and the 2 also into the
  // output's name. Chunks are numbered from 1.
  const ChunkFiles files = chunk_files(item, 3, 2, chunk_seek(item));
  EXPECT_EQ(files.output, "out/film.m2v.chunk-2.m2v");
  EXPECT_EQ(files.pass_log, "kobl-3-2.log");
  EXPECT_EQ(files.source, "kobl-3-2.y4m");
  // First frame and number of frames, not first and last: this is the second half, frames 500 to
  // 999.
  const chunk::FrameRange range{500, 500};
  struct Case {
    const char* label;
    ChunkPass pass;
    std::string expected;  // the item's line with these replacements
  } cases[] = {
      {"pass 1", {1, std::nullopt, std::nullopt, std::nullopt}, ""},
      {"pass 2 share", {2, 5867, std::nullopt, std::nullopt}, ""},
      {"re-encode", {2, 4130, 0.85, std::nullopt}, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    eclitem expected_item = item;
    expected_item.encode_last = 498;
    expected_item.name = "kobl-3-2.y4m";
    expected_item.vid_file = "out/film.m2v.chunk-2.m2v";
    // Pass 1 has no rate of its own and keeps the item's 5000.
    if (c.pass.bitrate) expected_item.brate_avg = static_cast<std::int32_t>(*c.pass.bitrate);
    EncoderTexts expected_texts = texts;
    // Added behind the options already there. Where the option is given twice the last one counts,
    // as the test of initial_occupancy shows.
    if (c.pass.initial_occupancy) expected_texts.libav += ":vrc_init_occupancy=0.85";
    const CommandLine expected =
        build_command(expected_item, c.pass.pass, expected_texts, "kobl-3-2.log");
    const CommandLine line = chunk_encoder_line(item, range, files, c.pass, texts);
    EXPECT_EQ(line.arguments, expected.arguments);
    EXPECT_NE(line.posix_line.find("-frames 500 "), std::string::npos) << line.posix_line;
  }
}

// Where the encoder seeks itself, it reads the item's own source from the
// middle of the chunk's first frame; the first chunk needs no seek.
TEST(ChunkLines, TheEncodersOwnSeekReadsTheItemsSource) {
  const eclitem item = film("in/film.avi");
  // With the encoder's own seek no cut source is made, so the name stays empty.
  const ChunkFiles files = chunk_files(item, 3, 2, ChunkSeek::encoder);
  EXPECT_EQ(files.source, "") << "nothing of ours to make or remove";
  const ChunkPass pass{2, 5867, std::nullopt, 25.0};
  const CommandLine second = chunk_encoder_line(item, {500, 500}, files, pass, texts);
  const std::vector<std::string>& args = second.arguments;
  const auto seek = std::find(args.begin(), args.end(), "-ss");
  ASSERT_NE(seek, args.end()) << second.posix_line;
  // Half a frame is added so that rounding the time cannot land on the frame before or after.
  EXPECT_EQ(*(seek + 1), "20.020000") << "(500 + 0.5) / 25";
  EXPECT_EQ(*(seek + 2), "-vf") << "the filter options follow";
  EXPECT_NE(std::find(args.begin(), args.end(), "in/film.avi"), args.end()) << second.posix_line;
  const CommandLine ntsc = chunk_encoder_line(
      item, {500, 500}, files, {1, std::nullopt, std::nullopt, 30000.0 / 1001}, texts);
  // 500.5 x 1001 / 30000 = 16.7000166..., written with six decimals. The space at the end of the
  // searched text makes sure that no more digits follow.
  EXPECT_NE(ntsc.posix_line.find("-ss 16.700017 "), std::string::npos) << ntsc.posix_line;
  // The pass still carries a rate of 25; it is the first frame being 0 that leaves the seek out.
  const CommandLine first =
      chunk_encoder_line(item, {0, 500}, chunk_files(item, 3, 1, ChunkSeek::encoder), pass, texts);
  EXPECT_EQ(std::find(first.arguments.begin(), first.arguments.end(), "-ss"),
            first.arguments.end());
}

// The encoder's own seek only where it lands on the frame: an AVI file of a
// codec that FFmpeg marks intra-only, at one frame rate throughout.
TEST(ChunkLines, TheEncoderSeeksOnlyInIntraOnlyAvi) {
  const std::string codecs =
      "Codecs:\n D..... = Decoding supported\n -------\n"
      " DEVIL. dvvideo              DV (Digital Video)\n"
      " DEV..S ffv1                 FFmpeg video codec #1\n"
      " DEV.LS h264                 H.264 / AVC / MPEG-4 AVC\n"
      " DEVI.S huffyuv              HuffYUV\n"
      " DEAIL. mp2                  MP2 (MPEG audio layer 2)\n";
  // One key=value pair to a line, with a carriage return before each line feed, so the reader has
  // to cope with Windows line ends too.
  const auto facts = [](const char* format, const char* codec, const char* rate,
                        const char* average) {
    return std::string("codec_name=") + codec + "\r\nr_frame_rate=" + rate +
           "\r\navg_frame_rate=" + average + "\r\nformat_name=" + format + "\r\n";
  };
  struct Case {
    const char* label;
    std::string facts;
    // Empty where the encoder must not seek itself. The rate is compared exactly, as both sides
    // come from the same division.
    std::optional<double> rate;
  } cases[] = {
      {"dv in avi", facts("avi", "dvvideo", "25/1", "25/1"), 25.0},
      {"ntsc huffyuv", facts("avi", "huffyuv", "30000/1001", "30000/1001"), 30000.0 / 1001},
      {"ffv1 may hold inter frames", facts("avi", "ffv1", "25/1", "25/1"), std::nullopt},
      {"long gop", facts("avi", "h264", "25/1", "25/1"), std::nullopt},
      {"another container", facts("matroska,webm", "dvvideo", "25/1", "25/1"), std::nullopt},
      {"a changing rate", facts("avi", "dvvideo", "25/1", "2997/125"), std::nullopt},
      {"no rate", facts("avi", "dvvideo", "0/0", "0/0"), std::nullopt},
      {"an audio codec's name", facts("avi", "mp2", "25/1", "25/1"), std::nullopt},
      {"a codec not listed", facts("avi", "huffyuv2", "25/1", "25/1"), std::nullopt},
      {"nothing said", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(encoder_seek_rate(c.facts, codecs), c.rate);
  }
  // Without a codec list nothing shows the codec to be intra-only, so even DV in AVI gets no seek.
  EXPECT_EQ(encoder_seek_rate(facts("avi", "dvvideo", "25/1", "25/1"), ""), std::nullopt);
}

TEST(ChunkLines, TheDecoderCutsExactFramesIntoThePipe) {
  const CommandLine line =
      chunk_decoder_line("/usr/bin/ffmpeg", "-odd name.vob", {250, 300}, "kobl-1-2.y4m");
  // The end frame is exclusive: 250 + 300 = 550. setpts moves the first kept frame to time zero,
  // and passthrough keeps the decoder from repeating or dropping frames to even out the rate. The
  // "file:" prefix makes a name that begins with a dash a path and not an option. As -nostdin
  // leaves no way to answer a question about overwriting, -y answers it beforehand.
  const std::vector<std::string> expected{"/usr/bin/ffmpeg",
                                          "-nostdin",
                                          "-hide_banner",
                                          "-v",
                                          "error",
                                          "-i",
                                          "file:-odd name.vob",
                                          "-map",
                                          "0:v:0",
                                          "-an",
                                          "-sn",
                                          "-dn",
                                          "-vf",
                                          "trim=start_frame=250:end_frame=550,setpts=PTS-STARTPTS",
                                          "-fps_mode",
                                          "passthrough",
                                          "-pix_fmt",
                                          "yuv420p",
                                          "-f",
                                          "yuv4mpegpipe",
                                          "-y",
                                          "file:kobl-1-2.y4m"};
  EXPECT_EQ(line.arguments, expected);
  // The Windows line is split again to show that its quoting gives back the same arguments, with
  // the space in the name intact.
  EXPECT_EQ(platform::split_command_line(line.windows_line), expected);
  EXPECT_NE(line.posix_line.find("\"file:-odd name.vob\""), std::string::npos) << line.posix_line;
}

TEST(ChunkLines, AviSynthChunkScripts) {
  const eclitem item = film("/films/a.avs");
  EXPECT_EQ(chunk_seek(item), ChunkSeek::script);
  EXPECT_EQ(chunk_files(item, 1, 1, ChunkSeek::script).source, "out/film.m2v.chunk-1.avs");
  // The whole path as this system writes it ("C:\films\a.avs" on Windows).
  const auto whole = [](const char* path) {
    return std::filesystem::absolute(path).lexically_normal().string();
  };
  // A negative end counts frames: a one-frame chunk at 0 is not "to the end".
  EXPECT_EQ(chunk_script_text("/films/a.avs", {0, 1}),
            "Trim(Import(\"\"\"" + whole("/films/a.avs") + "\"\"\"), 0, -1)\n");
  EXPECT_EQ(chunk_script_text("/films/x/../say \"hi\".avs", {250, 300}),
            "Trim(Import(\"\"\"" + whole("/films/say \"hi\".avs") + "\"\"\"), 250, -300)\n");
  const std::string relative = chunk_script_text("a.avs", {0, 300});
  EXPECT_NE(relative.find((std::filesystem::current_path() / "a.avs").string()), std::string::npos)
      << "by its whole path: " << relative;
  // The path stands between triple quotes. Three quotes inside it would end the string early, a
  // quote at its end would run into the closing ones, and a line break would split it. Such a path
  // gives an empty script text.
  for (const char* unwritable : {"/films/\"\"\"x.avs", "/films/x.avs\"", "/films/a\nb.avs"})
    EXPECT_EQ(chunk_script_text(unwritable, {0, 300}), "") << unwritable;
}

// vqmin, and libavcodec's lmin given in lambda through o=; mencoder's own
// lmin= was measured to change nothing.
TEST(ChunkLines, TheLowestQuantiserFromTheOptions) {
  // The result is the larger of vqmin and lmin / 118, both 2 when not given, as 118 lambda make
  // one quantiser step. So vqmin=1 alone stays at 2, lmin=118 brings it down to 1, lmin=354 raises
  // it to 3, and lmin=59 gives 0.5, where vqmin=1 wins. Option names must match whole: xo= and
  // xvqmin= count for nothing.
  const std::pair<const char*, double> cases[] = {
      {"", 2},
      {"vqmin=1:mbd=2", 2},
      {"vqmin=3", 3},
      {"vqmin=1:lmin=1", 2},
      {"vqmin=1:o=lmin=118,mpv_flags=+cbp_rd", 1},
      {"vqmin=1:o=mpv_flags=+cbp_rd,lmin=59:mbd=2", 1},
      {"vqmin=3:o=lmin=118", 3},
      {"vqmin=1:o=lmin=354", 3},
      {"vqmin=1:xo=lmin=118", 2},
      {"xvqmin=5:o=lmin=118", 2},
  };
  for (const auto& [options, expected] : cases)
    EXPECT_EQ(quantizer_floor(options), expected) << options;
}

TEST(ChunkLines, InitialOccupancyFromTheOptions) {
  // 0.9 stands in when the option is absent, empty or out of range, as 2 is. Given twice, the last
  // value counts, and a longer name that ends the same is a different option.
  const std::pair<const char*, double> cases[] = {
      {"vqmin=1:mbd=2", 0.9},
      {"vrc_init_occupancy=0.5", 0.5},
      {"vqmin=1:vrc_init_occupancy=0.5:vrc_init_occupancy=0.7", 0.7},
      {"xvrc_init_occupancy=0.5", 0.9},
      {"vrc_init_occupancy=2", 0.9},
      {"vrc_init_occupancy=", 0.9},
  };
  for (const auto& [options, expected] : cases)
    EXPECT_EQ(initial_occupancy(options), expected) << options;
}

}  // namespace
}  // namespace kobl
