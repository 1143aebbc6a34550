#pragma once
// Chunk outputs joined into one item output.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encode/chunk/mpeg2_stream.h"

namespace kobl::chunk {

// Chunk streams joined byte for byte as they are fed, a block at a time: GOP
// time codes rewritten to run on across the joins (counted from the pictures
// before each GOP at the first sequence header's frame rate; only the 25-bit
// field changes), any sequence end code dropped and exactly one added at the
// very end. Every chunk must be a stream of the same frame rate. The bytes go
// to `sink` as they are settled.
class StreamJoiner {
 public:
  using Sink = StartCodeScanner::Release;
  explicit StreamJoiner(Sink sink) : sink_(std::move(sink)) {}

  void begin_chunk();
  void feed(std::string_view block) { scanner_->feed(block); }
  // What is wrong with the chunk fed since begin_chunk, if anything.
  std::optional<std::string> end_chunk();
  // The end of the joined stream: its one sequence end code.
  void finish();

 private:
  StartCodeScanner::Action visit(const StartCodeScanner::Found& found);
  void take_sequence_header(std::string_view body);
  void retime_gop(const StartCodeScanner::Found& found);

  Sink sink_;
  std::unique_ptr<StartCodeScanner> scanner_;
  std::optional<std::string> error_;
  bool first_code_seen_ = false;
  int frame_rate_code_ = 0;  // the first chunk's
  std::int64_t pictures_ = 0;
  std::int64_t chunk_pictures_ = 0;
};

// The chunks read block by block through a StreamJoiner, the joined stream
// written under a temporary name beside `output_path` and renamed over the
// output: empty on success, else the reason (a chunk's path and what is
// wrong), the output then as it was.
std::optional<std::string> join_files(const std::vector<std::string>& chunk_paths,
                                      const std::string& output_path);

}  // namespace kobl::chunk
