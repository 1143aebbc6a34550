/*
 * Sets up a scratch folder in which kobl-batch runs against a fake encoder. The constructor makes
 * the folders and default settings; a test may then change the settings, writes an ECL file, and
 * launches the program in work/ through start() or run(). settings_environment() and
 * settings_folder_in() are given the same base, config/, so that the settings file written here is
 * the one the program reads.
 */
#include "batch/batch_fixture.h"

namespace kobl::test {

std::string ecl_text(const std::vector<EclEntry>& entries) {
  std::string text = "[encode settings]\r\nversion=1\r\n";
  int number = 0;
  for (const auto& entry : entries) {
    text += "[item" + std::to_string(++number) + "]\r\nname=" + entry.name + "\r\n";
    text += "vid_file=" + entry.vid_file + "\r\nvbr_brate_avg=4000\r\nvbr_brate_max=8000\r\n";
    text += "gop_m=" + std::to_string(entry.gop_m) + "\r\ngop_nm=" + std::to_string(entry.gop_nm);
    text += "\r\naspect_ratio=2\r\nprogressive=1\r\nalternate_scan=0\r\ntop_first=1\r\n";
    text += "encode_last=" + std::to_string(entry.encode_last) + "\r\n";
  }
  return text;
}

std::map<std::string, std::string> settings_environment(const std::filesystem::path& base) {
  if (on_windows) return {{"APPDATA", base.string()}, {"LOCALAPPDATA", base.string()}};
  return {{"XDG_CONFIG_HOME", base.string()}};
}

std::filesystem::path settings_folder_in(const std::filesystem::path& base) {
  return on_windows ? base / "KOBL" : base;
}

// dir_ is declared before encoder_, so the scratch path is there when encoder_ is built from it.
BatchFolder::BatchFolder() : encoder_(dir_.path() / "encoder") {
  std::filesystem::create_directories(dir_.path() / "work");
  std::filesystem::create_directories(settings_folder_in(dir_.path() / "config"));
  settings();
}

void BatchFolder::settings(const std::string& extra_lines, const std::string& encoder,
                           const std::string& lavparam) const {
  // An empty encoder path falls back to the fake one, which is how the constructor's bare
  // settings() call selects it.
  write_file(settings_file(), "mencpath=" + (encoder.empty() ? encoder_.path() : encoder) +
                                  "\r\nlavparam=" + lavparam + "\r\nmfilter=\r\n" + extra_lines);
}

void BatchFolder::write_ecl(const std::vector<EclEntry>& entries, const std::string& name) const {
  write_file(work(name), ecl_text(entries));
}

std::string BatchFolder::settings_file() const {
  return (settings_folder_in(dir_.path() / "config") / "KOBL_Settings.txt").string();
}

std::map<std::string, std::string> BatchFolder::environment() const {
  return settings_environment(dir_.path() / "config");
}

std::unique_ptr<BatchProgram> BatchFolder::start(const std::vector<std::string>& arguments,
                                                 bool console_output) const {
  // The caller has to hold on to the result: destroying it kills a program that is still running.
  return std::make_unique<BatchProgram>((dir_.path() / "work").string(), arguments, environment(),
                                        console_output);
}

Finished BatchFolder::run(const std::vector<std::string>& arguments) const {
  // The temporary lives until wait() has returned. A program that outlasts the default 120 seconds
  // gives code -1 and is then killed by the destructor.
  return start(arguments)->wait();
}

}  // namespace kobl::test
