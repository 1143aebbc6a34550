#include "jobs/ecl_loader.h"

#include <sstream>

#include "platform/platform.h"

namespace kobl {

namespace {

constexpr std::streamsize chunk_buffer_size = 2000;

struct Chunk {
  bool ok = false;
  std::string text;
};

// The bounded read: the text up to the next "[", which is consumed but not
// kept, at most 1999 characters. The stored characters are kept even when
// the read fails (over-long chunk), and bytes after a NUL are kept too.
Chunk read_chunk(std::istream& in) {
  char buffer[chunk_buffer_size];
  in.getline(buffer, chunk_buffer_size, '[');
  const bool ok = !in.fail();
  // gcount includes the delimiter when one was taken; it was taken exactly
  // when the read neither failed nor reached the end.
  const bool took_delimiter = ok && !in.eof();
  const std::streamsize stored = in.gcount() - (took_delimiter ? 1 : 0);
  return {ok, std::string(buffer, static_cast<std::size_t>(stored))};
}

bool is_item_section(const std::string& chunk) { return !chunk.empty() && chunk[0] == 'i'; }

// A name value ended by a line feed inside the chunk. A value that the
// chunk's end cuts off does not count: a "[" inside the path cut it, and the
// rest of the section follows in the next chunk.
bool has_whole_name(const std::string& chunk) {
  const std::string name = key_text("name=", chunk);
  return !name.empty() && chunk.find("name=") + 5 + name.size() < chunk.size();
}

// A section cut before or inside its name value (or lacking one) takes in the
// next chunk, whatever that read gives.
std::string item_text(std::istream& in, std::string chunk) {
  if (!has_whole_name(chunk)) chunk += read_chunk(in).text;
  return chunk;
}

void store_item(JobTable& table, const std::string& text) {
  table.items[static_cast<std::size_t>(table.item_count)] = eclitem(text);
  table.last_item = table.item_count;
  ++table.item_count;
}

}  // namespace

LoadResult load_ecl_stream(std::istream& in, JobTable& table) {
  table.item_count = 0;
  table.last_item = 0;
  LoadResult result;
  if (!read_chunk(in).ok) return result;  // the text before the first "["
  for (Chunk chunk = read_chunk(in); chunk.ok; chunk = read_chunk(in)) {
    if (!is_item_section(chunk.text)) continue;
    if (table.item_count == max_items) {
      result.truncated = true;
      break;
    }
    store_item(table, item_text(in, std::move(chunk.text)));
  }
  return result;
}

LoadResult load_ecl_file(const std::string& path, JobTable& table) {
  // Read as far as the chunks go, never the whole file at once.
  const std::unique_ptr<std::istream> in = platform::open_text_input(path);
  if (in) return load_ecl_stream(*in, table);
  // A file that cannot be opened reads like one whose every read fails.
  std::istringstream failed;
  failed.setstate(std::ios::failbit);
  return load_ecl_stream(failed, table);
}

std::string load_status_text(const JobTable& table, const LoadResult& result) {
  std::string status =
      " info >> ecl file loaded. Found " + std::to_string(table.item_count) + " items.";
  if (result.truncated) status += " Only the first 500 items were loaded.";
  return status;
}

}  // namespace kobl
