#pragma once
// Chunk outputs joined into one item output.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kobl::chunk {

// Why a join could not be made: the chunk (0-based) and what is wrong with it.
struct JoinError {
  std::size_t chunk = 0;
  std::string reason;
};

// Chunk streams joined byte for byte, GOP time codes rewritten to run on
// across the joins (counted from the pictures before each GOP at the first
// sequence header's frame rate; only the 25-bit field changes), any sequence
// end code dropped and exactly one added at the very end. Every chunk must
// be a stream of the same frame rate.
std::variant<std::string, JoinError> join_streams(const std::vector<std::string_view>& chunks);

// Reads the chunks, writes the joined stream under a temporary name beside
// `output_path` and renames it over the output: empty on success, else the
// reason (a chunk's path and what is wrong), the output then as it was.
std::optional<std::string> join_files(const std::vector<std::string>& chunk_paths,
                                      const std::string& output_path);

// Pictures in a stream (picture start codes).
std::int64_t picture_count(std::string_view stream);

}  // namespace kobl::chunk
