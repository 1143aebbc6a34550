/*
 * Judges an item's output once its passes have ended: the file must exist, and for a longer item
 * the passes must have exited with code 0 and the pictures counted in the stream must fit the
 * number asked for. make_placeholder has to run before output_problem, or a short item that left
 * no file is reported as failed.
 */
#include "encode/output_check.h"

#include <algorithm>
#include <cstddef>

#include "encode/chunk/mpeg2_stream.h"
#include "encode/end_text.h"

namespace kobl {

namespace {

constexpr std::size_t block_size = std::size_t{1} << 20;

std::string failed(const eclitem& item, const std::string& why) {
  return "Encoding of " + item.vid_file + " failed: " + why;
}

std::optional<std::string> picture_problem(const eclitem& item) {
  const auto pictures = count_pictures(item.vid_file);
  if (!pictures) return failed(item, "the output cannot be read.");
  const std::int64_t asked = item.encode_last;
  const std::int64_t frames = asked + item.bframes;  // the line's -frames value
  // Capped before the cast, so that a huge count cannot turn negative.
  const auto count = static_cast<std::int64_t>(std::min<std::uint64_t>(*pictures, INT64_MAX));
  // With encode_last 100 and bframes 2, 100 to 102 pictures pass, while 99 or 103 fail; min and
  // max keep the bounds in order should bframes be negative.
  if (count >= std::min(asked, frames) && count <= std::max(asked, frames)) return std::nullopt;
  return failed(item, "the output holds " + std::to_string(count) + " of " + std::to_string(asked) +
                          " frames.");
}

}  // namespace

std::optional<std::uint64_t> count_pictures(const std::string& path) {
  std::uint64_t pictures = 0;
  chunk::StartCodeScanner scanner([&pictures](const chunk::StartCodeScanner::Found& found) {
    if (found.code == chunk::picture_code) ++pictures;
    return chunk::StartCodeScanner::Action::keep;
  });
  const platform::Status read =
      platform::read_blocks(path, block_size, [&scanner](const char* data, std::size_t size) {
        scanner.feed({data, size});
      });
  // A read that fails part way gives no count, not the pictures seen so far.
  if (!read) return std::nullopt;
  scanner.finish();
  return pictures;
}

void make_placeholder(const eclitem& item) {
  if (is_placeholder_item(item) && !platform::file_exists(item.vid_file))
    static_cast<void>(platform::create_empty_file(item.vid_file));
}

std::optional<std::string> output_problem(const eclitem& item, const PassEnds& passes,
                                          std::string_view encoder) {
  const std::string unable = "Unable to create " + item.vid_file + ". That's not good at all.";
  if (!platform::file_exists(item.vid_file)) return unable;
  if (is_placeholder_item(item)) return std::nullopt;
  // Tested before the size, so that a failed pass that left an empty file is reported by how it
  // ended.
  for (const auto& end : passes)
    if (end && !(end->exited && end->code == 0))
      return failed(item, std::string(encoder) + " " + end_text(*end) + ".");
  if (platform::file_size(item.vid_file) == std::uint64_t{0}) return unable;
  return picture_problem(item);
}

}  // namespace kobl
