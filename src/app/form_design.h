#pragma once
// The main window as the form designer describes it, for every toolkit: the
// frame, each control's place at 96 dots per inch, designed text and hint,
// the Tab order and the actions. Texts are bytes in code page 1252.

#include <span>

namespace kobl::design {

struct Place {
  int left, top, width, height;
};

enum class Control {
  e_ecl,
  e_menc,
  Memo1,
  info,
  exitbtn,
  frames,
  libav,
  filter,
  Image3,
  Image2,
  Image1,
  b_start,
  b_ecl,
  b_settings,
};

struct ControlDesign {
  Control control;
  const char* name;
  Place place;
  const char* text;
  const char* hint;  // null: none
  bool tab_stop;
};

// One of the action list's actions.
struct ActionDesign {
  const char* name;
  const char* caption;
  char ctrl_key;  // the key that with Ctrl runs it; 0 for none
};

inline constexpr const char* window_title = "KOBL 0.4";
inline constexpr int client_width = 399;
inline constexpr int client_height = 167;
inline constexpr int window_left = 412;
inline constexpr int window_top = 308;

// Both open actions were meant to answer Ctrl+O; only the ECL dialog's
// keeps it, as an ambiguous shortcut would do nothing.
inline constexpr ActionDesign FileOpen1{"FileOpen1", ".", 'O'};
inline constexpr ActionDesign FileOpen2{"FileOpen2", "\xD6&ffnen...", 0};
inline constexpr ActionDesign FileExit1{"FileExit1", "&Beenden", 0};

// Every control, in the Tab order (also the order from top to bottom),
// pictures and hidden buttons last.
std::span<const ControlDesign> control_designs();
const ControlDesign& design_of(Control control);

}  // namespace kobl::design
