#pragma once
// The core's only way to the window. The window implements it; every call
// made from the worker thread is carried out on the main thread, in order,
// and the worker waits for each. Tests use a recording implementation.

#include <cstdint>
#include <optional>
#include <string>

namespace kobl {

// How a batch ended, for a notice to a user who is elsewhere.
struct BatchEnd {
  int encoded = 0;  // items of the range whose output passed its check
  int in_range = 0;
  bool closing_itself = false;  // unattended, and all went well
  std::string problem;          // why the walk stopped early, if it did
};

// What a status line says of the walk, as values, for a display that shows
// it elsewhere too (the taskbar button of the Win32 window).
struct StatusProgress {
  enum class Kind { encoding, stopped, finished };
  Kind kind = Kind::encoding;
  int item = 0;            // encoding: the item's number, from 1
  std::int64_t items = 0;  // encoding: the items of the ECL file
  int pass = 0;            // encoding: 1 or 2
  bool operator==(const StatusProgress&) const = default;
};

// The window's text fields that the core reads.
enum class Field { e_ecl, e_menc, libav, filter };

class Display {
 public:
  virtual ~Display() = default;

  // info; `progress`, when given, is what the text says of the walk.
  virtual void set_status(const std::string& text,
                          const std::optional<StatusProgress>& progress = std::nullopt) = 0;
  virtual void set_frames(const std::string& text) = 0;  // frames
  virtual void append_log(const std::string& line) = 0;  // Memo1
  // Modal box owned by the application, one OK button; returns when closed.
  virtual void show_message(const std::string& text, const std::string& caption) = 0;
  // Closes the program the way the exit button does.
  virtual void close_program() = 0;
  // The current text of a field.
  virtual std::string text(Field field) = 0;
  // The worker's walk has ended, other than by a stop request; called just
  // before the last status line (or the close). A display may ignore it.
  virtual void batch_ended(const BatchEnd& /*end*/) {}
};

}  // namespace kobl
