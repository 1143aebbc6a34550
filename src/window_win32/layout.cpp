#include "window_win32/layout.h"

#include "window_win32/unit1.h"

namespace kobl::window_win32 {

namespace {

constexpr DWORD child = WS_CHILD | WS_CLIPSIBLINGS;
constexpr DWORD field = child | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD log_box =
    child | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
constexpr DWORD picture = child | WS_VISIBLE | SS_OWNERDRAW | SS_NOTIFY;
constexpr DWORD hidden_button = child | BS_PUSHBUTTON;
constexpr DWORD exit_button = child | WS_VISIBLE | BS_PUSHBUTTON;

// In the order of design::Control.
const ControlKind kinds[] = {
    {&TForm1::e_ecl, id_e_ecl, "EDIT", field},
    {&TForm1::e_menc, id_e_menc, "EDIT", field},
    {&TForm1::Memo1, id_Memo1, "EDIT", log_box},
    {&TForm1::info, id_info, "EDIT", field},
    {&TForm1::exitbtn, id_exitbtn, "BUTTON", exit_button},
    {&TForm1::frames, id_frames, "EDIT", field},
    {&TForm1::libav, id_libav, "EDIT", field},
    {&TForm1::filter, id_filter, "EDIT", field},
    {&TForm1::Image3, id_Image3, "STATIC", picture},
    {&TForm1::Image2, id_Image2, "STATIC", picture},
    {&TForm1::Image1, id_Image1, "STATIC", picture},
    {&TForm1::b_start, id_b_start, "BUTTON", hidden_button},
    {&TForm1::b_ecl, id_b_ecl, "BUTTON", hidden_button},
    {&TForm1::b_settings, id_b_settings, "BUTTON", hidden_button},
};

}  // namespace

const ControlKind& kind_of(design::Control control) {
  return kinds[static_cast<std::size_t>(control)];
}

}  // namespace kobl::window_win32
