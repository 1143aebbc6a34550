#include "app/form_design.h"

#include <stdexcept>
#include <string>

#include "encode/settings_file.h"

namespace kobl::design {

namespace {

const ControlDesign designs[] = {
    {Control::e_ecl, "e_ecl", {2, 4, 151, 19}, "ecl file", "path to your actual ecl file", true},
    {Control::e_menc,
     "e_menc",
     {2, 24, 151, 19},
     "settings file",
     "this is the actual path to your mencoder(avs). if this path is not valid, change it with "
     "the [ . ] button ",
     true},
    {Control::Memo1,
     "Memo1",
     {2, 46, 395, 97},
     "",
     "your mencoder commands. execute them in the dos box, if you want to test specific "
     "parameters",
     true},
    {Control::info,
     "info",
     {2, 144, 351, 19},
     " info >> please load your ecl file now!",
     nullptr,
     true},
    // Shown and enabled, out of sight, so that its mnemonic Alt+B works; out
    // of the Tab order, so that no Tab and Space closes KOBL unseen.
    {Control::exitbtn, "exitbtn", {424, 128, 33, 17}, FileExit1.caption, nullptr, false},
    {Control::frames,
     "frames",
     {352, 144, 45, 19},
     "",
     "number of frames in the actual item",
     true},
    {Control::libav,
     "libav",
     {170, 4, 183, 19},
     default_libav_text,
     "enter your libav parameter settings here",
     true},
    {Control::filter,
     "filter",
     {170, 24, 183, 19},
     "      ",
     "enter your mencoder filter settings here",
     true},
    // Image3 above Image2: its face's top edge covers the empty bottom row
    // of Image2, where the empty part is see-through.
    {Control::Image3,
     "Image3",
     {152, 25, 21, 19},
     "",
     "load your mencoder binary with this button",
     false},
    {Control::Image2, "Image2", {152, 5, 21, 21}, "", "load your ecl file with this button", false},
    {Control::Image1, "Image1", {356, 4, 49, 49}, "", "start encoding", false},
    {Control::b_start, "b_start", {432, 156, 41, 40}, "START", nullptr, false},
    {Control::b_ecl, "b_ecl", {440, 96, 16, 15}, FileOpen1.caption, nullptr, false},
    {Control::b_settings, "b_settings", {436, 65, 17, 19}, ".", nullptr, false},
};

}  // namespace

std::span<const ControlDesign> control_designs() { return designs; }

const ControlDesign& design_of(Control control) {
  for (const ControlDesign& design : designs)
    if (design.control == control) return design;
  throw std::out_of_range("no such control: " + std::to_string(static_cast<int>(control)));
}

}  // namespace kobl::design
