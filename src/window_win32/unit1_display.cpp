// What the core asks of the main window, on the window's thread, and the
// two pictures that stand for hidden buttons.

#include "window_win32/form_parts.h"
#include "window_win32/taskbar_progress.h"
#include "window_win32/unit1.h"

namespace win = kobl::window_win32;

void TForm1::Image2Click() { click(b_ecl); }
void TForm1::Image3Click() { click(b_settings); }

std::string TForm1::field_bytes(kobl::Field field) const {
  return win::window_text(saved_fields()[kobl::field_index(field)]);
}

void TForm1::put_field_bytes(kobl::Field field, const std::string& bytes) {
  win::replace_text(saved_fields()[kobl::field_index(field)], bytes);
}

void TForm1::put_status(const std::string& text,
                        const std::optional<kobl::StatusProgress>& progress) {
  win::replace_text(info, text);
  win::show_taskbar_progress(handle_, progress);
}

void TForm1::put_frames(const std::string& text) { win::replace_text(frames, text); }

void TForm1::add_log_line(const std::string& line) { win::append_line(Memo1, line); }

// Owned by the application, not by this window.
void TForm1::show_box(const std::string& text, const std::string& caption) {
  win::show_box(text, caption);
}

void TForm1::show_error_box(const std::string& message) { win::show_error(message); }

void TForm1::click_exit() { click(exitbtn); }

void TForm1::enable_start(bool enabled) { ::EnableWindow(b_start, enabled ? TRUE : FALSE); }

void TForm1::show_encoder_found(bool found) {
  encoder_colour_ = found ? win::black : win::missing_file_red;
  ::InvalidateRect(e_menc, nullptr, TRUE);
}
