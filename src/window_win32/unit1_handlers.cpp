// The window's eight handlers, as in the Linux window.

#include "app/settings.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "window_win32/form_parts.h"
#include "window_win32/unit1.h"

namespace win = kobl::window_win32;

void TForm1::FileOpen1Accept() {
  guarded([this] {
    win::replace_text(e_ecl, ecl_dialog_.path());
    kobl::load_ecl(state_, *this);
    if (state_.jobs.last_item > 0) ::EnableWindow(b_start, TRUE);
    kobl::save_settings(state_, *this);
  });
}

void TForm1::FileOpen2Accept() {
  guarded([this] {
    win::replace_text(e_menc, menc_dialog_.path());
    kobl::save_settings(state_, *this);
  });
}

void TForm1::b_startClick() {
  guarded([this] {
    if (state_.encoding.start_run(state_.jobs, *this)) ::EnableWindow(b_start, FALSE);
  });
}

void TForm1::Image2Click() { click(b_ecl); }
void TForm1::Image3Click() { click(b_settings); }

void TForm1::filterChange() { save_after_change(); }
void TForm1::libavChange() { save_after_change(); }
// Saves as libavChange does; the settings file holds no ECL path.
void TForm1::e_eclChange() { save_after_change(); }

void TForm1::save_after_change() {
  if (starting_up_) return;
  guarded([this] { kobl::save_settings(state_, *this); });
}

// A folder, an empty text and a missing path all count as no file.
void TForm1::e_mencChange() {
  guarded([this] {
    const bool found = kobl::platform::file_exists(win::window_text(e_menc));
    encoder_colour_ = found ? win::black : win::missing_file_red;
    ::InvalidateRect(e_menc, nullptr, TRUE);
  });
}
