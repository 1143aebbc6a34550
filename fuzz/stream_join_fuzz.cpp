// The stream join on arbitrary bytes, cut into one to three chunks and fed
// to the joiner that join_files feeds, in blocks of a size the input
// chooses: the result (joined bytes or the failing chunk and reason) matches
// a plain reading of the rules, the start codes are seen alike whatever the
// block edges, and a successful join holds every picture of its chunks.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encode/chunk/mpeg2_stream.h"
#include "encode/chunk/stream_join.h"
#include "fuzz_support.h"

namespace {

using kobl::fuzz::require;
namespace chunk = kobl::chunk;

// The length is given because a view made from the bare literal would end at its first NUL and be
// empty.
constexpr std::string_view prefix("\0\0\1", 3);

// When ok is false only chunk and reason count; when it is true only bytes does.
struct Joined {
  bool ok = false;
  std::size_t chunk = 0;
  std::string reason;
  std::string bytes;
};

// Whole pictures per second for labelling. 0 marks a code that names no rate, which is 0 or
// anything above 8.
int base_of(int rate_code) {
  constexpr int bases[] = {0, 24, 24, 25, 30, 30, 50, 60, 60};
  return rate_code >= 1 && rate_code <= 8 ? bases[rate_code] : 0;
}

// The label of picture n counted one picture at a time; with drop frame the
// first labels of each minute but every tenth are skipped.
std::uint32_t label_bits(std::int64_t n, int base, bool drop) {
  // With base 30 and drop frame, picture 1800 completes second 60 of minute 0 and gets
  // 00:01:00:02, as labels 0 and 1 are skipped. Base 60 skips four labels; bases not divisible by
  // 30 keep the flag but skip none.
  int hours = 0, minutes = 0, seconds = 0, pictures = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    if (++pictures < base) continue;
    pictures = 0;
    if (++seconds < 60) continue;
    seconds = 0;
    if (++minutes == 60) minutes = 0, hours = (hours + 1) % 24;
    if (drop && base % 30 == 0 && minutes % 10 != 0) pictures = base / 30 * 2;
  }
  // The label fills 25 bits, with the bit at position 12 always set. The caller shifts it up by 7
  // to sit above the header bits it keeps.
  return (std::uint32_t{drop} << 24) | (static_cast<std::uint32_t>(hours) << 19) |
         (static_cast<std::uint32_t>(minutes) << 13) | (1U << 12) |
         (static_cast<std::uint32_t>(seconds) << 6) | static_cast<std::uint32_t>(pictures);
}

Joined failed(std::size_t chunk, std::string reason) {
  return {false, chunk, std::move(reason), {}};
}

// Each chunk is copied, its GOP labels are rewritten in place, and it is appended without its end
// codes. The rate and the picture count carry over from chunk to chunk, so the labels run on
// through the whole join.
Joined reference_join(const std::vector<std::string>& chunks) {
  if (chunks.empty()) return failed(0, "there is no chunk to join");
  Joined joined{true, 0, {}, {}};
  int rate_code = 0;
  std::int64_t pictures = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    std::string c = chunks[i];
    // End codes are only marked during the scan, because erasing them would shift the offsets
    // still in use.
    std::vector<bool> dropped(c.size(), false);
    std::optional<std::string> error;
    // Only the first reason in a chunk is kept, though the scan goes on to its end.
    auto fail = [&error](const char* why) {
      if (!error) error = why;
    };
    bool first = true;
    std::int64_t own_pictures = 0;
    // The search resumes after the code byte, so that byte cannot begin another prefix: 00 00 01
    // 00 00 01 B3 holds one picture code and no sequence header. A prefix with no byte after it is
    // no code.
    for (std::size_t p = c.find(prefix); p != std::string::npos && p + 3 < c.size();
         p = c.find(prefix, p + 4)) {
      const auto code = static_cast<unsigned char>(c[p + 3]);
      const std::size_t body = std::min<std::size_t>(8, c.size() - (p + 4));
      if (first && code != 0xB3) fail("it does not begin with a sequence header");
      first = false;
      if (code == 0xB3) {
        // The rate code is the low half of the fourth byte after the start code, yet all eight
        // bytes must be there.
        const int code_here = body < 8 ? 0 : static_cast<unsigned char>(c[p + 7]) & 0x0F;
        if (base_of(code_here) == 0) {
          fail("a sequence header is cut short or names no frame rate");
        } else {
          if (rate_code == 0) rate_code = code_here;
          if (code_here != rate_code) fail("its frame rate differs from the first chunk's");
        }
      }
      // A prefix that starts within the four label bytes also cuts the header short; npos is large
      // enough not to count as one.
      const bool cut = body < 4 || c.find(prefix, p + 4) < p + 8;
      if (code == 0xB8 && cut) fail("a GOP header is cut short");
      if (code == 0xB8 && !cut) {
        std::uint32_t word = 0;
        for (int k = 0; k < 4; ++k) word = (word << 8) | static_cast<unsigned char>(c[p + 4 + k]);
        const bool drop = (word >> 31) != 0;
        // The label is the number of pictures before this GOP. After a first chunk of 12 pictures,
        // the second chunk's opening GOP gets picture 12. If no rate is known yet, an error is
        // already set and these bytes are discarded.
        word = (label_bits(pictures, base_of(rate_code), drop) << 7) | (word & 0x7F);
        for (int k = 0; k < 4; ++k) c[p + 4 + k] = static_cast<char>(word >> (24 - 8 * k));
      }
      if (code == 0x00) ++pictures, ++own_pictures;
      if (code == 0xB7) std::fill(dropped.begin() + p, dropped.begin() + p + 4, true);
    }
    // Tested last, so any earlier reason in the chunk wins over this one.
    if (own_pictures == 0) fail("it holds no picture");
    if (error) return failed(i, *error);
    for (std::size_t k = 0; k < c.size(); ++k)
      if (!dropped[k]) joined.bytes += c[k];
  }
  // The one end code of the result, in place of those taken out of the chunks.
  joined.bytes += std::string("\0\0\1\xB7", 4);
  return joined;
}

