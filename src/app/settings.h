#pragma once
// The settings file: encoder path, libavcodec options, filter options and
// the optional item range.

#include <cstdint>
#include <string>

#include "app/form.h"
#include "app/state.h"

namespace kobl {

inline constexpr const char* settings_file_name = "KOBL_Settings.txt";
inline constexpr const char* default_menc_text = "[path to your mencoder]";
// Today's mencoder rejects mbqmin and stops on lmin and cbp, so the default
// spells the same settings in the options it accepts (118 = 1 x QP2LAMBDA).
inline constexpr const char* default_libav_text =
    "vqblur=0:vqmin=1:vratetol=1835:vrc_buf_size=1835:vb_qoffset=0:mbd=2:"
    "trell:o=lmin=118,mpv_flags=+cbp_rd";

// What the settings file says, defaults filled in: the encoder path
// ("[path to your mencoder]" when absent), the libavcodec and filter
// options, and the range (first= -1 and last= 9999 when absent).
struct SettingsValues {
  std::string e_menc;
  std::string libav;
  std::string filter;
  std::int32_t range_first = -1;
  std::int32_t range_last = 9999;
};

// Reads the file at `path` (a missing one gives the defaults). Throws
// conversion_error on a malformed first= or last=.
SettingsValues read_settings(const std::string& path);

// Reads settings_path into e_menc, filter, libav and the range. Throws
// conversion_error on a malformed first= or last=.
void load_settings(AppState& state, Form& form);

// Writes the three text keys to settings_path; failure is silent.
void save_settings(const AppState& state, Display& display);

}  // namespace kobl
