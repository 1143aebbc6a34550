// Whole ECL files of arbitrary bytes: the loader never crashes, stays within
// the table, keeps its counters consistent (also when a conversion error ends
// the load), and cuts the file into the same item texts, and ends for the
// same reason, as a plain reading of the chunk rules.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "jobs/ecl_loader.h"

namespace {

using kobl::fuzz::require;

// The bounded read with "[" as delimiter: at most 1999 characters; at the end
// it succeeds only with something stored; once failed, it always fails.
class ReferenceReader {
 public:
  explicit ReferenceReader(const std::string& text) : text_(text) {}

  // The chunk, or none when the read failed; `kept` gets what it stored.
  std::optional<std::string> read(std::string& kept) {
    kept.clear();
    at_bracket_ = false;
    if (failed_) return std::nullopt;
    for (;;) {
      if (pos_ == text_.size()) return finish(kept, !kept.empty());
      if (text_[pos_] == '[') {
        ++pos_;
        at_bracket_ = true;
        return finish(kept, true);
      }
      if (kept.size() == 1999) {
        too_long_ = true;
        return finish(kept, false);
      }
      kept += text_[pos_++];
    }
  }

  bool ended_at_bracket() const { return at_bracket_; }
  bool stopped_by_length() const { return too_long_; }
  bool stopped_by_path() const { return long_path_; }
  void stop_for_path() {
    long_path_ = !failed_;
    failed_ = true;
  }

 private:
  std::optional<std::string> finish(const std::string& kept, bool ok) {
    failed_ = !ok;
    return ok ? std::optional<std::string>(kept) : std::nullopt;
  }

  const std::string& text_;
  std::size_t pos_ = 0;
  bool failed_ = false;
  bool at_bracket_ = false;
  bool too_long_ = false;
  bool long_path_ = false;
};

// How many characters the value of `key` has when no line feed ends it
// before the end of `text`; none when the key is absent or the line ends.
std::optional<std::size_t> open_value_length(const char* key, const std::string& text) {
  const std::size_t found = text.find(key);
  if (found == std::string::npos) return std::nullopt;
  const std::string rest = text.substr(found + std::string(key).size());
  if (rest.find('\n') != std::string::npos) return std::nullopt;
  return rest.size();
}

// A "[" that a path value runs into is part of the path: the text goes on
// with the next chunk, "[" kept. A path of 1999 characters at such a "["
// ends the load (false).
bool continue_paths(ReferenceReader& reader, std::string& text) {
  while (reader.ended_at_bracket()) {
    std::optional<std::size_t> longest;
    for (const char* key : {"name=", "vid_file1=", "vid_file="})
      if (const auto length = open_value_length(key, text))
        longest = std::max(longest.value_or(0), *length);
    if (!longest) return true;
    if (*longest >= 1999) {
      reader.stop_for_path();
      return false;
    }
    std::string kept;
    reader.read(kept);
    text += "[" + kept;
  }
  return true;
}

// A section takes in the next one when its name is missing, empty or runs to
// its end; not when no line feed comes within the 401 characters after the
// key (a path too long for the window must not swallow the next item).
bool joins_next(const std::string& text) {
  const std::size_t found = text.find("name=");
  if (found == std::string::npos) return true;
  const std::size_t start = found + 5;
  for (std::size_t k = 0; k <= 400; ++k) {
    if (start + k == text.size()) return true;
    if (text[start + k] == '\n') return k == 0;
  }
  return false;
}

struct ReferenceLoad {
  std::vector<std::string> texts;  // the item texts, in order
  kobl::LoadStop stop = kobl::LoadStop::none;
};

// The item texts the file holds, in order, up to the table's size, and why
// the reading ended.
ReferenceLoad reference_load(const std::string& input) {
  ReferenceReader reader(input);
  ReferenceLoad load;
  std::string kept;
  bool full = false;
  if (reader.read(kept)) {
    while (const auto chunk = reader.read(kept)) {
      std::string text = *chunk;
      if (!continue_paths(reader, text)) break;
      if (text.empty() || text[0] != 'i') continue;
      if ((full = load.texts.size() == kobl::max_items)) break;
      if (joins_next(text)) {
        reader.read(kept);
        std::string next = kept;
        continue_paths(reader, next);
        text += next;
      }
      load.texts.push_back(text);
    }
  }
  if (full)
    load.stop = kobl::LoadStop::item_limit;
  else if (reader.stopped_by_length())
    load.stop = kobl::LoadStop::long_section;
  else if (reader.stopped_by_path())
    load.stop = kobl::LoadStop::long_path;
  return load;
}

bool same_item(const kobl::eclitem& a, const kobl::eclitem& b) {
  return a.name == b.name && a.vid_file == b.vid_file && a.encode_last == b.encode_last &&
         a.bframes == b.bframes && a.keyint == b.keyint && a.brate_avg == b.brate_avg &&
         a.widescreen == b.widescreen && a.progressive == b.progressive;
}

// Builds the reference items until one raises; the count is what a load
// stores before the error.
void check_against_reference(const kobl::JobTable& table, const std::string& input,
                             const std::optional<kobl::LoadResult>& result) {
  const ReferenceLoad reference = reference_load(input);
  const std::vector<std::string>& texts = reference.texts;
  const bool raised = !result;
  std::size_t built = 0;
  bool reference_raised = false;
  for (; built < texts.size(); ++built) {
    try {
      const kobl::eclitem item(texts[built]);
      require(built < static_cast<std::size_t>(table.item_count), "reference item is loaded");
      require(same_item(item, table.items[built]), "item matches the reference text");
    } catch (const kobl::conversion_error&) {
      reference_raised = true;
      break;
    }
  }
  require(raised == reference_raised, "conversion error as in the reference");
  require(static_cast<std::size_t>(table.item_count) == built, "item count as in the reference");
  if (result) require(result->stop == reference.stop, "stop reason as in the reference");
}

void check_counters(const kobl::JobTable& table, const std::string& input) {
  require(table.item_count >= 0 && table.item_count <= kobl::max_items, "item_count in 0..500");
  require(table.last_item == std::max(table.item_count - 1, 0), "last_item is item_count - 1");
  // Every item is a chunk that follows a "[".
  const auto brackets = std::count(input.begin(), input.end(), '[');
  require(table.item_count <= brackets, "no more items than sections");
}

void check_items(const kobl::JobTable& table) {
  for (std::int32_t i = 0; i < table.item_count; ++i) {
    const kobl::eclitem& item = table.items[static_cast<std::size_t>(i)];
    require(item.name.size() <= 400 && item.vid_file.size() <= 400, "texts within the window");
    require(item.name.find('\n') == std::string::npos, "name holds no line feed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream in(input);
  const auto table = std::make_unique<kobl::JobTable>();
  std::optional<kobl::LoadResult> result;  // none: a conversion error ended the load
  try {
    result = kobl::load_ecl_stream(in, *table);
    require(result->stop != kobl::LoadStop::item_limit || table->item_count == kobl::max_items,
            "item limit only when full");
    require(result->stop != kobl::LoadStop::read_error, "a string never fails to read");
    const std::string status = kobl::load_status_text(*table, *result);
    require(status.find(std::to_string(table->item_count)) != std::string::npos,
            "status names the count");
  } catch (const kobl::conversion_error&) {
  }
  check_counters(*table, input);
  check_items(*table);
  check_against_reference(*table, input, result);
  return 0;
}
