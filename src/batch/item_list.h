#pragma once
// --items: a set of items named by number and range ("3,5-7"), as a
// scheduler hands a share of a batch to each process.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kobl::batch {

struct ItemSpan {
  int first = 0;  // from 1, both ends included
  int last = 0;
  bool operator==(const ItemSpan&) const = default;
};
using ItemList = std::vector<ItemSpan>;

// Numbers and ranges from 1 to 99999 joined by commas, nothing else (no
// blanks); or why the text is no such list (one sentence).
std::variant<ItemList, std::string> parse_item_list(std::string_view text);

// The item numbers of the list, each once, in the file's order; or, when it
// names an item beyond `item_count`, a sentence that says so.
std::variant<std::vector<int>, std::string> items_of(const ItemList& list, int item_count);

}  // namespace kobl::batch
