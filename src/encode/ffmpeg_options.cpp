#include "encode/ffmpeg_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/process.h"

namespace kobl {

namespace {

// libavcodec's lambda for one quantiser step (FF_QP2LAMBDA).
constexpr int qp2lambda = 118;

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find(separator, at), text.size());
    pieces.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

template <class Number>
std::optional<Number> number_in(std::string_view text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string refusal(std::string_view option) {
  return "the libavcodec option " + std::string(option) +
         " has no ffmpeg equivalent: remove it from the options, or choose mencoder as the "
         "encoder";
}

std::string correction(std::string_view option, std::string_view need) {
  return "the libavcodec option " + std::string(option) + " " + std::string(need) +
         ": correct it in the options";
}

// The options ffmpeg gets, each once, in the order first set: ffmpeg keeps
// only the last of a repeated option.
class Settings {
 public:
  void set(std::string_view name, std::string value) {
    if (auto* found = find(name))
      found->second = merged(name, found->second, std::move(value));
    else
      settings_.emplace_back(name, std::move(value));
  }
  void set_unless_given(std::string_view name, std::string value) {
    if (!find(name)) settings_.emplace_back(name, std::move(value));
  }
  std::vector<std::string> arguments() const;

 private:
  using Setting = std::pair<std::string, std::string>;
  Setting* find(std::string_view name) {
    const auto at = std::find_if(settings_.begin(), settings_.end(),
                                 [name](const Setting& s) { return s.first == name; });
    return at == settings_.end() ? nullptr : &*at;
  }
  // "+a-b" changes a flags option, a plain value replaces it, as when
  // libavcodec is given one after the other.
  static std::string merged(std::string_view name, const std::string& old, std::string value) {
    const bool flags = name == "flags" || name == "flags2" || name == "mpv_flags";
    const bool change = value.starts_with('+') || value.starts_with('-');
    return flags && change ? old + value : std::move(value);
  }
  std::vector<Setting> settings_;
};

std::vector<std::string> Settings::arguments() const {
  std::vector<std::string> arguments;
  const auto add = [&arguments](const Setting& s) {
    arguments.push_back("-" + s.first);
    arguments.push_back(s.second);
  };
  // -pass goes last, beside the -passlogfile that follows on the line.
  for (const auto& s : settings_)
    if (s.first != "pass") add(s);
  for (const auto& s : settings_)
    if (s.first == "pass") add(s);
  return arguments;
}

struct Entry {
  std::string key;
  std::optional<std::string> value;

  std::string text() const { return value ? key + "=" + *value : key; }
};

// A key given again keeps its place and takes the later value.
std::vector<Entry> last_of_each_key(std::string_view text) {
  std::vector<Entry> entries;
  for (const std::string_view piece : split(text, ':')) {
    if (piece.empty()) continue;
    const auto equals = piece.find('=');
    Entry entry{std::string(piece.substr(0, equals)), std::nullopt};
    if (equals != std::string_view::npos) entry.value = std::string(piece.substr(equals + 1));
    const auto same = std::find_if(entries.begin(), entries.end(),
                                   [&entry](const Entry& e) { return e.key == entry.key; });
    if (same == entries.end())
      entries.push_back(std::move(entry));
    else
      *same = std::move(entry);
  }
  return entries;
}

const Entry* find_entry(const std::vector<Entry>& entries, std::string_view key) {
  const auto at =
      std::find_if(entries.begin(), entries.end(), [key](const Entry& e) { return e.key == key; });
  return at == entries.end() ? nullptr : &*at;
}

// How mencoder reads a key's value.
enum class Kind { flag, whole, number, text, aspect, matrix };

struct Value {
  std::string text;  // as ffmpeg is to be told it
  double number = 0;
};

using Apply = void (*)(std::string_view ffmpeg, const Value&, Settings&);

struct Rule {
  std::string_view key;
  Kind kind;
  std::int64_t min, max;  // mencoder's range of a number
  std::string_view ffmpeg;
  Apply apply;
};

void as_is(std::string_view ffmpeg, const Value& v, Settings& s) { s.set(ffmpeg, v.text); }
void in_kilo(std::string_view ffmpeg, const Value& v, Settings& s) { s.set(ffmpeg, v.text + "k"); }
void codec_flag(std::string_view ffmpeg, const Value& v, Settings& s) {
  if (v.number != 0) s.set("flags", "+" + std::string(ffmpeg));
}
void switched_on(std::string_view ffmpeg, const Value& v, Settings& s) {
  if (v.number != 0) s.set(ffmpeg, "1");
}
// Read together with other keys once all are known.
void later(std::string_view, const Value&, Settings&) {}

// mencoder reads a rate above 16000 as bit/s, any other as kbit/s.
void bitrate(std::string_view ffmpeg, const Value& v, Settings& s) {
  s.set(ffmpeg, v.number > 16000 ? v.text : v.text + "k");
}
void gop_size(std::string_view ffmpeg, const Value& v, Settings& s) {
  s.set(ffmpeg, v.number < 0 ? "250" : v.text);
}
void pass_number(std::string_view ffmpeg, const Value& v, Settings& s) {
  if (v.number > 0) s.set(ffmpeg, v.text);
}

// mencoder turns the QP offset into a lambda in its own float, rounded up
// from a half; the offset is never negative.
std::string qp_as_lambda(float qp) {
  return std::to_string(std::lround(static_cast<double>(qp2lambda * qp)));
}
void qp_offset(std::string_view ffmpeg, const Value& v, Settings& s) {
  s.set(ffmpeg, qp_as_lambda(static_cast<float>(v.number)));
}

constexpr std::int64_t int_min = INT32_MIN, int_max = INT32_MAX;

// Every key that KOBL and its default options write, and the few that DVD
// work adds, each checked against ffmpeg byte for byte.
constexpr Rule rules[] = {
    {"vcodec", Kind::text, 0, 0, "c:v", as_is},
    {"vbitrate", Kind::whole, 4, 24000000, "b:v", bitrate},
    {"vrc_maxrate", Kind::whole, 0, int_max, "maxrate", in_kilo},
    {"vrc_buf_size", Kind::whole, 4, 24000000, "bufsize", in_kilo},
    {"vrc_init_occupancy", Kind::number, 0, 1, "", later},
    {"vratetol", Kind::whole, 4, 24000000, "bt", in_kilo},
    {"keyint", Kind::whole, int_min, int_max, "g", gop_size},
    {"vmax_b_frames", Kind::whole, 0, 16, "bf", as_is},
    {"aspect", Kind::aspect, 0, 0, "aspect", as_is},
    {"ildct", Kind::flag, 0, 1, "ildct", codec_flag},
    {"ilme", Kind::flag, 0, 1, "ilme", codec_flag},
    {"alt", Kind::flag, 0, 1, "alternate_scan", switched_on},
    {"top", Kind::whole, -1, 1, "", later},
    {"vpass", Kind::whole, 0, 3, "pass", pass_number},
    {"vqblur", Kind::number, 0, 1, "qblur", as_is},
    {"vqmin", Kind::whole, 1, 31, "qmin", as_is},
    {"vqmax", Kind::whole, 1, 31, "qmax", as_is},
    {"vb_qoffset", Kind::number, 0, 31, "b_qoffset", qp_offset},
    {"mbd", Kind::whole, 0, 9, "mbd", as_is},
    {"trell", Kind::flag, 0, 1, "trellis", switched_on},
    {"cmp", Kind::whole, 0, 2000, "cmp", as_is},
    {"subcmp", Kind::whole, 0, 2000, "subcmp", as_is},
    {"precmp", Kind::whole, 0, 2000, "precmp", as_is},
    {"mbcmp", Kind::whole, 0, 2000, "mbcmp", as_is},
    {"ildctcmp", Kind::whole, 0, 2000, "ildctcmp", as_is},
    {"dc", Kind::whole, 8, 11, "dc", as_is},
    {"cgop", Kind::flag, 0, 1, "cgop", codec_flag},
    {"sc_threshold", Kind::whole, -1000000000, 1000000000, "sc_threshold", as_is},
    {"intra_matrix", Kind::matrix, 0, 0, "intra_matrix", as_is},
    {"inter_matrix", Kind::matrix, 0, 0, "inter_matrix", as_is},
    {"threads", Kind::whole, 1, 16, "threads", as_is},
};

const Rule* rule_for(std::string_view key) {
  const auto at = std::find_if(std::begin(rules), std::end(rules),
                               [key](const Rule& r) { return r.key == key; });
  return at == std::end(rules) ? nullptr : at;
}

using Read = std::variant<Value, std::string>;

// mencoder's flag takes no value; yes/no forms are read too.
Read flag_value(const Entry& entry) {
  const std::string value = entry.value.value_or("1");
  if (value == "1" || value == "yes" || value == "on") return Value{"", 1};
  if (value == "0" || value == "no" || value == "off") return Value{"", 0};
  return correction(entry.text(), "is a switch: write " + entry.key + " alone, or leave it out");
}

Read ranged(const Entry& entry, const Rule& rule, std::optional<double> number) {
  if (!number) return correction(entry.text(), "needs a number");
  // Written so that a value that is not a number (nan) is out of range too.
  if (!(*number >= static_cast<double>(rule.min) && *number <= static_cast<double>(rule.max)))
    return correction(entry.text(), "is out of mencoder's range " + std::to_string(rule.min) +
                                        " to " + std::to_string(rule.max));
  return Value{*entry.value, *number};
}

Read whole_value(const Entry& entry, const Rule& rule) {
  const auto number = number_in<std::int64_t>(entry.value.value_or(""));
  if (!number) return correction(entry.text(), "needs a whole number");
  Read read = ranged(entry, rule, static_cast<double>(*number));
  if (auto* value = std::get_if<Value>(&read)) value->text = std::to_string(*number);
  return read;
}

// "16/9" as mencoder reads it (two whole numbers), else a decimal ratio.
Read aspect_value(const Entry& entry) {
  const std::string text = entry.value.value_or("");
  const auto slash = text.find('/');
  const auto width = number_in<int>(std::string_view(text).substr(0, slash));
  const auto height = slash == std::string::npos
                          ? std::nullopt
                          : number_in<int>(std::string_view(text).substr(slash + 1));
  const bool fraction = width && height && *height != 0;
  const auto ratio = fraction ? static_cast<double>(*width) / *height : number_in<double>(text);
  if (!ratio || !(*ratio > 0.1 && *ratio < 10.0))
    return correction(entry.text(), "needs a ratio such as 16/9 or 1.78");
  return Value{fraction ? std::to_string(*width) + ":" + std::to_string(*height) : text, *ratio};
}

// ffmpeg stops on a matrix of any other length; mencoder would drop it.
Read matrix_value(const Entry& entry) {
  const std::string text = entry.value.value_or("");
  const auto values = split(text, ',');
  const bool whole = std::all_of(values.begin(), values.end(),
                                 [](std::string_view v) { return number_in<int>(v).has_value(); });
  if (values.size() != 64 || !whole)
    return correction(entry.text(), "needs 64 whole numbers joined by commas");
  return Value{text, 0};
}

Read read_value(const Entry& entry, const Rule& rule) {
  switch (rule.kind) {
    case Kind::flag: return flag_value(entry);
    case Kind::whole: return whole_value(entry, rule);
    case Kind::number: return ranged(entry, rule, number_in<double>(entry.value.value_or("")));
    case Kind::aspect: return aspect_value(entry);
    case Kind::matrix: return matrix_value(entry);
    case Kind::text: break;
  }
  if (entry.value.value_or("").empty()) return correction(entry.text(), "needs a value");
  return Value{*entry.value, 0};
}

std::optional<std::string> apply_entry(const Entry& entry, Settings& settings) {
  const Rule* rule = rule_for(entry.key);
  if (rule == nullptr) return refusal(entry.text());
  const Read read = read_value(entry, *rule);
  if (const auto* error = std::get_if<std::string>(&read)) return *error;
  rule->apply(rule->ffmpeg, std::get<Value>(read), settings);
  return std::nullopt;
}

bool flag_on(const std::vector<Entry>& entries, std::string_view key) {
  const Entry* entry = find_entry(entries, key);
  return entry != nullptr && std::get<Value>(flag_value(*entry)).number != 0;
}

// mencoder fills this share of the buffer (0.9 unless told) before the
// first picture, in its own float arithmetic; ffmpeg takes the bits. With
// no buffer size both leave buffer and level to libavcodec.
void state_initial_occupancy(const std::vector<Entry>& entries, Settings& settings) {
  const Entry* buffer = find_entry(entries, "vrc_buf_size");
  if (buffer == nullptr) return;
  const Entry* share = find_entry(entries, "vrc_init_occupancy");
  const float level = share ? static_cast<float>(*number_in<double>(*share->value)) : 0.9F;
  const auto bits = static_cast<float>(*number_in<std::int64_t>(*buffer->value) * 1000);
  settings.set("rc_init_occupancy", std::to_string(static_cast<std::int64_t>(bits * level)));
}

// mencoder codes a field order only with ildct; with top=-1, its default,
// it coded top field first from progressive, tff and bff sources alike.
void state_field_order(const std::vector<Entry>& entries, Settings& settings) {
  if (!flag_on(entries, "ildct")) return;
  const Entry* top = find_entry(entries, "top");
  const bool bottom_first = top != nullptr && *number_in<std::int64_t>(*top->value) == 0;
  settings.set("top", bottom_first ? "0" : "1");
}

// mencoder's defaults where ffmpeg's differ, each of which changes the
// stream; mencoder encodes with one thread.
void state_mencoder_defaults(Settings& settings) {
  settings.set_unless_given("b:v", "800k");
  settings.set_unless_given("g", "250");
  settings.set_unless_given("bt", "8000k");
  settings.set_unless_given("b_qoffset", qp_as_lambda(1.25F));
  settings.set_unless_given("i_qfactor", "0.8");
  settings.set_unless_given("strict", "-1");
  settings.set_unless_given("bidir_refine", "0");
  settings.set_unless_given("threads", "1");
}

// Names that ffmpeg takes as its own options before any encoder's: as
// -NAME they would change the input, the output or the streams.
constexpr std::string_view program_options[] = {"an",
                                                "aspect",
                                                "attach",
                                                "c",
                                                "codec",
                                                "copyts",
                                                "dn",
                                                "dump",
                                                "f",
                                                "filter",
                                                "filter_complex",
                                                "frames",
                                                "fps_mode",
                                                "fs",
                                                "i",
                                                "itsoffset",
                                                "lavfi",
                                                "map",
                                                "map_metadata",
                                                "metadata",
                                                "n",
                                                "pass",
                                                "passlogfile",
                                                "pix_fmt",
                                                "progress",
                                                "r",
                                                "s",
                                                "shortest",
                                                "sn",
                                                "ss",
                                                "sseof",
                                                "stats_period",
                                                "stream_loop",
                                                "sws_flags",
                                                "t",
                                                "target",
                                                "timelimit",
                                                "to",
                                                "top",
                                                "vcodec",
                                                "vf",
                                                "vframes",
                                                "vn",
                                                "vsync",
                                                "y"};

bool plain_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::optional<std::string> apply_libavcodec_name(std::string_view pair, std::string_view whole,
                                                 Settings& settings) {
  const auto equals = pair.find('=');
  const std::string_view name = pair.substr(0, equals);
  if (equals == std::string_view::npos || equals + 1 == pair.size() || !plain_name(name))
    return correction(whole, "needs NAME=VALUE pairs joined by commas");
  if (std::find(std::begin(program_options), std::end(program_options), name) !=
      std::end(program_options))
    return "the libavcodec option " + std::string(whole) + " names " + std::string(name) +
           ", which ffmpeg takes as an option of its own, not of the encoder: remove it from "
           "the options, or choose mencoder as the encoder";
  // ffmpeg's own -b is ambiguous; the encoder's rate is -b:v.
  settings.set(name == "b" ? "b:v" : name, std::string(pair.substr(equals + 1)));
  return std::nullopt;
}

// libavcodec's own names, applied after every key, as mencoder does.
std::optional<std::string> apply_libavcodec_names(const Entry& entry, Settings& settings) {
  if (!entry.value) return correction(entry.text(), "needs NAME=VALUE pairs joined by commas");
  if (entry.value->empty()) return std::nullopt;  // an empty o= clears the ones before
  for (const std::string_view pair : split(*entry.value, ','))
    if (auto error = apply_libavcodec_name(pair, entry.text(), settings)) return error;
  return std::nullopt;
}

std::string filter_refusal(std::string_view option) {
  return "the filter option " + std::string(option) +
         " cannot be given to ffmpeg (KOBL translates -vf scale=W:H, crop=W:H[:X:Y] and "
         "harddup, -ofps, -sws and -nosound): remove or change it, or choose mencoder as the "
         "encoder";
}

// What the filter field asks for, in ffmpeg's terms.
struct FilterPlan {
  std::vector<std::string> chain;
  std::string frame_rate;  // -ofps
  std::string scaler;      // -sws
};

bool all_at_least(const std::vector<std::string_view>& values, int least) {
  return std::all_of(values.begin(), values.end(), [least](std::string_view v) {
    const auto number = number_in<int>(v);
    return number && *number >= least;
  });
}

// scale=W:H and crop=W:H[:X:Y] mean the same to both (mencoder's other
// forms, such as a size of 0 or -1, do not). harddup makes mencoder write
// the frames that -ofps repeats, which ffmpeg writes anyway: it becomes
// nothing (an empty text).
std::optional<std::string> filter_in_ffmpeg(std::string_view filter) {
  if (filter == "harddup") return std::string();
  const auto equals = filter.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view name = filter.substr(0, equals);
  const auto values = split(filter.substr(equals + 1), ':');
  const bool size = values.size() >= 2 && all_at_least({values[0], values[1]}, 1);
  const bool offset = values.size() == 4 && all_at_least({values[2], values[3]}, 0);
  if (name == "scale" && size && values.size() == 2) return std::string(filter);
  if (name == "crop" && size && (values.size() == 2 || offset)) return std::string(filter);
  return std::nullopt;
}

std::optional<std::string> take_chain(std::string_view chain, FilterPlan& plan) {
  plan.chain.clear();  // a later -vf replaces the one before, as in mencoder
  for (const std::string_view filter : split(chain, ',')) {
    const auto translated = filter_in_ffmpeg(filter);
    if (!translated) return filter_refusal("-vf " + std::string(filter));
    if (!translated->empty()) plan.chain.push_back(*translated);
  }
  return std::nullopt;
}

// "25", "29.97" or "30000/1001".
bool is_frame_rate(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) {
    const auto rate = number_in<double>(text);
    return rate && *rate > 0;
  }
  return all_at_least({text.substr(0, slash), text.substr(slash + 1)}, 1);
}

// mencoder's -sws numbers in ffmpeg's names.
constexpr std::string_view scaler_names[] = {
    "fast_bilinear", "bilinear", "bicubic", "experimental", "neighbor", "area",
    "bicublin",      "gauss",    "sinc",    "lanczos",      "spline"};

std::optional<std::string> take_scaler(std::string_view number, FilterPlan& plan) {
  const auto index = number_in<int>(number);
  if (!index || *index < 0 || *index >= static_cast<int>(std::size(scaler_names)))
    return filter_refusal("-sws " + std::string(number));
  plan.scaler = scaler_names[*index];
  return std::nullopt;
}

std::optional<std::string> take_filter_option(const std::vector<std::string>& words,
                                              std::size_t& at, FilterPlan& plan) {
  const std::string& word = words[at];
  if (word == "-nosound") return std::nullopt;  // the line has -an anyway
  if (at + 1 == words.size()) return filter_refusal(word);
  const std::string& value = words[++at];
  if (word == "-vf") return take_chain(value, plan);
  if (word == "-sws") return take_scaler(value, plan);
  if (word == "-ofps" && is_frame_rate(value)) {
    plan.frame_rate = value;
    return std::nullopt;
  }
  return filter_refusal(word + " " + value);
}

std::string joined(const std::vector<std::string>& parts, char separator) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : std::string(1, separator)) + part;
  return text;
}

