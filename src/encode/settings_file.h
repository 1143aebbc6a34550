#pragma once
// The settings file as plain values: encoder path, libavcodec options,
// filter options and the optional item range. Read by the window's start-up
// and by kobl-batch; only the window writes it.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kobl {

inline constexpr const char* settings_file_name = "KOBL_Settings.txt";
inline constexpr const char* default_menc_text = "[path to your mencoder]";
// Today's mencoder rejects mbqmin and stops on lmin and cbp, so the default
// spells the same settings in the options it accepts (118 = 1 x QP2LAMBDA).
inline constexpr const char* default_libav_text =
    "vqblur=0:vqmin=1:vratetol=1835:vrc_buf_size=1835:vb_qoffset=0:mbd=2:"
    "trell:o=lmin=118,mpv_flags=+cbp_rd";

// The longest value, in bytes, that the three text keys hold: the window's
// fields accept no more, so whatever they hold is read back whole.
inline constexpr std::size_t max_setting_length = 32767;
// How much of the file is read: room for the three keys at their longest
// and for lines added by hand.
inline constexpr std::size_t settings_read_limit = std::size_t{1} << 20;

// A value that cannot be read back whole (longer than max_setting_length,
// or cut by the read limit). Its message names the key.
class settings_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The settings file exists but cannot be read: no permission, an I/O
// error, a folder in its place. The message says why ("cannot be read
// (Permission denied)"); path() names the file.
class settings_unreadable : public std::runtime_error {
 public:
  settings_unreadable(const std::string& path, const std::string& reason);
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_, reason_;
};

struct SettingsValues {
  std::string e_menc, libav, filter;
  std::int32_t range_first, range_last;
};

// The settings file in the per-user settings folder; empty when there is no
// such folder.
std::string settings_file_path();

// Reads the file at `path`: a byte 255 ends the text; each text key's value
// runs to its line end; an empty encoder path or libavcodec value gets its
// default; first= is -1 and last= 9999 when absent (last=-1 too). A missing
// file gives the defaults. Throws conversion_error on a malformed first= or
// last=, settings_error on a value that would not be read whole,
// settings_unreadable on a file that exists but cannot be read.
SettingsValues read_settings(const std::string& path);

// What a missing file gives.
SettingsValues default_settings();

// The file to read the settings from: settings_path, or when it does not
// exist yet the first settings file an earlier version left elsewhere.
std::string settings_source(const std::string& settings_path);

}  // namespace kobl
