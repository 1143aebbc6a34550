/*
 * Replays a decoder's input buffer over a finished stream to find where it would run dry. A
 * scanner first feeds every start code to PictureSizes, which notes where each picture begins and
 * how long it is shown. Only when the scan is finished can report_for turn those offsets into
 * sizes, since a picture ends where the next begins. simulate then drains and refills the buffer
 * picture by picture. Both public calls share this path and differ only in where buffer size and
 * rate come from.
 */
#include "encode/chunk/vbv_check.h"

#include <algorithm>

#include "encode/chunk/mpeg2_stream.h"

namespace kobl::chunk {

namespace {

// Each picture's size and how long it is shown, from the start codes. A
// picture's bits run from the headers just before it (sequence, GOP, user
// data) to those of the next picture.
class PictureSizes {
 public:
  std::optional<SequenceHeader> header;
  std::vector<std::uint64_t> starts;
  std::vector<int> fields;  // field periods until the next picture is decoded

  StartCodeScanner::Action visit(const StartCodeScanner::Found& found) {
    const bool slice = found.code >= 0x01 && found.code <= last_slice_code;
    // A slice shows that the headers noted since the picture code (its coding extension, say)
    // belonged to the current picture, so the next picture's start is sought afresh.
    if (slice) headers_start_.reset();
    if (!slice && !headers_start_) headers_start_ = found.offset;
    if (found.code == sequence_header_code) take_sequence_header(found.body_view());
    if (found.code == extension_code) take_extension(found.body_view());
    if (found.code == picture_code) {
      starts.push_back(*headers_start_);
      // A frame's two field periods hold until a picture coding extension says otherwise.
      fields.push_back(2);
      headers_start_.reset();
    }
    after_sequence_header_ = found.code == sequence_header_code;
    return StartCodeScanner::Action::keep;
  }

 private:
  void take_sequence_header(std::string_view body) {
    if (!header) header = read_sequence_header(body);
  }
  void take_extension(std::string_view body) {
    // Only an extension right after a sequence header and before the first picture counts, so
    // headers repeated later do not add their high bits to the first one's values again.
    if (after_sequence_header_ && header && starts.empty()) apply_sequence_extension(*header, body);
    const bool progressive = header && header->progressive_sequence;
    if (const auto shown = picture_fields(body, progressive); shown && !fields.empty())
      fields.back() = *shown;
  }

  std::optional<std::uint64_t> headers_start_;
  bool after_sequence_header_ = false;
};

VbvReport simulate(const std::vector<std::int64_t>& bits, const std::vector<int>& fields,
                   double field_period, double initial_occupancy,
                   const std::vector<std::int64_t>& join_pictures, const VbvModel& model) {
  VbvReport report;
  report.fullness_at.assign(join_pictures.size(), 0.0);
  const auto buffer = static_cast<double>(model.buffer_bits);
  const double fill_per_field = static_cast<double>(model.max_rate) * field_period;
  double fullness = initial_occupancy * buffer;
  report.lowest_fullness = initial_occupancy;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    // Taken before the picture's own bits go, so it shows what the pictures before the join have
    // left.
    for (std::size_t j = 0; j < join_pictures.size(); ++j)
      if (join_pictures[j] == static_cast<std::int64_t>(i))
        report.fullness_at[j] = fullness / buffer;
    const auto taken = static_cast<double>(bits[i]);
    if (taken > fullness && !report.first_underflow)
      report.first_underflow = static_cast<std::int64_t>(i);
    fullness -= taken;
    // Noted before the clamp below, so an underflow shows its depth: 400,000 bits taken from
    // 300,000 in a buffer of 1,000,000 gives -0.1. The refill then starts from empty, so one
    // underflow is not carried into the next picture as a debt.
    report.lowest_fullness = std::min(report.lowest_fullness, fullness / buffer);
    fullness = std::min(buffer, std::max(0.0, fullness) + fill_per_field * fields[i]);
  }
  return report;
}

// The report once every block of the stream has gone through `sizes`.
VbvReport report_for(const PictureSizes& sizes, std::uint64_t stream_size, double initial_occupancy,
                     const std::vector<std::int64_t>& join_pictures, const VbvModel* given) {
  const VbvModel model = given != nullptr ? *given
                         : sizes.header
                             ? VbvModel{sizes.header->vbv_buffer_bits, sizes.header->bit_rate}
                             : VbvModel{};
  // A given model still needs the stream's header, whose frame rate sets the field period. The 0
  // reports an underflow at the first picture, so an unusable stream cannot pass for a good one.
  if (!sizes.header || model.buffer_bits <= 0 || model.max_rate <= 0) {
    VbvReport unusable{0, 0.0, {}};
    unusable.fullness_at.assign(join_pictures.size(), 0.0);
    return unusable;
  }
  std::vector<std::int64_t> bits;
  bits.reserve(sizes.starts.size());
  for (std::size_t i = 0; i < sizes.starts.size(); ++i) {
    // The last picture has no successor and runs to the end of the stream.
    const std::uint64_t end = i + 1 < sizes.starts.size() ? sizes.starts[i + 1] : stream_size;
    bits.push_back(static_cast<std::int64_t>(end - sizes.starts[i]) * 8);
  }
  // At 25 pictures a second a field lasts 0.02 s, so 9,800,000 bit/s brings 196,000 bits per field
  // and 392,000 per frame.
  const double field_period = 1.0 / (2.0 * frame_rate(sizes.header->frame_rate_code));
  return simulate(bits, sizes.fields, field_period, initial_occupancy, join_pictures, model);
}

VbvReport check(std::string_view stream, double initial_occupancy,
                const std::vector<std::int64_t>& join_pictures, const VbvModel* given) {
  PictureSizes sizes;
  StartCodeScanner scanner([&sizes](const auto& found) { return sizes.visit(found); });
  scanner.feed(stream);
  scanner.finish();
  return report_for(sizes, scanner.bytes_fed(), initial_occupancy, join_pictures, given);
}

}  // namespace

VbvReport check_vbv(std::string_view stream, double initial_occupancy,
                    const std::vector<std::int64_t>& join_pictures) {
  return check(stream, initial_occupancy, join_pictures, nullptr);
}

VbvReport check_vbv(std::string_view stream, double initial_occupancy,
                    const std::vector<std::int64_t>& join_pictures, const VbvModel& model) {
  return check(stream, initial_occupancy, join_pictures, &model);
}

}  // namespace kobl::chunk