// mencoder changes the frame rate after its filters, on the way to the
// encoder.
std::vector<std::string> filter_arguments(FilterPlan plan, const std::string& first_filters) {
  if (!first_filters.empty()) plan.chain.insert(plan.chain.begin(), first_filters);
  if (!plan.frame_rate.empty()) plan.chain.push_back("fps=" + plan.frame_rate);
  std::vector<std::string> arguments;
  if (!plan.chain.empty()) arguments = {"-vf", joined(plan.chain, ',')};
  if (!plan.scaler.empty()) arguments.insert(arguments.end(), {"-sws_flags", plan.scaler});
  return arguments;
}

}  // namespace

FfmpegArguments ffmpeg_encoder_options(std::string_view lavc_options) {
  // mencoder's line would end the options at a blank and read on as its own.
  if (lavc_options.find_first_of(" \t\r\n") != std::string_view::npos)
    return std::string("the libavcodec options hold a blank: remove it from the options");
  const auto entries = last_of_each_key(lavc_options);
  Settings settings;
  for (const auto& entry : entries)
    if (entry.key != "o")
      if (auto error = apply_entry(entry, settings)) return *error;
  state_initial_occupancy(entries, settings);
  state_field_order(entries, settings);
  state_mencoder_defaults(settings);
  if (const Entry* o = find_entry(entries, "o"))
    if (auto error = apply_libavcodec_names(*o, settings)) return *error;
  return settings.arguments();
}

FfmpegArguments ffmpeg_filter_options(const std::string& filter_text,
                                      const std::string& first_filters) {
  const auto words = platform::split_command_line(filter_text);
  FilterPlan plan;
  for (std::size_t at = 0; at < words.size(); ++at)
    if (auto error = take_filter_option(words, at, plan)) return *error;
  return filter_arguments(std::move(plan), first_filters);
}

}  // namespace kobl
