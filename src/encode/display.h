#pragma once
// The core's only way to the window. The window implements it; every call
// made from the worker thread is carried out on the main thread, in order,
// and the worker waits for each. Tests use a recording implementation.

#include <string>

namespace kobl {

// The window's text fields that the core reads.
enum class Field { e_ecl, e_menc, libav, filter };

class Display {
 public:
  virtual ~Display() = default;

  virtual void set_status(const std::string& text) = 0;  // info
  virtual void set_frames(const std::string& text) = 0;  // frames
  virtual void append_log(const std::string& line) = 0;  // Memo1
  // Modal box owned by the application, one OK button; returns when closed.
  virtual void show_message(const std::string& text, const std::string& caption) = 0;
  // Closes the program the way the exit button does.
  virtual void close_program() = 0;
  // The current text of a field.
  virtual std::string text(Field field) = 0;
};

}  // namespace kobl
