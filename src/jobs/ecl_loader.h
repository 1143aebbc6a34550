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

// Why a load ended before the end of the file.
enum class LoadStop {
  none,          // read to the end (or the file could not be opened)
  long_section,  // 2000 or more characters without a "[" (a section or the text before the first)
  long_path,     // a path value running over "[" to 2000 or more characters
  item_limit,    // an item section met with all 500 slots full
  read_error,    // the stream failed for another reason than its end
};

struct LoadResult {
  LoadStop stop = LoadStop::none;
  // False when items of the file may be missing from the table: an
  // unattended run must then not close itself after the batch.
  bool complete() const { return stop == LoadStop::none; }
};

// Fills `table` from the ECL text in `in` (already in text mode: CR LF read
// as LF), reading no further than the chunk rules need. A "[" inside a
// name=, vid_file1= or vid_file= value (no line end before it) does not begin
// a section: the value is read whole. A conversion_error while an item is
// built passes to the caller; the items stored before it stay counted.
LoadResult load_ecl_stream(std::istream& in, JobTable& table);

// Opens `path` in text mode and loads it; a file that cannot be opened
// loads no item.
LoadResult load_ecl_file(const std::string& path, JobTable& table);

// The status line after a load: " info >> ecl file loaded. Found N items.",
// or " info >> ecl file load stopped early after N items: REASON." when the
// load is not complete.
std::string load_status_text(const JobTable& table, const LoadResult& result);

// The status line after a conversion error ended a load:
// " info >> ecl file load stopped at item N: MESSAGE.", N counted from 1.
std::string load_error_status_text(const JobTable& table, const std::string& message);

}  // namespace kobl
