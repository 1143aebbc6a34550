/*
 * Ties each control of the design to its TForm1 field, identifier, window class and style in one
 * constant table. TForm1 walks the designs and asks kind_of for the matching row, both to create a
 * control and to find its handle again when the dpi changes. The control's enum value is the row's
 * index, a match checked while compiling.
 */
#include "window_win32/layout.h"

#include <iterator>

#include "window_win32/unit1.h"

namespace kobl::window_win32 {

namespace {

constexpr DWORD child = WS_CHILD | WS_CLIPSIBLINGS;
// Without ES_AUTOHSCROLL a field would take no more text than fits its width.
constexpr DWORD field = child | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD log_box =
    child | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
// SS_OWNERDRAW has the parent paint the picture; SS_NOTIFY makes a static control report clicks.
constexpr DWORD picture = child | WS_VISIBLE | SS_OWNERDRAW | SS_NOTIFY;
constexpr DWORD hidden_button = child | BS_PUSHBUTTON;
constexpr DWORD exit_button = child | WS_VISIBLE | BS_PUSHBUTTON;

// In the order of design::Control.
constexpr ControlKind kinds[] = {
    {design::Control::e_ecl, &TForm1::e_ecl, id_e_ecl, "EDIT", field},
    {design::Control::e_menc, &TForm1::e_menc, id_e_menc, "EDIT", field},
    {design::Control::Memo1, &TForm1::Memo1, id_Memo1, "EDIT", log_box},
    {design::Control::info, &TForm1::info, id_info, "EDIT", field},
    {design::Control::exitbtn, &TForm1::exitbtn, id_exitbtn, "BUTTON", exit_button},
    {design::Control::frames, &TForm1::frames, id_frames, "EDIT", field},
    {design::Control::libav, &TForm1::libav, id_libav, "EDIT", field},
    {design::Control::filter, &TForm1::filter, id_filter, "EDIT", field},
    {design::Control::Image3, &TForm1::Image3, id_Image3, "STATIC", picture},
    {design::Control::Image2, &TForm1::Image2, id_Image2, "STATIC", picture},
    {design::Control::Image1, &TForm1::Image1, id_Image1, "STATIC", picture},
    {design::Control::b_start, &TForm1::b_start, id_b_start, "BUTTON", hidden_button},
    {design::Control::b_ecl, &TForm1::b_ecl, id_b_ecl, "BUTTON", hidden_button},
    {design::Control::b_settings, &TForm1::b_settings, id_b_settings, "BUTTON", hidden_button},
};

// Row i must hold control i, and b_settings, value 13, must be the last of the 14 rows.
constexpr bool in_control_order() {
  for (std::size_t i = 0; i < std::size(kinds); ++i)
    if (kinds[i].control != static_cast<design::Control>(i)) return false;
  return std::size(kinds) == static_cast<std::size_t>(design::Control::b_settings) + 1;
}
static_assert(in_control_order());

}  // namespace

const ControlKind& kind_of(design::Control control) {
  return kinds[static_cast<std::size_t>(control)];
}

}  // namespace kobl::window_win32
