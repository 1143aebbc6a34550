/*
 * Turns the argument list into filled Options, a request for help or the version, or a usage
 * error. A table ties each option name to a setter that stores or rejects its value. Parser walks
 * the arguments, looks each option up by name or prefix and applies its setter at once, so a
 * repeated option overrides the earlier one. Rules between options wait until every argument is
 * read, since options may come in any order. The first problem found ends the parse.
 */
#include "batch/options.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

#include "batch/disc_fit.h"

namespace kobl::batch {

namespace {

using Setter = std::function<std::optional<std::string>(Options&, const std::string&)>;

// takes_value decides whether the parser uses up a value; the setter of a flag is called with an
// empty string. The name is only a view, so it must refer to text that lives as long as the table,
// such as a literal.
struct OptionDef {
  std::string_view name;
  bool takes_value;
  Setter set;  // returns the error, if any
};

// A whole decimal number from 1 to 99999, nothing before or after it.
std::optional<int> positive_number(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars skips no spaces and takes no plus sign, so " 12" and "+5" fail with an error. "12x"
  // stops before the end, and "-3" is read but falls below the range.
  if (text.empty() || error != std::errc() || stop != end || value < 1 || value > 99999)
    return std::nullopt;
  return value;
}

// The member pointer lets one function serve every numeric field. The name is moved into the
// closure because the setter outlives this call.
Setter number_into(std::optional<int> Options::*field, std::string name) {
  return [field, name = std::move(name)](Options& options,
                                         const std::string& text) -> std::optional<std::string> {
    // A bad number empties the field, which does no harm as the error returned below ends the
    // parse.
    options.*field = positive_number(text);
    if (options.*field) return std::nullopt;
    return "--" + name + " needs a whole number from 1 to 99999, not '" + text + "'";
  };
}

std::optional<std::string> set_items(Options& options, const std::string& text) {
  auto list = parse_item_list(text);
  // The parser of the list gives either the list or a sentence saying what is wrong with it; the
  // sentence is passed on unchanged.
  if (auto* problem = std::get_if<std::string>(&list)) return *problem;
  options.items = std::get<ItemList>(std::move(list));
  return std::nullopt;
}

Setter text_into(std::optional<std::string> Options::*field) {
  return [field](Options& options, const std::string& text) -> std::optional<std::string> {
    options.*field = text;
    return std::nullopt;
  };
}

Setter flag_into(bool Options::*field) {
  return [field](Options& options, const std::string&) -> std::optional<std::string> {
    options.*field = true;
    return std::nullopt;
  };
}

// Chunks beyond this many would each be shorter than a few seconds of a
// long film, and the registry numbers a chunk's processes below it.
constexpr int most_chunks = 999;

std::optional<std::string> set_chunks(Options& options, const std::string& text) {
  if (text == "auto") {
    // 0 can stand for auto because positive_number never returns it, so "--chunks 0" is an error
    // and not another way to write auto.
    options.chunks = 0;
    return std::nullopt;
  }
  const auto count = positive_number(text);
  if (count && *count <= most_chunks) {
    options.chunks = *count;
    return std::nullopt;
  }
  return "--chunks takes auto or a whole number from 1 to " + std::to_string(most_chunks) +
         ", not '" + text + "'";
}

std::optional<std::string> set_stage(Options& options, const std::string& text) {
  static const std::array<std::pair<std::string_view, ChunkStage::Step>, 3> steps{{
      {"pass1", ChunkStage::Step::pass1},
      {"pass2", ChunkStage::Step::pass2},
      {"join", ChunkStage::Step::join},
  }};
  for (const auto& [name, step] : steps)
    if (text == name) {
      // The chunk number 0 only holds the place: --chunk may come later on the command line, so
      // stage_problem fills it in at the end.
      options.stage = ChunkStage{step, 0};
      return std::nullopt;
    }
  return "--stage takes pass1, pass2 or join, not '" + text + "'";
}

std::optional<std::string> set_chunk(Options& options, const std::string& text) {
  options.chunk = positive_number(text);
  if (options.chunk && *options.chunk <= most_chunks) return std::nullopt;
  return "--chunk needs a whole number from 1 to " + std::to_string(most_chunks) + ", not '" +
         text + "'";
}

// What --stage needs of the other options: every stage of an item must cut
// it alike, so the number of chunks is given, never "auto".
std::optional<std::string> stage_problem(Options& options) {
  // Without --stage the only thing left to refuse is a --chunk that nothing would use.
  if (!options.stage) {
    if (!options.chunk) return std::nullopt;
    return "--chunk names a chunk for --stage pass1 or pass2; give --stage with it";
  }
  if (!options.items) return "--stage works on one item: name it with --items";
  // Both a missing --chunks and auto, stored as 0, are refused. Auto follows the number of
  // processors, so two machines could cut the same item differently.
  if (!options.chunks || *options.chunks == 0)
    return "--stage needs --chunks with a number, the same in every stage of the item";
  const bool join = options.stage->step == ChunkStage::Step::join;
  if (join && options.chunk) return "--stage join joins every chunk: give no --chunk with it";
  if (!join && !options.chunk) return "--stage pass1 and pass2 need --chunk K, the chunk to encode";
  // With --chunks 4, chunk 4 is the last one accepted and 5 is refused. For a join the chunk is
  // empty here and the test is passed over.
  if (options.chunk && *options.chunk > *options.chunks)
    return "--chunk " + std::to_string(*options.chunk) + " is beyond --chunks " +
           std::to_string(*options.chunks);
  // A join keeps chunk 0, which no encoding stage can have, as its number starts at 1.
  options.stage->chunk = options.chunk.value_or(0);
  return std::nullopt;
}

std::optional<std::string> set_fit(Options& options, const std::string& text) {
  options.fit = parse_size(text);
  if (options.fit) return std::nullopt;
  return "--fit takes a size in bytes such as 4400000000, 4400M, 4.4G or 4Gi, not '" + text + "'";
}

std::optional<std::string> set_progress(Options& options, const std::string& text) {
  static const std::array<std::pair<std::string_view, ProgressStyle>, 4> styles{{
      {"auto", ProgressStyle::automatic},
      {"bar", ProgressStyle::bar},
      {"lines", ProgressStyle::lines},
      {"json", ProgressStyle::json},
  }};
  for (const auto& [name, style] : styles)
    if (text == name) {
      options.progress = style;
      return std::nullopt;
    }
  return "--progress takes auto, bar, lines or json, not '" + text + "'";
}

// "help" and "version" have no setter: they end the parse.
const std::vector<OptionDef>& option_defs() {
  // Built on first use and kept until the program ends, so the pointers that find_option returns
  // stay valid. A new name can make an abbreviation ambiguous that was unique before.
  static const std::vector<OptionDef> defs{
      {"mencoder", true, text_into(&Options::mencoder)},
      {"lavcopts", true, text_into(&Options::lavcopts)},
      {"filter", true, text_into(&Options::filter)},
      {"first", true, number_into(&Options::first, "first")},
      {"last", true, number_into(&Options::last, "last")},
      {"jobs", true, number_into(&Options::jobs, "jobs")},
      {"items", true, set_items},
      {"own-pass-logs", false, flag_into(&Options::own_pass_logs)},
      {"chunks", true, set_chunks},
      {"ffmpeg", true, text_into(&Options::ffmpeg)},
      {"stage", true, set_stage},
      {"fit", true, set_fit},
      {"chunk", true, set_chunk},
      {"log-dir", true, text_into(&Options::log_dir)},
      {"stop-on-error", false, flag_into(&Options::stop_on_error)},
      {"resume", false, flag_into(&Options::resume)},
      {"quiet", false, flag_into(&Options::quiet)},
      {"notify", false, flag_into(&Options::notify)},
      {"progress", true, set_progress},
      {"help", false, nullptr},
      {"version", false, nullptr},
  };
  return defs;
}

// The option that `name` names exactly, or else the only one it begins.
const OptionDef* find_option(std::string_view name, std::string& error) {
  const OptionDef* found = nullptr;
  for (const auto& option : option_defs()) {
    // An exact name wins over a longer one: for "chunk" the loop first notes "chunks", then meets
    // "chunk" and returns it, while "chun" fits both and is ambiguous. At most one longer name may
    // stand ahead of a name it extends, since a second match returns before the exact one is
    // reached.
    if (option.name == name) return &option;
    if (!option.name.starts_with(name)) continue;
    if (found != nullptr) {
      error = "option '--" + std::string(name) + "' is ambiguous";
      return nullptr;
    }
    found = &option;
  }
  if (found == nullptr) error = "unrecognized option '--" + std::string(name) + "'";
  return found;
}

}  // namespace

namespace {

// Meant for a single parse. next_ is the index of the first unread argument and is shared: parse()
// steps over the option and long_option() over its value. The arguments are held by reference and
// must outlive the parser.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  ParseResult parse() {
    for (next_ = 0; next_ < arguments_.size();) {
      const std::string& argument = arguments_[next_++];
      if (argument == "/?") return ShowHelp{};  // as Windows programs read it
      if (argument == "--") {
        // next_ already points past the "--", so everything after it is taken as a file name, even
        // with a leading dash.
        files_.insert(files_.end(), arguments_.begin() + static_cast<std::ptrdiff_t>(next_),
                      arguments_.end());
        break;
      }
      if (argument.starts_with("--")) {
        if (auto stop = long_option(argument.substr(2))) return *stop;
      } else if (argument.size() > 1 && argument[0] == '-') {
        return UsageError{"invalid option '" + argument + "'"};
      } else {
        // A lone "-" and an empty argument also land here and count as file names.
        files_.push_back(argument);
      }
    }
    return finish();
  }

