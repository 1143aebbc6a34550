#include "encode/ffmpeg_progress.h"

#include <charconv>
#include <cstdint>

namespace kobl {

namespace {

// The number after `key` and any blanks, e.g. "frame=  123"; what follows
// it is left in `text`.
template <class Number>
std::optional<Number> value_after(std::string_view& text, std::string_view key) {
  if (!text.starts_with(key)) return std::nullopt;
  text.remove_prefix(key.size());
  while (text.starts_with(' ')) text.remove_prefix(1);
  Number value{};
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()));
  return value;
}

std::optional<StatusLine> status_at(std::string_view text) {
  const auto frame = value_after<std::int64_t>(text, "frame=");
  if (!frame || !text.starts_with(' ')) return std::nullopt;
  while (text.starts_with(' ')) text.remove_prefix(1);
  const auto fps = value_after<double>(text, "fps=");
  if (!fps) return std::nullopt;
  return StatusLine{*frame, fps};
}

}  // namespace

std::optional<StatusLine> parse_ffmpeg_status_line(std::string_view line) {
  // Only at the start or after a blank: "keyframe=" is no frame count.
  for (auto at = line.find("frame="); at != std::string_view::npos;
       at = line.find("frame=", at + 1))
    if (at == 0 || line[at - 1] == ' ')
      if (auto status = status_at(line.substr(at))) return status;
  return std::nullopt;
}

}  // namespace kobl
