/*
 * Gives tests a scratch folder, whole-file reads and writes, and a display that records instead of
 * showing. The display operations append to one list in call order under one mutex, so a worker
 * thread can write while the test reads. Readers get copies, which later calls do not change.
 */
#include "support/test_support.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace kobl::test {

TempDir::TempDir() {
  // Shared by the whole process, so two folders made here differ in name even if the random part
  // repeats.
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate =
        base / ("kobl-test-" + std::to_string(seed()) + "-" + std::to_string(counter++));
    // False means the name already exists; the loop then tries another name rather than share a
    // folder that the destructor would delete.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken away its own rights to the folder; without them the removal would fail.
  // Both calls take an error code so that the destructor does not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the bytes as given; text mode on Windows would turn each "\n" into "\r\n".
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

void PrintTo(const DisplayCall& call, std::ostream* out) {
  *out << "{" << call.kind << ", \"" << call.text << "\", \"" << call.caption << "\"";
  if (const auto& p = call.progress)
    *out << ", {kind " << static_cast<int>(p->kind) << ", item " << p->item << " of " << p->items
         << ", pass " << p->pass << "}";
  *out << "}";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* field_name(Field field) {
  switch (field) {
    case Field::e_ecl: return "e_ecl";
    case Field::e_menc: return "e_menc";
    case Field::libav: return "libav";
    case Field::filter: return "filter";
  }
  // Reached only by a value outside the four enumerators, such as a cast integer.
  return "?";
}

void RecordingDisplay::set_status(const std::string& text,
                                  const std::optional<StatusProgress>& progress) {
  record({"status", text, "", progress});
}
void RecordingDisplay::set_frames(const std::string& text) { record({"frames", text, ""}); }
void RecordingDisplay::append_log(const std::string& line) { record({"log", line, ""}); }
void RecordingDisplay::close_program() { record({"close", "", ""}); }

void RecordingDisplay::show_message(const std::string& text, const std::string& caption) {
  record({"message", text, caption});
}

std::string RecordingDisplay::text(Field field) {
  std::lock_guard lock(mutex_);
  // A field never set reads as empty: operator[] inserts it, so even this read changes the map and
  // needs the lock.
  return texts_[field];
}

void RecordingDisplay::set_text(Field field, const std::string& text) {
  std::lock_guard lock(mutex_);
  texts_[field] = text;
  // Appends directly instead of through record(), which would lock the same non-recursive mutex
  // again. One lock also keeps the text and its entry in step for other threads.
  calls_.push_back({"set_text", text, field_name(field)});
}

std::vector<DisplayCall> RecordingDisplay::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<DisplayCall> RecordingDisplay::calls_of(const std::string& kind) const {
  std::vector<DisplayCall> found;
  // Filters the copy from calls(), which takes and releases the lock itself, so this method must
  // not hold it.
  for (const auto& call : calls())
    if (call.kind == kind) found.push_back(call);
  return found;
}

void RecordingDisplay::record(DisplayCall call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

}  // namespace kobl::test
