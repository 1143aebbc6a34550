#pragma once
// The parts of an MPEG-2 video elementary stream that the join and the
// buffer check need: sequence headers, GOP headers and their time codes,
// picture start codes and the sequence end code.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kobl::chunk {

inline constexpr std::uint8_t picture_code = 0x00;
inline constexpr std::uint8_t sequence_header_code = 0xB3;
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

// The 25 bits as they stand in the header, marker bit set.
std::uint32_t pack_time_code(const TimeCode& code);
TimeCode unpack_time_code(std::uint32_t bits);
// The time code of the picture `picture` (0-based) at `rate` pictures a second
// (rounded to whole pictures a second, 25 for 25, 30 for 29.97), no drop frame.
TimeCode time_code_at(std::int64_t picture, int rate);

// What the sequence header says about rate and buffer.
struct SequenceHeader {
  int frame_rate_code = 0;
  std::int64_t bit_rate = 0;         // bit/s (the header's 400 bit/s units
                                     // with the extension's high bits)
  std::int64_t vbv_buffer_bits = 0;  // bits (the header's 16 kbit units)
};
// Pictures a second for a frame_rate_code (1-8); 0 for any other.
double frame_rate(int frame_rate_code);
// Whole pictures a second that the time code counts in (25 for 25, 30 for
// 29.97 and 30); 0 for an unknown code.
int time_code_base(int frame_rate_code);

// One start code of a stream: where its 00 00 01 begins and its code byte.
struct StartCode {
  std::size_t offset = 0;
  std::uint8_t code = 0;
};

// The stream's structure, in stream order.
struct StreamLayout {
  SequenceHeader sequence;                 // the first sequence header's
  std::vector<std::size_t> gops;           // offsets of the GOP headers
  std::vector<std::size_t> pictures;       // offsets of the picture start codes
  std::vector<std::size_t> sequence_ends;  // offsets of sequence end codes
};

// Every start code, in order.
std::vector<StartCode> start_codes(std::string_view stream);

// The layout, or the reason it cannot be used: no sequence header first, a
// header cut short, a frame rate code that names no rate, no picture.
std::variant<StreamLayout, std::string> parse_stream(std::string_view stream);

// The time code of the GOP header at `offset` (its 00 00 01 B8).
TimeCode gop_time_code(std::string_view stream, std::size_t offset);
// Writes the 25-bit field in place, leaving the closed_gop and broken_link
// flags and every other bit as they were.
void set_gop_time_code(std::string& stream, std::size_t offset, const TimeCode& code);

}  // namespace kobl::chunk
