#include "jobs/ecl_loader.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "platform/platform.h"

namespace kobl {

namespace {

constexpr std::streamsize chunk_buffer_size = 2000;
constexpr std::size_t max_path_length = chunk_buffer_size - 1;
constexpr const char* path_keys[] = {"name=", "vid_file1=", "vid_file="};

struct Chunk {
  bool ok = false;
  bool at_bracket = false;  // ended by a "[", which was consumed
  std::string text;
};

// The bounded read: the text up to the next "[", which is consumed but not
// kept, at most 1999 characters. The stored characters are kept even when
// the read fails (over-long chunk), and bytes after a NUL are kept too. Once
// a read has failed every later one fails; the reader keeps why the first did.
class ChunkReader {
 public:
  explicit ChunkReader(std::istream& in) : in_(in) {}

  Chunk read() {
    char buffer[chunk_buffer_size];
    in_.getline(buffer, chunk_buffer_size, '[');
    const bool ok = !in_.fail();
    // gcount includes the delimiter when one was taken.
    const bool at_bracket = ok && !in_.eof();
    const std::streamsize stored = in_.gcount() - (at_bracket ? 1 : 0);
    if (!ok && stop_ == LoadStop::none) stop_ = why_failed(stored);
    return {ok, at_bracket, std::string(buffer, static_cast<std::size_t>(stored))};
  }

  LoadStop stop() const { return stop_; }

  // Ends the load here: every later read fails.
  void stop(LoadStop why) {
    if (stop_ == LoadStop::none) stop_ = why;
    in_.setstate(std::ios::failbit);
  }

 private:
  LoadStop why_failed(std::streamsize stored) const {
    if (in_.bad()) return LoadStop::read_error;
    if (in_.eof()) return LoadStop::none;
    return stored == chunk_buffer_size - 1 ? LoadStop::long_section : LoadStop::read_error;
  }

  std::istream& in_;
  LoadStop stop_ = LoadStop::none;
};

// Where the value of `key` begins in `text`, if the key is there.
std::optional<std::size_t> value_start(const std::string& key, const std::string& text) {
  const std::size_t found = text.find(key);
  if (found == std::string::npos) return std::nullopt;
  return found + key.size();
}

// The value runs to the end of the text: no line end closes it yet.
bool unended(const std::string& key, const std::string& text) {
  const auto start = value_start(key, text);
  return start && text.find('\n', *start) == std::string::npos;
}

// No line end within the window: the key lookup cannot read the value.
bool too_long(const std::string& key, const std::string& text) {
  const auto start = value_start(key, text);
  if (!start || text.size() - *start <= key_text_window) return false;
  const std::size_t line_end = text.find('\n', *start);
  return line_end == std::string::npos || line_end - *start > key_text_window;
}

// The length of the longest path value that runs to the end of the text.
std::optional<std::size_t> unended_path_length(const std::string& text) {
  std::optional<std::size_t> longest;
  for (const char* key : path_keys)
    if (unended(key, text))
      longest = std::max(longest.value_or(0), text.size() - *value_start(key, text));
  return longest;
}

// A "[" that a path value runs into belongs to the path, not to a new
// section: the chunk goes on with the next one, "[" kept, as often as needed.
// Like a chunk, a path holds at most 1999 characters: a longer one ends the
// load (and bounds the text that one section can take).
Chunk whole_section(ChunkReader& reader, Chunk chunk) {
  for (auto open = unended_path_length(chunk.text); open && chunk.at_bracket;
       open = unended_path_length(chunk.text)) {
    if (*open >= max_path_length) {
      reader.stop(LoadStop::long_path);
      chunk.ok = false;
      break;
    }
    Chunk next = reader.read();
    chunk.text += '[' + next.text;
    chunk.at_bracket = next.at_bracket;
  }
  return chunk;
}

bool is_item_section(const std::string& text) { return !text.empty() && text[0] == 'i'; }

// A section whose name is missing or empty takes in the next section,
// whatever that read gives. A name too long for the key window is not
// missing: joining would swallow the next item, so the item is kept with the
// empty name the lookup gives, which the batch reports as an item without
// source (a path cut at 400 characters would name another file).
bool lacks_name(const std::string& text) {
  if (too_long("name=", text)) return false;
  return key_text("name=", text).empty() || unended("name=", text);
}

std::string item_text(ChunkReader& reader, std::string text) {
  if (lacks_name(text)) text += whole_section(reader, reader.read()).text;
  return text;
}

void store_item(JobTable& table, const std::string& text) {
  table.items[static_cast<std::size_t>(table.item_count)] = eclitem(text);
  table.last_item = table.item_count;
  ++table.item_count;
}

LoadStop load_sections(ChunkReader& reader, JobTable& table) {
  for (Chunk chunk = reader.read(); chunk.ok; chunk = reader.read()) {
    chunk = whole_section(reader, std::move(chunk));
    if (!chunk.ok) break;
    if (!is_item_section(chunk.text)) continue;
    if (table.item_count == max_items) return LoadStop::item_limit;
    store_item(table, item_text(reader, std::move(chunk.text)));
  }
  return reader.stop();
}

std::string stop_reason(LoadStop stop) {
  switch (stop) {
    case LoadStop::long_section: return "over 1999 characters without a \"[\"";
    case LoadStop::long_path: return "a path of 2000 or more characters";
    case LoadStop::item_limit: return "the file holds more than 500 items";
    case LoadStop::read_error: return "the file could not be read to its end";
    case LoadStop::none: break;
  }
  return "";
}

}  // namespace

LoadResult load_ecl_stream(std::istream& in, JobTable& table) {
  table.item_count = 0;
  table.last_item = 0;
  ChunkReader reader(in);
  if (!reader.read().ok) return {reader.stop()};  // the text before the first "["
  return {load_sections(reader, table)};
}

LoadResult load_ecl_file(const std::string& path, JobTable& table) {
  // Read as far as the chunks go, never the whole file at once.
  const std::unique_ptr<std::istream> in = platform::open_text_input(path);
  if (!in) {  // nothing to read: no item, and nothing left out
    table.item_count = 0;
    table.last_item = 0;
    return {};
  }
  return load_ecl_stream(*in, table);
}

std::string load_status_text(const JobTable& table, const LoadResult& result) {
  const std::string count = std::to_string(table.item_count);
  if (result.complete()) return " info >> ecl file loaded. Found " + count + " items.";
  return " info >> ecl file load stopped early after " + count +
         (table.item_count == 1 ? " item: " : " items: ") + stop_reason(result.stop) + ".";
}

std::string load_error_status_text(const JobTable& table, const std::string& message) {
  return " info >> ecl file load stopped at item " + std::to_string(table.item_count + 1) + ": " +
         message + ".";
}

}  // namespace kobl
