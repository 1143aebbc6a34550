#include "encode/build_command.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kobl {

namespace {

// The -lavcopts value from the item: everything from "vcodec=" up to the pass.
std::string lavc_options(const eclitem& item, int pass) {
  std::string options = "vcodec=mpeg2video";
  options += ":vbitrate=" + std::to_string(item.brate_avg);
  options += ":vrc_maxrate=" + std::to_string(item.brate_max);
  options += ":keyint=" + std::to_string(item.keyint);
  options += ":vmax_b_frames=" + std::to_string(item.bframes);
  options += item.widescreen != 0 ? ":aspect=16/9" : ":aspect=4/3";
  if (!item.progressive) options += ":ildct:ilme";
  if (item.alternate_scan) options += ":alt";
  options += ":top=" + std::to_string(item.top_first);
  options += ":vpass=" + std::to_string(pass);
  return options;
}

// The frame count covers the B-frames that the trim widening adds; computed
// in 64 bits so that extreme item values cannot overflow.
std::string frame_count(const eclitem& item) {
  return std::to_string(static_cast<long long>(item.encode_last) + item.bframes);
}

// One piece of the line: a path that is quoted, or text that stands as it is.
struct Piece {
  std::string text;
  bool quoted;
};

std::vector<Piece> pieces(const eclitem& item, int pass, const EncoderTexts& texts,
                          const std::string& pass_log) {
  return {{texts.e_menc, true},
          {" " + texts.filter + " -frames " + frame_count(item) + " -ovc lavc -lavcopts " +
               lavc_options(item, pass) + ":" + texts.libav + " ",
           false},
          {item.name, true},
          {" -of rawvideo -o ", false},
          {item.vid_file, true},
          {" -passlogfile " + pass_log, false}};
}

template <class Quote>
std::string joined(const std::vector<Piece>& parts, Quote quote) {
  std::string line;
  for (const auto& part : parts) line += part.quoted ? quote(part.text) : part.text;
  return line;
}

// Text that a POSIX shell and a Windows program split alike: only blanks
// separate, nothing is quoted, escaped or expanded.
bool splits_alike(std::string_view text) {
  constexpr std::string_view special = "\"'\\$`!;&|<>()*?[]{}~#\n";
  return text.find_first_of(special) == std::string_view::npos;
}

bool bare_word(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
  });
}

// Every argument on its own: for option texts that hold quotes or shell
// characters. Argument 0 is always quoted, so it can be no assignment.
std::string shell_words(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    line += i > 0 && bare_word(arguments[i]) ? arguments[i] : quote_for_shell(arguments[i]);
  }
  return line;
}

}  // namespace

std::string quote_argument(const std::string& text) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there they are doubled and the
    // quote escaped, so that splitting the line gives both back literally.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, '\\');  // they stand before the closing quote
  return out + '"';
}

std::string quote_for_shell(const std::string& text) {
  if (text.find_first_of("$`\\\"!") == std::string::npos) return '"' + text + '"';
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

CommandLine build_command(const eclitem& item, int pass, const EncoderTexts& texts,
                          const std::string& pass_log) {
  const auto parts = pieces(item, pass, texts, pass_log);
  CommandLine command;
  command.windows_line = joined(parts, quote_argument);
  command.arguments = platform::split_command_line(command.windows_line);
  const bool plain = std::all_of(parts.begin(), parts.end(),
                                 [](const Piece& p) { return p.quoted || splits_alike(p.text); });
  command.posix_line = plain ? joined(parts, quote_for_shell) : shell_words(command.arguments);
  return command;
}

CommandLine command_from_arguments(std::vector<std::string> arguments) {
  CommandLine command;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) command.windows_line += ' ';
    const bool plain = i > 0 && bare_word(arguments[i]);
    command.windows_line += plain ? arguments[i] : quote_argument(arguments[i]);
  }
  command.posix_line = shell_words(arguments);
  command.arguments = std::move(arguments);
  return command;
}

const std::string& CommandLine::log_text() const {
#ifdef _WIN32
  return windows_line;
#else
  return posix_line;
#endif
}

platform::ProcessCommand CommandLine::process() const {
  return {arguments.at(0), arguments, windows_line};
}

std::string pass_log_folder_text(const std::string& reason) {
  std::error_code ignored;
  const std::string folder = std::filesystem::current_path(ignored).string();
  return std::string("KOBL cannot write its pass log ") + files::shared_pass_log + " in " + folder +
         " (" + reason + "). Start KOBL in a folder that you can write.";
}

}  // namespace kobl
