// Whole ECL files of arbitrary bytes: the loader never crashes, stays within
// the table and keeps its counters consistent, also when a conversion error
// ends the load.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "jobs/ecl_loader.h"

namespace {

using kobl::fuzz::require;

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
  try {
    const kobl::LoadResult result = kobl::load_ecl_stream(in, *table);
    require(!result.truncated || table->item_count == kobl::max_items, "truncated only when full");
    const std::string status = kobl::load_status_text(*table, result);
    require(status.find(std::to_string(table->item_count)) != std::string::npos,
            "status names the count");
  } catch (const kobl::conversion_error&) {
  }
  check_counters(*table, input);
  check_items(*table);
  return 0;
}