 private:
  // Applies one option; a result ends the parse.
  std::optional<ParseResult> long_option(const std::string& text) {
    const auto equals = text.find('=');
    // When there is no "=", find gives npos and substr takes the whole text as the name.
    const std::string name = text.substr(0, equals);
    std::string error;
    const OptionDef* option = find_option(name, error);
    if (option == nullptr) return UsageError{error};
    const std::string full = "--" + std::string(option->name);
    // Help and version must return before the setter is called, because theirs is empty. They also
    // come before the check for an unwanted value, so "--help=x" still shows the help.
    if (option->name == "help") return ShowHelp{};
    if (option->name == "version") return ShowVersion{};
    if (!option->takes_value && equals != std::string::npos)
      return UsageError{"option '" + full + "' takes no value"};
    std::string value;
    if (option->takes_value && equals != std::string::npos) {
      // "--jobs=4" gives "4". "--jobs=" gives an empty value and does not reach for the next
      // argument.
      value = text.substr(equals + 1);
    } else if (option->takes_value) {
      if (next_ >= arguments_.size()) return UsageError{"option '" + full + "' needs a value"};
      // The next argument is taken whatever it looks like: in "--lavcopts --quiet" the value is
      // "--quiet" and quiet stays off.
      value = arguments_[next_++];
    }
    if (auto problem = option->set(options_, value)) return UsageError{*problem};
    return std::nullopt;
  }

