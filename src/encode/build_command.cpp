#include "encode/build_command.h"

#include <cstddef>
#include <string>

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

std::string build_command(const eclitem& item, int pass, const EncoderTexts& texts) {
  std::string line = quote_argument(texts.e_menc) + " " + texts.filter;
  line += " -frames " + frame_count(item);
  line += " -ovc lavc -lavcopts " + lavc_options(item, pass);
  line += ":" + texts.libav;
  line += " " + quote_argument(item.name);
  line += " -of rawvideo -o " + quote_argument(item.vid_file);
  line += " -passlogfile kobl.log";
  return line;
}

}  // namespace kobl
