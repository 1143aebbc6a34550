#include "batch/batch_setup.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "batch/encode_adapter.h"
#include "batch/human_text.h"
#include "encode/build_command.h"
#include "encode/chunk_lines.h"
#include "encode/done_record.h"
#include "encode/encoder_command.h"
#include "encode/settings_file.h"
#include "platform/platform.h"

namespace kobl::batch {

namespace {

// The window's pass log: its lock stands for the folder's batch.
constexpr const char* pass_log_lock = files::shared_pass_log;

// The loader reads what it can open as no items at all: a missing or
// unreadable file is told apart here.
std::optional<std::string> ecl_problem(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return "the ECL file " + path + " is a folder";
  if (!platform::file_exists(path)) return "the ECL file " + path + " does not exist";
  if (!platform::open_text_input(path)) return "the ECL file " + path + " cannot be read";
  return std::nullopt;
}

// A settings file that is there but cannot be read is no missing one: the
// defaults would run another encoder with other options. Empty when it can
// be read or does not exist.
std::optional<std::string> settings_problem(const std::string& path) {
  std::error_code error;
  const auto type = std::filesystem::status(path, error).type();
  if (type == std::filesystem::file_type::not_found) return std::nullopt;
  std::string reason = error ? error.message() : std::string();
  if (type == std::filesystem::file_type::directory) reason = "it is a folder";
  if (reason.empty() && platform::open_text_input(path)) return std::nullopt;
  if (reason.empty()) reason = platform::Status::last_error().reason();
  return "the settings file " + path + " cannot be read (" + reason + ")";
}

// Batches that keep to their own pass logs may share a folder; one that
// writes kobl.log keeps the folder to itself.
bool own_pass_logs(const Options& options) {
  // --fit keeps every item's pass-1 log until its pass 2.
  return options.own_pass_logs || options.items || options.fit;
}

std::optional<std::string> lock_folder(const Options& options, BatchSetup& setup) {
  platform::Status error;
  setup.folder_lock = own_pass_logs(options)
                          ? platform::FileLock::try_lock_shared(pass_log_lock, &error)
                          : platform::FileLock::try_lock(pass_log_lock, &error);
  if (setup.folder_lock) return std::nullopt;
  if (error.code() != 0) return pass_log_folder_text(error.reason());
  if (own_pass_logs(options))
    return "a KOBL batch that writes kobl.log is running in this folder; batches with "
           "--own-pass-logs or --items share a folder only with each other";
  return "another KOBL batch is running in this folder (it holds kobl.log)";
}

// --items in place of the range, when given.
std::variant<std::vector<int>, std::string> chosen_items(const Options& options,
                                                         const SettingsValues& settings,
                                                         const JobTable& table) {
  if (options.items)
    return items_of(*options.items,
                    static_cast<int>(std::min<std::int64_t>(table.item_count, max_items)));
  return items_in_range(table, options.first.value_or(settings.range_first),
                        options.last.value_or(settings.range_last));
}

// Why nothing was chosen: a file without items (an empty one, or another
// file given by mistake), or a range that misses every item. The bounds
// that came from the settings file are named: the command line shows none.
std::string nothing_chosen(const Options& options, const SettingsValues& settings,
                           const BatchSetup& setup, const std::string& settings_file) {
  const std::int64_t count = setup.table->item_count;
  if (count == 0 && !setup.plan.incomplete_load.empty()) return setup.plan.incomplete_load;
  if (count == 0) return "the ECL file " + options.ecl_path + " holds no item";
  const std::int64_t first =
      std::max<std::int64_t>(options.first.value_or(settings.range_first), 1);
  const std::int64_t last = options.last.value_or(settings.range_last);
  std::string text = last >= count
                         ? "items from " + std::to_string(first) + " on"
                         : "items " + std::to_string(first) + " to " + std::to_string(last);
  text += " select none of the " + count_of(static_cast<std::size_t>(count), "item") + " in " +
          options.ecl_path;
  std::string bounds;
  if (!options.first && settings.range_first > 1)
    bounds = "first=" + std::to_string(settings.range_first);
  if (!options.last && settings.range_last < count)
    bounds += (bounds.empty() ? "last=" : " and last=") + std::to_string(settings.range_last);
  return bounds.empty() ? text
                        : text + " (" + bounds + " in the settings file " + settings_file + ")";
}

// --resume encodes an output again when no record vouches for it (pass 1's,
// one rewritten since, one of an earlier version): said once for each, so
// that a redone item is no surprise.
void note_unrecorded_outputs(BatchSetup& setup) {
  std::set<std::string> said;
  for (const int number : setup.plan.items) {
    const std::string& output = setup.table->items[number - 1].vid_file;
    if (platform::file_exists(output) && !vouched_done(".", output) && said.insert(output).second)
      setup.notes.push_back("no record of a finished encode for " + output +
                            ": it is encoded again");
  }
}

// ffprobe beside the decoder, as FFmpeg's builds ship the two.
std::string probe_beside(const std::string& ffmpeg) {
  if (ffmpeg.empty()) return {};
  const auto folder = std::filesystem::path(ffmpeg).parent_path();
  for (const char* name : {"ffprobe", "ffprobe.exe"})
    if (std::string path = (folder / name).string(); platform::file_exists(path)) return path;
  return {};
}

// With no encoder set, mencoder on PATH, else ffmpeg; else the settings'
// text, which the start then names as no file.
std::string encoder_path(const Options& options, const SettingsValues& settings) {
  if (options.mencoder) return *options.mencoder;
  if (settings.e_menc != default_menc_text) return settings.e_menc;
  for (const char* name : {"mencoder", "ffmpeg"})
    if (std::string found = platform::find_program(name); !found.empty()) return found;
  return settings.e_menc;
}

RunConfig run_config(const Options& options, const SettingsValues& settings, int jobs) {
  RunConfig config;
  config.texts.e_menc = encoder_path(options, settings);
  config.texts.filter = options.filter.value_or(settings.filter);
  config.texts.libav = options.lavcopts.value_or(settings.libav);
  config.own_pass_logs = jobs > 1 || own_pass_logs(options);
  config.log_dir = options.log_dir.value_or("");
  config.note_folder = platform::settings_directory();
  config.chunks = options.chunks;
  config.processors = platform::available_processors();
  config.ffmpeg = platform::find_program(options.ffmpeg.value_or("ffmpeg"));
  config.ffprobe = probe_beside(config.ffmpeg);
  config.named_pipes = platform::named_pipes_supported();
  config.stage = options.stage;
  return config;
}

// Whether some item in the range will be cut by the decoder.
bool needs_decoder(const JobTable& table, const std::vector<int>& items, const RunConfig& config) {
  return std::any_of(items.begin(), items.end(), [&](int number) {
    const eclitem& item = table.items[number - 1];
    return cut_by_decoder(item, config) && !chunk_ranges(item, config).empty();
  });
}

// What --chunks cannot do here, said once; a missing decoder stops the start.
std::optional<std::string> check_chunks(const Options& options, BatchSetup& setup) {
  const RunConfig& config = setup.plan.config;
  if (!config.chunks) return std::nullopt;
  if (!config.named_pipes && !is_ffmpeg_program(config.texts.e_menc))
    setup.notes.emplace_back(
        "--chunks: this system cannot hand a decoder's frames to the encoder, so only items "
        "whose source is an AviSynth script are cut into chunks; the others are encoded whole.");
  if (!needs_decoder(*setup.table, setup.plan.items, config)) return std::nullopt;
  const std::string named = options.ffmpeg.value_or("ffmpeg");
  if (config.ffmpeg.empty())
    return "--chunks needs ffmpeg to cut exact frame ranges, and there is no " + named +
           " on PATH (give --ffmpeg PATH)";
  if (!platform::file_exists(config.ffmpeg))
    return "the decoder " + config.ffmpeg + " given with --ffmpeg is no file";
  return std::nullopt;
}

// A chunk that the item does not have: its stage would find nothing to do,
// and a pass-2 stage would take another run's leftovers for its log.
std::optional<std::string> stage_beyond_chunks(const BatchSetup& setup) {
  const auto& stage = setup.plan.config.stage;
  if (!stage || stage->chunk == 0) return std::nullopt;
  const int number = setup.plan.items.front();
  const eclitem& item = setup.table->items[number - 1];
  const auto ranges = chunk_ranges(item, setup.plan.config);
  if (ranges.empty() || stage->chunk <= static_cast<int>(ranges.size())) return std::nullopt;
  return "--chunk " + std::to_string(stage->chunk) + " is beyond the chunks of item " +
         std::to_string(number) + ": its " +
         std::to_string(static_cast<std::int64_t>(item.encode_last) + item.bframes) +
         " frames make " + std::to_string(ranges.size()) + " chunks of at least " +
         std::to_string(chunk::minimum_chunk_frames) + " frames";
}

// The logs are written with standard streams, which need no system header.
std::optional<std::string> make_log_dir(const std::string& path) {
  std::error_code error;
  if (path.empty() || std::filesystem::is_directory(path, error)) return std::nullopt;
  std::filesystem::create_directories(path, error);
  if (!error) return std::nullopt;
  return "cannot create the log folder " + path + ": " + error.message();
}

// The loader's status lines begin with the window's " info >> ".
std::string without_prefix(const std::string& status) {
  const std::string prefix = " info >> ";
  return status.starts_with(prefix) ? status.substr(prefix.size()) : status;
}

}  // namespace

std::vector<int> items_in_range(const JobTable& table, std::int64_t first, std::int64_t last) {
  std::vector<int> numbers;
  const std::int64_t count = std::min<std::int64_t>(table.item_count, max_items);
  for (std::int64_t number = std::max<std::int64_t>(first, 1); number <= std::min(last, count);
       ++number)
    numbers.push_back(static_cast<int>(number));
  return numbers;
}

namespace {

// The batch in `setup`, or why nothing can be started.
std::optional<std::string> set_up(const Options& options, BatchSetup& setup) {
  const std::string settings_file = settings_source(settings_file_path());
  if (auto problem = settings_problem(settings_file)) return *problem;
  if (auto problem = ecl_problem(options.ecl_path)) return *problem;
  if (auto problem = lock_folder(options, setup)) return *problem;
  setup.table = std::make_unique<JobTable>();
  SettingsValues settings;
  try {
    settings = read_settings(settings_file);
  } catch (const std::runtime_error& error) {  // conversion_error, settings_error
    return "the settings file " + settings_file + ": " + error.what();
  }
  LoadResult loaded;
  try {
    loaded = load_ecl_file(options.ecl_path, *setup.table);
  } catch (const conversion_error& error) {
    return without_prefix(load_error_status_text(*setup.table, error.what()));
  }
  if (!loaded.complete()) {
    setup.plan.incomplete_load = without_prefix(load_status_text(*setup.table, loaded));
    setup.notes.push_back(setup.plan.incomplete_load);
  }
  setup.put_back = put_back_left_widenings(platform::settings_directory());
  setup.notes.insert(setup.notes.end(), setup.put_back.begin(), setup.put_back.end());
  const int jobs = options.jobs.value_or(platform::available_processors());
  setup.plan.config = run_config(options, settings, jobs);
  if (!platform::file_exists(setup.plan.config.texts.e_menc))
    return "the encoder " + setup.plan.config.texts.e_menc +
           " is no file (set mencpath= in the settings file or give --mencoder)";
  if (auto problem = encoder_texts_problem(setup.plan.config.texts)) return *problem;
  if (auto problem = make_log_dir(setup.plan.config.log_dir)) return *problem;
  auto items = chosen_items(options, settings, *setup.table);
  if (auto* problem = std::get_if<std::string>(&items)) return *problem;
  setup.plan.items = std::get<std::vector<int>>(std::move(items));
  if (setup.plan.items.empty()) return nothing_chosen(options, settings, setup, settings_file);
  if (options.resume) note_unrecorded_outputs(setup);
  if (options.stage && setup.plan.items.size() != 1)
    return "--stage works on one item, and --items names " +
           std::to_string(setup.plan.items.size());
  if (auto problem = stage_beyond_chunks(setup)) return *problem;
  if (auto problem = check_chunks(options, setup)) return *problem;
  setup.plan.fit = options.fit;
  setup.plan.jobs = jobs;
  setup.plan.stop_on_error = options.stop_on_error;
  setup.plan.resume = options.resume;
  return std::nullopt;
}

}  // namespace

std::variant<BatchSetup, SetupFailure> set_up_batch(const Options& options) {
  BatchSetup setup;
  if (auto problem = set_up(options, setup))
    return SetupFailure{std::move(*problem), std::move(setup.put_back)};
  return setup;
}

}  // namespace kobl::batch
