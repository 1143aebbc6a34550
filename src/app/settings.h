#pragma once
// The settings file: encoder path, libavcodec options, filter options and
// the optional item range.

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

// Reads settings_path into e_menc, filter, libav and the range. Throws
// conversion_error on a malformed first= or last=.
void load_settings(AppState& state, Form& form);

// Writes the three text keys to settings_path; failure is silent.
void save_settings(const AppState& state, Display& display);

}  // namespace kobl
