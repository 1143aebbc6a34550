/*
 * Reads rates, buffer size, field counts and time codes from MPEG-2 video headers, and finds the
 * start codes of a stream that arrives in blocks. The header readers are stateless functions that
 * take the bytes after a start code. A sequence header is read first and its extension then adds
 * to it. The scanner holds back unfinished bytes between calls to feed, shows each found code to a
 * visitor before passing the bytes on, and needs finish to give out the rest.
 */
#include "encode/chunk/mpeg2_stream.h"

#include <algorithm>
#include <array>

namespace kobl::chunk {

namespace {

// `count` bits from bit `first` of `bytes`, most significant first; the
// caller has made sure they are there.
std::uint64_t bits_at(std::string_view bytes, int first, int count) {
  std::uint64_t value = 0;
  for (int bit = first; bit < first + count; ++bit) {
    const auto byte = static_cast<unsigned char>(bytes[static_cast<std::size_t>(bit / 8)]);
    value = (value << 1) | ((byte >> (7 - bit % 8)) & 1U);
  }
  return value;
}

// Big-endian; the cast to unsigned char keeps a byte of 0x80 or more from setting the higher bits.
std::uint32_t word_at(const char* bytes) {
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word = (word << 8) | static_cast<unsigned char>(bytes[i]);
  return word;
}

constexpr int sequence_extension_id = 1;
constexpr int picture_coding_extension_id = 8;
constexpr int frame_picture = 3;

// NTSC drop-frame counting: at each minute but every tenth the first two
// labels (four at 60 a second) are skipped.
std::int64_t drop_frame_label(std::int64_t picture, int base) {
  // At base 30, picture 1799 keeps its label, while 1800 gives (1800 - 2) / 1798 = 1 skipped
  // minute and label 1802, which is 00:01:00 and picture 2. Picture 17982 gets 18 more, exactly
  // ten minutes.
  const std::int64_t dropped = std::int64_t{base} / 30 * 2;
  const std::int64_t per_ten_minutes = std::int64_t{base} / 30 * 17982;
  const std::int64_t tens = picture / per_ten_minutes;
  const std::int64_t rest = picture % per_ten_minutes;
  const std::int64_t skipped_minutes =
      rest < dropped ? 0 : (rest - dropped) / (per_ten_minutes / 10);
  return picture + 9 * dropped * tens + dropped * skipped_minutes;
}

}  // namespace

// Bit 12 is the marker bit, always set here and ignored by the unpacking. The masks keep an
// oversized value out of its neighbour's bits.
std::uint32_t pack_time_code(const TimeCode& code) {
  return (static_cast<std::uint32_t>(code.drop_frame) << 24) |
         (static_cast<std::uint32_t>(code.hours & 0x1F) << 19) |
         (static_cast<std::uint32_t>(code.minutes & 0x3F) << 13) | (1U << 12) |
         (static_cast<std::uint32_t>(code.seconds & 0x3F) << 6) |
         static_cast<std::uint32_t>(code.pictures & 0x3F);
}

TimeCode unpack_time_code(std::uint32_t bits) {
  return {(bits >> 24 & 1U) != 0, static_cast<int>(bits >> 19 & 0x1F),
          static_cast<int>(bits >> 13 & 0x3F), static_cast<int>(bits >> 6 & 0x3F),
          static_cast<int>(bits & 0x3F)};
}

TimeCode time_code_at(std::int64_t picture, int base, bool drop_frame) {
  if (base <= 0 || picture < 0) return {drop_frame};
  // Other bases count without gaps, though the returned code still carries the flag.
  const bool drops = drop_frame && base % 30 == 0;
  const std::int64_t label = drops ? drop_frame_label(picture, base) : picture;
  const std::int64_t second = label / base;
  return {drop_frame, static_cast<int>(second / 3600 % 24), static_cast<int>(second / 60 % 60),
          static_cast<int>(second % 60), static_cast<int>(label % base)};
}

double frame_rate(int frame_rate_code) {
  static constexpr std::array<double, 9> rates = {0,  24000.0 / 1001, 24, 25, 30000.0 / 1001, 30,
                                                  50, 60000.0 / 1001, 60};
  return frame_rate_code >= 1 && frame_rate_code <= 8 ? rates[frame_rate_code] : 0;
}

int time_code_base(int frame_rate_code) {
  static constexpr std::array<int, 9> bases = {0, 24, 24, 25, 30, 30, 50, 60, 60};
  return frame_rate_code >= 1 && frame_rate_code <= 8 ? bases[frame_rate_code] : 0;
}

std::optional<SequenceHeader> read_sequence_header(std::string_view body) {
  if (body.size() < 8) return std::nullopt;
  SequenceHeader header;
  header.frame_rate_code = static_cast<int>(bits_at(body, 28, 4));
  if (frame_rate(header.frame_rate_code) == 0) return std::nullopt;
  header.bit_rate = static_cast<std::int64_t>(bits_at(body, 32, 18)) * 400;
  // Bit 50, between the two fields, is a marker bit and is skipped.
  header.vbv_buffer_bits = static_cast<std::int64_t>(bits_at(body, 51, 10)) * 16384;
  return header;
}

// Only the first sequence header counts: when it cannot be read the result is 0, even if a later
// one could be.
double stream_frame_rate(std::string_view stream) {
  constexpr std::string_view code("\0\0\1\xB3", 4);
  const auto at = stream.find(code);
  if (at == std::string_view::npos) return 0;
  const auto header = read_sequence_header(stream.substr(at + code.size()));
  return header ? frame_rate(header->frame_rate_code) : 0;
}

// Adds the high bits above the 18 and 10 that the sequence header gave, so it must run just once
// for each header read.
void apply_sequence_extension(SequenceHeader& header, std::string_view body) {
  if (body.size() < 5 || bits_at(body, 0, 4) != sequence_extension_id) return;
  header.progressive_sequence = bits_at(body, 12, 1) != 0;
  header.bit_rate += static_cast<std::int64_t>(bits_at(body, 19, 12) << 18) * 400;
  header.vbv_buffer_bits += static_cast<std::int64_t>(bits_at(body, 32, 8) << 10) * 16384;
}

std::optional<int> picture_fields(std::string_view body, bool progressive_sequence) {
  if (body.size() < 4 || bits_at(body, 0, 4) != picture_coding_extension_id) return std::nullopt;
  const auto structure = static_cast<int>(bits_at(body, 22, 2));
  // A single field picture counts as 1; the reserved value 0 is treated as a whole frame.
  if (structure != frame_picture && structure != 0) return 1;
  const bool top_first = bits_at(body, 24, 1) != 0;
  const bool repeat_first = bits_at(body, 30, 1) != 0;
  // A progressive sequence repeats whole frames: shown twice or three times.
  if (progressive_sequence) return repeat_first ? (top_first ? 6 : 4) : 2;
  return repeat_first ? 3 : 2;
}

TimeCode read_gop_time_code(std::string_view body) {
  return unpack_time_code(word_at(body.data()) >> 7);
}

// The low 7 bits of the word are not time code and are kept. Like the reader, this needs 4 bytes
// at `body` and does not check.
void write_gop_time_code(char* body, const TimeCode& code) {
  const std::uint32_t word = (pack_time_code(code) << 7) | (word_at(body) & 0x7FU);
  for (int i = 0; i < 4; ++i) body[i] = static_cast<char>(word >> (24 - 8 * i) & 0xFFU);
}

StartCodeScanner::StartCodeScanner(Visit visit, Release release)
    : visit_(std::move(visit)), release_(std::move(release)) {}

void StartCodeScanner::feed(std::string_view block) {
  held_.append(block);
  scan(false);
}

void StartCodeScanner::finish() {
  scan(true);
  release_up_to(held_.size());
  held_offset_ += held_.size();
  held_.clear();
  scanned_ = released_ = 0;
}

void StartCodeScanner::scan(bool at_end) {
  static constexpr std::string_view prefix("\0\0\1", 3);
  for (;;) {
    const std::size_t at = held_.find(prefix, scanned_);
    if (at == std::string::npos) {
      // Up to two zeros at the end may begin a code that the next block ends.
      scanned_ = at_end ? held_.size()
                        : std::max(scanned_, held_.size() - std::min<std::size_t>(held_.size(), 2));
      break;
    }
    const std::size_t body = at + 4;
    // Wait for the whole body; the code stays held and is found again after the next feed.
    if (!at_end && body + start_code_body_bytes > held_.size()) {
      scanned_ = at;
      break;
    }
    if (body > held_.size()) {  // the stream ends in 00 00 01
      scanned_ = held_.size();
      break;
    }
    // The body points into held_, so it holds only during the visit, and at the stream's end it
    // may be shorter than usual.
    const Found found{held_offset_ + at, static_cast<std::uint8_t>(held_[at + 3]),
                      held_.data() + body, std::min(start_code_body_bytes, held_.size() - body)};
    if (visit_(found) == Action::drop) {
      release_up_to(at);
      // Only the four bytes of the code are left out; what follows is still released.
      released_ = body;
    }
    scanned_ = body;
  }
  // Release must come before the erase, which moves the offsets. A first block of 100 bytes
  // without a code releases 98, keeps two and sets held_offset_ to 98.
  release_up_to(scanned_);
  held_.erase(0, released_);
  held_offset_ += released_;
  scanned_ -= released_;
  released_ = 0;
}

void StartCodeScanner::release_up_to(std::size_t end) {
  if (end <= released_) return;
  if (release_) release_(std::string_view(held_.data() + released_, end - released_));
  released_ = end;
}

}  // namespace kobl::chunk
