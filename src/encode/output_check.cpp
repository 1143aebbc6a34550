#include "encode/output_check.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "encode/end_text.h"

namespace kobl {

namespace {

constexpr std::size_t block_size = std::size_t{1} << 20;

// Counts 00 00 01 00 across block edges: `state` is how many bytes of the
// code have just been seen (0 to 3).
class StartCodeCounter {
 public:
  void feed(const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const auto* end = bytes + size;
    for (const auto* p = bytes; p < end; ++p) {
      // A byte that is not 0 or 1 clears the state: skip to the next zero.
      if (*p > 1 && state_ == 0) {
        const void* zero = std::memchr(p, 0, static_cast<std::size_t>(end - p));
        p = zero != nullptr ? static_cast<const unsigned char*>(zero) - 1 : end - 1;
        continue;
      }
      step(*p);
    }
  }
  std::uint64_t count() const { return count_; }

 private:
  void step(unsigned char byte) {
    if (state_ == 3) {
      if (byte == 0) ++count_;
      state_ = byte == 0 ? 1 : 0;
    } else if (byte == 0) {
      state_ = std::min(state_ + 1, 2);
    } else {
      state_ = byte == 1 && state_ == 2 ? 3 : 0;
    }
  }

  int state_ = 0;
  std::uint64_t count_ = 0;
};

std::string failed(const eclitem& item, const std::string& why) {
  return "Encoding of " + item.vid_file + " failed: " + why;
}

std::optional<std::string> picture_problem(const eclitem& item) {
  const auto pictures = count_pictures(item.vid_file);
  if (!pictures) return failed(item, "the output cannot be read.");
  const std::int64_t asked = item.encode_last;
  const std::int64_t frames = asked + item.bframes;  // the line's -frames value
  const auto count = static_cast<std::int64_t>(std::min<std::uint64_t>(*pictures, INT64_MAX));
  if (count >= std::min(asked, frames) && count <= std::max(asked, frames)) return std::nullopt;
  return failed(item, "the output holds " + std::to_string(count) + " of " + std::to_string(asked) +
                          " frames.");
}

}  // namespace

std::optional<std::uint64_t> count_pictures(const std::string& path) {
  StartCodeCounter counter;
  const platform::Status read = platform::read_blocks(
      path, block_size, [&](const char* data, std::size_t size) { counter.feed(data, size); });
  if (!read) return std::nullopt;
  return counter.count();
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
  for (const auto& end : passes)
    if (end && !(end->exited && end->code == 0))
      return failed(item, std::string(encoder) + " " + end_text(*end) + ".");
  if (platform::file_size(item.vid_file) == std::uint64_t{0}) return unable;
  return picture_problem(item);
}

}  // namespace kobl
