#pragma once
// The parts of an MPEG-2 video elementary stream that the join and the
// buffer check need: start codes, the sequence header and extension, the
// GOP header's time code and the picture coding extension.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kobl::chunk {

inline constexpr std::uint8_t picture_code = 0x00;
inline constexpr std::uint8_t last_slice_code = 0xAF;
inline constexpr std::uint8_t sequence_header_code = 0xB3;
inline constexpr std::uint8_t extension_code = 0xB5;
inline constexpr std::uint8_t sequence_end_code = 0xB7;
inline constexpr std::uint8_t gop_code = 0xB8;

// A GOP header's 25-bit time code.
struct TimeCode {
  bool drop_frame = false;
  int hours = 0;     // 0-23
  int minutes = 0;   // 0-59
  int seconds = 0;   // 0-59
  int pictures = 0;  // 0-59
  bool operator==(const TimeCode&) const = default;
};

// The 25 bits as they stand in a GOP header (marker bit set), and back.
std::uint32_t pack_time_code(const TimeCode& code);
TimeCode unpack_time_code(std::uint32_t bits);
// The time code of picture `picture` (0-based) counted at `base` whole
// pictures a second; with `drop_frame` (only for a base that is a multiple
// of 30) the labels that NTSC drop-frame counting skips are skipped.
TimeCode time_code_at(std::int64_t picture, int base, bool drop_frame);

// Pictures a second for a frame_rate_code (1-8); 0 for any other.
double frame_rate(int frame_rate_code);
// The whole pictures a second that time codes count in (25 for 25, 30 for
// 29.97); 0 for a code that names no rate.
int time_code_base(int frame_rate_code);

// What the sequence header (with its extension) says about rate and buffer.
struct SequenceHeader {
  int frame_rate_code = 0;
  std::int64_t bit_rate = 0;         // bit/s
  std::int64_t vbv_buffer_bits = 0;  // bits
  bool progressive_sequence = false;
};
// The header from the bytes after 00 00 01 B3; empty when they are fewer
// than 8 or the frame rate code names no rate.
std::optional<SequenceHeader> read_sequence_header(std::string_view body);
// Pictures a second, as the first sequence header in `stream` says; 0 when
// there is none that names a rate.
double stream_frame_rate(std::string_view stream);
// Adds a sequence extension's high bits of rate and buffer size (`body`:
// the bytes after 00 00 01 B5); other extensions change nothing.
void apply_sequence_extension(SequenceHeader& header, std::string_view body);

// How long a picture is shown, in field periods, from its picture coding
// extension (the bytes after 00 00 01 B5): 2 for a frame, 1 for a field
// picture, more with repeat_first_field. Empty for another extension.
std::optional<int> picture_fields(std::string_view body, bool progressive_sequence);

// A GOP header's time code from the bytes after 00 00 01 B8 (at least 4),
// and the same 25 bits written in place, every other bit kept.
TimeCode read_gop_time_code(std::string_view body);
void write_gop_time_code(char* body, const TimeCode& code);

// The bytes after a code byte that a visitor of the scanner can read.
inline constexpr std::size_t start_code_body_bytes = 8;

// Finds the start codes (00 00 01 xx) of a stream fed in blocks, whatever
// the blocks' edges: each is seen once, in order, with up to
// start_code_body_bytes of what follows it (fewer only at the end). The
// visitor may change those bytes or drop the 4-byte code; `release`, when
// given, receives every byte of the stream in order after that.
class StartCodeScanner {
 public:
  struct Found {
    std::uint64_t offset = 0;  // of the 00 00 01, in the bytes fed
    std::uint8_t code = 0;
    char* body = nullptr;
    std::size_t body_size = 0;
    std::string_view body_view() const { return {body, body_size}; }
  };
  enum class Action { keep, drop };
  using Visit = std::function<Action(const Found&)>;
  using Release = std::function<void(std::string_view bytes)>;

  explicit StartCodeScanner(Visit visit, Release release = nullptr);
  void feed(std::string_view block);
  // The end of the stream: the codes held back for their bodies are seen.
  void finish();
  std::uint64_t bytes_fed() const { return held_offset_ + held_.size(); }

 private:
  void scan(bool at_end);
  void release_up_to(std::size_t end);

  Visit visit_;
  Release release_;
  std::string held_;               // bytes not yet released
  std::uint64_t held_offset_ = 0;  // stream offset of held_[0]
  std::size_t scanned_ = 0;        // held_ before this holds no code still to see
  std::size_t released_ = 0;       // held_ before this is released or dropped
};

}  // namespace kobl::chunk
