#pragma once
// What one chunk of an item is run with: its files, its source and its
// encoder line, which is the item's own line (build_command) with only the
// chunk's frames, source, output, pass log and, in pass 2, its share of the
// bits in place of the item's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "encode/build_command.h"
#include "encode/chunk/chunk_plan.h"
#include "jobs/eclitem.h"

namespace kobl {

// How a chunk's source gets exactly its frames.
enum class ChunkSeek {
  script,   // an AviSynth item: a script of ours trims the item's script
  decoder,  // ffmpeg decodes the source and trims it into a named pipe
  encoder,  // the encoder's own -ss, where the source is proven to allow it
  ffmpeg,   // ffmpeg as the encoder: it reads the item's source and cuts the frames itself
};

// An AviSynth script is cut by a script of ours; every other source by the
// decoder, the one cut that was exact on every source tried (the encoder's
// own -ss and -edl land up to 250 frames off on long-GOP sources), unless
// encoder_seek_rate() allows the encoder's own.
ChunkSeek chunk_seek(const eclitem& item);

// The frame rate at which the encoder's own -ss lands exactly on each frame
// of a source, from ffprobe's description of the source (`-show_entries
// format=format_name:stream=codec_name,r_frame_rate,avg_frame_rate -of
// default=nw=1`) and its codec list (`-codecs`); none where that is not
// proven. It is for an AVI file whose codec FFmpeg marks intra-only (every
// frame a key frame, so the index holds each one) at a constant frame rate:
// there the encoder seeks to the very frame, and spares the decoder's
// process, which would decode the source from its first frame for each
// chunk.
std::optional<double> encoder_seek_rate(std::string_view source_facts, std::string_view codecs);

struct ChunkFiles {
  std::string output;    // beside the item's output: "<output>.chunk-<K>.m2v"
  std::string pass_log;  // in the current folder: "kobl-<item>-<K>.log"
  // The script beside the output, or the pipe beside the pass log; empty
  // when the encoder reads the item's own source.
  std::string source;
};

// `chunk` counts from 1.
ChunkFiles chunk_files(const eclitem& item, int item_number, int chunk, ChunkSeek seek);

// What a pass of a chunk changes in the item's line.
struct ChunkPass {
  int pass = 1;
  std::optional<std::int64_t> bitrate;      // pass 2: the chunk's share
  std::optional<double> initial_occupancy;  // a re-encode after a join underflowed
  std::optional<double> seek_rate;          // ChunkSeek::encoder: the source's frame rate
};

CommandLine chunk_encoder_line(const eclitem& item, const chunk::FrameRange& range,
                               const ChunkFiles& files, const ChunkPass& pass, EncoderTexts texts);

// The decoder's line: the item's source, frames [first, first + count) as
// yuv4mpeg into the pipe, every frame passed on as decoded (no frame rate
// conversion may add or drop one). Paths go in as files, never as a URL.
CommandLine chunk_decoder_line(const std::string& ffmpeg, const std::string& source,
                               const chunk::FrameRange& range, const std::string& pipe);

// The chunk's own script: the item's script (by its whole path) trimmed to
// the range. Empty when the path cannot be written in a script's string.
std::string chunk_script_text(const std::string& item_script, const chunk::FrameRange& range);

// The number given to `key` in libavcodec options (the last one given);
// empty when it is not given or is no number.
std::optional<double> lavc_value(const std::string& lavc_options, const std::string& key);

// The lowest quantiser of P frames that libavcodec options leave the
// encoder: vqmin or libavcodec's own lmin (o=lmin, in lambda), whichever is
// higher; each is 2 where the options say nothing. Measured: mencoder's
// own lmin= takes neither pass lower.
double quantizer_floor(const std::string& lavc_options);

// The value of vrc_init_occupancy in libavcodec options (the last one
// given), else the encoder's own default.
double initial_occupancy(const std::string& lavc_options);

}  // namespace kobl
