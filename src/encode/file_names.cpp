/*
 * Builds names as plain text from item, chunk and process numbers without touching the disk, so
 * equal arguments give equal names wherever they are asked for.
 */
#include "encode/file_names.h"

#include <cstdio>

#include "platform/platform.h"

namespace kobl::files {

namespace {

// The dash keeps item 1, chunk 12 (kobl-1-12.log) apart from item 11, chunk 2 (kobl-11-2.log).
std::string tag(int chunk) { return "-" + std::to_string(chunk); }

}  // namespace

std::string item_pass_log(int item) { return "kobl-" + std::to_string(item) + ".log"; }

std::string chunk_pass_log(int item, int chunk) {
  return "kobl-" + std::to_string(item) + tag(chunk) + ".log";
}

std::string chunk_output(const std::string& item_output, int chunk) {
  // The item's own extension stays: film.m2v and chunk 2 give film.m2v.chunk-2.m2v.
  return item_output + ".chunk" + tag(chunk) + ".m2v";
}

std::string chunk_script(const std::string& item_output, int chunk) {
  return item_output + ".chunk" + tag(chunk) + ".avs";
}

std::string chunk_pipe(int item, int chunk) {
  return "kobl-" + std::to_string(item) + tag(chunk) + ".y4m";
}

std::string item_output_log(const std::string& folder, int item) {
  return folder + std::string(platform::path_separator()) + "item-" + std::to_string(item) + ".log";
}

std::string widening_note(long pid) {
  return std::string(widening_note_prefix) + "-" + std::to_string(pid) + ".txt";
}

// Longer than any process id, on every system.
std::string item_widening_note(long pid, int item) {
  char digits[32];
  // Pid 4321 and item 7 give 10000004321007; the widths are minimums, so a longer number widens
  // the name.
  std::snprintf(digits, sizeof digits, "1%010ld%03d", pid, item);
  return std::string(widening_note_prefix) + "-" + digits + ".txt";
}

}  // namespace kobl::files
