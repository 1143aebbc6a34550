/*
 * Turns the text of --items into the item numbers to run, in two steps. parse_item_list cuts the
 * text at its commas and hands each part to span_of, and the first bad part ends the parse with a
 * sentence in place of a list. items_of then needs the file's item count, so it alone can tell
 * that a well-formed number is too high.
 */
#include "batch/item_list.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>

namespace kobl::batch {

namespace {

constexpr int largest_number = 99999;

std::optional<int> number_in(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so the stop check refuses "3x", and the
  // sign check refuses the "-7" left over from "5--7".
  if (text.empty() || error != std::errc() || stop != end || value < 0 || value > largest_number)
    return std::nullopt;
  return value;
}

std::string malformed(std::string_view whole) {
  return "--items takes item numbers and ranges such as 3,5-7, not '" + std::string(whole) + "'";
}

// One part between commas: "5" or "5-7".
std::variant<ItemSpan, std::string> span_of(std::string_view part, std::string_view whole) {
  const auto dash = part.find('-');
  const auto first = number_in(part.substr(0, dash));
  // A single number is a span of itself, "5" giving 5 to 5; "5-" leaves an empty second half,
  // which number_in refuses.
  const auto last = dash == std::string_view::npos ? first : number_in(part.substr(dash + 1));
  if (!first || !last) return malformed(whole);
  if (*first == 0 || *last == 0) return "--items counts items from 1: there is no item 0";
  if (*first > *last) return "--items: the range " + std::string(part) + " runs backwards";
  return ItemSpan{*first, *last};
}

}  // namespace

std::variant<ItemList, std::string> parse_item_list(std::string_view text) {
  ItemList list;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    // At the last part comma is npos and the length far too large, which substr cuts to what is
    // left. A trailing comma or an empty text gives an empty part, refused as malformed.
    auto span = span_of(text.substr(start, comma - start), text);
    if (auto* problem = std::get_if<std::string>(&span)) return *problem;
    list.push_back(std::get<ItemSpan>(span));
    if (comma == std::string_view::npos) return list;
    start = comma + 1;
  }
}

std::variant<std::vector<int>, std::string> items_of(const ItemList& list, int item_count) {
  std::set<int> numbers;
  for (const auto& span : list) {
    // The first missing number is named: with 12 items, 5-20 names 13 and 15-20 names 15.
    if (span.last > item_count)
      return "--items names item " + std::to_string(std::max(span.first, item_count + 1)) +
             ", but the ECL file holds " +
             (item_count == 1 ? std::string("1 item") : std::to_string(item_count) + " items");
    // The set sorts and drops repeats: "5-7,3,6" ends as 3, 5, 6, 7.
    for (int number = span.first; number <= span.last; ++number) numbers.insert(number);
  }
  return std::vector<int>(numbers.begin(), numbers.end());
}

}  // namespace kobl::batch
