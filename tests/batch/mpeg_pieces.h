#pragma once
// The fake encoder's "mpeg" plan as tests of kobl-batch set it up: pieces
// of a stream with real headers, and readers of the lines it was given.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "chunk/synthetic_stream.h"
#include "support/fake_encoder.h"

namespace kobl::test {

inline constexpr std::int64_t gop_bytes = 100;  // a GOP's first picture with its headers
inline constexpr std::int64_t picture_bytes = 60;

// The stream of `count` pictures, GOPs of 12, time codes from its first;
// a GOP's first picture (with its headers) and the others of these sizes.
inline std::string expected_stream(std::int64_t count, bool end_code,
                                   std::int64_t first = gop_bytes,
                                   std::int64_t other = picture_bytes) {
  StreamShape shape;
  for (std::int64_t i = 0; i < count; ++i)
    shape.picture_bytes.push_back(i % 12 == 0 ? first : other);
  shape.end_code = end_code;
  return synthetic_stream(shape);
}

// NAME.K for the fake encoder's "mpeg" plan: the first K pictures of a GOP.
inline void write_mpeg_pieces(const FakeEncoder& encoder, const std::string& name = "mpeg",
                              std::int64_t first = gop_bytes, std::int64_t other = picture_bytes) {
  const auto folder = std::filesystem::path(encoder.path()).parent_path();
  for (int k = 1; k <= 12; ++k)
    write_file((folder / (name + "." + std::to_string(k))).string(),
               expected_stream(k, false, first, other));
}

inline std::string value_after(const std::vector<std::string>& args, const std::string& option) {
  const auto at = std::find(args.begin(), args.end(), option);
  return at != args.end() && at + 1 != args.end() ? *(at + 1) : std::string();
}

// "vbitrate=4000" out of the -lavcopts value.
inline std::string lavc_value(const std::vector<std::string>& args, const std::string& key) {
  const std::string options = value_after(args, "-lavcopts");
  std::smatch found;
  std::regex_search(options, found, std::regex("(^|:)" + key + "=([^:]*)"));
  return found.size() > 2 ? found[2].str() : std::string();
}

}  // namespace kobl::test
