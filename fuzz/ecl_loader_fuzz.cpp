// Whole ECL files of arbitrary bytes: the loader never crashes, stays within
// the table, keeps its counters consistent (also when a conversion error ends
// the load) and cuts the file into the same item texts as a plain reading of
// the chunk rules.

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
    if (failed_) return std::nullopt;
    for (;;) {
      if (pos_ == text_.size()) return finish(kept, !kept.empty());
      if (text_[pos_] == '[') {
        ++pos_;
        return finish(kept, true);
      }
      if (kept.size() == 1999) return finish(kept, false);
      kept += text_[pos_++];
    }
  }

 private:
  std::optional<std::string> finish(const std::string& kept, bool ok) {
    failed_ = !ok;
    return ok ? std::optional<std::string>(kept) : std::nullopt;
  }

  const std::string& text_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// A name value that a line feed ends inside the chunk; one that the chunk's
// end cuts off (a "[" inside the path) is not whole.
bool has_whole_name(const std::string& chunk) {
  const auto name = kobl::fuzz::reference_key_value("name=", chunk, 400);
  if (!name || name->empty()) return false;
  const std::size_t end = chunk.find("name=") + 5 + name->size();
  return end < chunk.size() && chunk[end] == '\n';
}

// The item texts the file holds, in order, up to the table's size. A section
// without a whole name value takes in the next chunk, whatever that read gives.
std::vector<std::string> reference_item_texts(const std::string& input) {
  ReferenceReader reader(input);
  std::vector<std::string> texts;
  std::string kept;
  if (!reader.read(kept)) return texts;
  while (const auto chunk = reader.read(kept)) {
    if (chunk->empty() || (*chunk)[0] != 'i') continue;
    if (texts.size() == kobl::max_items) break;
    std::string text = *chunk;
    if (!has_whole_name(text)) {
      reader.read(kept);
      text += kept;
    }
    texts.push_back(text);
  }
  return texts;
}

bool same_item(const kobl::eclitem& a, const kobl::eclitem& b) {
  return a.name == b.name && a.vid_file == b.vid_file && a.encode_last == b.encode_last &&
         a.bframes == b.bframes && a.keyint == b.keyint && a.brate_avg == b.brate_avg &&
         a.widescreen == b.widescreen && a.progressive == b.progressive;
}

// Builds the reference items until one raises; the count is what a load
// stores before the error.
void check_against_reference(const kobl::JobTable& table, const std::string& input, bool raised) {
  const std::vector<std::string> texts = reference_item_texts(input);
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
  bool raised = false;
  try {
    const kobl::LoadResult result = kobl::load_ecl_stream(in, *table);
    require(!result.truncated || table->item_count == kobl::max_items, "truncated only when full");
    const std::string status = kobl::load_status_text(*table, result);
    require(status.find(std::to_string(table->item_count)) != std::string::npos,
            "status names the count");
  } catch (const kobl::conversion_error&) {
    raised = true;
  }
  check_counters(*table, input);
  check_items(*table);
  check_against_reference(*table, input, raised);
  return 0;
}
