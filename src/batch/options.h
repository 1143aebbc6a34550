#pragma once
// The command line of kobl-batch: GNU long options and one ECL file.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "batch/item_list.h"
#include "encode/item_run.h"

namespace kobl::batch {

enum class ProgressStyle { automatic, bar, lines, json };

struct Options {
  std::string ecl_path;
  std::optional<std::string> mencoder;  // each overrides the settings file
  std::optional<std::string> lavcopts;
  std::optional<std::string> filter;
  std::optional<std::string> log_dir;  // each item's whole encoder output kept there
  std::optional<int> first;            // 1-based, both ends included
  std::optional<int> last;
  std::optional<int> jobs;        // empty: the processors available
  std::optional<ItemList> items;  // in place of the range
  bool own_pass_logs = false;     // kobl-<item>.log, so that batches may share the folder
  // --chunks: each long item cut into this many chunks; 0 for "auto" (one
  // for each processor); empty: items are encoded whole.
  std::optional<int> chunks;
  std::optional<std::string> ffmpeg;  // the decoder that cuts exact chunks
  // --stage and --chunk: one step of one item's chunks, for a scheduler
  // that spreads them; checked against the rest when the parse ends.
  std::optional<ChunkStage> stage;
  std::optional<int> chunk;
  std::optional<std::uint64_t> fit;  // --fit: bytes for every output together
  bool stop_on_error = false;
  bool resume = false;
  bool quiet = false;
  bool notify = false;  // a desktop notification at the end
  ProgressStyle progress = ProgressStyle::automatic;
};

struct ShowHelp {};
struct ShowVersion {};
// A bad command line: one sentence saying what is wrong.
struct UsageError {
  std::string message;
};

using ParseResult = std::variant<Options, ShowHelp, ShowVersion, UsageError>;

// `arguments` without the program name. A long option may be abbreviated to
// any unambiguous prefix; its value follows after "=" or as the next
// argument; "--" ends the options.
ParseResult parse_options(const std::vector<std::string>& arguments);

std::string usage_text();  // the two lines printed after a usage error
std::string help_text();   // --help, with the options and exit codes

}  // namespace kobl::batch