  // Runs once all arguments are read. The file count is checked first, then the options against
  // each other, and the path is stored only when nothing is wrong.
  ParseResult finish() {
    if (files_.empty()) return UsageError{"no ECL file given"};
    if (files_.size() > 1) return UsageError{"one ECL file only, not " + files_[1] + " as well"};
    // Equal ends pass: --first 3 --last 3 is a range of one item.
    if (options_.first && options_.last && *options_.first > *options_.last)
      return UsageError{"--first " + std::to_string(*options_.first) + " comes after --last " +
                        std::to_string(*options_.last)};
    if (options_.items && (options_.first || options_.last))
      return UsageError{"--items names the items itself: give no --first or --last with it"};
    // Called even without --stage, since it also refuses a lone --chunk. On success it has put the
    // chunk number into the stage.
    if (auto problem = stage_problem(options_)) return UsageError{*problem};
    if (options_.fit && options_.stage)
      return UsageError{
          "--fit shares one size among whole runs of the items: give no --stage with it"};
    options_.ecl_path = files_.front();
    return options_;
  }

  const std::vector<std::string>& arguments_;
  std::size_t next_ = 0;
  Options options_;
  std::vector<std::string> files_;
};

}  // namespace

ParseResult parse_options(const std::vector<std::string>& arguments) {
  return Parser(arguments).parse();
}

}  // namespace kobl::batch
