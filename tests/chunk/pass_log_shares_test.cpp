// Each frame's complexity from a pass-1 log, and the chunks' pass-2 shares.

#include "encode/chunk/pass_log_shares.h"

#include <gtest/gtest.h>

#include <numeric>

namespace kobl::chunk {
namespace {

// Lines as the encoder's pass 1 writes them.
constexpr std::string_view log_text =
    "in:0 out:0 type:1 q:472 itex:97082 ptex:0 mv:0 misc:1520 fcode:1 bcode:1 mc-var:0 "
    "var:356716 icount:396 skipcount:0 hbits:414;\n"
    "in:3 out:1 type:2 q:236 itex:991 ptex:36517 mv:406 misc:1552 fcode:2 bcode:1 mc-var:3166 "
    "var:362846 icount:3 skipcount:171 hbits:182;\n"
    "in:1 out:2 type:3 q:443 itex:0 ptex:2475 mv:916 misc:1843 fcode:1 bcode:2 mc-var:77 var:0 "
    "icount:0 skipcount:179 hbits:182;\n";

// A frame's complexity is the sum of itex, ptex, mv and misc times q, so the first line gives
// (97082 + 1520) * 472 = 46540144. The results stay in the order of the log's lines, not in the
// order of their in: numbers, which run 0, 3, 1 here.
TEST(ReadComplexities, BitsTimesQuantiserPerFrame) {
  const auto read = read_complexities(log_text);
  // The message runs only when the check fails; std::get on the other alternative would throw.
  ASSERT_TRUE(std::holds_alternative<Complexities>(read)) << std::get<std::string>(read);
  // Terms that are zero in the log are left out of the sums. The products are whole numbers a
  // double holds exactly, so they can be compared for equality.
  const std::vector<double> expected = {(97082.0 + 1520) * 472, (991.0 + 36517 + 406 + 1552) * 236,
                                        (2475.0 + 916 + 1843) * 443};
  EXPECT_EQ(std::get<Complexities>(read).frames, expected);
}

// At the lowest quantiser each frame's texture grows by its quantiser over
// the lowest it reaches; motion vectors and headers stay. A P frame reaches
// the floor, unless it has no texture (it keeps its own); an I frame after
// a P frame and a B frame follow the frame before (I 0.8, B 1.25 times).
TEST(ReadComplexities, TheMostBitsAtTheLowestQuantiser) {
  constexpr std::string_view still =
      "in:3 out:0 type:2 q:236 itex:0 ptex:0 mv:100 misc:500\n"
      "in:0 out:1 type:1 q:199 itex:1000 ptex:0 mv:0 misc:400\n"
      "in:1 out:2 type:3 q:300 itex:0 ptex:50 mv:0 misc:10\n";
  const struct {
    std::string_view log;
    double lowest;
    double expected;
  } cases[] = {
      {log_text, 2,
       97082.0 * 472 / (236 * 0.8) + 1520 + (991.0 + 36517) * 236 / 236 + 406 + 1552 +
           2475.0 * 443 / (236 * 1.25) + 916 + 1843},
      {log_text, 4,
       97082.0 * 472 / (472 * 0.8) + 1520 + (991.0 + 36517) * 236 / 472 + 406 + 1552 +
           2475.0 * 443 / (472 * 1.25) + 916 + 1843},
      {still, 1, 600 + 1000.0 * 199 / (236 * 0.8) + 400 + 50.0 * 300 / (236 * 0.8 * 1.25) + 10},
  };
  for (const auto& c : cases) {
    const auto read = read_complexities(c.log, c.lowest);
    ASSERT_TRUE(std::holds_alternative<Complexities>(read));
    EXPECT_NEAR(std::get<Complexities>(read).most_bits, c.expected, 1e-6) << c.lowest;
  }
}

TEST(ReadComplexities, CrLfLinesAndBlankLinesRead) {
  std::string text(log_text);
  // The search resumes two characters on because the newline has moved to at + 1; starting there
  // would find it again and never end.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
    text.replace(at, 1, "\r\n");
  // The extra newline adds an empty last line, which must neither be refused nor counted as a
  // frame.
  const auto read = read_complexities(text + "\n");
  ASSERT_TRUE(std::holds_alternative<Complexities>(read));
  EXPECT_EQ(std::get<Complexities>(read).frames.size(), 3u);
}

TEST(ReadComplexities, RefusesWhatIsNoPassLog) {
  const std::string first(log_text.substr(0, log_text.find('\n') + 1));
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // Blank lines alone are reported as a log without frames, not as a bad line. The last case has
  // itex only as the tail of xitex.
  const Case cases[] = {
      {"empty", "", "the pass-1 log holds no frame"},
      {"only blank lines", "\n\r\n", "the pass-1 log holds no frame"},
      {"a settings file", "mencpath=/usr/bin/mencoder\n", "line 1 is not a frame of a pass-1 log"},
      {"no quantiser", first + "in:1 out:1 type:2 itex:5 ptex:5 mv:1 misc:1;\n",
       "line 2 is not a frame of a pass-1 log"},
      {"a zero quantiser", "in:0 out:0 type:1 q:0 itex:5 ptex:0 mv:0 misc:1;\n",
       "line 1 is not a frame of a pass-1 log"},
      {"a negative count", "in:0 out:0 type:1 q:2 itex:-5 ptex:0 mv:0 misc:1;\n",
       "line 1 is not a frame of a pass-1 log"},
      {"a number cut by junk", "in:0 out:0 type:1 q:2x itex:5 ptex:0 mv:0 misc:1;\n",
       "line 1 is not a frame of a pass-1 log"},
      {"mc-var is no var", "in:0 q:2 ptex:0 mv:0 misc:1 mc-var:5 xitex:4;\n",
       "line 1 is not a frame of a pass-1 log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_complexities(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_EQ(std::get<std::string>(read), c.reason);
  }
}

// A chunk whose frames are all equally hard, so its whole need is count times each: frames(50, 3)
// needs 150.
Complexities frames(std::size_t count, double each) { return {std::vector<double>(count, each)}; }

// Rate times frames stands for bits, as the chunks share one frame rate. Needs a share for every
// chunk.
std::int64_t frame_weighted_sum(const std::vector<Complexities>& chunks,
                                const std::vector<std::int64_t>& shares) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i)
    sum += shares[i] * static_cast<std::int64_t>(chunks[i].frames.size());
  return sum;
}

TEST(BitrateShares, InProportionToComplexityWithTheItemsMean) {
  struct Case {
    const char* name;
    std::vector<Complexities> chunks;
    std::int64_t item_rate, max_rate;
    std::vector<std::int64_t> expected;
  };
  // A maximum of 0 means no cap. The short hard chunk needs 50 * 3 = 150, as much as the long one,
  // so each gets half of 6000 * 200: 600000 / 50 = 12000 and 600000 / 150 = 4000. With the cap,
  // the first chunk's 12000 is cut to 9000, and the 600000 left over 200 frames gives the others
  // 3000 each. A chunk without frames still gets a rate, the item's.
  const Case cases[] = {
      {"equal chunks get the item's rate",
       {frames(100, 5), frames(100, 5)},
       6000,
       9000,
       {6000, 6000}},
      {"twice as hard gets twice the rate",
       {frames(100, 2), frames(100, 1)},
       6000,
       0,
       {8000, 4000}},
      {"a short hard chunk", {frames(50, 3), frames(150, 1)}, 6000, 0, {12000, 4000}},
      {"the cap's remainder goes to the rest",
       {frames(100, 8), frames(100, 1), frames(100, 1)},
       5000,
       9000,
       {9000, 3000, 3000}},
      {"a maximum below the mean holds every chunk",
       {frames(10, 2), frames(10, 1)},
       6000,
       5000,
       {5000, 5000}},
      {"chunks that need nothing share by length",
       {frames(30, 0), frames(10, 0)},
       4000,
       0,
       {4000, 4000}},
      {"a chunk without frames", {frames(0, 0), frames(10, 1)}, 4000, 8000, {4000, 4000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shares = bitrate_shares(c.chunks, c.item_rate, c.max_rate);
    EXPECT_EQ(shares, c.expected);
  }
}

// The chunks' bits add up to the item's whatever the cap does, as long as
// the cap leaves room for them.
TEST(BitrateShares, BitsAddUpToTheItems) {
  std::vector<Complexities> chunks;
  // Uneven lengths, 250 to 472 frames, with complexities from 1 to 97, make the shares fall
  // between whole units, so rounding is exercised.
  for (std::size_t i = 0; i < 7; ++i) {
    Complexities chunk;
    for (std::size_t f = 0; f < 250 + 37 * i; ++f)
      chunk.frames.push_back(1.0 + ((f * 7919 + i * 31) % 97));
    chunks.push_back(chunk);
  }
  chunks[2].frames.assign(300, 5000.0);  // far harder than the rest
  // Counted after the third chunk is replaced, since that cuts it from 324 frames to 300.
  const std::int64_t total_frames = std::accumulate(
      chunks.begin(), chunks.end(), std::int64_t{0}, [](std::int64_t sum, const Complexities& c) {
        return sum + static_cast<std::int64_t>(c.frames.size());
      });
  // Both caps lie above the mean of 6000, so the other chunks have room for what the capped one
  // gives up.
  for (const std::int64_t max_rate : {0, 9800, 7000}) {
    SCOPED_TRACE(max_rate);
    const auto shares = bitrate_shares(chunks, 6000, max_rate);
    // Each share is rounded to a whole unit: half a unit a frame at most.
    EXPECT_NEAR(static_cast<double>(frame_weighted_sum(chunks, shares)), 6000.0 * total_frames,
                total_frames / 2.0);
    if (max_rate == 0) continue;
    for (const auto share : shares) EXPECT_LE(share, max_rate);
    // The third chunk's need outweighs all the others' together, so its uncapped share is far
    // above either maximum and must end exactly on it.
    EXPECT_EQ(shares[2], max_rate);
  }
}

}  // namespace
}  // namespace kobl::chunk
