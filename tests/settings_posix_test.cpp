// The settings file on Linux: a file without read permission, a symbolic
// link, and saves that never write in the current folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/settings.h"
#include "app/startup.h"
#include "support/settings_home.h"
#include "support/test_support.h"

namespace kobl {
namespace {

namespace fs = std::filesystem;
using test::RecordingDisplay;
using test::TempDir;

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Root reads any file whatever its mode, so this case needs another user;
// settings_test's folder in place of the file covers root.
TEST(SettingsPosix, AFileWithoutReadPermissionIsToldAndNeverWritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may read a file of mode 000";
  TempDir dir;
  AppState state;
  state.settings_path = dir.file("KOBL_Settings.txt");
  const std::string mine = "mencpath=/opt/mine\r\nlavparam=mbd=2\r\nmfilter=\r\n";
  test::write_file(state.settings_path, mine);
  fs::permissions(state.settings_path, fs::perms::owner_write);
  RecordingDisplay form;
  load_settings(state, form);
  form.set_text(Field::libav, "changed");
  save_settings(state, form);
  fs::permissions(state.settings_path, fs::perms::owner_all);

  ASSERT_EQ(form.calls_of("message").size(), 1u);
  EXPECT_EQ(form.calls_of("message")[0].text,
            "KOBL cannot read its settings file " + state.settings_path +
                " (Permission denied). It uses the default settings for this run and does not "
                "write that file until it is started again.");
  EXPECT_EQ(form.text(Field::e_menc), default_menc_text);
  EXPECT_EQ(test::read_file(state.settings_path), mine);
}

// A save replaces the file that the link leads to, through a chain of
// links, one of them relative; each link stays a link.
TEST(SettingsPosix, ASymbolicLinkStaysOneAndItsFileIsSaved) {
  TempDir config, elsewhere;
  const std::string target = elsewhere.file("real.txt");
  test::write_file(target, "mencpath=/old\r\n");
  fs::create_symlink(target, elsewhere.file("middle"));
  AppState state;
  state.settings_path = config.file("KOBL_Settings.txt");
  fs::create_symlink("../" + elsewhere.path().filename().string() + "/middle", state.settings_path);
  RecordingDisplay form;
  form.set_text(Field::e_menc, "/new");
  save_settings(state, form);

  EXPECT_TRUE(fs::is_symlink(state.settings_path));
  EXPECT_TRUE(fs::is_symlink(elsewhere.file("middle")));
  EXPECT_EQ(test::read_file(target), "mencpath=/new\r\nlavparam=\r\nmfilter=\r\n");
  EXPECT_EQ(entries(config.path()), 1u);
  EXPECT_EQ(entries(elsewhere.path()), 2u) << "no new file left beside the target";
  EXPECT_TRUE(form.calls_of("status").empty());
}

// Without a settings folder nothing is written anywhere, least of all a
// new file in the current folder at every keystroke.
TEST(SettingsPosix, NoSettingsFolderWritesNothingInTheCurrentFolder) {
  TempDir dir, work;
  test::write_file(dir.file("file"), "");
  const test::ScopedSettingsHome home(dir.path() / "file" / "sub");  // cannot be made
  const test::CurrentFolder in_work(work.path());
  AppState state;
  RecordingDisplay form;
  start_up(state, form, {});
  form.set_text(Field::libav, "typed");
  save_settings(state, form);

  EXPECT_TRUE(state.settings_path.empty());
  EXPECT_EQ(entries(work.path()), 0u);
  EXPECT_EQ(form.calls_of("status").front().text, " info >> settings not saved (see the log)");
  EXPECT_EQ(form.calls_of("status").size(), 1u);
}

}  // namespace
}  // namespace kobl
