#pragma once
// The job table and the loader that fills it from an ECL file.

#include <array>
#include <cstdint>
#include <istream>
#include <string>

#include "jobs/eclitem.h"

namespace kobl {

inline constexpr int max_items = 500;

struct JobTable {
  std::array<eclitem, max_items> items{};
  std::int32_t item_count = 0;
  std::int32_t last_item = 0;  // item_count - 1, and 0 with no item
};

struct LoadResult {
  bool truncated = false;  // more item sections than the table holds
};

// Fills `table` from the ECL text in `in` (already in text mode: CR LF read
// as LF). A conversion_error while an item is built passes to the caller;
// the items stored before it stay counted.
LoadResult load_ecl_stream(std::istream& in, JobTable& table);

// Opens `path` in text mode and loads it; a file that cannot be opened
// loads no item.
LoadResult load_ecl_file(const std::string& path, JobTable& table);

// The status line after a load: " info >> ecl file loaded. Found N items."
// with " Only the first 500 items were loaded." when items were left out.
std::string load_status_text(const JobTable& table, const LoadResult& result);

}  // namespace kobl
