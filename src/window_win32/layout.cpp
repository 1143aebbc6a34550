#include "window_win32/layout.h"

#include "app/settings.h"
#include "window_win32/unit1.h"

namespace kobl::window_win32 {

namespace {

constexpr DWORD child = WS_CHILD | WS_CLIPSIBLINGS;
constexpr DWORD field = child | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD log_box =
    child | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
constexpr DWORD picture = child | WS_VISIBLE | SS_OWNERDRAW | SS_NOTIFY;
constexpr DWORD hidden_button = child | BS_PUSHBUTTON;
// Shown and enabled, out of sight, so that its mnemonic Alt+B works; out of
// the Tab order, so that no Tab and Space closes KOBL unseen.
constexpr DWORD exit_button = child | WS_VISIBLE | BS_PUSHBUTTON;

const ControlDesign designs[] = {
    {&TForm1::e_ecl,
     id_e_ecl,
     "EDIT",
     field,
     {2, 4, 151, 19},
     "ecl file",
     "path to your actual ecl file"},
    {&TForm1::e_menc,
     id_e_menc,
     "EDIT",
     field,
     {2, 24, 151, 19},
     "settings file",
     "this is the actual path to your mencoder(avs). if this path is not valid, change it with "
     "the [ . ] button "},
    {&TForm1::Memo1,
     id_Memo1,
     "EDIT",
     log_box,
     {2, 46, 395, 97},
     "",
     "your mencoder commands. execute them in the dos box, if you want to test specific "
     "parameters"},
    {&TForm1::info,
     id_info,
     "EDIT",
     field,
     {2, 144, 351, 19},
     " info >> please load your ecl file now!",
     nullptr},
    {&TForm1::exitbtn, id_exitbtn, "BUTTON", exit_button, {424, 128, 33, 17}, "&Beenden", nullptr},
    {&TForm1::frames,
     id_frames,
     "EDIT",
     field,
     {352, 144, 45, 19},
     "",
     "number of frames in the actual item"},
    {&TForm1::libav,
     id_libav,
     "EDIT",
     field,
     {170, 4, 183, 19},
     kobl::default_libav_text,
     "enter your libav parameter settings here"},
    {&TForm1::filter,
     id_filter,
     "EDIT",
     field,
     {170, 24, 183, 19},
     "      ",
     "enter your mencoder filter settings here"},
    // Image3 above Image2: its face's top edge covers the empty bottom row
    // of Image2, as in the Linux window, where the empty part is see-through.
    {&TForm1::Image3,
     id_Image3,
     "STATIC",
     picture,
     {152, 25, 21, 19},
     "",
     "load your mencoder binary with this button"},
    {&TForm1::Image2,
     id_Image2,
     "STATIC",
     picture,
     {152, 5, 21, 21},
     "",
     "load your ecl file with this button"},
    {&TForm1::Image1, id_Image1, "STATIC", picture, {356, 4, 49, 49}, "", "start encoding"},
    {&TForm1::b_start, id_b_start, "BUTTON", hidden_button, {432, 156, 41, 40}, "START", nullptr},
    {&TForm1::b_ecl, id_b_ecl, "BUTTON", hidden_button, {440, 96, 16, 15}, ".", nullptr},
    {&TForm1::b_settings, id_b_settings, "BUTTON", hidden_button, {436, 65, 17, 19}, ".", nullptr},
};

}  // namespace

std::span<const ControlDesign> control_designs() { return designs; }

}  // namespace kobl::window_win32
