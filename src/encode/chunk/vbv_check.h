#pragma once
// The decoder's buffer model over a stream: is a joined stream still one
// that a player with the item's buffer and maximum rate can play?

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kobl::chunk {

struct VbvReport {
  std::optional<std::int64_t> first_underflow;  // picture index (stream order)
  double lowest_fullness = 1.0;     // least share of the buffer left after a picture is taken
                                    // out (below 0 at an underflow)
  std::vector<double> fullness_at;  // share just before each asked picture is taken out, what
                                    // the pictures before leave; 0 past the end
};

// The buffer size in bits and the fill rate in bit/s.
struct VbvModel {
  std::int64_t buffer_bits = 0;
  std::int64_t max_rate = 0;
};

// The buffer filled at the maximum rate, capped at its size, each picture's
// bits taken out at its decode time (one picture period apart), starting at
// `initial_occupancy` (a share of the buffer) when the first picture is
// taken. Buffer size and rate from the first sequence header; a report with
// first_underflow 0 when the stream has no usable header. A joined output
// (gigabytes) is checked mapped (platform::MappedFile), not read.
VbvReport check_vbv(std::string_view stream, double initial_occupancy,
                    const std::vector<std::int64_t>& join_pictures);
// The same with a buffer and rate given (the item's, when the header's
// differ).
VbvReport check_vbv(std::string_view stream, double initial_occupancy,
                    const std::vector<std::int64_t>& join_pictures, const VbvModel& model);

}  // namespace kobl::chunk
