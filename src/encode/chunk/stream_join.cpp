/*
 * Joins encoded chunks into one stream in a single pass. Each chunk gets a fresh scanner, which
 * shows visit every start code before its bytes reach the sink, so that a GOP time code can be
 * rewritten in place and a sequence end code dropped. The picture count and the first frame rate
 * carry over between chunks; the error starts anew with each. join_files returns before the commit
 * when a chunk has a problem.
 */
#include "encode/chunk/stream_join.h"

#include "platform/platform.h"

namespace kobl::chunk {

namespace {

// The length is given because the text begins with zero bytes, where a plain C string would end.
constexpr std::string_view sequence_end("\0\0\1\xB7", 4);
constexpr std::size_t block_size = std::size_t{1} << 20;

std::string chunk_problem(const std::string& path, const std::string& why) {
  return "The chunk " + path + " cannot be joined: " + why + ".";
}

std::string output_problem(const std::string& path, const std::string& why) {
  return "The joined stream " + path + " cannot be written: " + why + ".";
}

}  // namespace

void StreamJoiner::begin_chunk() {
  error_.reset();
  first_code_seen_ = false;
  chunk_pictures_ = 0;
  scanner_ =
      std::make_unique<StartCodeScanner>([this](const auto& found) { return visit(found); }, sink_);
}

std::optional<std::string> StreamJoiner::end_chunk() {
  // The scanner holds back codes near the end until their bodies are settled, so the last pictures
  // may be counted only here.
  scanner_->finish();
  if (!error_ && chunk_pictures_ == 0) error_ = "it holds no picture";
  return error_;
}

void StreamJoiner::finish() { sink_(sequence_end); }

StartCodeScanner::Action StreamJoiner::visit(const StartCodeScanner::Found& found) {
  if (!first_code_seen_ && found.code != sequence_header_code && !error_)
    error_ = "it does not begin with a sequence header";
  first_code_seen_ = true;
  if (found.code == sequence_header_code) take_sequence_header(found.body_view());
  if (found.code == gop_code) retime_gop(found);
  if (found.code == picture_code) ++pictures_, ++chunk_pictures_;
  return found.code == sequence_end_code ? StartCodeScanner::Action::drop
                                         : StartCodeScanner::Action::keep;
}

void StreamJoiner::take_sequence_header(std::string_view body) {
  const auto header = read_sequence_header(body);
  if (!header) {
    if (!error_) error_ = "a sequence header is cut short or names no frame rate";
    return;
  }
  // 0 stands for no header yet, as a header that reads has a code from 1 to 8.
  if (frame_rate_code_ == 0) frame_rate_code_ = header->frame_rate_code;
  if (header->frame_rate_code != frame_rate_code_ && !error_)
    error_ = "its frame rate differs from the first chunk's";
}

// The time code counts the pictures before the GOP at the joined stream's rate.
void StreamJoiner::retime_gop(const StartCodeScanner::Found& found) {
  // A start code that begins inside the 4 bytes cut the header short; a
  // time code written there would change that code.
  const std::size_t code_inside = found.body_view().find(std::string_view("\0\0\1", 3));
  if (found.body_size < 4 || code_inside < 4) {
    if (!error_) error_ = "a GOP header is cut short";
    return;
  }
  const bool drop = read_gop_time_code(found.body_view()).drop_frame;
  // pictures_ does not yet include this GOP's own: after 250 pictures at 25 a second the time code
  // is 10 seconds, 0 pictures.
  write_gop_time_code(found.body, time_code_at(pictures_, time_code_base(frame_rate_code_), drop));
}

std::optional<std::string> join_files(const std::vector<std::string>& chunk_paths,
                                      const std::string& output_path) {
  if (chunk_paths.empty()) return output_problem(output_path, "there is no chunk to join");
  platform::ReplacingFileWriter output(output_path);
  StreamJoiner joiner([&output](std::string_view bytes) { output.write(bytes); });
  for (const std::string& path : chunk_paths) {
    joiner.begin_chunk();
    const platform::Status read =
        platform::read_blocks(path, block_size, [&joiner](const char* data, std::size_t size) {
          joiner.feed({data, size});
        });
    const auto error = joiner.end_chunk();
    // A read that fails part way can also make the chunk look cut short, so the read's own reason
    // goes first.
    if (!read) return chunk_problem(path, read.reason());
    if (error) return chunk_problem(path, *error);
    // A failed write only ends the loop; the reason returned is that of the commit below.
    if (!output.status()) break;
  }
  joiner.finish();
  if (const platform::Status done = output.commit(); !done)
    return output_problem(output_path, done.reason());
  return std::nullopt;
}

}  // namespace kobl::chunk