// `block` must be at least 1 or the loop never ends. The last block may be shorter, and empty
// bytes feed nothing.
void feed_in_blocks(std::string_view bytes, std::size_t block,
                    const std::function<void(std::string_view)>& feed) {
  for (std::size_t at = 0; at < bytes.size(); at += block) feed(bytes.substr(at, block));
}

// Stops at the first chunk that end_chunk refuses, dropping the bytes collected so far; finish is
// called only when all chunks passed.
Joined joined_by_joiner(const std::vector<std::string>& chunks, std::size_t block) {
  Joined joined{true, 0, {}, {}};
  chunk::StreamJoiner joiner([&joined](std::string_view bytes) { joined.bytes.append(bytes); });
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    joiner.begin_chunk();
    feed_in_blocks(chunks[i], block, [&joiner](std::string_view part) { joiner.feed(part); });
    if (auto error = joiner.end_chunk()) return failed(i, std::move(*error));
  }
  joiner.finish();
  return joined;
}

// Offsets and codes seen when the bytes come in blocks of `block`.
std::vector<std::pair<std::uint64_t, int>> codes_in_blocks(std::string_view bytes,
                                                           std::size_t block) {
  std::vector<std::pair<std::uint64_t, int>> seen;
  chunk::StartCodeScanner scanner([&seen](const chunk::StartCodeScanner::Found& found) {
    seen.emplace_back(found.offset, found.code);
    return chunk::StartCodeScanner::Action::keep;
  });
  feed_in_blocks(bytes, block, [&scanner](std::string_view part) { scanner.feed(part); });
  scanner.finish();
  return seen;
}

std::int64_t pictures_in(std::string_view bytes) {
  std::int64_t pictures = 0;
  // A block longer than the bytes feeds them in one piece.
  for (const auto& [offset, code] : codes_in_blocks(bytes, bytes.size() + 1))
    pictures += code == 0x00;
  return pictures;
}

}  // namespace

// Byte 0: how many chunks (1 to 3) and the scanner's block size; bytes 1
// and 2: where the rest is cut.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t count = 1 + data[0] % 3;
  // A cut byte scales to the length of the rest: 0 is its start and 255 its end, so 51 cuts 510
  // bytes at 102.
  std::vector<std::size_t> cuts = {0, rest.size() * data[1] / 255, rest.size() * data[2] / 255};
  // Unused cuts go before sorting, so with two chunks only byte 1 matters. Equal cuts make empty
  // chunks, which the join must refuse.
  cuts.resize(count);
  std::sort(cuts.begin(), cuts.end());
  cuts.push_back(rest.size());
  std::vector<std::string> chunks;
  for (std::size_t i = 0; i < count; ++i)
    chunks.emplace_back(rest.substr(cuts[i], cuts[i + 1] - cuts[i]));

  // Remainder and quotient of byte 0 set the two sizes separately: 200 gives 3 chunks and blocks
  // of 1 + 66 % 64 = 3 bytes. Blocks run from 1 to 64.
  const std::size_t block = 1 + data[0] / 3 % 64;
  const Joined joined = joined_by_joiner(chunks, block);
  const Joined expected = reference_join(chunks);
  if (!joined.ok) {
    require(!expected.ok, "a join the reference refuses");
    require(joined.chunk == expected.chunk && joined.reason == expected.reason, "the same reason");
  } else {
    require(expected.ok, "a join the reference makes");
    require(joined.bytes == expected.bytes, "the reference's bytes");
    std::int64_t pictures = 0;
    for (const auto& c : chunks) pictures += pictures_in(c);
    // More pictures are allowed, since a chunk ending in 00 00 01 can form a picture code with the
    // first byte of the next.
    require(pictures_in(joined.bytes) >= pictures, "every picture of the chunks");
  }
  require(codes_in_blocks(rest, block) == codes_in_blocks(rest, rest.size() + 1),
          "block edges change nothing");
  return 0;
}
